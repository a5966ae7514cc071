// alias: lists, shows, defines and deletes the shell's aliases through the
// shell protocol, which decides what may be changed.
#include "UefiShellLevel3CommandsLib.h"

namespace {

constexpr SHELL_OPTION_ROW kAliasOptions[] = {{u"-v", OptionFlag}, {u"-d", OptionFlag}, {NULL, OptionKindEnd}};

// Built-in aliases always show as stored ones.
VOID PrintAliasLine(CONST CHAR16 *Name, CONST CHAR16 *Command, BOOLEAN Volatile) {
  if (ShellCommandIsInitialAlias(Name)) {
    Volatile = FALSE;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_ALIAS_OUTPUT, gShellLevel3HiiHandle, Volatile ? L'*' : L' ', Name, Command);
}

}  // namespace

SHELL_STATUS AliasPrintAll(VOID) {
  CONST CHAR16 *Names = gShellProtocol->GetAlias(NULL, NULL);
  if (Names == NULL) {
    return SHELL_SUCCESS;
  }
  CONST UINTN Size = StrSize(Names);
  CHAR16 *Work = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (Work == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  CONST CHAR16 *Cursor = Names;
  while (*Cursor != L'\0') {
    StrCpyS(Work, Size / sizeof(CHAR16), Cursor);
    CHAR16 *Separator = StrStr(Work, u";");
    if (Separator != NULL) {
      *Separator = L'\0';
      Cursor += (Separator - Work) + 1;
    }
    BOOLEAN Volatile = FALSE;
    CONST CHAR16 *Command = gShellProtocol->GetAlias(Work, &Volatile);
    if (Command != NULL) {
      PrintAliasLine(Work, Command, Volatile);
    }
    if (Separator == NULL) {
      break;
    }
  }
  FreePool(Work);
  return SHELL_SUCCESS;
}

namespace {

SHELL_STATUS RunAlias(LIST_ENTRY *Package, CONST CHAR16 *Command) {
  CONST UINTN Count = ShellParamCountPositional(Package);
  CONST CHAR16 *Name = ShellParamGetPositional(Package, 1);
  if (Count == 1) {
    return AliasPrintAll();
  }
  if (ShellParamHasFlag(Package, u"-d")) {
    // Deleting what does not exist, or may not be deleted, is silent.
    gShellProtocol->SetAlias(Name, NULL, TRUE, FALSE);
    return SHELL_SUCCESS;
  }
  if (Count == 3) {
    EFI_STATUS Status = gShellProtocol->SetAlias(Command, Name, FALSE, ShellParamHasFlag(Package, u"-v"));
    if (Status == EFI_ACCESS_DENIED) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_AD, gShellLevel3HiiHandle, u"alias");
      return SHELL_ACCESS_DENIED;
    }
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_UK, gShellLevel3HiiHandle, u"alias", Status);
      return SHELL_DEVICE_ERROR;
    }
    return SHELL_SUCCESS;
  }
  if (Count == 2) {
    BOOLEAN Volatile = FALSE;
    CONST CHAR16 *Found = gShellProtocol->GetAlias(Name, &Volatile);
    if (Found == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellLevel3HiiHandle, u"alias", Name);
      return SHELL_INVALID_PARAMETER;
    }
    PrintAliasLine(Name, Found, Volatile);
    return SHELL_SUCCESS;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellLevel3HiiHandle, u"alias");
  return SHELL_INVALID_PARAMETER;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunAlias(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level3InitializeLibraries();
  LIST_ENTRY *Package = NULL;
  if (!Level3ParseArguments(u"alias", kAliasOptions, FALSE, &Package)) {
    return SHELL_INVALID_PARAMETER;
  }
  CHAR16 *Command = NULL;
  CONST CHAR16 *Given = ShellParamGetPositional(Package, 2);
  if (Given != NULL) {
    Command = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Given), Given));
    if (Command == NULL) {
      ShellParamFreePackage(Package);
      return SHELL_OUT_OF_RESOURCES;
    }
    // alias shutdown "reset -s" stands for the command line reset -s.
    CONST UINTN Length = StrLen(Command);
    if (Length >= 1 && Command[0] == L'"' && Command[Length - 1] == L'"') {
      if (Length == 1) {
        Command[0] = L'\0';
      } else {
        CopyMem(Command, Command + 1, (Length - 2) * sizeof(CHAR16));
        Command[Length - 2] = L'\0';
      }
    }
  }
  SHELL_STATUS ShellStatus = RunAlias(Package, Command);
  ShellParamFreePackage(Package);
  if (Command != NULL) {
    FreePool(Command);
  }
  return ShellStatus;
}
