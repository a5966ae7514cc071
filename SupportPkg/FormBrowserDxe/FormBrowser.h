// The form browser's records: a formset read from the HII database (its
// forms, statements, conditions and varstores), the session of one SendForm
// call, and the routines each source file provides.
#pragma once

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Protocol/DisplayProtocol.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigAccess.h>

#define BROWSER_FORM_SIGNATURE SIGNATURE_32('B', 'F', 'R', 'M')
#define BROWSER_STATEMENT_SIGNATURE SIGNATURE_32('B', 'S', 'T', 'A')
#define BROWSER_STORAGE_SIGNATURE SIGNATURE_32('B', 'V', 'A', 'R')

// Conditions nest and question scopes hold checks; a deeper IFR scope stack
// than this is taken as malformed.
#define BROWSER_MAX_SCOPE_DEPTH 32
// A question keeps this many default values (one per default store).
#define BROWSER_MAX_DEFAULTS 4
// Forms entered through references and not yet left.
#define BROWSER_MAX_FORM_HISTORY 16

// A stretch of IFR expression opcodes inside the formset's package copy.
struct BROWSER_EXPRESSION {
  CONST UINT8 *Start;
  UINTN Size;
};

// A suppress-if, gray-out-if or disable-if scope; Parent is the condition
// around it.
struct BROWSER_CONDITION {
  UINT8 OpCode;
  BROWSER_EXPRESSION Expression;
  BROWSER_CONDITION *Parent;
  BROWSER_CONDITION *NextAllocated;  // every condition of the formset, for freeing
};

// A check on a question's value with the string shown when it holds; the
// opcode is handed to the engine, which reads a warning's time-out there.
struct BROWSER_CHECK {
  BROWSER_EXPRESSION Expression;
  EFI_STRING_ID Error;
  CONST EFI_IFR_OP_HEADER *OpCode;
};

// A name/value varstore keeps its questions' values one after the other in
// its buffers, each at an offset the reader gives it.
enum class StorageKind : UINT8 { Buffer, Efi, NameValue };

struct BROWSER_STORAGE {
  UINTN Signature;
  LIST_ENTRY Link;
  StorageKind Kind;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
  CHAR16 *Name;  // pool; NULL for a name/value varstore
  UINT32 Attributes;
  UINT16 Size;
  UINT8 *EditBuffer;  // the values the operator sees (pool, Size bytes)
  UINT8 *Original;    // the values last read from or written to the driver
  CHAR16 *ConfigHeader;
};

struct BROWSER_FORM;

struct BROWSER_STATEMENT {
  UINTN Signature;
  LIST_ENTRY Link;  // in its form's Statements
  FORM_DISPLAY_STATEMENT Display;
  BROWSER_FORM *Form;
  BROWSER_CONDITION *Condition;
  EFI_QUESTION_ID QuestionId;  // 0 for statements that are not questions
  UINT8 QuestionFlags;
  UINT8 ValueType;  // the EFI_IFR_TYPE_* of the value, or EFI_IFR_TYPE_OTHER
  EFI_VARSTORE_ID VarStoreId;
  BROWSER_STORAGE *Storage;  // NULL: the value is kept in LocalValue
  UINT16 VarOffset;          // in a name/value varstore, the place the reader gave it
  EFI_STRING_ID NameId;      // in a name/value varstore, the string naming the value
  CHAR16 *ValueName;         // that string (pool), read when the formset is loaded
  UINT16 Width;              // bytes of the value
  UINT8 *LocalValue;         // pool, Width bytes, for questions without a varstore
  UINT8 *ShownBuffer;        // pool copy handed to the engine for buffer values
  UINT8 DefaultCount;
  EFI_DEFAULT_ID DefaultIds[BROWSER_MAX_DEFAULTS];
  CONST EFI_IFR_DEFAULT *Defaults[BROWSER_MAX_DEFAULTS];
  BROWSER_CHECK Inconsistent;
  BROWSER_CHECK NoSubmit;
  BROWSER_CHECK Warning;
  UINT8 RefreshInterval;
  BOOLEAN RefreshByGroup;
  EFI_GUID RefreshGroup;  // the event group that refreshes the question
};

struct BROWSER_FORM {
  UINTN Signature;
  LIST_ENTRY Link;
  EFI_FORM_ID FormId;
  EFI_STRING_ID Title;
  BOOLEAN Modal;
  BOOLEAN Locked;
  BROWSER_CONDITION *Condition;  // a suppress-if around the form
  LIST_ENTRY Statements;
};

struct BROWSER_FORMSET {
  EFI_HII_HANDLE HiiHandle;
  EFI_HANDLE DriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *ConfigAccess;  // NULL when the driver has none
  EFI_GUID Guid;
  EFI_STRING_ID Title;
  UINT8 *PackageList;  // pool copy; every opcode pointer points into it
  UINTN PackageListSize;
  // The FORM_SET opcode, handed to the display as the statement outside
  // every form from which it learns the page style.
  FORM_DISPLAY_STATEMENT FormSetStatement;
  LIST_ENTRY Forms;
  LIST_ENTRY Storages;
  BROWSER_CONDITION *Conditions;
};

#define FORM_FROM_LINK(L) BASE_CR(L, BROWSER_FORM, Link)
#define STATEMENT_FROM_LINK(L) BASE_CR(L, BROWSER_STATEMENT, Link)
#define STORAGE_FROM_LINK(L) BASE_CR(L, BROWSER_STORAGE, Link)
#define STATEMENT_FROM_DISPLAY(D) BASE_CR(D, BROWSER_STATEMENT, Display)

// ---- FormSetReader.cpp: the formset of a package list ----

// Reads the formset FormSetGuid (the first one when NULL) from a package
// list of Size bytes that FormSet takes over (pool). EFI_NOT_FOUND when the
// list has no such formset or any opcode of it is malformed: too short for
// its kind, a scope left open or closed twice, a question outside its
// varstore, scopes nested too deeply.
EFI_STATUS ReadFormSet(IN UINT8 *PackageList, IN UINTN Size, IN CONST EFI_GUID *FormSetGuid OPTIONAL,
                       OUT BROWSER_FORMSET *FormSet);
VOID FreeFormSet(IN OUT BROWSER_FORMSET *FormSet);
BROWSER_FORM *FindForm(IN BROWSER_FORMSET *FormSet, IN EFI_FORM_ID FormId);
BROWSER_STATEMENT *FindQuestion(IN BROWSER_FORMSET *FormSet, IN EFI_QUESTION_ID QuestionId);

// ---- Expression.cpp ----

// Evaluates a boolean expression; EFI_INVALID_PARAMETER for one this
// browser cannot evaluate or that does not leave exactly one value.
EFI_STATUS EvaluateCondition(IN BROWSER_FORMSET *FormSet, IN CONST BROWSER_EXPRESSION *Expression, OUT BOOLEAN *Result);
// Whether a condition of that kind holds along the chain: the statement's
// own and every one around it. One that cannot be evaluated does not hold.
BOOLEAN ConditionHolds(IN BROWSER_FORMSET *FormSet, IN BROWSER_CONDITION *Condition, IN UINT8 OpCode);

// ---- QuestionValue.cpp ----

// The question's value as the engine reads it (buffers point at
// ShownBuffer, refreshed by this call).
VOID ReadQuestionValue(IN BROWSER_STATEMENT *Statement, OUT FORM_DISPLAY_VALUE *Value);
// The question's value as a number (booleans 0 or 1, other kinds 0).
UINT64 QuestionNumber(IN BROWSER_STATEMENT *Statement);
// Writes a new value (bytes of buffer values from Value->Buffer, at most
// the question's width). EFI_INVALID_PARAMETER for a value of another type.
EFI_STATUS WriteQuestionValue(IN BROWSER_STATEMENT *Statement, IN CONST FORM_DISPLAY_VALUE *Value);
// Sets the question to its default of DefaultId: the one its driver's
// callback gives for that store, else the formset's; EFI_NOT_FOUND (and
// the value unchanged) without one.
EFI_STATUS ApplyQuestionDefault(IN BROWSER_FORMSET *FormSet, IN BROWSER_STATEMENT *Statement,
                                IN EFI_DEFAULT_ID DefaultId);
// The bytes where the question's value lives (Width bytes).
UINT8 *QuestionBytes(IN BROWSER_STATEMENT *Statement);

// ---- Storage.cpp ----

EFI_STATUS LoadStorages(IN BROWSER_FORMSET *FormSet);
// Takes what the drivers hold now for every byte the operator has not
// changed (a form shown from a callback may have saved some); changed
// bytes stay pending as they were.
VOID RefreshStorages(IN BROWSER_FORMSET *FormSet);
BOOLEAN StorageChanged(IN CONST BROWSER_STORAGE *Storage);
// Takes the bytes of a buffer varstore that no question of the formset
// shows as unchanged, so that a question added later starts unchanged.
VOID SettleUncoveredBytes(IN BROWSER_FORMSET *FormSet, IN BROWSER_STORAGE *Storage);
BOOLEAN FormSetChanged(IN BROWSER_FORMSET *FormSet);
// Writes every changed varstore, value by value; EFI_SUCCESS or the first
// failure (the failing varstore keeps its changes).
EFI_STATUS SubmitStorages(IN BROWSER_FORMSET *FormSet);
VOID DiscardStorages(IN BROWSER_FORMSET *FormSet);
// The varstore's values as "OFFSET=..&WIDTH=..&VALUE=.." elements, or
// "NAME=value" ones of a name/value varstore (pool).
CHAR16 *StorageResults(IN BROWSER_FORMSET *FormSet, IN BROWSER_STORAGE *Storage);
// Takes elements of that form into the edit buffer.
EFI_STATUS TakeStorageResults(IN BROWSER_FORMSET *FormSet, IN BROWSER_STORAGE *Storage, IN CONST CHAR16 *Results);
BROWSER_STORAGE *FindStorage(IN BROWSER_FORMSET *FormSet, IN CONST EFI_GUID *Guid OPTIONAL,
                             IN CONST CHAR16 *Name OPTIONAL);

// ---- NameValueStorage.cpp ----

// The varstore's elements "&NAME" (with "=value" when WithValues; only the
// changed ones when ChangedOnly) after Prefix, as a pool string; NULL when
// memory runs out or no element is left.
CHAR16 *NameValueElements(IN BROWSER_FORMSET *FormSet, IN BROWSER_STORAGE *Storage, IN CONST CHAR16 *Prefix,
                          IN BOOLEAN WithValues, IN BOOLEAN ChangedOnly);
// Takes each question's "NAME=hexdigits" element out of Results into the
// edit buffer. EFI_INVALID_PARAMETER for a value that is not hex digits or
// longer than its question; names Results lacks leave their values.
EFI_STATUS NameValueTake(IN BROWSER_FORMSET *FormSet, IN BROWSER_STORAGE *Storage, IN CONST CHAR16 *Results);

// ---- Callback.cpp: the driver's config access callback ----

// Calls the driver for an interactive question with its current value
// (or Value when given); the value the driver gives back for RETRIEVE and
// CHANGING replaces the question's. EFI_UNSUPPORTED when nothing was called.
EFI_STATUS CallQuestion(IN BROWSER_FORMSET *FormSet, IN BROWSER_STATEMENT *Statement, IN EFI_BROWSER_ACTION Action,
                        IN OUT FORM_DISPLAY_VALUE *Value OPTIONAL, OUT EFI_BROWSER_ACTION_REQUEST *Request);
// The same action for every interactive question of a form (of the whole
// formset when Form is NULL); the last request any of them made.
EFI_BROWSER_ACTION_REQUEST CallForm(IN BROWSER_FORMSET *FormSet, IN BROWSER_FORM *Form OPTIONAL,
                                    IN EFI_BROWSER_ACTION Action);

// ---- DisplayRecords.cpp ----

// Fills the display form with the form's shown statements; the refresh
// event is created when a shown question asks for one.
VOID BuildDisplayForm(IN BROWSER_FORMSET *FormSet, IN BROWSER_FORM *Form, IN BROWSER_STATEMENT *Highlight OPTIONAL,
                      IN OUT FORM_DISPLAY_FORM *Display);
VOID ReleaseDisplayForm(IN OUT FORM_DISPLAY_FORM *Display);
BOOLEAN FormSuppressed(IN BROWSER_FORMSET *FormSet, IN BROWSER_FORM *Form);

// ---- HotKeys.cpp: the extension protocol ----

extern FORM_BROWSER_EXTENSION_PROTOCOL mBrowserExtension;
// The display form every ShowForm call gets; its hot-key list is the
// browser's registered keys.
extern FORM_DISPLAY_FORM mDisplayForm;
VOID FreeHotKeys(VOID);

// ---- Session.cpp: one SendForm call over one formset ----

struct BROWSER_SESSION {
  BROWSER_FORMSET FormSet;
  BROWSER_FORM *Form;
  BROWSER_STATEMENT *Highlight;
  EFI_BROWSER_ACTION_REQUEST Request;  // what SendForm reports
  BOOLEAN Leave;
  UINT32 Status;       // a BROWSER_* status for the next ShowForm
  CHAR16 *StatusText;  // pool, shown with it
  // The check whose opcode the engine reads for that status (a warning's
  // string and time-out), shown as the highlighted statement.
  FORM_DISPLAY_STATEMENT StatusStatement;
  // A submitted change asks for the driver's controller to be connected
  // again once the operator leaves the formset.
  BOOLEAN ReconnectPending;
  EFI_STRING_ID Scratch;  // the string the editors write answers into
  UINTN HistoryCount;
  EFI_FORM_ID HistoryForm[BROWSER_MAX_FORM_HISTORY];
  EFI_QUESTION_ID HistoryQuestion[BROWSER_MAX_FORM_HISTORY];
};

// The session being shown, for BrowserCallback and the password check.
extern BROWSER_SESSION *gBrowserSession;

EFI_STATUS RunSession(IN FORM_DISPLAY_PROTOCOL *Display, IN BROWSER_SESSION *Session, IN EFI_FORM_ID FormId);
// The formset FormSetGuid (the first when NULL) of the package list behind
// HiiHandle, with its driver's config access and each varstore's header.
EFI_STATUS LoadFormSet(IN EFI_HII_HANDLE HiiHandle, IN CONST EFI_GUID *FormSetGuid OPTIONAL,
                       OUT BROWSER_FORMSET *FormSet);
// Whether the package list in the HII database differs from the copy the
// formset was read from (a callback updated a form).
BOOLEAN FormSetOutdated(IN BROWSER_FORMSET *FormSet);
// Shows form FormId (its first when 0) of another formset of the HII
// database in a session of its own, then goes back to Session, which takes
// over a reset the other formset asked for. EFI_NOT_FOUND when no package
// list holds that formset.
EFI_STATUS ShowOtherFormSet(IN FORM_DISPLAY_PROTOCOL *Display, IN BROWSER_SESSION *Session,
                            IN CONST EFI_GUID *FormSetGuid, IN EFI_FORM_ID FormId);
// Runs an action word of the engine or a hot key on the session.
EFI_STATUS SessionAction(IN BROWSER_SESSION *Session, IN UINT32 Action, IN UINT16 DefaultId);
VOID SetBrowserStatus(IN BROWSER_SESSION *Session, IN UINT32 Status, IN EFI_STRING_ID Text);
// The status of a failed check, with the check's opcode for the engine.
VOID SetCheckStatus(IN BROWSER_SESSION *Session, IN UINT32 Status, IN CONST BROWSER_CHECK *Check);

// ---- UserInput.cpp ----

// Applies what ShowForm answered: a new value, a reference followed, an
// action question, or an action word.
VOID ApplyUserInput(IN FORM_DISPLAY_PROTOCOL *Display, IN BROWSER_SESSION *Session, IN FORM_DISPLAY_USER_INPUT *Input);
// A request a driver's callback made.
VOID ApplyCallbackRequest(IN BROWSER_SESSION *Session, IN EFI_BROWSER_ACTION_REQUEST Request);

// ---- Password.cpp ----

EFI_STATUS EFIAPI BrowserPasswordCheck(IN FORM_DISPLAY_FORM *Form, IN FORM_DISPLAY_STATEMENT *Statement,
                                       IN CHAR16 *Password);
// Sets the session's scratch string to Text ("" to delete what it held).
EFI_STRING_ID SetScratchString(IN BROWSER_SESSION *Session, IN CONST CHAR16 *Text);

// ---- SendFormNesting.cpp: SendForm called from a driver's callback ----

// SendForm calls running at once, the outermost included.
#define BROWSER_MAX_SENDFORM_DEPTH 4

// What the SendForm call being interrupted keeps outside its session.
struct BROWSER_OUTER_STATE {
  BROWSER_SESSION *Session;  // NULL when no SendForm runs
  EFI_SCREEN_DESCRIPTOR Screen;
  EFI_SCREEN_DESCRIPTOR *ScreenDimensions;
};

// Puts the running call's state aside in Outer and starts a call over
// ScreenDimensions (the whole screen when NULL). EFI_ACCESS_DENIED, with
// nothing changed, when BROWSER_MAX_SENDFORM_DEPTH calls run or the engine
// is inside ShowForm.
EFI_STATUS EnterSendForm(IN CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions OPTIONAL, OUT BROWSER_OUTER_STATE *Outer);
// Ends the call EnterSendForm started and gives the outer one its state.
VOID LeaveSendForm(IN CONST BROWSER_OUTER_STATE *Outer);
// Hands the display form to the engine, marked as shown meanwhile.
EFI_STATUS ShowDisplayForm(IN FORM_DISPLAY_PROTOCOL *Display, OUT FORM_DISPLAY_USER_INPUT *Input);

// ---- FormBrowserDxe.cpp ----

EFI_STATUS EFIAPI SendForm(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This, IN EFI_HII_HANDLE *Handle, IN UINTN HandleCount,
                           IN EFI_GUID *FormSetGuid OPTIONAL, IN EFI_FORM_ID FormId OPTIONAL,
                           IN CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions OPTIONAL,
                           OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest OPTIONAL);
EFI_STATUS EFIAPI BrowserCallback(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This, IN OUT UINTN *ResultsDataSize,
                                  IN OUT EFI_STRING ResultsData, IN BOOLEAN RetrieveData,
                                  IN CONST EFI_GUID *VariableGuid OPTIONAL, IN CONST CHAR16 *VariableName OPTIONAL);
