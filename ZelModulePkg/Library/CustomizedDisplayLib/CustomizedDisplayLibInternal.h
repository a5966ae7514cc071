// The customized display library's own state and helpers: the screen of
// the current form, the page style and banner, the library strings, and the
// output routine behind every print.
#pragma once

#include <Library/CustomizedDisplayLib.h>

#define SCAN_ESC_KEY 0x17
#define NARROW_CHAR 0xFFF0
#define WIDE_CHAR 0xFFF1

// Spaces in mSpaceBuffer, the source of every filling space.
#define SPACE_BUFFER_SIZE 1000

#define BANNER_ROWS 6
#define BANNER_ALIGNMENTS 3
// Banner and subclass extension opcodes of the IFR extension GUID.
#define EFI_IFR_EXTEND_OP_BANNER 0x1
#define EFI_IFR_EXTEND_OP_SUBCLASS 0x4
#define EFI_FRONT_PAGE_SUBCLASS 0x02

extern EFI_SCREEN_DESCRIPTOR gLibScreen;
extern UINTN gFooterRows;
extern UINT16 gPageStyle;
extern UINT16 *gBannerData;  // BANNER_ROWS x BANNER_ALIGNMENTS string ids
extern BOOLEAN gFirstPrint;
extern CHAR16 *mSpaceBuffer;

// The library strings, loaded once by the constructor.
struct CDL_STRINGS {
  CHAR16 *EnterString;
  CHAR16 *EnterCommitString;
  CHAR16 *EnterEscapeString;
  CHAR16 *EscapeString;
  CHAR16 *AdjustNumber;
  CHAR16 *MoveUp;
  CHAR16 *MoveDown;
  CHAR16 *MoveHighlight;
  CHAR16 *DecimalInput;
  CHAR16 *HexInput;
  CHAR16 *ToggleCheckBox;
  CHAR16 *ConfigChanged;
  CHAR16 *InputErrorMark;
  CHAR16 *Empty;
  CHAR16 *YesKey;
  CHAR16 *NoKey;
  CHAR16 *SaveQuestion;
  CHAR16 *SaveKeys;
};
extern CDL_STRINGS gCdlStrings;

EFI_STATUS SetupScreenDimensions(IN FORM_DISPLAY_FORM *FormData);
VOID ScanFormForPageStyle(IN FORM_DISPLAY_FORM *FormData);
VOID DrawBanner(IN FORM_DISPLAY_FORM *FormData);
VOID DrawFramework(IN FORM_DISPLAY_FORM *FormData);
VOID PrintHotKeyHelp(IN FORM_DISPLAY_FORM *FormData, IN BOOLEAN Show);
// The text at (Column, Row), then spaces up to Width columns (0: none).
UINTN FormatAndOutput(IN UINTN Width, IN UINTN Column, IN UINTN Row, IN CONST CHAR16 *Text);
// Count spaces at the cursor, in pieces no larger than the space buffer.
VOID PrintSpaces(IN UINTN Count);
// A pool string of the form's package list, "!" when it has none.
CHAR16 *GetLibStringFromHandle(IN EFI_STRING_ID StringId, IN EFI_HII_HANDLE HiiHandle);
VOID InitLibStrings(VOID);
VOID FreeLibStrings(VOID);
