// disconnect: stops drivers on a controller, or on every handle.
#include <Protocol/DriverBinding.h>

#include "UefiShellDriver1CommandsLib.h"

namespace {

// Checks a command line, turns its arguments into handles and asks the boot services to disconnect
// them. With -r it takes no handles: it disconnects everything and, unless -nc is given, connects
// the console variables again. Without -r it needs one to three handles, passed on in the order
// device, driver, child. Counts and handles are checked before anything is disconnected, so a
// refused line stops nothing.
constexpr SHELL_OPTION_ROW kDisconnectOptions[] = {{u"-r", OptionFlag}, {u"-nc", OptionFlag}, {NULL, OptionKindEnd}};

SHELL_STATUS DisconnectAll(IN BOOLEAN ReconnectConsoles) {
  DisconnectEveryHandle();
  if (ReconnectConsoles) {
    for (CONST CHAR16 *Name : kConsoleVariableNames) {
      ConnectConsoleVariable(Name);
    }
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunDisconnect(IN CONST LIST_ENTRY *Package) {
  CONST UINTN Count = Driver1ArgumentCount(Package);
  if (ShellParamHasFlag(Package, u"-r")) {
    if (Count > 0) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gDriver1HiiHandle, u"disconnect");
      return SHELL_INVALID_PARAMETER;
    }
    return DisconnectAll(!ShellParamHasFlag(Package, u"-nc"));
  }
  // -nc only tells -r what to leave out, so without -r it is refused even when handles are given:
  // "disconnect -nc 8A" ends here with the too-few message.
  if (ShellParamHasFlag(Package, u"-nc") || Count == 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gDriver1HiiHandle, u"disconnect");
    return SHELL_INVALID_PARAMETER;
  }
  if (Count > 3) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gDriver1HiiHandle, u"disconnect");
    return SHELL_INVALID_PARAMETER;
  }
  // Device, driver, child; one not given stays NULL.
  EFI_HANDLE Handles[3] = {NULL, NULL, NULL};
  for (UINTN Index = 0; Index < 3; Index++) {
    CONST CHAR16 *Text = ShellParamGetPositional(Package, Index + 1);
    if (Text == NULL) {
      continue;
    }
    Handles[Index] = Driver1HandleFromText(Text);
    if (Handles[Index] == NULL) {
      Driver1PrintHandleNotFound(u"disconnect", Text);
      return SHELL_INVALID_PARAMETER;
    }
  }
  // Only the driver handle is tested for a protocol; whether device and child fit together is left
  // to DisconnectController, whose status shows it.
  if (Handles[1] != NULL && !Driver1HasProtocol(Handles[1], &gEfiDriverBindingProtocolGuid)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_HANDLE_NOT, gDriver1HiiHandle, u"disconnect",
                        HandleParsingHandleToIndex(Handles[1]), u"driver handle");
    return SHELL_INVALID_PARAMETER;
  }
  // The numbers as typed: the child is gone once the disconnection worked.
  // A handle not given shows as 00.
  UINTN Numbers[3];
  for (UINTN Index = 0; Index < 3; Index++) {
    Numbers[Index] = HandleParsingHandleToIndex(Handles[Index]);
  }
  CONST EFI_STATUS Status = gBS->DisconnectController(Handles[0], Handles[1], Handles[2]);
  // Printed on success and failure alike; the status is the last value of the line.
  ShellPrintHiiString(-1, -1, NULL, STR_DISCONNECT_RESULT, gDriver1HiiHandle, u"Disconnect", Numbers[0], Numbers[1],
                      Numbers[2], Status);
  return Driver1StatusOf(Status);
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunDisconnect(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Driver1::ParamPackage Package;
  SHELL_STATUS Status = Driver1ParseArguments(u"disconnect", kDisconnectOptions, Package);
  return Status == SHELL_SUCCESS ? RunDisconnect(Package.Get()) : Status;
}
