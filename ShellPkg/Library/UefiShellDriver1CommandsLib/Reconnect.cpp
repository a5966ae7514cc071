// reconnect: disconnect, then connect, on the same command line.
#include "UefiShellDriver1CommandsLib.h"

namespace {

// Disconnects and then connects by handing both commands the same image handle and system table,
// stopping at the first status that is not success.
constexpr SHELL_OPTION_ROW kReconnectOptions[] = {{u"-r", OptionFlag}, {NULL, OptionKindEnd}};

SHELL_STATUS RunReconnect(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Driver1::ParamPackage Package;
  SHELL_STATUS Status = Driver1ParseArguments(u"reconnect", kReconnectOptions, Package);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  Status = ShellCommandRunDisconnect(ImageHandle, SystemTable);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  if (ShellParamHasFlag(Package.Get(), u"-r")) {
    ConnectAllConsoleVariables();
  }
  return ShellCommandRunConnect(ImageHandle, SystemTable);
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunReconnect(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // RunReconnect has several returns, so the flag is raised and cleared out here, where each of
  // them comes back through the reset.
  gInReconnect = TRUE;
  CONST SHELL_STATUS Status = RunReconnect(ImageHandle, SystemTable);
  gInReconnect = FALSE;
  return Status;
}
