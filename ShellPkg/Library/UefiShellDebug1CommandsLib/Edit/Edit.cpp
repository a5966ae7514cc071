// The edit command: checks its argument, runs the text editor on the file
// and reports how it ended.
#include "TextEditor.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

constexpr SHELL_OPTION_ROW kNoOptions[] = {{NULL, OptionKindEnd}};

// Without a current directory, the first directory of "path" becomes one:
// its entries begin with a file system's name, so its root is taken.
VOID EnsureCurrentDirectory() {
  if (gShellProtocol->GetCurDir(NULL) != NULL) {
    return;
  }
  CONST CHAR16 *Path = gShellProtocol->GetEnv(u"path");
  if (Path == NULL) {
    return;
  }
  for (CONST CHAR16 *Entry = Path; *Entry != CHAR_NULL;) {
    CONST CHAR16 *End = StrStr(Entry, u";");
    CONST UINTN Length = End == NULL ? StrLen(Entry) : static_cast<UINTN>(End - Entry);
    CONST CHAR16 *Colon = StrStr(Entry, u":");
    if (Colon != NULL && Colon < Entry + Length) {
      Zel::PoolPtr<CHAR16> Root(CatSPrint(NULL, u"%.*s\\", static_cast<UINTN>(Colon + 1 - Entry), Entry));
      if (Root) {
        gShellProtocol->SetCurDir(NULL, Root.Get());
      }
      return;
    }
    Entry += End == NULL ? Length : Length + 1;
  }
}

// What the editor's run gave: its result and the last status text; a
// failed start-up has printed its own message and leaves Message empty.
EFI_STATUS RunEditor(CONST CHAR16 *Name, Zel::PoolPtr<CHAR16> &Message, BOOLEAN *Started) {
  *Started = FALSE;
  EFI_STATUS Status = MainEditorInit();
  if (EFI_ERROR(Status)) {
    MainEditorCleanup();
    gST->ConOut->EnableCursor(gST->ConOut, TRUE);
    ShellPrintHiiString(-1, -1, NULL, STR_EDIT_MAIN_INIT_FAILED, gShellDebug1HiiHandle);
    return Status;
  }
  *Started = TRUE;
  MainEditorBackup();
  if (Name != NULL) {
    Status = FileBufferSetFileName(Name);
  }
  if (!EFI_ERROR(Status)) {
    Status = FileBufferRead(FileBuffer.FileName, FALSE);
  }
  if (!EFI_ERROR(Status)) {
    MainEditorRefresh();
    Status = MainEditorKeyLoop();
  }
  CONST CHAR16 *Text = StatusBarGetString();
  if (Status != EFI_OUT_OF_RESOURCES && Text != NULL) {
    Message.Reset(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Text), Text)));
  }
  MainEditorCleanup();
  return Status;
}

SHELL_STATUS Report(EFI_STATUS Status, CONST CHAR16 *Message) {
  if (!EFI_ERROR(Status)) {
    return SHELL_SUCCESS;
  }
  if (Status == EFI_OUT_OF_RESOURCES) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, u"edit");
    return SHELL_OUT_OF_RESOURCES;
  }
  if (Message != NULL && *Message != CHAR_NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_EDIT_MAIN_BUFFER, gShellDebug1HiiHandle, Message);
  } else {
    ShellPrintHiiString(-1, -1, NULL, STR_EDIT_MAIN_UNKNOWN_EDITOR_ERR, gShellDebug1HiiHandle);
  }
  return static_cast<SHELL_STATUS>(Status & ~MAX_BIT);
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunEdit(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS Result = Debug1ParseArguments(u"edit", kNoOptions, &Package);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  CONST CHAR16 *Name = ShellParamGetPositional(Package, 1);
  if (ShellParamCountPositional(Package) > 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellDebug1HiiHandle, u"edit");
    Result = SHELL_INVALID_PARAMETER;
  } else if (Name != NULL && !ShellDebug1IsValidFileName(Name)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellDebug1HiiHandle, u"edit", Name);
    Result = SHELL_INVALID_PARAMETER;
  } else {
    EnsureCurrentDirectory();
    Zel::PoolPtr<CHAR16> Message;
    BOOLEAN Started = FALSE;
    EFI_STATUS Status = RunEditor(Name, Message, &Started);
    Result = Started ? Report(Status, Message.Get()) : static_cast<SHELL_STATUS>(Status & ~MAX_BIT);
  }
  ShellParamFreePackage(Package);
  return Result;
}
