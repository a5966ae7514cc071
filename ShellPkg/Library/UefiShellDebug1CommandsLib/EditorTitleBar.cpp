// The title bar: the editor's title, then the file's name, kind and state.
#include "EditorBars.h"
#include "UefiShellDebug1CommandsLib.h"

namespace {

// Draws the first row from left to right: after the title, the prints continue at the console
// cursor, so the order of the calls is the layout. The title is a private copy that
// TitleBarSetTitle replaces and TitleBarCleanup frees; file name, kind and state come in with each
// TitleBarRefresh. Without a file name only the title is drawn.
CHAR16 *mTitle = NULL;

// The name field is always this wide: the name, padded, and three blanks.
constexpr UINTN kNameRoom = 20;
constexpr UINTN kNameShown = 17;

// Only a backslash separates: "fs0:\a\b.txt" gives "b.txt", and a name ending in one gives an
// empty string.
CONST CHAR16 *LastComponent(CONST CHAR16 *Name) {
  CONST CHAR16 *Last = Name;
  for (CONST CHAR16 *Walk = Name; *Walk != CHAR_NULL; ++Walk) {
    if (*Walk == u'\\') {
      Last = Walk + 1;
    }
  }
  return Last;
}

// Fills 23 cells either way: a 5-character name gets 3 blanks and 15 more, a 25-character one is
// cut to 17 and gets "..." and 3 blanks.
VOID PrintNameField(CONST CHAR16 *Name) {
  CONST UINTN Length = StrLen(Name);
  if (Length > kNameRoom) {
    CHAR16 Shown[kNameShown + 1];
    CopyMem(Shown, Name, kNameShown * sizeof(CHAR16));
    Shown[kNameShown] = CHAR_NULL;
    ShellPrintFormat(-1, -1, u"%s...   ", Shown);
    return;
  }
  ShellPrintFormat(-1, -1, u"%s   ", Name);
  for (UINTN Pad = Length; Pad < kNameRoom; ++Pad) {
    ShellPrintFormat(-1, -1, u" ");
  }
}

VOID PrintKind(EDITOR_FILE_TYPE FileType, BOOLEAN ReadOnly, UINTN Offset, UINTN Size) {
  switch (FileType) {
    case FileTypeAscii:
    case FileTypeUnicode:
      // Both kinds, and both read-only texts, are equally wide so that "Modified" keeps its
      // column.
      ShellPrintFormat(-1, -1, FileType == FileTypeAscii ? u"     ASCII     " : u"     UNICODE   ");
      ShellPrintFormat(-1, -1, ReadOnly ? u"ReadOnly   " : u"           ");
      break;
    case FileTypeDiskBuffer:
    case FileTypeMemBuffer:
      ShellPrintFormat(-1, -1, u"Offset %LX | Size %LX", Offset, Size);
      break;
    default:
      break;
  }
}

}  // namespace

EFI_STATUS TitleBarSetTitle(IN CONST CHAR16 *Title) {
  TitleBarCleanup();
  mTitle = CatSPrint(NULL, u"%s", Title == NULL ? u"" : Title);
  return mTitle == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

VOID TitleBarCleanup(VOID) {
  if (mTitle != NULL) {
    FreePool(mTitle);
    mTitle = NULL;
  }
}

EFI_STATUS TitleBarRefresh(IN CONST CHAR16 *FileName OPTIONAL, IN EDITOR_FILE_TYPE FileType, IN BOOLEAN ReadOnly,
                           IN BOOLEAN Modified, IN UINTN LastColumn, IN UINTN LastRow, IN UINTN Offset, IN UINTN Size) {
  CONST UINTN Saved = gST->ConOut->Mode->Attribute;
  gST->ConOut->SetAttribute(gST->ConOut, EditorSwappedAttribute(Saved));
  EditorClearLine(1, LastColumn, LastRow);
  if (mTitle != NULL) {
    ShellPrintFormat(0, 0, u"%s ", mTitle);
  }
  if (FileName != NULL) {
    PrintNameField(LastComponent(FileName));
    PrintKind(FileType, ReadOnly, Offset, Size);
    if (Modified) {
      ShellPrintFormat(-1, -1, u"Modified");
    }
  }
  gST->ConOut->SetAttribute(gST->ConOut, Saved);
  return EFI_SUCCESS;
}
