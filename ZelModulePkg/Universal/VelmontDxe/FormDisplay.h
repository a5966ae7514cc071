// The display engine's own declarations: its globals, the menu options of
// the current form, and the routines of the layout, key loop, popups,
// question values, editors and highlight memory.
#pragma once

#include <Uefi.h>
#include <Library/CustomizedDisplayLib.h>
#include <Protocol/DisplayProtocol.h>
#include <Protocol/SimpleTextOut.h>
#include <Library/UefiBootServicesTableLib.h>

#include "VelmontStrDefs.h"

#define FORM_DISPLAY_DRIVER_SIGNATURE SIGNATURE_32('F', 'D', 'D', 'V')
// Each menu option stores this value in Signature, and CR checks it in debug builds when a list
// link is turned back into its option.
#define UI_MENU_OPTION_SIGNATURE SIGNATURE_32('u', 'i', 'm', 'm')

#define NARROW_CHAR 0xFFF0
#define WIDE_CHAR 0xFFF1

// These match the UEFI scan codes. A key that has one arrives with UnicodeChar 0, so the key loop
// looks at the scan code just in its CHAR_NULL case.
#define SCAN_UP_KEY 0x01
#define SCAN_DOWN_KEY 0x02
#define SCAN_RIGHT_KEY 0x03
#define SCAN_LEFT_KEY 0x04
#define SCAN_PAGE_UP_KEY 0x09
#define SCAN_PAGE_DOWN_KEY 0x0A
#define SCAN_DELETE_KEY 0x08
#define SCAN_ESC_KEY 0x17

#define FIELD_ATTRIBUTE (EFI_BLACK | EFI_BACKGROUND_LIGHTGRAY)
#define DEFAULT_ATTRIBUTE (EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK)

// The OEM error by which the browser declines the password dialogue.
#define PASSWORD_DIALOGUE_DECLINED 0xA000000000000002ULL

// Pending '+' / '-' of the key loop for the numeric editor.
#define DIRECTION_NONE 0
// The key loop stores one of these in gDirection before it calls ProcessQuestionOption for '+' or
// '-', and puts DIRECTION_NONE back when Enter selects a question.
#define DIRECTION_UP 3
#define DIRECTION_DOWN 4

// The engine's strings, loaded at entry.
struct ENGINE_STRINGS {
  CHAR16 *NoString;                 // "!"
  CHAR16 *BrowserError;             // 3
  CHAR16 *FormNotFound;             // 4
  CHAR16 *NoSubmitIf;               // 5
  CHAR16 *SaveFailed;               // 8
  CHAR16 *NoSubmitIfFailed;         // 9
  CHAR16 *PromptForPassword;        // 12
  CHAR16 *PromptForNewPassword;     // 13
  CHAR16 *ConfirmPassword;          // 14
  CHAR16 *ConfirmError;             // 15
  CHAR16 *PasswordInvalid;          // 16
  CHAR16 *PressEnter;               // 17
  CHAR16 *PromptForData;            // 18
  CHAR16 *EmptyString;              // 19
  CHAR16 *MiniString;               // 20
  CHAR16 *OptionMismatch;           // 21
  CHAR16 *FormSuppress;             // 22
  CHAR16 *ProtocolNotFound;         // 23
  CHAR16 *DiscardOrGoTo;            // 24
  CHAR16 *DiscardKey;               // 25
  CHAR16 *GoToKey;                  // 26
  CHAR16 *DiscardOrCheck;           // 27
  CHAR16 *CheckKey;                 // 28
  CHAR16 *DiscardChanges;           // 29
  CHAR16 *LoadDefault;              // 30
  CHAR16 *LoadDefaultLower;         // 31
  CHAR16 *SaveChanges;              // 32
  CHAR16 *SaveChangesLower;         // 33
  CHAR16 *Reset;                    // 34
  CHAR16 *ResetLower;               // 35
  CHAR16 *Exit;                     // 36
  CHAR16 *ExitLower;                // 37
  CHAR16 *ConfirmKeys;              // 38
  CHAR16 *YesKey;                   // 39
  CHAR16 *NoKey;                    // 40
  CHAR16 *And;                      // 41
  CHAR16 *QuestionMark;             // 42
  CHAR16 *ReconnectFailed;          // 43
  CHAR16 *ReconnectConfirmChanges;  // 44
  CHAR16 *SaveOrDiscard;            // 45
  CHAR16 *ReconnectRequired;        // 46
  CHAR16 *Unsupported;              // 48
};
// ConfirmHotKeyAction reads the first character of YesKey and NoKey as the answer keys, so the
// strings must be loaded before a hot key can be confirmed.
extern ENGINE_STRINGS gEngineStrings;

// The key loop does not draw options over this whole height: it keeps TopRow and BottomRow - 1 for
// the scroll arrows. With TopRow 3 and BottomRow 22 the options use rows 4 to 20 and the arrows
// rows 3 and 21.
struct SCREEN_DIMENSIONS {
  UINTN LeftColumn;
  UINTN RightColumn;
  UINTN TopRow;
  UINTN BottomRow;
};

// One entry of the gMenuOption list. A date or time takes several entries, one for each field, so
// moves between statements have to step over the sibling fields.
struct UI_MENU_OPTION {
  UINTN Signature;
  LIST_ENTRY Link;
  EFI_HII_HANDLE Handle;
  FORM_DISPLAY_STATEMENT *ThisTag;
  UINT16 EntryNumber;
  // Screen row of the first line, set by the key loop's repaint. Zero means the option has not
  // been placed yet, which EnsureSkip takes as the sign that Skip must still be measured.
  UINTN Row;
  UINTN Col;
  UINTN OptCol;
  CHAR16 *Description;
  // Height of the option in screen lines. Scrolling and paging add these up, so a wrong value
  // shifts the rows of the options below it.
  UINTN Skip;
  // Position of the field within a date or time. Left stops at 0 and Right stops at 2.
  UINTN Sequence;
  BOOLEAN GrayOut;
  BOOLEAN ReadOnly;
  BOOLEAN IsQuestion;
  // Moves the prompt two columns further to the right when the option is painted.
  BOOLEAN NestInStatement;
};
// Valid for links of real options only. The list head &gMenuOption is not inside a UI_MENU_OPTION,
// so test for it before using this.
#define MENU_OPTION_FROM_LINK(Entry) CR(Entry, UI_MENU_OPTION, Link, UI_MENU_OPTION_SIGNATURE)

struct DISPLAY_HIGHLIGHT_MENU_INFO {
  EFI_HII_HANDLE HiiHandle;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID HLTQuestionId;
  EFI_IFR_OP_HEADER *HLTOpCode;
  UINTN HLTIndex;
  UINTN HLTSequence;
  EFI_QUESTION_ID TOSQuestionId;
  EFI_IFR_OP_HEADER *TOSOpCode;
  UINTN TOSIndex;
  UINTN SkipValue;
};

// The engine's globals; one ShowForm runs at a time.
extern EFI_HII_HANDLE gHiiHandle;
extern FORM_DISPLAY_FORM *gFormData;
// The result handed back to the browser: the key loop fills in SelectedStatement, Action and, for
// a hot key that loads defaults, DefaultId.
extern FORM_DISPLAY_USER_INPUT *gUserInput;
extern SCREEN_DIMENSIONS gStatementDimensions;
// The prompt block, the option block and the help block lie side by side from left to right. The
// help block ends at RightColumn of gStatementDimensions.
extern UINT16 gOptionBlockWidth;
extern UINT16 gPromptBlockWidth;
extern UINT16 gHelpBlockWidth;
// Margin left free on both sides of a modal form, a sixth of the statement width. DisplayFormLoop
// computes it on entry, so a width of 120 columns gives 20.
extern UINT16 gModalSkipColumn;
// Head of a circular list. Walks end when they come back to its address, and ForwardLink and
// BackLink give the first and the last option.
extern LIST_ENTRY gMenuOption;
extern DISPLAY_HIGHLIGHT_MENU_INFO gHighligthMenuInfo;
// Holds one of the DIRECTION values and stays set until the next write, which is why Enter clears
// it.
extern UINTN gDirection;
// When set, DisplayFormLoop paints the form once and returns without reading a key, and a drawing
// error counts as success.
extern BOOLEAN gKeepHighlight;
// Compared, together with the form set GUID, with the form about to be shown. A difference makes
// the key loop blank the statement area first.
extern EFI_HII_HANDLE gLastShownHiiHandle;
extern EFI_GUID gLastShownFormSetGuid;
extern EFI_FORM_ID gLastShownFormId;

// Driver entry and strings.
CHAR16 *GetDisplayString(IN EFI_STRING_ID StringId, IN EFI_HII_HANDLE HiiHandle);
VOID InitializeDisplayStrings(VOID);
VOID FreeDisplayStrings(VOID);
EFI_STATUS EFIAPI FormDisplay(IN FORM_DISPLAY_FORM *FormData, OUT FORM_DISPLAY_USER_INPUT *UserInputData);
VOID EFIAPI ClearFormDisplay(VOID);
EFI_STATUS EFIAPI InitializeFormDisplay(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI UnloadFormDisplay(IN EFI_HANDLE ImageHandle);

// Layout and menu options.
UINT16 GetPromptStringId(IN CONST EFI_IFR_OP_HEADER *OpCode);
UINT16 GetQuestionId(IN CONST EFI_IFR_OP_HEADER *OpCode);
UINT16 GetHelpStringId(IN CONST EFI_IFR_OP_HEADER *OpCode);
// The second text id of a text opcode, 0 for every other opcode.
UINT16 GetTextTwoStringId(IN CONST EFI_IFR_OP_HEADER *OpCode);
UINTN GetStringWidth(IN CONST CHAR16 *String);
UINT16 CutLineByWidth(IN CONST CHAR16 *String, IN UINT16 LineWidth, IN OUT UINT16 *GlyphWidth, IN OUT UINTN *Index,
                      OUT CHAR16 **OutputString);
UINT16 GetPromptWidth(IN UI_MENU_OPTION *MenuOption, OUT UINT16 *AdjustValue OPTIONAL);
VOID BuildMenuOptionList(VOID);
VOID FreeMenuOptionList(IN LIST_ENTRY *ListHead);
// Measures Skip without the option having been painted, for moves that reach options outside the
// current screen.
VOID UpdateOptionSkipLines(IN UI_MENU_OPTION *MenuOption);
BOOLEAN IsSelectable(IN UI_MENU_OPTION *MenuOption);
BOOLEAN HasOptionColumn(IN UI_MENU_OPTION *MenuOption);
EFI_STATUS DrawMenuOption(IN UI_MENU_OPTION *MenuOption, IN UINTN SkipWidth, IN UINTN BeginCol, IN UINTN SkipLine,
                          IN UINTN BottomRow, IN BOOLEAN Highlight, IN BOOLEAN UpdateCol);
UINTN FormatHelpStringLines(IN CONST CHAR16 *String, OUT CHAR16 **FormattedString, OUT UINT16 *EachLineWidth,
                            IN UINTN RowCount);
BOOLEAN IsDateOrTime(IN CONST UI_MENU_OPTION *MenuOption);

// The key loop.
EFI_STATUS DisplayFormLoop(IN FORM_DISPLAY_FORM *FormData);
BOOLEAN ConfirmHotKeyAction(IN UINT32 Action);
// Returns 0 when the opcode is too short to hold a step. The key loop then ignores '+' and '-' on
// that question.
UINT64 GetNumericStep(IN CONST EFI_IFR_OP_HEADER *NumericOpCode);

// Popups and waiting.
VOID ShowBrowserStatusPopup(VOID);
// The key loop leaves the form on results 2 and 3, and after any other result tries to read a key.
UINTN WaitForUserEvent(IN EFI_EVENT KeyEvent);
// The first row of a popup box of that many lines in the statement area.
UINTN PopupBoxTop(IN UINTN NumberOfLines);
VOID DrawMultiLinePopup(IN UINTN RequestedWidth, IN UINTN NumberOfLines, ...);
// The engine's popup: ShowPopupDialog until the key's character is one of
// Chars (case folded) or, with AllowEsc, ESC.
EFI_INPUT_KEY PopupUntil(IN CONST CHAR16 *Chars, IN BOOLEAN AllowEsc, IN CONST CHAR16 *Line1, IN CONST CHAR16 *Line2);
VOID ShowMessageUntilEnter(IN CONST CHAR16 *Message);

// Question values and option texts.
EFI_STATUS ProcessQuestionOption(IN UI_MENU_OPTION *MenuOption, IN BOOLEAN Selected, OUT CHAR16 **OptionString,
                                 IN BOOLEAN SkipErrorValue);
UINT64 HiiValueToUint64(IN CONST FORM_DISPLAY_VALUE *Value);
EFI_STATUS CompareHiiValues(IN FORM_DISPLAY_VALUE *Value1, IN FORM_DISPLAY_VALUE *Value2, OUT INTN *Result,
                            IN EFI_HII_HANDLE HiiHandle OPTIONAL);
FORM_DISPLAY_OPTION *FindOptionForValue(IN FORM_DISPLAY_STATEMENT *Statement, IN FORM_DISPLAY_VALUE *Value);
VOID ValueOfOption(IN CONST FORM_DISPLAY_OPTION *Option, OUT FORM_DISPLAY_VALUE *Value);
UINT64 GetArrayData(IN CONST VOID *Array, IN UINT8 Type, IN UINTN Index);
VOID SetArrayData(IN VOID *Array, IN UINT8 Type, IN UINTN Index, IN UINT64 Value);
// Looks for Value among the first Count elements, which end at a 0 element.
BOOLEAN FindArrayData(IN CONST VOID *Array, IN UINT8 Type, IN UINT64 Value, IN UINTN Count, OUT UINTN *Index OPTIONAL);
// The number of elements an ordered list may hold: MaxContainers, but no
// more than its value buffer has room for.
UINTN OrderedListCapacity(IN CONST FORM_DISPLAY_STATEMENT *Statement, IN UINT8 ElementType);
UINTN ElementSize(IN UINT8 Type);
EFI_STATUS PrintFormattedNumber(IN FORM_DISPLAY_STATEMENT *Statement, IN OUT CHAR16 *Buffer, IN UINTN BufferSize);
FORM_DISPLAY_OPTION *FirstOption(IN FORM_DISPLAY_STATEMENT *Statement);

// Editors.
VOID GetStringLengthLimits(IN CONST EFI_IFR_OP_HEADER *OpCode, OUT UINTN *Minimum, OUT UINTN *Maximum);
EFI_STATUS ReadStringInput(IN UI_MENU_OPTION *MenuOption, IN CONST CHAR16 *Prompt, IN OUT CHAR16 *StringPtr,
                           IN UINTN StringSize);
EFI_STATUS ReadNumericInput(IN UI_MENU_OPTION *MenuOption);
EFI_STATUS ShowSelectionPopup(IN UI_MENU_OPTION *MenuOption);
VOID AdjustDayAfterChange(IN OUT EFI_HII_DATE *Date, IN UINTN Sequence);
EFI_STATUS RestoreOrderedListOrder(IN FORM_DISPLAY_STATEMENT *Statement, OUT UINTN *Count);

// Highlight memory and scrolling.
VOID FindTopAndHighlightMenu(IN FORM_DISPLAY_FORM *FormData, OUT LIST_ENTRY **TopOfScreen,
                             OUT LIST_ENTRY **HighlightMenu, OUT UINTN *SkipValue);
VOID SaveHighlightInfo(IN LIST_ENTRY *Highlight, IN LIST_ENTRY *TopOfScreen, IN UINTN SkipValue);
// Moves CurrentPosition in the given direction and returns the number of rows passed on the way,
// or a negative number when there is nowhere to go, which callers answer by wrapping around.
// GapToTop is the number of rows it may cover.
INTN MoveToNextStatement(IN BOOLEAN GoUp, IN OUT LIST_ENTRY **CurrentPosition, IN UINTN GapToTop,
                         IN BOOLEAN StopAtLastFitting);
// Walks back from Position to find the option that should come first on the screen. SkipValue
// receives the number of its leading lines to leave out.
LIST_ENTRY *FindTopOfScreenOption(IN LIST_ENTRY *Position, IN UINTN GapToTop, OUT UINTN *SkipValue);
// Moves Position to the first field of a date or time when ToFirst is TRUE, otherwise to the last,
// so that the next link step leaves the whole group.
BOOLEAN AdjustDateTimePosition(IN BOOLEAN ToFirst, IN OUT LIST_ENTRY **Position);
BOOLEAN IsMenuListEnd(IN BOOLEAN Backward, IN CONST LIST_ENTRY *Link);
VOID FreeHighlightMemory(VOID);
