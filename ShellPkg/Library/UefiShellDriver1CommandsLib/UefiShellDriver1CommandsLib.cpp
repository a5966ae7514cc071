// Set-up of the driver-model commands: string package, registrations, and
// the handler frame and argument helpers they share.
#include "UefiShellDriver1CommandsLib.h"

#include <Library/HiiLib.h>
#include <Library/PcdLib.h>

// Registers the driver-model commands with the shell and gives their handlers a common front end
// for arguments, handle numbers, languages and messages. The constructor loads the string package
// and passes its handle on with the command rows; the message helpers print through that same
// global, so it has to be set before a handler runs. A handler parses first, then reads the
// resulting package through the count and language helpers, and can turn a final EFI status into a
// shell status here. The destructor takes the strings out again.
EFI_HII_HANDLE gDriver1HiiHandle = NULL;
BOOLEAN gInReconnect = FALSE;

namespace {

constexpr EFI_GUID kDriver1PackageListGuid = {
    0x0af0b742, 0x63ec, 0x45bd, {0x8d, 0xb6, 0x71, 0xad, 0x7f, 0x2f, 0xe8, 0xe8}};
constexpr UINT8 kDriver1ProfileBit = 0x01;

// Registered in this order.
constexpr SHELL_COMMAND_ROW kCommands[] = {
    {u"connect", ShellCommandRunConnect, STR_GET_HELP_CONNECT, TRUE},
    {u"devices", ShellCommandRunDevices, STR_GET_HELP_DEVICES, TRUE},
    {u"openinfo", ShellCommandRunOpenInfo, STR_GET_HELP_OPENINFO, TRUE},
    {u"disconnect", ShellCommandRunDisconnect, STR_GET_HELP_DISCONNECT, TRUE},
    {u"reconnect", ShellCommandRunReconnect, STR_GET_HELP_RECONNECT, TRUE},
    {u"unload", ShellCommandRunUnload, STR_GET_HELP_UNLOAD, TRUE},
    {u"drvdiag", ShellCommandRunDrvDiag, STR_GET_HELP_DRVDIAG, TRUE},
    {u"dh", ShellCommandRunDh, STR_GET_HELP_DH, TRUE},
    {u"drivers", ShellCommandRunDrivers, STR_GET_HELP_DRIVERS, TRUE},
    {u"devtree", ShellCommandRunDevTree, STR_GET_HELP_DEVTREE, TRUE},
    {u"drvcfg", ShellCommandRunDrvCfg, STR_GET_HELP_DRVCFG, TRUE},
};

}  // namespace

CONST CHAR16 *EFIAPI ShellCommandGetManFileNameDriver1(VOID) {
  return u"Driver1Commands";
}

EFI_STATUS EFIAPI UefiShellDriver1CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // A profile that is switched off still counts as success: nothing is registered and the string
  // handle stays NULL, which the destructor checks for.
  if ((PcdGet8(PcdShellProfileMask) & kDriver1ProfileBit) == 0) {
    return EFI_SUCCESS;
  }
  gDriver1HiiHandle = HiiAddPackages(&kDriver1PackageListGuid, gImageHandle, UefiShellDriver1CommandsLibStrings, NULL);
  if (gDriver1HiiHandle == NULL) {
    return EFI_DEVICE_ERROR;
  }
  // The string handle is an argument here, so the package has to be added before the commands are
  // registered.
  ShellCommandRegisterRows(kCommands, ShellCommandGetManFileNameDriver1, 0, u"Driver1", gDriver1HiiHandle);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UefiShellDriver1CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (gDriver1HiiHandle != NULL) {
    HiiRemovePackages(gDriver1HiiHandle);
    gDriver1HiiHandle = NULL;
  }
  return EFI_SUCCESS;
}

SHELL_STATUS Driver1ParseArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options,
                                   OUT Driver1::ParamPackage &Package) {
  EFI_STATUS Status = ShellLibInitialize();
  ASSERT_EFI_ERROR(Status);
  Status = ShellCommandInitialize();
  ASSERT_EFI_ERROR(Status);
  CHAR16 *Problem = NULL;
  // On failure Problem may hold a pool string with the offending word; both error paths below free
  // it, the first only after printing it.
  Status = ShellParamParse(Options, Package.Out(), &Problem, TRUE, FALSE);
  if (!EFI_ERROR(Status)) {
    return SHELL_SUCCESS;
  }
  if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROBLEM, gDriver1HiiHandle, CommandName, Problem);
    FreePool(Problem);
    return SHELL_INVALID_PARAMETER;
  }
  DEBUG((DEBUG_ERROR, "%s: internal error parsing the command line: %r\n", CommandName, Status));
  if (Problem != NULL) {
    FreePool(Problem);
  }
  return SHELL_OUT_OF_RESOURCES;
}

UINTN Driver1ArgumentCount(IN CONST LIST_ENTRY *Package) {
  CONST UINTN Count = ShellParamCountPositional(Package);
  // The package also counts the command name, so "unload 5" holds 2 positionals and gives 1. The
  // test for 0 keeps the unsigned subtraction from wrapping.
  return Count == 0 ? 0 : Count - 1;
}

EFI_HANDLE Driver1HandleFromText(IN CONST CHAR16 *Text) {
  UINT64 Number = 0;
  // Digits are read as hexadecimal even without a prefix, so "12" means handle 18. The MAX_UINTN
  // test matters where UINTN has 32 bits, because the cast below would cut a larger number down to
  // some other handle's index.
  if (Text == NULL || EFI_ERROR(ShellStrToUint64(Text, &Number, TRUE, FALSE)) || Number > MAX_UINTN) {
    return NULL;
  }
  return HandleParsingIndexToHandle((UINTN)Number);
}

VOID Driver1PrintHandleNotFound(IN CONST CHAR16 *CommandName, IN CONST CHAR16 *Text) {
  ShellPrintHiiString(-1, -1, NULL, STR_GEN_INV_HANDLE, gDriver1HiiHandle, CommandName, Text);
}

SHELL_STATUS Driver1GetLanguage(IN CONST CHAR16 *CommandName, IN CONST LIST_ENTRY *Package,
                                OUT Zel::PoolPtr<CHAR8> &Language) {
  // Whatever the caller held is released first, so success with an empty Language means that no
  // "-l" was given.
  Language.Reset();
  if (!ShellParamHasFlag(Package, u"-l")) {
    return SHELL_SUCCESS;
  }
  CONST CHAR16 *Value = ShellParamGetValue(Package, u"-l");
  if (Value == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gDriver1HiiHandle, CommandName, u"-l");
    return SHELL_INVALID_PARAMETER;
  }
  // One byte per character, in a zeroed buffer of the value's size.
  Language.Reset((CHAR8 *)AllocateZeroPool(StrSize(Value)));
  if (!Language) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // StrSize counts two bytes per character plus the terminator, so "eng" gets 8 bytes. Three are
  // written and the zeroed rest ends the string.
  for (UINTN Index = 0; Value[Index] != 0; Index++) {
    Language[Index] = (CHAR8)Value[Index];
  }
  return SHELL_SUCCESS;
}

BOOLEAN Driver1HasProtocol(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol) {
  return Handle != NULL &&
         !EFI_ERROR(gBS->OpenProtocol(Handle, Protocol, NULL, gImageHandle, NULL, EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
}

// Warnings count as success, since EFI_ERROR is false for them. Errors without a case of their
// own, such as EFI_OUT_OF_RESOURCES, become SHELL_NOT_FOUND.
SHELL_STATUS Driver1StatusOf(IN EFI_STATUS Status) {
  if (!EFI_ERROR(Status)) {
    return SHELL_SUCCESS;
  }
  if (Status == EFI_SECURITY_VIOLATION) {
    return SHELL_SECURITY_VIOLATION;
  }
  if (Status == EFI_INVALID_PARAMETER) {
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_NOT_FOUND;
}
