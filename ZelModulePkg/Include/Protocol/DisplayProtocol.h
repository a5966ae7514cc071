// The form display protocol between the platform's form browser and the
// display engine, and the records the browser hands over for each form:
// the form, its statements, their options and values, the form's hot keys
// and the user-input record the engine fills in. The browser owns every
// record; the offsets are fixed so that a browser and an engine built apart
// agree on them.
#pragma once

#include <Uefi.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/SimpleTextIn.h>
#include <Uefi/UefiInternalFormRepresentation.h>

inline EFI_GUID gFormDisplayProtocolGuid = {
    0x9bbe29e9, 0xfda1, 0x41ec, {0xad, 0x52, 0x45, 0x22, 0x13, 0x74, 0x2d, 0x2e}};
inline EFI_GUID gFormBrowserExtensionProtocolGuid = {
    0xa770c357, 0xb693, 0x4e6d, {0xa6, 0xcf, 0xd2, 0x1c, 0x72, 0x8e, 0x55, 0x0b}};
inline EFI_GUID gFrontPageFormSetGuid = {0x9e0c30bc, 0x3f06, 0x4ba6, {0x82, 0x88, 0x09, 0x17, 0x9b, 0x85, 0x5d, 0xbe}};

// The BROWSER_ACTION word: what the operator asked the browser to do.
#define BROWSER_ACTION_DISCARD 0x00000001
#define BROWSER_ACTION_DEFAULT 0x00000002
#define BROWSER_ACTION_SUBMIT 0x00000004
#define BROWSER_ACTION_RESET 0x00000008
#define BROWSER_ACTION_EXIT 0x00000010
#define BROWSER_ACTION_GOTO 0x00000020
#define BROWSER_ACTION_NONE 0x00010000
#define BROWSER_ACTION_FORM_EXIT 0x00020000

// Status words the browser reports through FORM_DISPLAY_FORM.BrowserStatus.
#define BROWSER_SUCCESS 0x00000000
#define BROWSER_ERROR 0x80000000
#define BROWSER_SUBMIT_FAIL (BROWSER_ERROR | 0x01)
#define BROWSER_NO_SUBMIT_IF (BROWSER_ERROR | 0x02)
#define BROWSER_FORM_NOT_FOUND (BROWSER_ERROR | 0x03)
#define BROWSER_FORM_SUPPRESS (BROWSER_ERROR | 0x04)
#define BROWSER_PROTOCOL_NOT_FOUND (BROWSER_ERROR | 0x05)
#define BROWSER_INCONSISTENT_IF (BROWSER_ERROR | 0x06)
#define BROWSER_WARNING_IF (BROWSER_ERROR | 0x07)
#define BROWSER_SUBMIT_FAIL_NO_SUBMIT_IF (BROWSER_ERROR | 0x08)
#define BROWSER_RECONNECT_REQUIRED (BROWSER_ERROR | 0x09)
#define BROWSER_RECONNECT_FAIL (BROWSER_ERROR | 0x0A)
#define BROWSER_RECONNECT_SAVE_CHANGES (BROWSER_ERROR | 0x0B)

// Form attribute bits.
#define HII_DISPLAY_LOCK 0x00000002
#define HII_DISPLAY_MODAL 0x00000008

// Statement attribute bits.
#define HII_DISPLAY_GRAYOUT 0x00000001
#define HII_DISPLAY_LOCK_STATEMENT 0x00000002
#define HII_DISPLAY_READONLY 0x00000004

#define FORM_DISPLAY_STATEMENT_SIGNATURE SIGNATURE_32('F', 'S', 'T', 'A')
#define DISPLAY_QUESTION_OPTION_SIGNATURE SIGNATURE_32('Q', 'O', 'P', 'T')
#define BROWSER_HOT_KEY_SIGNATURE SIGNATURE_32('B', 'H', 'K', 'S')

#pragma pack(push, 1)
// A question value of any IFR type; a reference is the longest.
union FORM_DISPLAY_TYPE_VALUE {
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT64 u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
  EFI_HII_REF ref;
};
#pragma pack(pop)
static_assert(sizeof(FORM_DISPLAY_TYPE_VALUE) == 22, "display value union");

struct FORM_DISPLAY_VALUE {
  UINT8 Type;     // an EFI_IFR_TYPE_*
  UINT8 *Buffer;  // string, buffer and ordered-list values
  UINT16 BufferLen;
  FORM_DISPLAY_TYPE_VALUE Value;
};
static_assert(sizeof(FORM_DISPLAY_VALUE) == 40 && OFFSET_OF(FORM_DISPLAY_VALUE, Buffer) == 0x08 &&
                  OFFSET_OF(FORM_DISPLAY_VALUE, BufferLen) == 0x10 && OFFSET_OF(FORM_DISPLAY_VALUE, Value) == 0x12,
              "display value");

struct FORM_DISPLAY_FORM;
struct FORM_DISPLAY_STATEMENT;

// The browser's password dialogue: an empty Password asks whether one is
// set, a text checks or sets it, NULL resets the browser's password state.
typedef EFI_STATUS(EFIAPI *PASSWORD_CHECK)(IN FORM_DISPLAY_FORM *Form, IN FORM_DISPLAY_STATEMENT *Statement,
                                           IN CHAR16 *Password);
typedef EFI_STATUS(EFIAPI *VALIDATE_QUESTION)(IN FORM_DISPLAY_FORM *Form, IN FORM_DISPLAY_STATEMENT *Statement,
                                              IN FORM_DISPLAY_VALUE *Value);

struct FORM_DISPLAY_OPTION {
  UINTN Signature;
  LIST_ENTRY Link;
  EFI_IFR_ONE_OF_OPTION *OptionOpCode;
  UINT16 ImageId;
};
static_assert(OFFSET_OF(FORM_DISPLAY_OPTION, Link) == 0x08 && OFFSET_OF(FORM_DISPLAY_OPTION, OptionOpCode) == 0x18,
              "display option");

struct FORM_DISPLAY_STATEMENT {
  UINTN Signature;
  UINTN Version;
  LIST_ENTRY DisplayLink;
  EFI_IFR_OP_HEADER *OpCode;
  FORM_DISPLAY_VALUE CurrentValue;
  BOOLEAN SettingChangedFlag;
  LIST_ENTRY NestStatementList;
  LIST_ENTRY OptionListHead;
  UINT32 Attribute;
  VALIDATE_QUESTION ValidateQuestion;
  PASSWORD_CHECK PasswordCheck;
};
static_assert(OFFSET_OF(FORM_DISPLAY_STATEMENT, DisplayLink) == 0x10 &&
                  OFFSET_OF(FORM_DISPLAY_STATEMENT, OpCode) == 0x20 &&
                  OFFSET_OF(FORM_DISPLAY_STATEMENT, CurrentValue) == 0x28 &&
                  OFFSET_OF(FORM_DISPLAY_STATEMENT, NestStatementList) == 0x58 &&
                  OFFSET_OF(FORM_DISPLAY_STATEMENT, OptionListHead) == 0x68 &&
                  OFFSET_OF(FORM_DISPLAY_STATEMENT, Attribute) == 0x78 &&
                  OFFSET_OF(FORM_DISPLAY_STATEMENT, PasswordCheck) == 0x88,
              "display statement");

struct FORM_DISPLAY_HOT_KEY {
  UINTN Signature;
  LIST_ENTRY Link;
  EFI_INPUT_KEY *KeyData;
  UINT32 Action;
  UINT16 DefaultId;
  CHAR16 *HelpString;
};
static_assert(OFFSET_OF(FORM_DISPLAY_HOT_KEY, Link) == 0x08 && OFFSET_OF(FORM_DISPLAY_HOT_KEY, KeyData) == 0x18 &&
                  OFFSET_OF(FORM_DISPLAY_HOT_KEY, Action) == 0x20 &&
                  OFFSET_OF(FORM_DISPLAY_HOT_KEY, DefaultId) == 0x24 &&
                  OFFSET_OF(FORM_DISPLAY_HOT_KEY, HelpString) == 0x28,
              "display hot key");

struct FORM_DISPLAY_FORM {
  UINTN Signature;
  UINTN Version;
  LIST_ENTRY StatementListHead;
  LIST_ENTRY StatementListOSF;              // statements of the form set outside any form
  EFI_SCREEN_DESCRIPTOR *ScreenDimensions;  // the caller's screen area, or NULL for the whole console
  EFI_GUID FormSetGuid;
  EFI_HII_HANDLE HiiHandle;
  UINT16 FormId;
  EFI_STRING_ID FormTitle;
  UINT32 Attribute;
  BOOLEAN SettingChangedFlag;
  FORM_DISPLAY_STATEMENT *HighLightedStatement;
  EFI_EVENT FormRefreshEvent;
  LIST_ENTRY HotKeyListHead;
  UINT16 ImageId;
  UINT32 BrowserStatus;
  CHAR16 *ErrorString;
};
static_assert(OFFSET_OF(FORM_DISPLAY_FORM, StatementListHead) == 0x10 &&
                  OFFSET_OF(FORM_DISPLAY_FORM, StatementListOSF) == 0x20 &&
                  OFFSET_OF(FORM_DISPLAY_FORM, FormSetGuid) == 0x38 &&
                  OFFSET_OF(FORM_DISPLAY_FORM, HiiHandle) == 0x48 && OFFSET_OF(FORM_DISPLAY_FORM, FormId) == 0x50 &&
                  OFFSET_OF(FORM_DISPLAY_FORM, FormTitle) == 0x52 && OFFSET_OF(FORM_DISPLAY_FORM, Attribute) == 0x54 &&
                  OFFSET_OF(FORM_DISPLAY_FORM, SettingChangedFlag) == 0x58 &&
                  OFFSET_OF(FORM_DISPLAY_FORM, HighLightedStatement) == 0x60 &&
                  OFFSET_OF(FORM_DISPLAY_FORM, FormRefreshEvent) == 0x68 &&
                  OFFSET_OF(FORM_DISPLAY_FORM, HotKeyListHead) == 0x70 &&
                  OFFSET_OF(FORM_DISPLAY_FORM, BrowserStatus) == 0x84 &&
                  OFFSET_OF(FORM_DISPLAY_FORM, ErrorString) == 0x88,
              "display form");

struct FORM_DISPLAY_USER_INPUT {
  FORM_DISPLAY_STATEMENT *SelectedStatement;
  FORM_DISPLAY_VALUE InputValue;
  UINT32 Action;
  UINT16 DefaultId;
};
static_assert(OFFSET_OF(FORM_DISPLAY_USER_INPUT, InputValue) == 0x08 &&
                  OFFSET_OF(FORM_DISPLAY_USER_INPUT, Action) == 0x30 &&
                  OFFSET_OF(FORM_DISPLAY_USER_INPUT, DefaultId) == 0x34,
              "user input");

// ShowForm returns once the operator chose a statement, a value or an
// action; ConfirmSave asks whether changes are saved on leaving and answers
// with a BROWSER_ACTION word.
typedef EFI_STATUS(EFIAPI *FORM_DISPLAY_SHOW_FORM)(IN FORM_DISPLAY_FORM *FormData,
                                                   OUT FORM_DISPLAY_USER_INPUT *UserInputData);
typedef VOID(EFIAPI *FORM_DISPLAY_CLEAR)(VOID);
typedef UINTN(EFIAPI *FORM_DISPLAY_CONFIRM_SAVE)(VOID);

struct FORM_DISPLAY_PROTOCOL {
  FORM_DISPLAY_SHOW_FORM ShowForm;
  FORM_DISPLAY_CLEAR ClearFormDisplay;
  FORM_DISPLAY_CONFIRM_SAVE ConfirmSave;
};
static_assert(sizeof(FORM_DISPLAY_PROTOCOL) == 3 * sizeof(VOID *), "form display protocol");

// The form browser's extension protocol. The display engine only registers
// hot keys through its third member; the browser gives the first two their
// meaning (running an action word, and the set of keys it already knows).
typedef EFI_STATUS(EFIAPI *EXECUTE_ACTION)(IN UINT32 Action, IN UINT16 DefaultId);
typedef BOOLEAN(EFIAPI *IS_HOT_KEY_REGISTERED)(IN EFI_INPUT_KEY *KeyData);
typedef EFI_STATUS(EFIAPI *ADD_HOT_KEY)(IN EFI_INPUT_KEY *KeyData, IN UINT32 Action, IN UINT16 DefaultId,
                                        IN CHAR16 *HelpString OPTIONAL);

struct FORM_BROWSER_EXTENSION_PROTOCOL {
  EXECUTE_ACTION ExecuteAction;
  IS_HOT_KEY_REGISTERED IsHotKeyRegistered;
  ADD_HOT_KEY AddHotKey;
};
static_assert(OFFSET_OF(FORM_BROWSER_EXTENSION_PROTOCOL, AddHotKey) == 2 * sizeof(VOID *), "browser extension");
