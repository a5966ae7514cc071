// Set-up of the debug commands: string package, registrations, the alias,
// and the handler frame.
#include "UefiShellDebug1CommandsLib.h"

#include <Library/BcfgCommandLib.h>
#include <Library/HiiLib.h>
#include <Library/PcdLib.h>

#include "UefiShellDebug1CommandsLibStrDefs.h"

// Ties the debug commands to the shell's life cycle and gives their handlers shared argument
// checks. The constructor adds the string package, keeps its handle here and passes the handle on
// with the command table; the destructor removes the package again. Debug1ParseArguments and
// Debug1HexArgument print their messages through the same handle, so they depend on the
// constructor having got that far. With the profile bit clear the handle stays NULL and no command
// is registered.
EFI_HII_HANDLE gShellDebug1HiiHandle = NULL;

namespace {

constexpr EFI_GUID kShellDebug1HiiGuid = {0x25f200aa, 0xd3cb, 0x470a, {0xbf, 0x51, 0xe7, 0xd1, 0x62, 0xd2, 0x2e, 0x6f}};
// Tested against PcdShellProfileMask: a mask of 0x06 includes these commands, 0x05 leaves them
// out.
constexpr UINT8 kDebug1ProfileBit = 0x02;

// Registered in this order; the help pages live in each command's strings.
constexpr SHELL_COMMAND_ROW kCommands[] = {
    {u"eficompress", ShellCommandRunEfiCompress, STR_GET_HELP_EFICOMPRESS, TRUE},
    {u"efidecompress", ShellCommandRunEfiDecompress, STR_GET_HELP_EFIDCOMPRESS, TRUE},
    {u"setvar", ShellCommandRunSetVar, STR_GET_HELP_SETVAR, TRUE},
    {u"dmpstore", ShellCommandRunDmpStore, STR_GET_HELP_DMPSTORE, TRUE},
    {u"pci", ShellCommandRunPci, STR_GET_HELP_PCI, TRUE},
    {u"smbiosview", ShellCommandRunSmbiosView, STR_GET_HELP_SMBIOSVIEW, TRUE},
    {u"setsize", ShellCommandRunSetSize, STR_GET_HELP_SETSIZE, TRUE},
    {u"comp", ShellCommandRunComp, STR_GET_HELP_COMP, TRUE},
    {u"memmap", ShellCommandRunMemMap, STR_GET_HELP_MEMMAP, TRUE},
    {u"dblk", ShellCommandRunDblk, STR_GET_HELP_DBLK, TRUE},
    {u"mode", ShellCommandRunMode, STR_GET_HELP_MODE, TRUE},
    {u"sermode", ShellCommandRunSerMode, STR_GET_HELP_SERMODE, TRUE},
    {u"dmem", ShellCommandRunDmem, STR_GET_HELP_DMEM, TRUE},
    {u"loadpcirom", ShellCommandRunLoadPciRom, STR_GET_HELP_LOADPCIROM, TRUE},
    {u"mm", ShellCommandRunMm, STR_GET_HELP_MM, TRUE},
    {u"edit", ShellCommandRunEdit, STR_GET_HELP_EDIT, TRUE},
    {u"hexedit", ShellCommandRunHexEdit, STR_GET_HELP_HEXEDIT, TRUE},
};

}  // namespace

CONST CHAR16 *EFIAPI ShellCommandGetManFileNameDebug1(VOID) {
  return u"Debug1Commands";
}

EFI_STATUS EFIAPI UefiShellDebug1CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if ((PcdGet8(PcdShellProfileMask) & kDebug1ProfileBit) == 0) {
    // Leaving the profile out is a valid configuration, so it must not look like a failed
    // constructor.
    return EFI_SUCCESS;
  }
  gShellDebug1HiiHandle = HiiAddPackages(&kShellDebug1HiiGuid, gImageHandle, UefiShellDebug1CommandsLibStrings, NULL);
  // Registration hands this handle over with the help string ids, so nothing is registered without
  // the package.
  if (gShellDebug1HiiHandle == NULL) {
    return EFI_DEVICE_ERROR;
  }
  ShellCommandRegisterRows(kCommands, ShellCommandGetManFileNameDebug1, 0, u"Debug1", gShellDebug1HiiHandle);
  ShellCommandAddAlias(u"dmem", u"mem");
  BcfgRegisterCommand(ImageHandle, SystemTable, u"Debug1");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UefiShellDebug1CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // The handle is NULL when the constructor stopped early, so there is no package to remove. The
  // bcfg command is unregistered in either case, and that status is the result.
  if (gShellDebug1HiiHandle != NULL) {
    HiiRemovePackages(gShellDebug1HiiHandle);
  }
  return BcfgUnregisterCommand(ImageHandle, SystemTable);
}

// Initializes the shell libraries before it parses, so a handler calls this before it uses them.
// The parsed options are in Package only when the result is SHELL_SUCCESS.
SHELL_STATUS Debug1ParseArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options,
                                  OUT LIST_ENTRY **Package) {
  EFI_STATUS Status = ShellLibInitialize();
  ASSERT_EFI_ERROR(Status);
  Status = ShellCommandInitialize();
  ASSERT_EFI_ERROR(Status);
  CHAR16 *Problem = NULL;
  Status = ShellParamParse(Options, Package, &Problem, TRUE, FALSE);
  if (!EFI_ERROR(Status)) {
    return SHELL_SUCCESS;
  }
  // This status together with a Problem text means the user typed something the options don't
  // allow. The text is freed here, after the message has used it, so the caller has nothing to
  // release.
  if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROBLEM, gShellDebug1HiiHandle, CommandName, Problem);
    FreePool(Problem);
    return SHELL_INVALID_PARAMETER;
  }
  // Other failures are not the user's typing: they stop a build with asserts enabled, and
  // elsewhere come back as SHELL_OUT_OF_RESOURCES.
  ASSERT(FALSE);
  return SHELL_OUT_OF_RESOURCES;
}

BOOLEAN Debug1HexArgument(IN CONST CHAR16 *CommandName, IN CONST CHAR16 *Text, IN BOOLEAN CheckAsHex,
                          OUT UINT64 *Value) {
  // CheckAsHex affects only which texts pass the first test; the conversion gets TRUE whatever the
  // caller chose. If either step fails the message is printed here, so the caller just returns its
  // error and must not use Value.
  if (!ShellIsNumber(Text, CheckAsHex, FALSE) || EFI_ERROR(ShellStrToUint64(Text, Value, TRUE, FALSE))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellDebug1HiiHandle, CommandName, Text);
    return FALSE;
  }
  return TRUE;
}
