// The status bar: the cursor's place in the file, a message, the insert
// mode and the help key. A message lasts until the next refresh that brings
// no new one; the editors ask for a refresh on every key.
#include "EditorBars.h"
#include "UefiShellDebug1CommandsLib.h"

namespace {

CHAR16 *mStatusString = NULL;
BOOLEAN mNeedRefresh = FALSE;
BOOLEAN mStringChanged = FALSE;

// "|INS|   Help: Ctrl-E" is this wide and ends one column before the last.
constexpr UINTN kModeField = 21;

}  // namespace

EFI_STATUS StatusBarInit(VOID) {
  mNeedRefresh = TRUE;
  return StatusBarSetStatusString(u"");
}

VOID StatusBarCleanup(VOID) {
  if (mStatusString != NULL) {
    FreePool(mStatusString);
    mStatusString = NULL;
  }
}

EFI_STATUS StatusBarSetStatusString(IN CONST CHAR16 *Str) {
  mStringChanged = TRUE;
  StatusBarCleanup();
  mStatusString = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Str), Str));
  return mStatusString == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

CONST CHAR16 *StatusBarGetString(VOID) {
  return mStatusString;
}

VOID StatusBarSetRefresh(VOID) {
  mNeedRefresh = TRUE;
}

BOOLEAN StatusBarGetRefresh(VOID) {
  return mNeedRefresh;
}

EFI_STATUS StatusBarRefresh(IN UINTN LastRow, IN UINTN LastColumn, IN UINTN FileRow, IN UINTN FileColumn,
                            IN BOOLEAN InsertMode) {
  if (!mStringChanged && mNeedRefresh) {
    StatusBarSetStatusString(u"");
  }
  if (!mNeedRefresh && !mStringChanged) {
    return EFI_SUCCESS;
  }
  CONST UINTN Saved = gST->ConOut->Mode->Attribute;
  gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  gST->ConOut->SetAttribute(gST->ConOut, EditorSwappedAttribute(Saved));
  EditorClearLine(LastRow, LastColumn, LastRow);
  CONST CHAR16 *Text = mStatusString == NULL ? u"" : mStatusString;
  CONST INT32 Row = static_cast<INT32>(LastRow - 1);
  if (FileRow == MAX_UINTN || FileColumn == MAX_UINTN) {
    ShellPrintFormat(0, Row, u"  %s", Text);
  } else {
    ShellPrintFormat(0, Row, u" %Lu,%Lu       %s", FileRow, FileColumn, Text);
  }
  if (LastColumn > kModeField) {
    ShellPrintFormat(static_cast<INT32>(LastColumn - kModeField), Row, u"|%s|   Help: Ctrl-E",
                     InsertMode ? u"INS" : u"OVR");
  }
  gST->ConOut->SetAttribute(gST->ConOut, Saved);
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  mNeedRefresh = FALSE;
  mStringChanged = FALSE;
  return EFI_SUCCESS;
}
