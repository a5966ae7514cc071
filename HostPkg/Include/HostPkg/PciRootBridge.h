// The PCI root bridge I/O protocol on the storage component's PciRoot(0x0)
// handle: bus 0 only, configuration space of the functions that exist (the
// SATA controller, the display, the network interface), and the apertures
// the bridge decodes as ACPI address-space descriptors. Memory and I/O
// cycles reach no device.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/PciRootBridgeIo.h>

#include <array>
#include <map>
#include <vector>

namespace Host {

class PciRootBridge {
 public:
  static constexpr UINT16 kVendorId = 0x5A45;
  // The apertures Configuration reports.
  static constexpr UINT64 kMemoryBase = 0x80000000, kMemoryLimit = 0x8FFFFFFF;
  static constexpr UINT64 kIoBase = 0x1000, kIoLimit = 0xFFFF;
  static constexpr UINTN kConfigSpaceSize = 256;

  explicit PciRootBridge(Machine &Owner);
  ~PciRootBridge();
  PciRootBridge(const PciRootBridge &) = delete;
  PciRootBridge &operator=(const PciRootBridge &) = delete;

  // Installs the protocol on the root bridge handle the storage component
  // made; a machine without storage devices has none, and no bridge.
  void Start();

  // The root bridge handle, or nullptr.
  EFI_HANDLE Handle() const { return Handle_; }
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Protocol() { return &Interface_.Protocol; }

 private:
  struct Interface {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Protocol;
    PciRootBridge *Self;
  };
  static PciRootBridge *From(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This);
  using Space = std::array<UINT8, kConfigSpaceSize>;
  void AddFunction(UINT8 Device, UINT8 Function, UINT16 DeviceId, UINT8 Class, UINT8 SubClass, UINT8 Interface);
  EFI_STATUS Access(bool Write, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count, VOID *Buffer);

  static EFI_STATUS EFIAPI PollMemIo(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                     UINT64 Address, UINT64 Mask, UINT64 Value, UINT64 Delay, UINT64 *Result);
  static EFI_STATUS EFIAPI NoCycle(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                   UINT64 Address, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI PciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                   UINT64 Address, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI PciWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                    UINT64 Address, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI CopyMem(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                   UINT64 DestAddress, UINT64 SrcAddress, UINTN Count);
  static EFI_STATUS EFIAPI Map(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                               EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION Operation, VOID *HostAddress,
                               UINTN *NumberOfBytes, EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **Mapping);
  static EFI_STATUS EFIAPI Unmap(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID *Mapping);
  static EFI_STATUS EFIAPI AllocateBuffer(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_ALLOCATE_TYPE Type,
                                          EFI_MEMORY_TYPE MemoryType, UINTN Pages, VOID **HostAddress,
                                          UINT64 Attributes);
  static EFI_STATUS EFIAPI FreeBuffer(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINTN Pages, VOID *HostAddress);
  static EFI_STATUS EFIAPI Flush(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This);
  static EFI_STATUS EFIAPI GetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT64 *Supports, UINT64 *Attributes);
  static EFI_STATUS EFIAPI SetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT64 Attributes, UINT64 *ResourceBase,
                                         UINT64 *ResourceLength);
  static EFI_STATUS EFIAPI Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Resources);

  Machine &Machine_;
  Interface Interface_{};
  std::map<UINT16, Space> Functions_;  // by device << 8 | function
  VOID *Resources_ = nullptr;          // pool, owned by the protocol
  std::vector<UINT8> Path_;
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace Host
