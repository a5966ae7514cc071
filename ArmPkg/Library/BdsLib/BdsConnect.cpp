// Connecting the drivers along a path, handle by handle, until the path is
// used up or no driver takes it further.
#include "BdsInternal.h"

#include <Library/DevicePathLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Pi/PiDxeServices.h>

namespace {

// Lets the DXE dispatcher start drivers that became loadable. Firmware
// without a DXE services table (U-Boot) has no dispatcher and so nothing
// to dispatch: the answer is then EFI_NOT_FOUND, as from a dispatcher with
// no drivers left.
EFI_STATUS Dispatch() {
  EFI_DXE_SERVICES *DxeServices = NULL;
  if (EFI_ERROR(LookUpConfigurationTable(&gEfiDxeServicesTableGuid, (VOID **)&DxeServices))) {
    return EFI_NOT_FOUND;
  }
  return DxeServices->Dispatch();
}

}  // namespace

EFI_STATUS EFIAPI BdsConnectEverything(VOID) {
  EFI_STATUS Status;
  do {
    Zel::HandleBuffer Handles;
    if (EFI_ERROR(Handles.Locate(AllHandles, NULL))) {
      break;
    }
    for (EFI_HANDLE Controller : Handles) {
      gBS->ConnectController(Controller, NULL, NULL, TRUE);
    }
    Status = Dispatch();
  } while (!EFI_ERROR(Status));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BdsConnectPath(IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath, OUT EFI_HANDLE *Handle,
                                 OUT EFI_DEVICE_PATH_PROTOCOL **RemainingDevicePath OPTIONAL) {
  if (DevicePath == NULL || *DevicePath == NULL || Handle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HANDLE PreviousHandle = NULL;
  EFI_DEVICE_PATH_PROTOCOL *Remaining;
  EFI_STATUS Status;
  do {
    Remaining = *DevicePath;
    Status = gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, Handle);
    if (!EFI_ERROR(Status)) {
      // The same handle twice: its drivers may not have been dispatched yet.
      if (*Handle == PreviousHandle) {
        Status = Dispatch();
        if (EFI_ERROR(Status)) {
          break;
        }
      }
      PreviousHandle = *Handle;
      Status = gBS->ConnectController(*Handle, NULL, Remaining, FALSE);
    }
  } while (!EFI_ERROR(Status) && !IsDevicePathEnd(Remaining));

  if (!EFI_ERROR(Status)) {
    // Once more on the deepest handle, so that disk I/O and file systems
    // attach to it.
    Remaining = *DevicePath;
    gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, Handle);
    Status = gBS->ConnectController(*Handle, NULL, Remaining, FALSE);
    if (EFI_ERROR(Status) && BdsNodeIs(Remaining, HARDWARE_DEVICE_PATH, HW_MEMMAP_DP)) {
      Status = EFI_SUCCESS;
    }
  } else if (!IsDevicePathEnd(Remaining) && !BdsIsShortFormPath(Remaining)) {
    // The rest of the path (a file path, say) is for a loader.
    Status = EFI_SUCCESS;
  } else {
    EFI_DEVICE_PATH_PROTOCOL *NewPath = NULL;
    Status = BdsExpandShortFormPath(*DevicePath, Handle, &NewPath);
    if (!EFI_ERROR(Status)) {
      Status = BdsConnectPath(&NewPath, Handle, RemainingDevicePath);
      *DevicePath = NewPath;
      return Status;
    }
  }
  if (RemainingDevicePath != NULL) {
    *RemainingDevicePath = Remaining;
  }
  return Status;
}
