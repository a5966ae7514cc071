// Set-up of the debug commands: string package, registrations, the alias,
// the handler frame and the character and GUID helpers.
#include "UefiShellDebug1CommandsLib.h"

#include <Library/HiiLib.h>
#include <Library/PcdLib.h>

#include "UefiShellDebug1CommandsLibStrDefs.h"

EFI_HII_HANDLE gShellDebug1HiiHandle = NULL;

namespace {

constexpr EFI_GUID kShellDebug1HiiGuid = {0x25f200aa, 0xd3cb, 0x470a, {0xbf, 0x51, 0xe7, 0xd1, 0x62, 0xd2, 0x2e, 0x6f}};
constexpr UINT8 kDebug1ProfileBit = 0x02;

// Registered in this order; the help pages live in each command's strings.
constexpr SHELL_COMMAND_ROW kCommands[] = {
    {u"eficompress", ShellCommandRunEfiCompress, STR_GET_HELP_EFICOMPRESS, TRUE},
    {u"efidecompress", ShellCommandRunEfiDecompress, STR_GET_HELP_EFIDCOMPRESS, TRUE},
    {u"setvar", ShellCommandRunSetVar, STR_GET_HELP_SETVAR, TRUE},
    {u"dmpstore", ShellCommandRunDmpStore, STR_GET_HELP_DMPSTORE, TRUE},
};

constexpr UINTN kGuidTextLength = 36;

BOOLEAN IsHexDigit(CHAR16 Char) {
  return (Char >= u'0' && Char <= u'9') || (Char >= u'a' && Char <= u'f') || (Char >= u'A' && Char <= u'F');
}

// Digits Count hexadecimal characters from Text, which the caller checked.
UINT32 HexField(CONST CHAR16 *Text, UINTN Count) {
  UINT32 Value = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Value = (Value << 4) | static_cast<UINT32>(ShellDebug1HexCharToValue(Text[Index]));
  }
  return Value;
}

}  // namespace

CONST CHAR16 *EFIAPI ShellCommandGetManFileNameDebug1(VOID) {
  return u"Debug1Commands";
}

EFI_STATUS EFIAPI UefiShellDebug1CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if ((PcdGet8(PcdShellProfileMask) & kDebug1ProfileBit) == 0) {
    return EFI_SUCCESS;
  }
  gShellDebug1HiiHandle = HiiAddPackages(&kShellDebug1HiiGuid, gImageHandle, UefiShellDebug1CommandsLibStrings, NULL);
  if (gShellDebug1HiiHandle == NULL) {
    return EFI_DEVICE_ERROR;
  }
  ShellCommandRegisterRows(kCommands, ShellCommandGetManFileNameDebug1, 0, u"Debug1", gShellDebug1HiiHandle);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UefiShellDebug1CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (gShellDebug1HiiHandle != NULL) {
    HiiRemovePackages(gShellDebug1HiiHandle);
  }
  return EFI_SUCCESS;
}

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
  if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROBLEM, gShellDebug1HiiHandle, CommandName, Problem);
    FreePool(Problem);
    return SHELL_INVALID_PARAMETER;
  }
  ASSERT(FALSE);
  return SHELL_OUT_OF_RESOURCES;
}

CHAR16 ShellDebug1CharToUpper(IN CHAR16 Char) {
  return (Char >= u'a' && Char <= u'z') ? static_cast<CHAR16>(Char - (u'a' - u'A')) : Char;
}

UINTN ShellDebug1HexCharToValue(IN CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') {
    return Char - u'0';
  }
  return static_cast<UINTN>(static_cast<INTN>(ShellDebug1CharToUpper(Char)) - 55);
}

EFI_STATUS ShellDebug1ConvertStringToGuid(IN CONST CHAR16 *StringGuid, OUT EFI_GUID *Guid) {
  if (StringGuid == NULL || Guid == NULL || StrLen(StringGuid) != kGuidTextLength) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < kGuidTextLength; Index++) {
    CONST BOOLEAN Dash = Index == 8 || Index == 13 || Index == 18 || Index == 23;
    if (Dash ? StringGuid[Index] != u'-' : !IsHexDigit(StringGuid[Index])) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Guid->Data1 = HexField(StringGuid, 8);
  Guid->Data2 = static_cast<UINT16>(HexField(StringGuid + 9, 4));
  Guid->Data3 = static_cast<UINT16>(HexField(StringGuid + 14, 4));
  CONST UINTN ByteStarts[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (UINTN Index = 0; Index < 8; Index++) {
    Guid->Data4[Index] = static_cast<UINT8>(HexField(StringGuid + ByteStarts[Index], 2));
  }
  return EFI_SUCCESS;
}
