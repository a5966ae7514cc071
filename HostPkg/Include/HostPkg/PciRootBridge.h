// The PCI root bridge I/O protocol. Segment 0 sits on the storage
// component's PciRoot(0x0) handle with the machine's own functions on bus 0
// (the SATA controller, the display, the network interface); a bridge of
// another segment gets a PciRoot(Segment) handle of its own. Functions
// added later (captured device models, on any bus) answer with their 4 KiB
// configuration spaces and write masks; the bus descriptor Configuration
// reports covers every bus that has a function. Memory and I/O cycles go
// to the function whose BAR decodes them; others are unsupported. Each
// added function gets a PCI I/O handle of its own, under the bridges that
// lead to its bus, with the option ROM image it was given. A memory cycle no
// BAR decodes reaches the machine's RAM or the devices of its MMIO window;
// anywhere else it is refused with nothing moved.
#pragma once

#include <HostPkg/Machine.h>
#include <HostPkg/PciFunction.h>
#include <HostPkg/PciIo.h>

#include <Protocol/PciRootBridgeIo.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace Host {

class PciRootBridge {
 public:
  static constexpr UINT16 kVendorId = 0x5A45;
  // The apertures Configuration reports.
  static constexpr UINT64 kMemoryBase = 0x80000000, kMemoryLimit = 0x8FFFFFFF;
  static constexpr UINT64 kIoBase = 0x1000, kIoLimit = 0xFFFF;
  static constexpr UINTN kConfigSpaceSize = PciFunction::kSize;

  explicit PciRootBridge(Machine &Owner, UINT32 Segment = 0);
  ~PciRootBridge();
  PciRootBridge(const PciRootBridge &) = delete;
  PciRootBridge &operator=(const PciRootBridge &) = delete;

  // Installs the protocol on the root bridge handle the storage component
  // made; a machine without storage devices has none, and no bridge.
  void Start();

  // Puts a function at Bus, Device, Function, in place of any there, with
  // Rom as the option ROM image its PCI I/O protocol offers.
  void AddFunction(UINT8 Bus, UINT8 Device, UINT8 Function, const PciFunction &Space,
                   const std::vector<UINT8> &Rom = {});
  void AddFunctions(const std::vector<PciDumpedFunction> &Functions);

  // The PCI I/O handle of an added function, or nullptr.
  EFI_HANDLE FunctionHandle(UINT8 Bus, UINT8 Device, UINT8 Function) const;

  // The root bridge handle, or nullptr.
  EFI_HANDLE Handle() const { return Handle_; }
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Protocol() { return &Interface_.Protocol; }

 private:
  struct Interface {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Protocol;
    PciRootBridge *Self;
  };
  static PciRootBridge *From(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This);
  void AddFunction(UINT8 Device, UINT8 Function, UINT16 DeviceId, UINT8 Class, UINT8 SubClass, UINT8 Interface);
  void UpdateBusRange();
  UINT32 StoreFunction(UINT8 Bus, UINT8 Device, UINT8 Function, const PciFunction &Space);
  void PublishPciIo(UINT32 Key);
  bool AppendBridgesTo(UINT8 Bus, std::vector<UINT8> &Path) const;
  EFI_STATUS Access(bool Write, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count, VOID *Buffer);

  static EFI_STATUS EFIAPI PollMemIo(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                     UINT64 Address, UINT64 Mask, UINT64 Value, UINT64 Delay, UINT64 *Result);
  EFI_STATUS SystemMemoryCycle(bool Write, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                               VOID *Buffer);
  EFI_STATUS Cycle(bool Io, bool Write, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                   VOID *Buffer);
  static EFI_STATUS EFIAPI MemRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                   UINT64 Address, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI MemWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                    UINT64 Address, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI IoRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                  UINT64 Address, UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI IoWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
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
  UINT32 Segment_;
  std::map<UINT32, PciFunction> Functions_;    // by bus << 16 | device << 8 | function
  VOID *Resources_ = nullptr;                  // pool, owned by the protocol
  std::map<UINT32, std::vector<UINT8>> Roms_;  // of the added functions, by the same key
  std::map<UINT32, std::unique_ptr<PciIoFunction>> PciIo_;
  std::vector<UINT8> Path_;
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace Host
