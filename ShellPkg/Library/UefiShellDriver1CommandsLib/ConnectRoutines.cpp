// The connection routines of connect, disconnect and reconnect: a set of
// controllers with an optional driver first, the console variables, a
// device path node by node, and the PCI root bridges.
#include <Guid/GlobalVariable.h>
#include <Library/DevicePathLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/PciIo.h>
#include <Protocol/PciRootBridgeIo.h>

#include "DataChecks.h"
#include "UefiShellDriver1CommandsLib.h"

namespace {

constexpr UINT8 kPciClassSerialBus = 0x0C;
constexpr UINT8 kPciSubClassUsb = 0x03;
// Programming interface, sub-class and base class at offset 9.
constexpr UINT32 kPciClassCodeOffset = 9;

// The type of the first node decides: a path that starts with a USB class or WWID node has no
// hardware prefix that LocateDevicePath could match to a handle.
BOOLEAN IsUsbShortForm(IN CONST EFI_DEVICE_PATH_PROTOCOL *Instance) {
  return DevicePathType(Instance) == MESSAGING_DEVICE_PATH &&
         (DevicePathSubType(Instance) == MSG_USB_CLASS_DP || DevicePathSubType(Instance) == MSG_USB_WWID_DP);
}

// A USB short-form path names no controller: it is offered to every USB
// host controller, found by its PCI class code, once the root bridges have
// made their PCI functions.
EFI_STATUS ConnectUsbShortForm(IN EFI_DEVICE_PATH_PROTOCOL *Instance) {
  // This must come before the search for PCI functions, since their handles appear when the root
  // bridge drivers are connected.
  EFI_STATUS Status = ConnectAllRootBridges();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Zel::HandleBuffer Functions;
  if (EFI_ERROR(Functions.Locate(ByProtocol, &gEfiPciIoProtocolGuid))) {
    return EFI_NOT_FOUND;
  }
  Status = EFI_NOT_FOUND;
  for (EFI_HANDLE Function : Functions) {
    EFI_PCI_IO_PROTOCOL *PciIo = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Function, &gEfiPciIoProtocolGuid, (VOID **)&PciIo))) {
      continue;
    }
    UINT8 ClassCode[3] = {0, 0, 0};
    // Three single-byte reads from configuration space fill ClassCode in ascending order: [0] is
    // the programming interface, [1] the sub-class and [2] the base class. The interface is not
    // compared, so bytes 30 03 0C match just as 20 03 0C do.
    if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, kPciClassCodeOffset, 3, ClassCode))) {
      continue;
    }
    // The short form is passed as the remaining path so that the bus driver can pick the matching
    // device. The loop goes on after a success, so the other USB controllers are offered the path
    // too, and one success decides the result.
    if (ClassCode[2] == kPciClassSerialBus && ClassCode[1] == kPciSubClassUsb &&
        !EFI_ERROR(gBS->ConnectController(Function, NULL, Instance, FALSE))) {
      Status = EFI_SUCCESS;
    }
  }
  return Status;
}

}  // namespace

// Connects one controller or, with ControllerHandle NULL, the handles that carry a device path.
// The result is EFI_SUCCESS when at least one connection was made, however many others failed.
EFI_STATUS ConnectHandleSet(IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE DriverHandle, IN BOOLEAN Recursive,
                            IN BOOLEAN Output, IN BOOLEAN AlwaysOutput) {
  Zel::PoolPtr<EFI_HANDLE> Drivers;
  if (DriverHandle != NULL) {
    // ConnectController expects a NULL-terminated driver list, so two zeroed slots hold the one
    // handle and its terminator.
    Drivers.Reset((EFI_HANDLE *)AllocateZeroPool(2 * sizeof(EFI_HANDLE)));
    if (!Drivers) {
      return EFI_OUT_OF_RESOURCES;
    }
    Drivers[0] = DriverHandle;
  }
  Zel::PoolPtr<EFI_HANDLE> Controllers;
  if (ControllerHandle == NULL) {
    Controllers.Reset(HandleParsingLocateHandles(&gEfiDevicePathProtocolGuid));
    if (!Controllers) {
      return EFI_NOT_FOUND;
    }
  } else {
    // A lone controller gets the same NULL-terminated shape as the located list, so one loop
    // serves both cases.
    Controllers.Reset((EFI_HANDLE *)AllocateZeroPool(2 * sizeof(EFI_HANDLE)));
    if (!Controllers) {
      return EFI_OUT_OF_RESOURCES;
    }
    Controllers[0] = ControllerHandle;
  }
  BOOLEAN Connected = FALSE;
  for (UINTN Index = 0; Controllers[Index] != NULL; Index++) {
    // Without a driver handle Drivers is empty and passes NULL, which leaves the choice of drivers
    // to the firmware.
    CONST EFI_STATUS Status = gBS->ConnectController(Controllers[Index], Drivers.Get(), NULL, Recursive);
    if (!EFI_ERROR(Status)) {
      Connected = TRUE;
    }
    // Output by itself reports successes; AlwaysOutput reports failures as well, even when Output
    // is FALSE.
    if ((Output && !EFI_ERROR(Status)) || AlwaysOutput) {
      ShellPrintHiiString(-1, -1, NULL, STR_HANDLE_RESULT, gDriver1HiiHandle, u"Connect",
                          HandleParsingHandleToIndex(Controllers[Index]), Status);
    }
  }
  return Connected ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Sorts out which role a lone handle plays before connecting. A handle with a driver binding is
// taken as the driver and tried on the controllers that have a device path; one without it is
// taken as the controller. If both or neither are given, they are passed on unchanged.
EFI_STATUS ConnectResolveHandles(IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE DriverHandle, IN BOOLEAN Recursive,
                                 IN BOOLEAN Output) {
  if (ControllerHandle != NULL && DriverHandle == NULL) {
    if (Driver1HasProtocol(ControllerHandle, &gEfiDriverBindingProtocolGuid)) {
      DriverHandle = ControllerHandle;
      ControllerHandle = NULL;
    }
  } else if (ControllerHandle == NULL && DriverHandle != NULL) {
    if (!Driver1HasProtocol(DriverHandle, &gEfiDriverBindingProtocolGuid)) {
      ControllerHandle = DriverHandle;
      DriverHandle = NULL;
    }
  }
  // The last argument is worked out after the swap above. It is TRUE just when the caller named
  // both handles, so that a failure of that exact pair is reported too.
  return ConnectHandleSet(ControllerHandle, DriverHandle, Recursive, Output,
                          ControllerHandle != NULL && DriverHandle != NULL);
}

EFI_STATUS ConnectConsoleVariable(IN CONST CHAR16 *VariableName) {
  UINTN Size = 0;
  CHAR16 *Name = (CHAR16 *)VariableName;
  // A zero size asks for the length alone. EFI_BUFFER_TOO_SMALL is the answer that shows there is
  // data; a plain success would mean an empty variable and is turned into EFI_NOT_FOUND.
  EFI_STATUS Status = gRT->GetVariable(Name, &gEfiGlobalVariableGuid, NULL, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Value((EFI_DEVICE_PATH_PROTOCOL *)AllocateZeroPool(Size));
  if (!Value) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable(Name, &gEfiGlobalVariableGuid, NULL, &Size, Value.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Size was updated by the second read, so the check covers the bytes actually returned. It has
  // to come before the instance walk, which follows the node lengths stored in the data.
  if (!Driver1DevicePathIsWellFormed(Value.Get(), Size)) {
    DEBUG((DEBUG_WARN, "connect: console variable %s is no well-formed device path\n", VariableName));
    return EFI_VOLUME_CORRUPTED;
  }
  BOOLEAN Connected = FALSE;
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Value.Get();
  UINTN InstanceSize = 0;
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Instance(GetNextDevicePathInstance(&Cursor, &InstanceSize));
  if (!Instance) {
    return EFI_UNSUPPORTED;
  }
  // The variable may list several consoles as instances of one path. A failed instance does not
  // stop the rest, and one that connects makes the whole call succeed.
  while (Instance) {
    Status =
        IsUsbShortForm(Instance.Get()) ? ConnectUsbShortForm(Instance.Get()) : ConnectAlongDevicePath(Instance.Get());
    if (!EFI_ERROR(Status)) {
      Connected = TRUE;
    }
    // GetNextDevicePathInstance sets Cursor to NULL after the last instance, which ends the loop.
    // Reset frees the copy of the instance just handled.
    Instance.Reset(Cursor == NULL ? NULL : GetNextDevicePathInstance(&Cursor, &InstanceSize));
  }
  return Connected ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS ConnectAllConsoleVariables(VOID) {
  EFI_STATUS Status = EFI_SUCCESS;
  for (CONST CHAR16 *Name : kConsoleVariableNames) {
    Status = ConnectConsoleVariable(Name);
  }
  return Status;
}

// Connects the controllers on a path from the root down, since connecting one level can create the
// handle of the next. For a path of 12-byte root, 6-byte PCI and 4-byte end node, the first pass
// finds the root with 10 bytes left and connects it; the second finds the PCI function with 4
// left, connects it and stops at the end node. If the first connect made no new handle, the second
// pass finds the root again and returns EFI_NOT_FOUND.
EFI_STATUS ConnectAlongDevicePath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Each pass must get deeper: a pass that finds the same handle, or leaves
  // as much of the path as the pass before, would repeat for ever.
  EFI_HANDLE Previous = NULL;
  // The largest value lets the first pass through the depth check, whatever length is left.
  UINTN PreviousLeft = MAX_UINTN;
  EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
  EFI_STATUS Status = EFI_SUCCESS;
  do {
    // The search restarts from the full path because LocateDevicePath moves Remaining past the
    // part it matched, and a deeper handle may exist by now.
    Remaining = DevicePath;
    EFI_HANDLE Handle = NULL;
    Status = gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    CONST UINTN Left = GetDevicePathSize(Remaining);
    if (Handle == Previous || Left >= PreviousLeft) {
      return EFI_NOT_FOUND;
    }
    Previous = Handle;
    PreviousLeft = Left;
    Status = gBS->ConnectController(Handle, NULL, Remaining, FALSE);
  } while (!EFI_ERROR(Status) && !IsDevicePathEnd(Remaining));
  return Status;
}

// Success means that root bridges were found. The results of the single connections are dropped,
// so callers look for the PCI handles themselves.
EFI_STATUS ConnectAllRootBridges(VOID) {
  Zel::HandleBuffer Bridges;
  EFI_STATUS Status = Bridges.Locate(ByProtocol, &gEfiPciRootBridgeIoProtocolGuid);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (EFI_HANDLE Bridge : Bridges) {
    // The connection is not recursive: it lets the bridge's driver create its children but does
    // not go on to connect those.
    gBS->ConnectController(Bridge, NULL, NULL, FALSE);
  }
  return EFI_SUCCESS;
}

EFI_STATUS DisconnectEveryHandle(VOID) {
  Zel::HandleBuffer Handles;
  if (EFI_ERROR(Handles.Locate(AllHandles, NULL))) {
    return EFI_SUCCESS;
  }
  for (EFI_HANDLE Handle : Handles) {
    // The list was taken before the first disconnect, so a later handle may be gone already, and
    // many handles have no driver to disconnect. Neither case should end the sweep, so the result
    // is not looked at.
    gBS->DisconnectController(Handle, NULL, NULL);
  }
  return EFI_SUCCESS;
}
