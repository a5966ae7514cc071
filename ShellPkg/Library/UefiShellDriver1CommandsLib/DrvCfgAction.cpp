// drvcfg: carrying out the action a driver asks for after its options
// were set or its defaults forced.
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/DriverConfiguration2.h>

#include "UefiShellDriver1CommandsLib.h"

namespace {

// The prompt, then a wait for Enter; a break cancels the action, which the
// operator is told, since a stopped controller or a reset cannot be undone.
EFI_STATUS WaitForEnter(IN CONST CHAR16 *Action, IN CONST CHAR16 *Cancelled) {
  ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_ENTER_TO_CONTINUE, gDriver1HiiHandle, Action);
  // Only EFI_ABORTED counts as a cancel; any other answer lets the action go ahead.
  if (ShellAskUser(PromptEnterContinue, NULL, NULL) == EFI_ABORTED) {
    ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_ACTION_CANCELLED, gDriver1HiiHandle, Cancelled);
    return EFI_ABORTED;
  }
  return EFI_SUCCESS;
}

}  // namespace

// Carries out one action code and returns EFI_ABORTED when the operator breaks off at the prompt,
// in which case nothing has been stopped or reset. Each action that interrupts something waits for
// Enter first; the None action only prints its line.
EFI_STATUS DrvCfgHandleActionRequired(IN EFI_HANDLE DriverHandle, IN EFI_HANDLE ControllerHandle,
                                      IN EFI_HANDLE ChildHandle, IN UINT32 ActionRequired) {
  EFI_STATUS Status = EFI_SUCCESS;
  switch (ActionRequired) {
    case EfiDriverConfigurationActionNone:
      ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_NONE, gDriver1HiiHandle);
      return EFI_SUCCESS;
    case EfiDriverConfigurationActionStopController:
      ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_STOP, gDriver1HiiHandle);
      Status = WaitForEnter(u"stop controller", u"controller stop");
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // The driver comes first in this method's parameters, but DisconnectController wants the
      // controller first. Naming the driver keeps other drivers on the controller running.
      gBS->DisconnectController(ControllerHandle, DriverHandle, ChildHandle);
      ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_CTRL_DONE, gDriver1HiiHandle, u"stopped");
      return EFI_SUCCESS;
    case EfiDriverConfigurationActionRestartController: {
      ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_RESTART, gDriver1HiiHandle, u"controller");
      Status = WaitForEnter(u"restart controller", u"controller restart");
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // ConnectController reads a list of driver handles up to a NULL entry, so the one driver
      // needs a second, empty slot.
      EFI_HANDLE Drivers[2] = {DriverHandle, NULL};
      gBS->DisconnectController(ControllerHandle, DriverHandle, ChildHandle);
      // The driver has to be off the controller before it can start again with its new options.
      // TRUE connects recursively, so the devices below the controller come back as well.
      gBS->ConnectController(ControllerHandle, Drivers, NULL, TRUE);
      ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_CTRL_DONE, gDriver1HiiHandle, u"restarted");
      return EFI_SUCCESS;
    }
    case EfiDriverConfigurationActionRestartPlatform:
      ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_RESTART, gDriver1HiiHandle, u"platform");
      Status = WaitForEnter(u"restart platform", u"platform restart");
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // A reset that works does not come back, so the return below is reached only if the call
      // itself returns.
      gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
      return EFI_SUCCESS;
    default:
      // An action code outside the four known ones changes nothing and prints nothing; the caller
      // gets only the status.
      return EFI_INVALID_PARAMETER;
  }
}
