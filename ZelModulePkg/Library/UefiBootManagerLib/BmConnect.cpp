// Letting the platform's drivers attach: to every controller, or along one
// device path.
#include "InternalBm.h"

#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

VOID BmConnectAllDriversToAllControllers(VOID) {
  // Starting a driver may make new controllers and the dispatcher may load
  // new drivers: repeat until it has nothing more to run.
  do {
    Zel::HandleBuffer All;
    if (!EFI_ERROR(All.Locate(AllHandles, NULL))) {
      for (EFI_HANDLE Handle : All) {
        gBS->ConnectController(Handle, NULL, NULL, TRUE);
      }
    }
  } while (gDS != NULL && !EFI_ERROR(gDS->Dispatch()));
}

VOID EFIAPI EfiBootManagerConnectAll(VOID) {
  EfiBootManagerConnectAllDefaultConsoles();
  BmConnectAllDriversToAllControllers();
  EfiBootManagerConnectAllDefaultConsoles();
}

EFI_STATUS EFIAPI EfiBootManagerConnectDevicePath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePathToConnect,
                                                  OUT EFI_HANDLE *MatchingHandle OPTIONAL) {
  if (DevicePathToConnect == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL CurrentTpl = GetCurrentTpl();
  EFI_HANDLE PreviousHandle = NULL;
  EFI_STATUS Status;
  EFI_DEVICE_PATH_PROTOCOL *Remaining;
  do {
    Remaining = DevicePathToConnect;
    EFI_HANDLE Handle = NULL;
    Status = gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle);
    if (EFI_ERROR(Status)) {
      break;
    }
    if (Handle == PreviousHandle) {
      // No progress: only a driver not dispatched yet can take it further,
      // and dispatching is for the application level only.
      if (CurrentTpl != TPL_APPLICATION || gDS == NULL || EFI_ERROR(gDS->Dispatch())) {
        Status = EFI_NOT_FOUND;
        break;
      }
      continue;
    }
    PreviousHandle = Handle;
    Status = gBS->ConnectController(Handle, NULL, Remaining, FALSE);
    if (Status == EFI_NOT_FOUND) {
      Status = EFI_SUCCESS;
    }
    if (MatchingHandle != NULL) {
      *MatchingHandle = Handle;
    }
  } while (!EFI_ERROR(Status) && !IsDevicePathEnd(Remaining));
  return Status;
}
