// PCI I/O on one function of a root bridge: a handle of its own with the
// bridge's path and Pci(Device,Function) nodes down to the function, and
// the function's option ROM image. Every access goes through the root
// bridge protocol, so configuration writes keep the function's write masks
// and BAR cycles reach what its BARs decode.
#pragma once

#include <HostPkg/Machine.h>
#include <HostPkg/PciFunction.h>

#include <Protocol/PciIo.h>
#include <Protocol/PciRootBridgeIo.h>

#include <vector>

namespace Host {

// Serves PCI I/O calls by turning offsets relative to the function or one of its BARs into the
// absolute addresses the root bridge protocol takes. Start has to run before Handle() returns
// anything but null. From then on callers enter through the static EFIAPI functions, which recover
// the object with From and go on through Bridge_. The bridge and the configuration space are
// borrowed, while the ROM image and the path are held here.
class PciIoFunction {
 public:
  // Space is the function's as the bridge keeps it; it outlives this.
  PciIoFunction(Machine &Owner, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge, const PciFunction &Space, UINT8 Bus,
                UINT8 Device, UINT8 Function, std::vector<UINT8> Rom);
  ~PciIoFunction();
  PciIoFunction(const PciIoFunction &) = delete;
  PciIoFunction &operator=(const PciIoFunction &) = delete;

  // Installs the device path (Path, ending with its end node) and the
  // protocol on a new handle.
  void Start(const std::vector<UINT8> &Path);

  EFI_HANDLE Handle() const { return Handle_; }

 private:
  struct Interface {
    EFI_PCI_IO_PROTOCOL Protocol;
    // Holds this object's address, so a copy's Self would still lead to the original, and both
    // destructors would face the same handle.
    PciIoFunction *Self;
  };
  static PciIoFunction *From(EFI_PCI_IO_PROTOCOL *This);
  // The UEFI form of a bridge configuration address packs bus, device and function above the
  // register: bus 1, device 3, function 0, offset 0x10 is 0x01030010. Registers past 0xFF go in
  // the upper 32 bits, hence the 64-bit result.
  UINT64 Address(UINT32 Offset) const;
  // Span is the length of the access in bytes, so its end can be checked as well as its start:
  // four 32-bit units span 16. With a BAR at 0x80000000, offset 0x10 becomes 0x80000010.
  EFI_STATUS BarAddress(UINT8 BarIndex, bool Io, UINT64 Offset, UINT64 Span, UINT64 *Address);
  EFI_STATUS BarAccess(bool Io, bool Write, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex, UINT64 Offset, UINTN Count,
                       VOID *Buffer);
  // No field of this class records attributes, so a setting that is to last has to live elsewhere,
  // as the decode enables in the command register do.
  EFI_STATUS ChangeAttributes(EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation, UINT64 Attributes, UINT64 *Result);

  static EFI_STATUS EFIAPI Poll(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                UINT64 Offset, UINT64 Mask, UINT64 Value, UINT64 Delay, UINT64 *Result);
  static EFI_STATUS EFIAPI MemRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                   UINT64 Offset, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI MemWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                    UINT64 Offset, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI IoRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                  UINT64 Offset, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI IoWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                   UINT64 Offset, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI ConfigRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                      UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI ConfigWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                       UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI CopyMem(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 DestBarIndex,
                                   UINT64 DestOffset, UINT8 SrcBarIndex, UINT64 SrcOffset, UINTN Count);
  // This class has no list of live mappings or buffers, so callers must pair Map with Unmap and
  // AllocateBuffer with FreeBuffer.
  static EFI_STATUS EFIAPI Map(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_OPERATION Operation, VOID *HostAddress,
                               UINTN *NumberOfBytes, EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **Mapping);
  static EFI_STATUS EFIAPI Unmap(EFI_PCI_IO_PROTOCOL *This, VOID *Mapping);
  static EFI_STATUS EFIAPI AllocateBuffer(EFI_PCI_IO_PROTOCOL *This, EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                          UINTN Pages, VOID **HostAddress, UINT64 Attributes);
  static EFI_STATUS EFIAPI FreeBuffer(EFI_PCI_IO_PROTOCOL *This, UINTN Pages, VOID *HostAddress);
  static EFI_STATUS EFIAPI Flush(EFI_PCI_IO_PROTOCOL *This);
  static EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *SegmentNumber, UINTN *BusNumber,
                                       UINTN *DeviceNumber, UINTN *FunctionNumber);
  static EFI_STATUS EFIAPI Attributes(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation,
                                      UINT64 Attributes, UINT64 *Result);
  static EFI_STATUS EFIAPI GetBarAttributes(EFI_PCI_IO_PROTOCOL *This, UINT8 BarIndex, UINT64 *Supports,
                                            VOID **Resources);
  static EFI_STATUS EFIAPI SetBarAttributes(EFI_PCI_IO_PROTOCOL *This, UINT64 Attributes, UINT8 BarIndex,
                                            UINT64 *Offset, UINT64 *Length);

  Machine &Machine_;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge_;
  // Const, so configuration changes have to go through Bridge_, where the write masks apply. Being
  // a reference, it dangles if the bridge erases the function's entry.
  const PciFunction &Space_;
  UINT8 Bus_, Device_, Function_;
  std::vector<UINT8> Rom_;
  // The handle database keeps interface pointers, not copies, so a path installed from this
  // storage needs it unmoved until it is uninstalled.
  std::vector<UINT8> Path_;
  Interface Interface_{};
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace Host
