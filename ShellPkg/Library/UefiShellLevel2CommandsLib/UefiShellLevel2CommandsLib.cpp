// Set-up of the level-2 commands: string package, registrations, aliases,
// the handler frame every command shares and the path helpers several of
// them share.
#include "UefiShellLevel2CommandsLib.h"

#include <Library/HiiLib.h>
#include <Library/PcdLib.h>

#include "UefiShellLevel2CommandsLibStrDefs.h"

EFI_HII_HANDLE gLevel2HiiHandle = NULL;

namespace {

constexpr EFI_GUID kShellLevel2HiiGuid = {0xf95a7ccc, 0x4c55, 0x4426, {0xa7, 0xb4, 0xdc, 0x89, 0x61, 0x95, 0x0b, 0xae}};

// Registered in this order; the help pages live in each command's strings.
constexpr SHELL_COMMAND_ROW kCommands[] = {
    {u"attrib", ShellCommandRunAttrib, 135, TRUE}, {u"cd", ShellCommandRunCd, 136, TRUE},
    {u"cp", ShellCommandRunCp, 137, TRUE},         {u"load", ShellCommandRunLoad, 149, TRUE},
    {u"map", ShellCommandRunMap, 138, TRUE},       {u"mkdir", ShellCommandRunMkDir, 139, TRUE},
    {u"mv", ShellCommandRunMv, 140, TRUE},         {u"parse", ShellCommandRunParse, 141, TRUE},
    {u"reset", ShellCommandRunReset, 142, TRUE},   {u"set", ShellCommandRunSet, 144, FALSE},
    {u"ls", ShellCommandRunLs, 148, TRUE},         {u"rm", ShellCommandRunRm, 143, TRUE},
    {u"vol", ShellCommandRunVol, 150, TRUE},
};

// Command text, alias.
constexpr CONST CHAR16 *kAliases[][2] = {
    {u"rm", u"del"},     {u"ls", u"dir"}, {u"cp", u"copy"}, {u"mkdir", u"md"},  {u"cd ..", u"cd.."},
    {u"cd \\", u"cd\\"}, {u"mv", u"ren"}, {u"mv", u"move"}, {u"map", u"mount"},
};

struct LEVEL2_TIME_COMMAND {
  CONST CHAR16 *Name;
  CONST CHAR16 *DebugName;
  SHELL_COMMAND_HANDLER Handler;
  EFI_STRING_ID Help;
};

constexpr LEVEL2_TIME_COMMAND kTimeCommands[] = {
    {u"date", u"l2date", ShellCommandRunDate, 145},
    {u"time", u"l2time", ShellCommandRunTime, 146},
    {u"timezone", u"l2timezone", ShellCommandRunTimeZone, 147},
};

VOID Register(CONST CHAR16 *Name, SHELL_COMMAND_HANDLER Handler, UINT32 Level, BOOLEAN LastError, EFI_STRING_ID Help) {
  ShellCommandRegister(Name, Handler, ShellCommandGetManFileNameLevel2, Level, u"", LastError, gLevel2HiiHandle, Help);
}

}  // namespace

CONST CHAR16 *EFIAPI ShellCommandGetManFileNameLevel2(VOID) {
  return u"ShellCommands";
}

EFI_STATUS EFIAPI UefiShellLevel2CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  CONST UINT32 Level = PcdGet32(PcdShellSupportLevel);
  if (Level < 2) {
    return EFI_SUCCESS;
  }
  gLevel2HiiHandle = HiiAddPackages(&kShellLevel2HiiGuid, gImageHandle, UefiShellLevel2CommandsLibStrings, NULL);
  if (gLevel2HiiHandle == NULL) {
    return EFI_DEVICE_ERROR;
  }
  ShellCommandRegisterRows(kCommands, ShellCommandGetManFileNameLevel2, 2, u"", gLevel2HiiHandle);
  for (CONST auto &Alias : kAliases) {
    ShellCommandAddAlias(Alias[0], Alias[1]);
  }
  for (CONST LEVEL2_TIME_COMMAND &Command : kTimeCommands) {
    if (Level == 2 || Level == 3) {
      Register(Command.Name, Command.Handler, Level, TRUE, Command.Help);
    } else if (DebugCodeEnabled()) {
      Register(Command.DebugName, Command.Handler, 2, TRUE, Command.Help);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UefiShellLevel2CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (gLevel2HiiHandle != NULL) {
    HiiRemovePackages(gLevel2HiiHandle);
  }
  return EFI_SUCCESS;
}

SHELL_STATUS Level2ParseArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options,
                                  IN BOOLEAN AlwaysAllowNumbers, OUT LIST_ENTRY **Package, IN SHELL_STATUS Otherwise) {
  EFI_STATUS Status = ShellLibInitialize();
  ASSERT_EFI_ERROR(Status);
  Status = ShellCommandInitialize();
  ASSERT_EFI_ERROR(Status);
  CHAR16 *Problem = NULL;
  Status = ShellParamParse(Options, Package, &Problem, TRUE, AlwaysAllowNumbers);
  if (!EFI_ERROR(Status)) {
    return SHELL_SUCCESS;
  }
  if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROBLEM, gLevel2HiiHandle, CommandName, Problem);
    FreePool(Problem);
    return SHELL_INVALID_PARAMETER;
  }
  ASSERT(FALSE);
  return Otherwise;
}

CHAR16 *MakeFullyQualifiedPath(IN CONST CHAR16 *Path) {
  CHAR16 *Result = NULL;
  UINTN Size = 0;
  BOOLEAN Grown = TRUE;
  if (StrStr(Path, u":") == NULL) {
    // Without a current directory the path starts at "\".
    CONST CHAR16 *Cwd = gShellProtocol->GetCurDir(NULL);
    if (Cwd != NULL) {
      Grown = ShellStrAppendGrow(&Result, &Size, Cwd, 0) != NULL;
    }
    Grown = Grown && ShellStrAppendGrow(&Result, &Size, u"\\", 0) != NULL;
    if (*Path == L'\\') {
      Path++;
    }
  }
  Grown = Grown && ShellStrAppendGrow(&Result, &Size, Path, 0) != NULL;
  if (!Grown) {
    if (Result != NULL) {
      FreePool(Result);
    }
    return NULL;
  }
  PathNormalize(Result);
  for (UINTN Length = StrLen(Result); Length > 0 && Result[Length - 1] == L'*'; Length--) {
    Result[Length - 1] = u'\0';
  }
  return Result;
}

EFI_STATUS CheckParentDirectories(IN CONST CHAR16 *Path) {
  ASSERT(Path != NULL);
  CHAR16 *Parent = (CHAR16 *)AllocateCopyPool(StrSize(Path), Path);
  if (Parent == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Cut back to the parent; a path without a separator has none.
  UINTN Length = StrLen(Parent);
  while (Length > 0 && Parent[Length - 1] != L'\\') {
    Length--;
  }
  if (Length > 0) {
    Length--;
  }
  Parent[Length] = u'\0';
  EFI_STATUS Status = EFI_SUCCESS;
  if (Length > 0) {
    // Top-down, so the first missing level is the one reported.
    Status = CheckParentDirectories(Parent);
    if (!EFI_ERROR(Status) && Parent[Length - 1] != L':') {
      SHELL_FILE_HANDLE Handle = NULL;
      Status = ShellOpenFileByName(Parent, &Handle, EFI_FILE_MODE_READ, 0);
      if (Handle != NULL) {
        ShellCloseFile(&Handle);
      }
    }
  }
  FreePool(Parent);
  return Status;
}

CONST CHAR16 *StrNoCaseMismatch(IN CONST CHAR16 *Source, IN CONST CHAR16 *Target, IN CONST UINTN Count) {
  ASSERT(Source != NULL && Target != NULL);
  for (UINTN Index = 0; Index < Count; Index++) {
    if (InternalCharToUpper(Source[Index]) != InternalCharToUpper(Target[Index])) {
      return &Source[Index];
    }
  }
  return NULL;
}

EFI_STATUS Level2StripQuotes(IN CONST CHAR16 *String, OUT CHAR16 **CleanString) {
  if (String == NULL || CleanString == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *CleanString = (CHAR16 *)AllocateCopyPool(StrSize(String), String);
  if (*CleanString == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The character that moves into a removed quote's place is skipped, so
  // of two adjacent quotes the second stays.
  // A quote at the very end leaves the walk on the terminator, where it
  // must stop rather than step past it.
  for (CHAR16 *Walker = *CleanString; *Walker != u'\0'; Walker++) {
    if (*Walker == L'"') {
      CopyMem(Walker, Walker + 1, StrSize(Walker + 1));
      if (*Walker == u'\0') {
        break;
      }
    }
  }
  return EFI_SUCCESS;
}
