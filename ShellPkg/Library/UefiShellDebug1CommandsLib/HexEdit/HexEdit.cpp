// hexedit: edits a file, blocks of a block device or a range of memory in
// the full-screen hex editor.
#include "HexEdit.h"

#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

// Turns the command line into a HexSource, runs one editor session on it and maps the result to a
// shell status. ChooseSource picks disk, memory or file and validates the arguments before the
// screen is touched. RunEditor then brackets the session with HexEditorInit and HexEditorCleanup.
// Text for the user is held until the cleanup has cleared the screen. Names in HexSource are
// borrowed from the parsed package or from DefaultName, so both must outlive the session.
constexpr SHELL_OPTION_ROW kHexEditOptions[] = {
    {u"-f", OptionFlag},
    {u"-d", OptionFlag},
    {u"-m", OptionFlag},
    {NULL, OptionKindEnd},
};

constexpr CONST CHAR16 *kName = u"hexedit";

// What the command line asks to edit.
struct HexSource {
  EDITOR_FILE_TYPE Type = FileTypeNone;
  CONST CHAR16 *Name = NULL;
  UINT64 Offset = 0;
  UINTN Size = 0;
};

// The result is the same for every message, which lets a caller report and return in one
// statement.
SHELL_STATUS Message(EFI_STRING_ID Id, CONST CHAR16 *Argument = NULL) {
  ShellPrintHiiString(-1, -1, NULL, Id, gShellDebug1HiiHandle, kName, Argument);
  return SHELL_INVALID_PARAMETER;
}

SHELL_STATUS CountCheck(UINTN Count, UINTN Wanted) {
  if (Count < Wanted) {
    return Message(STR_GEN_TOO_FEW);
  }
  return Count > Wanted ? Message(STR_GEN_TOO_MANY) : SHELL_SUCCESS;
}

// A number as ShellParseUintn reads it (decimal, or hexadecimal after
// "0x"), 64 bits wide; FALSE for anything else.
BOOLEAN ParseNumber(CONST CHAR16 *Text, UINT64 *Value) {
  // Text[1] is read only when Text[0] is a zero digit, so an empty string is not read past its
  // terminator. "0x10" gives 16 and "10" gives 10.
  CONST BOOLEAN Hex = Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X');
  return !EFI_ERROR(ShellStrToUint64(Text, Value, Hex, FALSE));
}

// Offset and size at positions 2 and 3 (disk) or 1 and 2 (memory); a size
// of 0 or one that does not fit is refused like a non-number.
SHELL_STATUS ParseRange(CONST LIST_ENTRY *Package, UINTN First, HexSource &Source) {
  // CountCheck must have passed first: it guarantees that positions First and First + 1 exist, and
  // ParseNumber reads the text without a NULL test.
  CONST CHAR16 *OffsetText = ShellParamGetPositional(Package, First);
  CONST CHAR16 *SizeText = ShellParamGetPositional(Package, First + 1);
  UINT64 Size = 0;
  if (!ParseNumber(OffsetText, &Source.Offset)) {
    return Message(STR_GEN_PARAM_INV, OffsetText);
  }
  // The size is parsed 64 bits wide and compared with MAX_UINTN before the cast, so a 32-bit build
  // refuses a large size instead of truncating it.
  if (!ParseNumber(SizeText, &Size) || Size == 0 || Size > MAX_UINTN) {
    return Message(STR_GEN_PARAM_INV, SizeText);
  }
  Source.Size = static_cast<UINTN>(Size);
  return SHELL_SUCCESS;
}

SHELL_STATUS ChooseSource(CONST LIST_ENTRY *Package, HexSource &Source, Zel::PoolPtr<CHAR16> &DefaultName) {
  CONST UINTN Count = ShellParamCountPositional(Package);
  SHELL_STATUS Status;
  // The flags are tested in the order -d, -m, -f, so -d wins when several are given.
  if (ShellParamHasFlag(Package, u"-d")) {
    // The count includes the command name at position 0, so a disk needs four: command, device,
    // offset and size.
    if ((Status = CountCheck(Count, 4)) != SHELL_SUCCESS) {
      return Status;
    }
    Source.Type = FileTypeDiskBuffer;
    Source.Name = ShellParamGetPositional(Package, 1);
    return ParseRange(Package, 2, Source);
  }
  if (ShellParamHasFlag(Package, u"-m")) {
    if ((Status = CountCheck(Count, 3)) != SHELL_SUCCESS) {
      return Status;
    }
    Source.Type = FileTypeMemBuffer;
    return ParseRange(Package, 1, Source);
  }
  Source.Name = ShellParamGetPositional(Package, 1);
  // With -f but no name the count is 1, which CountCheck refuses as too few, so the name check
  // below never sees NULL. Only a bare command falls through to the default name.
  if (ShellParamHasFlag(Package, u"-f") || Source.Name != NULL) {
    if ((Status = CountCheck(Count, 2)) != SHELL_SUCCESS) {
      return Status;
    }
    if (!ShellDebug1IsValidFileName(Source.Name)) {
      return Message(STR_GEN_PARAM_INV, Source.Name);
    }
  } else {
    if (gShellProtocol->GetCurDir(NULL) == NULL) {
      Message(STR_HEXEDIT_NO_CWD);
      return SHELL_NOT_FOUND;
    }
    // The caller's DefaultName owns the generated string, because Source.Name still points to it
    // after this method returns.
    DefaultName.Reset(ShellDebug1GetDefaultFileName(u"bin"));
    if (!DefaultName) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, kName);
      return SHELL_OUT_OF_RESOURCES;
    }
    Source.Name = DefaultName.Get();
  }
  if (ShellGetCwd(NULL) == NULL) {
    return Message(STR_HEXEDIT_NO_CWD);
  }
  Source.Type = FileTypeFileBuffer;
  return SHELL_SUCCESS;
}

// Runs the editor on Source; the status text it ended with is kept in
// *Text.
EFI_STATUS RunEditor(CONST HexSource &Source, Zel::PoolPtr<CHAR16> &Text) {
  EFI_STATUS Status = HexEditorInit();
  if (EFI_ERROR(Status)) {
    gST->ConOut->ClearScreen(gST->ConOut);
    gST->ConOut->EnableCursor(gST->ConOut, TRUE);
    ShellPrintHiiString(-1, -1, NULL, STR_HEXEDIT_INIT_FAILED, gShellDebug1HiiHandle);
  } else {
    // The snapshots are taken before the read, so the first refresh compares the new source with
    // the state before it.
    HexEditorBackup();
    CONST CHAR16 *Name = Source.Name == NULL ? u"" : Source.Name;
    // The same name and range are passed for each kind of source; Type tells which of them apply.
    // A failed read skips the key loop.
    Status = HexBufferRead(Name, Name, Source.Offset, Source.Size, Source.Offset, Source.Size, Source.Type, FALSE);
    if (!EFI_ERROR(Status)) {
      HexEditorRefresh();
      Status = HexEditorKeyLoop();
    }
    // The status text is copied here because HexEditorCleanup tears down the status bar. After
    // EFI_OUT_OF_RESOURCES no copy is tried, and the caller prints its own message.
    CONST CHAR16 *Last = StatusBarGetString();
    if (Status != EFI_OUT_OF_RESOURCES && Last != NULL && Last[0] != 0) {
      Text.Reset(CatSPrint(NULL, u"%s\r\n", Last));
    }
  }
  // Cleanup runs after a failed start as well, so it has to cope with an editor that is only
  // partly set up.
  HexEditorCleanup();
  return Status;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunHexEdit(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(kName, kHexEditOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  HexSource Source;
  Zel::PoolPtr<CHAR16> DefaultName;
  ShellStatus = ChooseSource(Package, Source, DefaultName);
  if (ShellStatus == SHELL_SUCCESS) {
    Zel::PoolPtr<CHAR16> Text;
    EFI_STATUS Status = RunEditor(Source, Text);
    // The kept text is printed only for a failed session; after a normal exit it is dropped.
    if (EFI_ERROR(Status)) {
      ShellStatus = SHELL_UNSUPPORTED;
      if (Status == EFI_OUT_OF_RESOURCES) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, kName);
      } else if (Text) {
        ShellPrintFormat(-1, -1, u"%s", Text.Get());
      } else {
        ShellPrintHiiString(-1, -1, NULL, STR_HEXEDIT_UNKNOWN_ERROR, gShellDebug1HiiHandle);
      }
    }
  }
  // The package is freed last, since Source.Name may point into it.
  ShellParamFreePackage(Package);
  return ShellStatus;
}
