// connect: connects drivers to controllers, or the console devices.
#include <Protocol/DriverBinding.h>

#include "UefiShellDriver1CommandsLib.h"

namespace {

// -c and -r are plain flags here, so whatever follows them is counted as a positional argument and
// not as their value.
constexpr SHELL_OPTION_ROW kConnectOptions[] = {{u"-c", OptionFlag}, {u"-r", OptionFlag}, {NULL, OptionKindEnd}};

// Every console variable is tried; the first failure is the one kept.
SHELL_STATUS ConnectConsoles(VOID) {
  EFI_STATUS Kept = EFI_SUCCESS;
  for (CONST CHAR16 *Name : kConsoleVariableNames) {
    CONST EFI_STATUS Status = ConnectConsoleVariable(Name);
    // Once Kept holds an error this test stops later results from replacing it. With results
    // success, EFI_NOT_FOUND, success, Kept ends as EFI_NOT_FOUND and the command answers
    // SHELL_DEVICE_ERROR.
    if (!EFI_ERROR(Kept)) {
      Kept = Status;
    }
  }
  return EFI_ERROR(Kept) ? SHELL_DEVICE_ERROR : SHELL_SUCCESS;
}

SHELL_STATUS RunConnect(IN CONST LIST_ENTRY *Package) {
  CONST UINTN Count = Driver1ArgumentCount(Package);
  CONST BOOLEAN Consoles = ShellParamHasFlag(Package, u"-c");
  CONST BOOLEAN Recursive = ShellParamHasFlag(Package, u"-r");
  // reconnect hands its child handle on as a third argument.
  CONST UINTN Limit = gInReconnect ? 3 : 2;
  // -c stands alone, -r goes with at most one handle, and without flags a device and a driver may
  // both be given.
  if (Count > Limit || (Consoles && Count > 0) || (Recursive && Count > 1) || (Recursive && Consoles)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gDriver1HiiHandle, u"connect");
    return SHELL_INVALID_PARAMETER;
  }
  if (Consoles) {
    return ConnectConsoles();
  }
  CONST CHAR16 *DeviceText = ShellParamGetPositional(Package, 1);
  CONST CHAR16 *DriverText = ShellParamGetPositional(Package, 2);
  EFI_HANDLE Device = Driver1HandleFromText(DeviceText);
  EFI_HANDLE Driver = Driver1HandleFromText(DriverText);
  // Both texts are looked at before anything is decided.
  CONST BOOLEAN DeviceMissing = DeviceText != NULL && Device == NULL;
  CONST BOOLEAN DriverMissing = DriverText != NULL && Driver == NULL;
  if (DeviceMissing) {
    Driver1PrintHandleNotFound(u"connect", DeviceText);
  }
  if (DriverMissing) {
    Driver1PrintHandleNotFound(u"connect", DriverText);
  }
  if (DeviceMissing || DriverMissing) {
    return SHELL_INVALID_PARAMETER;
  }
  // The second handle is checked for a driver binding just when both are given, because
  // ConnectResolveHandles works out the role of a lone handle itself.
  if (Device != NULL && Driver != NULL && !Driver1HasProtocol(Driver, &gEfiDriverBindingProtocolGuid)) {
    Driver1PrintHandleNotFound(u"connect", DriverText);
    return SHELL_INVALID_PARAMETER;
  }
  // A NULL device makes this run over the handles that have a device path. One connected
  // controller is enough for success, so the message below means that not one was connected or
  // that memory ran out.
  if (EFI_ERROR(ConnectResolveHandles(Device, Driver, Recursive, TRUE))) {
    ShellPrintHiiString(-1, -1, NULL, STR_CONNECT_NONE, gDriver1HiiHandle);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunConnect(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Driver1::ParamPackage Package;
  SHELL_STATUS Status = Driver1ParseArguments(u"connect", kConnectOptions, Package);
  return Status == SHELL_SUCCESS ? RunConnect(Package.Get()) : Status;
}
