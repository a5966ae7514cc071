// setvar: shows, deletes or sets one UEFI variable.
#include <Guid/GlobalVariable.h>
#include <Library/DevicePathLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "SetVar.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

// Shows, deletes or writes one variable, as the second argument decides. RunPackage takes the GUID
// from -guid or falls back on the global variable GUID, then branches: an argument that is absent
// or lacks a leading "=" shows the variable, "=" alone deletes it, and "=" with data goes to
// SetVariable. There the data is parsed first, so a malformed text leaves the variable untouched.
constexpr CONST CHAR16 *kCommand = u"setvar";

constexpr SHELL_OPTION_ROW kSetVarOptions[] = {
    {u"-guid", OptionValue}, {u"-bs", OptionFlag}, {u"-rt", OptionFlag}, {u"-nv", OptionFlag}, {NULL, OptionKindEnd},
};

// Reads the whole value before printing, so a failed read gives only the error message. An empty
// variable prints its heading and a line end.
SHELL_STATUS ShowVariable(CONST CHAR16 *Name, EFI_GUID &Guid) {
  UINT32 Attributes = 0;
  Zel::PoolPtr<UINT8> Data;
  UINTN Size = 0;
  if (EFI_ERROR(Debug1ReadVariable(Name, Guid, &Attributes, Data, &Size))) {
    ShellPrintHiiString(-1, -1, NULL, STR_SETVAR_ERROR_GET, gShellDebug1HiiHandle, kCommand, &Guid, Name);
    return SHELL_ACCESS_DENIED;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_SETVAR_PRINT, gShellDebug1HiiHandle, &Guid, Name, Size);
  for (UINTN Index = 0; Index < Size; Index++) {
    ShellPrintFormat(-1, -1, u"%02x ", Data[Index]);
  }
  ShellPrintFormat(-1, -1, u"\r\n");
  return SHELL_SUCCESS;
}

// The attributes an existing variable has, else those the flags ask for.
UINT32 AttributesFor(CONST LIST_ENTRY *Package, CONST CHAR16 *Name, EFI_GUID &Guid) {
  UINT32 Attributes = 0;
  Zel::PoolPtr<UINT8> Data;
  UINTN Size = 0;
  if (!EFI_ERROR(Debug1ReadVariable(Name, Guid, &Attributes, Data, &Size))) {
    return Attributes;
  }
  // A failed read, whatever its cause, leads here and may have left a value in Attributes, so the
  // flags start again from none.
  Attributes = 0;
  if (ShellParamHasFlag(Package, u"-bs")) {
    Attributes |= EFI_VARIABLE_BOOTSERVICE_ACCESS;
  }
  if (ShellParamHasFlag(Package, u"-rt")) {
    // UEFI allows runtime access only together with boot-service access, so -rt brings both bits;
    // -rt with -nv gives 4 + 2 + 1 = 7.
    Attributes |= EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  }
  if (ShellParamHasFlag(Package, u"-nv")) {
    Attributes |= EFI_VARIABLE_NON_VOLATILE;
  }
  return Attributes;
}

SHELL_STATUS SetVariable(CONST LIST_ENTRY *Package, CONST CHAR16 *Name, EFI_GUID &Guid, CONST CHAR16 *Text) {
  SETVAR_DATA Data;
  CONST SETVAR_FORM Form = SetVarParseData(Text, &Data);
  if (Form == SETVAR_FORM::Invalid) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellDebug1HiiHandle, kCommand, Text);
    return SHELL_INVALID_PARAMETER;
  }
  if (Form == SETVAR_FORM::BadDevicePath) {
    ShellPrintHiiString(-1, -1, NULL, STR_SETVAR_ERROR_DPFT, gShellDebug1HiiHandle, kCommand);
    return SHELL_INVALID_PARAMETER;
  }
  if (Form == SETVAR_FORM::NoMemory) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, kCommand);
    return SHELL_OUT_OF_RESOURCES;
  }
  // The firmware refuses to rewrite an existing variable with different attributes, so its own are
  // used again and -bs, -rt and -nv count only when it could not be read.
  CONST UINT32 Attributes = AttributesFor(Package, Name, Guid);
  if (EFI_ERROR(gRT->SetVariable(const_cast<CHAR16 *>(Name), &Guid, Attributes, Data.Size, Data.Bytes.Get()))) {
    ShellPrintHiiString(-1, -1, NULL, STR_SETVAR_ERROR_SET, gShellDebug1HiiHandle, kCommand, &Guid, Name);
    return SHELL_ACCESS_DENIED;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunPackage(CONST LIST_ENTRY *Package) {
  CONST UINTN Count = ShellParamCountPositional(Package);
  // The command name is counted too, so 2 is a name alone and 3 a name with data.
  if (Count < 2 || Count > 3) {
    ShellPrintHiiString(-1, -1, NULL, Count < 2 ? STR_GEN_TOO_FEW : STR_GEN_TOO_MANY, gShellDebug1HiiHandle, kCommand);
    return SHELL_INVALID_PARAMETER;
  }
  CONST CHAR16 *Name = ShellParamGetPositional(Package, 1);
  CONST CHAR16 *Data = ShellParamGetPositional(Package, 2);
  EFI_GUID Guid = gEfiGlobalVariableGuid;
  if (ShellParamHasFlag(Package, u"-guid")) {
    CONST CHAR16 *GuidText = ShellParamGetValue(Package, u"-guid");
    if (GuidText == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gShellDebug1HiiHandle, kCommand, u"-guid");
      return SHELL_INVALID_PARAMETER;
    }
    if (EFI_ERROR(ShellDebug1ConvertStringToGuid(GuidText, &Guid))) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellDebug1HiiHandle, kCommand, GuidText);
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (Data == NULL || Data[0] != u'=') {
    return ShowVariable(Name, Guid);
  }
  if (Data[1] == u'\0') {
    // A size of 0 is how UEFI deletes a variable. Deleting one that does not exist is an error
    // there, and is reported like any other failed write.
    if (EFI_ERROR(gRT->SetVariable(const_cast<CHAR16 *>(Name), &Guid, 0, 0, NULL))) {
      ShellPrintHiiString(-1, -1, NULL, STR_SETVAR_ERROR_SET, gShellDebug1HiiHandle, kCommand, &Guid, Name);
      return SHELL_ACCESS_DENIED;
    }
    return SHELL_SUCCESS;
  }
  // The "=" is skipped here, so the parser sees only the data: "=1234" arrives as "1234".
  return SetVariable(Package, Name, Guid, Data + 1);
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunSetVar(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(kCommand, kSetVarOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  ShellStatus = RunPackage(Package);
  ShellParamFreePackage(Package);
  return ShellStatus;
}
