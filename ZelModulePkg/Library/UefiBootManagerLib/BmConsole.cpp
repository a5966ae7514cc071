// The console variables (ConIn, ConOut, ErrOut and their -Dev forms): kept
// in shape, connected, and their consoles put into the system table.
#include "InternalBm.h"

#include <Guid/GlobalVariable.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PerformanceLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

using Zel::PoolPtr;

namespace {

// Keeps lists of console device paths in UEFI variables and turns them into the consoles of the
// system table. EfiBootManagerConnectAllDefaultConsoles drives it: each list is read, its
// instances are connected one by one, and those that fail are taken out of the variable, except
// short USB forms. Only then is the system table pointed at the first instance in each list that
// offers the protocol, and its checksum renewed. The names are indexed by BM_CONSOLE_TYPE, so
// their order must follow that enumeration.
constexpr const CHAR16 *kConsoleName[ConsoleTypeMax] = {u"ConIn",    u"ConOut",    u"ErrOut",
                                                        u"ConInDev", u"ConOutDev", u"ErrOutDev"};

// Relies on the enumeration having ConIn, ConOut and ErrOut before ConInDev: those three are
// stored across resets, while the -Dev forms last only until the next one.
UINT32 ConsoleAttributes(BM_CONSOLE_TYPE Type) {
  UINT32 Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  return Type < ConInDev ? Attributes | EFI_VARIABLE_NON_VOLATILE : Attributes;
}

// A console variable as read, checked to be a device path of its size.
EFI_DEVICE_PATH_PROTOCOL *ReadConsoleVariable(CONST CHAR16 *Name, UINTN *Size) {
  VOID *Value = NULL;
  UINTN ValueSize = 0;
  if (EFI_ERROR(GetVariableAllocated(Name, &gEfiGlobalVariableGuid, &Value, &ValueSize))) {
    return NULL;
  }
  // Later code walks the nodes without knowing the size of the buffer, so a damaged value must be
  // stopped here. Callers see NULL, as for a missing variable, and otherwise own the returned
  // buffer.
  if (!IsDevicePathValid(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Value), ValueSize)) {
    FreePool(Value);
    return NULL;
  }
  if (Size != NULL) {
    *Size = ValueSize;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Value);
}

// The first node is enough to look at, because a short form begins with the USB class or WWID node
// instead of the path from the root.
BOOLEAN IsUsbShortForm(CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
  return DevicePathType(Path) == MESSAGING_DEVICE_PATH &&
         (DevicePathSubType(Path) == MSG_USB_CLASS_DP || DevicePathSubType(Path) == MSG_USB_WWID_DP);
}

// The display node of a console instance: an ACPI ADR node, or a controller
// node directly followed by one; NULL without one.
EFI_DEVICE_PATH_PROTOCOL *FindDisplayNode(EFI_DEVICE_PATH_PROTOCOL *Path) {
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) == ACPI_DEVICE_PATH && DevicePathSubType(Node) == ACPI_ADR_DP) {
      return Node;
    }
    if (DevicePathType(Node) == HARDWARE_DEVICE_PATH && DevicePathSubType(Node) == HW_CONTROLLER_DP) {
      // Node is not the end node, so there is at least the end node behind it to read.
      EFI_DEVICE_PATH_PROTOCOL *Next = NextDevicePathNode(Node);
      if (DevicePathType(Next) == ACPI_DEVICE_PATH && DevicePathSubType(Next) == ACPI_ADR_DP) {
        // The controller node is returned rather than the ADR node, so that the caller, which cuts
        // the path at this point, drops both.
        return Node;
      }
    }
  }
  return NULL;
}

// Connects one console instance; EFI_SUCCESS when its device exists.
EFI_STATUS ConnectConsoleInstance(EFI_DEVICE_PATH_PROTOCOL *Instance) {
  EFI_DEVICE_PATH_PROTOCOL *Display = FindDisplayNode(Instance);
  if (Display == NULL) {
    return EfiBootManagerConnectDevicePath(Instance, NULL);
  }
  // The video driver starts on the whole controller, not on the output
  // that the ADR node names.
  UINTN Prefix = reinterpret_cast<UINT8 *>(Display) - reinterpret_cast<UINT8 *>(Instance);
  // The path up to the display node plus a new end node: PciRoot/Pci/AcpiAdr becomes PciRoot/Pci.
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Controller(
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocatePool(Prefix + END_DEVICE_PATH_LENGTH)));
  if (!Controller) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Controller.Get(), Instance, Prefix);
  SetDevicePathEndNode(reinterpret_cast<UINT8 *>(Controller.Get()) + Prefix);
  EFI_HANDLE Handle = NULL;
  EFI_STATUS Status = EfiBootManagerConnectDevicePath(Controller.Get(), &Handle);
  if (!EFI_ERROR(Status)) {
    // The recursive connect also starts drivers on the child handles that the video driver creates
    // for its outputs. Its status is not used; the result tells whether the controller itself was
    // reached.
    gBS->ConnectController(Handle, NULL, NULL, TRUE);
  }
  return Status;
}

}  // namespace

BOOLEAN BmIsDevicePathInstanceIn(EFI_DEVICE_PATH_PROTOCOL *Multi, EFI_DEVICE_PATH_PROTOCOL *Single) {
  if (Multi == NULL || Single == NULL) {
    return FALSE;
  }
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Multi;
  UINTN Size = 0;
  while (Cursor != NULL) {
    // Each call hands out an allocated copy of one instance and moves Cursor on, to NULL after the
    // last, which ends the loop.
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Instance(GetNextDevicePathInstance(&Cursor, &Size));
    if (Instance && BmDevicePathEqual(Instance.Get(), Single)) {
      return TRUE;
    }
  }
  return FALSE;
}

// Instances match only when they equal the path: comparing over the shorter
// length would let one short (or empty) path remove every instance it
// prefixes.
EFI_DEVICE_PATH_PROTOCOL *BmDeleteDevicePathInstance(EFI_DEVICE_PATH_PROTOCOL *Multi,
                                                     EFI_DEVICE_PATH_PROTOCOL *Single) {
  // With nothing to compare, Multi itself comes back; in the other cases the result is a new
  // buffer, and Multi still belongs to the caller. A caller that frees Multi must keep the two
  // cases apart.
  if (Multi == NULL || Single == NULL) {
    return Multi;
  }
  // An empty path matches no instance, so the result is then a copy of the whole list.
  BOOLEAN EmptySingle = IsDevicePathEnd(Single);
  EFI_DEVICE_PATH_PROTOCOL *Result = NULL;
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Multi;
  UINTN Size = 0;
  while (Cursor != NULL) {
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Instance(GetNextDevicePathInstance(&Cursor, &Size));
    if (!Instance || (!EmptySingle && BmDevicePathEqual(Instance.Get(), Single))) {
      continue;
    }
    // Appending builds a new list each time, so the previous one is freed. Result stays NULL when
    // every instance was removed.
    EFI_DEVICE_PATH_PROTOCOL *Joined = AppendDevicePathInstance(Result, Instance.Get());
    if (Result != NULL) {
      FreePool(Result);
    }
    Result = Joined;
  }
  return Result;
}

// Takes ExclusiveDevicePath out of the variable, then adds CustomizedConDevicePath at the end
// unless it is already there. From A and B, with C to add and A to remove, the variable becomes B
// and C.
EFI_STATUS EFIAPI EfiBootManagerUpdateConsoleVariable(IN BM_CONSOLE_TYPE ConsoleType,
                                                      IN EFI_DEVICE_PATH_PROTOCOL *CustomizedConDevicePath OPTIONAL,
                                                      IN EFI_DEVICE_PATH_PROTOCOL *ExclusiveDevicePath OPTIONAL) {
  if (static_cast<UINT32>(ConsoleType) >= ConsoleTypeMax) {
    return EFI_INVALID_PARAMETER;
  }
  // Compares pointers, not contents. It also catches both being NULL, where there is nothing to
  // change.
  if (CustomizedConDevicePath == ExclusiveDevicePath) {
    return EFI_UNSUPPORTED;
  }
  CONST CHAR16 *Name = kConsoleName[ConsoleType];
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Value(ReadConsoleVariable(Name, NULL));
  if (ExclusiveDevicePath != NULL && Value) {
    // Both arguments are non-NULL here, so Kept is never the buffer that Value holds, and Reset
    // can free the old list without losing the new one.
    EFI_DEVICE_PATH_PROTOCOL *Kept = BmDeleteDevicePathInstance(Value.Get(), ExclusiveDevicePath);
    Value.Reset(Kept);
  }
  if (CustomizedConDevicePath != NULL && !IsDevicePathEnd(CustomizedConDevicePath) &&
      !BmIsDevicePathInstanceIn(Value.Get(), CustomizedConDevicePath)) {
    if (Value) {
      Value.Reset(BmDeleteDevicePathInstance(Value.Get(), CustomizedConDevicePath));
    }
    EFI_DEVICE_PATH_PROTOCOL *Joined = AppendDevicePathInstance(Value.Get(), CustomizedConDevicePath);
    if (Joined == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Value.Reset(Joined);
  }
  // SetVariable with size 0 deletes the variable, which is how a list that lost its last instance
  // ends.
  UINTN Size = Value ? GetDevicePathSize(Value.Get()) : 0;
  EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid,
                                       ConsoleAttributes(ConsoleType), Size, Value.Get());
  // Deleting a variable that does not exist leaves what was asked for.
  return Status == EFI_NOT_FOUND && Size == 0 ? EFI_SUCCESS : Status;
}

// Succeeds when at least one instance was connected. EFI_UNSUPPORTED means that there is no usable
// variable, EFI_NOT_FOUND that none of its devices answered. The -Dev forms are refused.
EFI_STATUS EFIAPI EfiBootManagerConnectConsoleVariable(IN BM_CONSOLE_TYPE ConsoleType) {
  if (static_cast<UINT32>(ConsoleType) > ErrOut) {
    return EFI_INVALID_PARAMETER;
  }
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Value(ReadConsoleVariable(kConsoleName[ConsoleType], NULL));
  if (!Value) {
    return EFI_UNSUPPORTED;
  }
  BOOLEAN DeviceExists = FALSE;
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Value.Get();
  UINTN Size = 0;
  while (Cursor != NULL) {
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Instance(GetNextDevicePathInstance(&Cursor, &Size));
    if (!Instance) {
      continue;
    }
    if (IsUsbShortForm(Instance.Get())) {
      // A USB console may be plugged in later: it stays in the variable.
      if (!EFI_ERROR(BmConnectUsbShortFormDevicePath(Instance.Get()))) {
        DeviceExists = TRUE;
      }
      continue;
    }
    if (EFI_ERROR(ConnectConsoleInstance(Instance.Get()))) {
      // This rewrites the variable during the walk, which does not disturb Cursor, as it runs over
      // the copy read at the start.
      EfiBootManagerUpdateConsoleVariable(ConsoleType, NULL, Instance.Get());
    } else {
      DeviceExists = TRUE;
    }
  }
  return DeviceExists ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Returns TRUE only when it changed the handle and interface, which tells the caller that the
// table needs a new checksum.
BOOLEAN BmUpdateSystemTableConsole(CONST CHAR16 *VariableName, EFI_GUID *ConsoleGuid, EFI_HANDLE *ConsoleHandle,
                                   VOID **ProtocolInterface) {
  if (*ConsoleHandle != NULL) {
    VOID *Interface = NULL;
    // A console in use is kept while its handle still carries the same interface. After a driver
    // was stopped or restarted this fails, and the variable is searched again.
    if (!EFI_ERROR(gBS->HandleProtocol(*ConsoleHandle, ConsoleGuid, &Interface)) && Interface == *ProtocolInterface) {
      return FALSE;
    }
  }
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Value(ReadConsoleVariable(VariableName, NULL));
  if (!Value) {
    return FALSE;
  }
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Value.Get();
  UINTN Size = 0;
  while (Cursor != NULL) {
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Instance(GetNextDevicePathInstance(&Cursor, &Size));
    if (!Instance) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Instance.Get();
    EFI_HANDLE Handle = NULL;
    VOID *Interface = NULL;
    // An instance without a device that offers the protocol is skipped, so the order in the
    // variable is the order of preference.
    if (EFI_ERROR(gBS->LocateDevicePath(ConsoleGuid, &Remaining, &Handle)) ||
        EFI_ERROR(gBS->HandleProtocol(Handle, ConsoleGuid, &Interface))) {
      continue;
    }
    *ConsoleHandle = Handle;
    *ProtocolInterface = Interface;
    if (CompareGuid(ConsoleGuid, &gEfiSimpleTextOutProtocolGuid)) {
      EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Output = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *>(Interface);
      // Mode -1 means that no text mode is set yet. Mode 0 is the one that every text output
      // device has to support.
      if (Output->Mode != NULL && Output->Mode->Mode == -1) {
        Output->SetMode(Output, 0);
      }
    }
    return TRUE;
  }
  DEBUG((DEBUG_ERROR, "[Bds] No valid console instance is found for %s!\n", VariableName));
  return FALSE;
}

EFI_STATUS EFIAPI EfiBootManagerConnectAllDefaultConsoles(VOID) {
  struct Console {
    BM_CONSOLE_TYPE Type;
    const CHAR8 *Ready;
  };
  constexpr Console kConnectOrder[] = {{ConOut, "ConOutReady"}, {ConIn, "ConInReady"}, {ErrOut, "ErrOutReady"}};
  BOOLEAN OneConnected = FALSE;
  for (const Console &Each : kConnectOrder) {
    if (!EFI_ERROR(EfiBootManagerConnectConsoleVariable(Each.Type))) {
      OneConnected = TRUE;
    }
    if (PerfMeasurementEnabled()) {
      // The end stamp 0 makes the library take the current time, while the start is fixed at 1, so
      // the gauge shows when the console was dealt with, not how long connecting took.
      PerfStartGauge(NULL, Each.Ready, "BDS", 1);
      PerfEndGauge(NULL, Each.Ready, "BDS", 0);
    }
  }
  BOOLEAN Changed = BmUpdateSystemTableConsole(u"ConIn", &gEfiSimpleTextInProtocolGuid, &gST->ConsoleInHandle,
                                               reinterpret_cast<VOID **>(&gST->ConIn));
  // |= evaluates its right side whatever Changed holds, so all three consoles are updated; a
  // short-circuit || would stop at the first change.
  Changed |= BmUpdateSystemTableConsole(u"ConOut", &gEfiSimpleTextOutProtocolGuid, &gST->ConsoleOutHandle,
                                        reinterpret_cast<VOID **>(&gST->ConOut));
  Changed |= BmUpdateSystemTableConsole(u"ErrOut", &gEfiSimpleTextOutProtocolGuid, &gST->StandardErrorHandle,
                                        reinterpret_cast<VOID **>(&gST->StdErr));
  if (Changed) {
    // The checksum is defined over the header with its own field at zero, so the field must be
    // cleared before the calculation.
    gST->Hdr.CRC32 = 0;
    gBS->CalculateCrc32(&gST->Hdr, gST->Hdr.HeaderSize, &gST->Hdr.CRC32);
  }
  // Only the connecting counts for the result; whether the system table changed does not matter.
  return OneConnected ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}
