// Memory cycles of the root bridge that no BAR decodes: they reach the
// machine's RAM (the arena its memory map describes) and the devices of its
// MMIO window, as a bus master's cycles would. Every element is checked
// before anything moves, so a refused cycle changes nothing.
#include <HostPkg/Memory.h>
#include <HostPkg/Mmio.h>
#include <HostPkg/PciRootBridge.h>

#include <cstring>

namespace Host {

namespace {

bool InRam(MemoryServices &Memory, UINT64 Address, UINT64 Size) {
  const UINT64 Base = Memory.ArenaBase(), Bytes = Memory.ArenaPages() * EFI_PAGE_SIZE;
  return Address >= Base && Size <= Bytes && Address - Base <= Bytes - Size;
}

}  // namespace

EFI_STATUS PciRootBridge::SystemMemoryCycle(bool Write, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                            UINTN Count, VOID *Buffer) {
  const unsigned Size = 1U << (Width & 3);
  const bool Fifo = Width >= EfiPciWidthFifoUint8 && Width <= EfiPciWidthFifoUint64;
  const bool Fill = Width >= EfiPciWidthFillUint8;
  MemoryServices &Memory = Machine_.Memory();
  // Elements go to Address + I * Size, or all to Address for a FIFO.
  const UINT64 Span = Fifo || Count == 0 ? Size : static_cast<UINT64>(Count) * Size;
  if (Count != 0 && !Fifo && Count > ~0ULL / Size) {
    return EFI_INVALID_PARAMETER;
  }
  if (Count != 0 && Address > ~0ULL - (Span - 1)) {
    return EFI_UNSUPPORTED;
  }
  const bool Ram = InRam(Memory, Address, Span);
  if (!Ram) {
    for (UINTN I = 0; I < Count; ++I) {
      if (!MmioClaimed(Fifo ? Address : Address + I * Size, Size)) {
        return EFI_UNSUPPORTED;
      }
    }
  }
  UINT8 *Data = static_cast<UINT8 *>(Buffer);
  for (UINTN I = 0; I < Count; ++I) {
    const UINT64 At = Fifo ? Address : Address + I * Size;
    UINT8 *Item = Fill ? Data : Data + I * Size;
    if (Ram) {
      UINT8 *Cell = reinterpret_cast<UINT8 *>(static_cast<uintptr_t>(At));
      Write ? std::memcpy(Cell, Item, Size) : std::memcpy(Item, Cell, Size);
      continue;
    }
    UINT64 Value = 0;
    if (Write) {
      std::memcpy(&Value, Item, Size);
      if (!MmioTryWrite(At, Size, Value)) {
        return EFI_DEVICE_ERROR;
      }
    } else {
      if (!MmioTryRead(At, Size, Value)) {
        return EFI_DEVICE_ERROR;
      }
      std::memcpy(Item, &Value, Size);
    }
  }
  return EFI_SUCCESS;
}

}  // namespace Host
