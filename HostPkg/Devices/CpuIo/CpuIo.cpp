// The CPU I/O 2 protocol: parameter checks as the PI specification gives
// them, then one bus or port cycle per unit.
#include <HostPkg/CpuIo.h>
#include <HostPkg/Mmio.h>

#include <Protocol/PciRootBridgeIo.h>

#include <cstring>
#include <limits>
#include <stdexcept>

namespace Host {

// Serves the CPU I/O 2 protocol's memory and port accesses. The four entry points recover the
// device from the protocol pointer and share Transfer, which checks the whole request before the
// first cycle and then moves one unit at a time over the memory bus or through PortCycle. Start
// sets Handle_ only once the protocol is installed, and the destructor relies on that to know
// whether there is anything to remove.
CpuIoDevice::~CpuIoDevice() {
  if (Handle_ != nullptr) {
    Machine_.BootServices()->UninstallMultipleProtocolInterfaces(Handle_, &gEfiCpuIo2ProtocolGuid, &Interface_.Protocol,
                                                                 nullptr);
  }
}

void CpuIoDevice::Start(EFI_HANDLE Handle) {
  Interface_ = {{{MemRead, MemWrite}, {IoRead, IoWrite}}, this};
  if (EFI_ERROR(Machine_.BootServices()->InstallMultipleProtocolInterfaces(&Handle, &gEfiCpuIo2ProtocolGuid,
                                                                           &Interface_.Protocol, nullptr))) {
    throw std::runtime_error("CPU I/O: cannot install its protocol");
  }
  Handle_ = Handle;
}

CpuIoDevice *CpuIoDevice::From(EFI_CPU_IO2_PROTOCOL *This) {
  // Protocol is the first member of Interface, so both have the same address. Putting anything
  // before it would break this cast.
  return This == nullptr ? nullptr : reinterpret_cast<Interface *>(This)->Self;
}

// Each root bridge in turn is offered the cycle; the first that decodes the
// port takes it.
void CpuIoDevice::PortCycle(bool Write, UINT64 Port, unsigned Size, UINT64 &Value) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // The bridge's plain widths count in powers of two: 1, 2, 4 and 8 bytes become 0 to 3.
  const auto Width = static_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH>(Size == 1   ? 0
                                                                        : Size == 2 ? 1
                                                                        : Size == 4 ? 2
                                                                                    : 3);
  bool Decoded = false;
  if (BootServices->LocateHandleBuffer(ByProtocol, &gEfiPciRootBridgeIoProtocolGuid, nullptr, &Count, &Handles) ==
      EFI_SUCCESS) {
    for (UINTN I = 0; I < Count && !Decoded; ++I) {
      EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = nullptr;
      if (BootServices->HandleProtocol(Handles[I], &gEfiPciRootBridgeIoProtocolGuid,
                                       reinterpret_cast<VOID **>(&Bridge)) != EFI_SUCCESS) {
        continue;
      }
      Decoded = (Write ? Bridge->Io.Write : Bridge->Io.Read)(Bridge, Width, Port, 1, &Value) == EFI_SUCCESS;
    }
    BootServices->FreePool(Handles);
  }
  if (!Decoded && !Write) {
    // A read that no bridge decodes gives all ones, 0xFFFF for two bytes. Eight bytes need their
    // own case because shifting a 64-bit value by 64 is undefined.
    Value = Size == 8 ? ~0ULL : (1ULL << (Size * 8)) - 1;
  }
}

EFI_STATUS CpuIoDevice::Transfer(bool Io, bool Write, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                                 VOID *Buffer) {
  if (Buffer == nullptr || Width >= EfiCpuIoWidthMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  // The low two bits give the unit size in each group of widths: the plain, FIFO and fill forms of
  // 16 bits are 1, 5 and 9, and all give 2 bytes.
  const unsigned Size = 1U << (Width & 3);
  const bool Fifo = Width >= EfiCpuIoWidthFifoUint8 && Width <= EfiCpuIoWidthFifoUint64;
  const bool Fill = Width >= EfiCpuIoWidthFillUint8;
  if (Address % Size != 0 || reinterpret_cast<uintptr_t>(Buffer) % Size != 0) {
    return EFI_UNSUPPORTED;
  }
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  // The last address the transfer touches must lie inside the space.
  const UINT64 Limit = Io ? kIoLimit : std::numeric_limits<UINT64>::max();
  // A FIFO transfer stays at one address, so it spans one unit however large the count.
  const UINT64 Span = Fifo ? Size : static_cast<UINT64>(Count) * Size;
  // Dividing back catches a product that overflowed. The end is tested by subtraction because
  // Address + Span could wrap, and the return on a zero count keeps Span - 1 from wrapping. With a
  // limit of 0xFFFF, one 2-byte unit at 0xFFFE passes (1 < 1 is false), but two of them do not (1
  // < 3).
  if ((!Fifo && Span / Size != Count) || Address > Limit || Limit - Address < Span - 1) {
    return EFI_UNSUPPORTED;
  }
  UINT8 *Data = static_cast<UINT8 *>(Buffer);
  for (UINTN I = 0; I < Count; ++I) {
    const UINT64 At = Fifo ? Address : Address + static_cast<UINT64>(I) * Size;
    // FIFO widths advance through the buffer but not the address, and fill widths the reverse: a
    // fill write repeats the first unit, and a fill read leaves the last value there.
    UINT8 *Unit = Fill ? Data : Data + static_cast<UINTN>(I) * Size;
    UINT64 Value = 0;
    if (Write) {
      std::memcpy(&Value, Unit, Size);
    }
    if (Io) {
      PortCycle(Write, At, Size, Value);
    } else if (Write) {
      BusWrite(At, Size, Value);
    } else {
      Value = BusRead(At, Size);
    }
    if (!Write) {
      std::memcpy(Unit, &Value, Size);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CpuIoDevice::MemRead(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                       UINTN Count, VOID *Buffer) {
  CpuIoDevice *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->Transfer(false, false, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI CpuIoDevice::MemWrite(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                        UINTN Count, VOID *Buffer) {
  CpuIoDevice *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->Transfer(false, true, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI CpuIoDevice::IoRead(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                      UINTN Count, VOID *Buffer) {
  CpuIoDevice *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->Transfer(true, false, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI CpuIoDevice::IoWrite(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                       UINTN Count, VOID *Buffer) {
  CpuIoDevice *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->Transfer(true, true, Width, Address, Count, Buffer);
}

}  // namespace Host
