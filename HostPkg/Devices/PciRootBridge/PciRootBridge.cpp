// The root bridge: configuration cycles over the functions' spaces, and its
// apertures.
#include <HostPkg/PciRootBridge.h>
#include <HostPkg/DevicePathBytes.h>

#include <HostPkg/Graphics.h>
#include <HostPkg/Network.h>
#include <HostPkg/Storage.h>

#include <Protocol/DevicePath.h>

#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// The machine's own functions implement only the I/O, memory and
// bus-master enables of the command register; the rest of their header is
// read-only.
constexpr UINT16 kCommandWritable = 0x0007;
// The place of the bus descriptor in the list Start builds: memory is 0, I/O is 1, bus is 2.
// UpdateBusRange patches this slot, so the two must change together.
constexpr UINTN kBusDescriptor = 2;

EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Aperture(UINT8 Type, UINT64 Min, UINT64 Max) {
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR D{};
  D.Desc = ACPI_ADDRESS_SPACE_DESCRIPTOR;
  // The ACPI length leaves out the tag byte and the two length bytes: a 46-byte descriptor stores
  // 43.
  D.Len = sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) - 3;
  D.ResType = Type;
  D.AddrRangeMin = Min;
  D.AddrRangeMax = Max;
  // Both ends are inclusive, so a range of 0 to 0 has length 1.
  D.AddrLen = Max - Min + 1;
  return D;
}

}  // namespace

// Fills the protocol table and, for segment 0, the machine's own functions. Nothing is published
// until Start; other segments begin empty and get their functions from the calls that add them.
PciRootBridge::PciRootBridge(Machine &Owner, UINT32 Segment) : Machine_(Owner), Segment_(Segment) {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL &P = Interface_.Protocol;
  P.PollMem = PollMemIo;
  P.PollIo = PollMemIo;
  P.Mem = {MemRead, MemWrite};
  P.Io = {IoRead, IoWrite};
  P.Pci = {PciRead, PciWrite};
  P.CopyMem = CopyMem;
  P.Map = Map;
  P.Unmap = Unmap;
  P.AllocateBuffer = AllocateBuffer;
  P.FreeBuffer = FreeBuffer;
  P.Flush = Flush;
  P.GetAttributes = GetAttributes;
  P.SetAttributes = SetAttributes;
  P.Configuration = Configuration;
  P.SegmentNumber = Segment;
  // Lets the static entry points find this object again through From.
  Interface_.Self = this;
  if (Segment != 0) {
    return;
  }
  // The last three values are class, subclass and programming interface: 01/06/01 is a SATA
  // controller in AHCI mode, 03/00/00 a VGA display, and 02/00/00 an Ethernet controller.
  AddFunction(StorageDevices::kSataPciDevice, StorageDevices::kSataPciFunction, 0x0001, 0x01, 0x06, 0x01);
  AddFunction(GraphicsDevice::kPciDevice, GraphicsDevice::kPciFunction, 0x0002, 0x03, 0x00, 0x00);
  AddFunction(NetworkDevice::kPciDevice, NetworkDevice::kPciFunction, 0x0003, 0x02, 0x00, 0x00);
}

PciRootBridge::~PciRootBridge() {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  if (Handle_ != nullptr) {
    BootServices->UninstallProtocolInterface(Handle_, &gEfiPciRootBridgeIoProtocolGuid, &Interface_.Protocol);
    // On segment 0 the handle and its device path were made by another component, so only the
    // bridge protocol is removed. Other segments installed their own path in Start and must take
    // it off.
    if (Segment_ != 0) {
      BootServices->UninstallProtocolInterface(Handle_, &gEfiDevicePathProtocolGuid, Path_.data());
    }
  }
  // Still null when Start gave up before allocating the list.
  if (Resources_ != nullptr) {
    BootServices->FreePool(Resources_);
  }
}

// Builds a minimal header for one of the machine's own functions on bus 0. It makes no Roms_
// entry, and that absence is what makes PublishPciIo pass the function by.
void PciRootBridge::AddFunction(UINT8 Device, UINT8 Function, UINT16 DeviceId, UINT8 Class, UINT8 SubClass,
                                UINT8 Interface) {
  // Configuration space is little-endian, so the low byte of each id goes first.
  const UINT8 Ids[] = {static_cast<UINT8>(kVendorId & 0xFF), static_cast<UINT8>(kVendorId >> 8),
                       static_cast<UINT8>(DeviceId & 0xFF), static_cast<UINT8>(DeviceId >> 8)};
  // The registers run upward from 0x09 as interface, subclass, class, the reverse of the parameter
  // order.
  const UINT8 ClassCode[] = {Interface, SubClass, Class};
  PciFunction S;
  S.Set(0x00, Ids, sizeof(Ids));
  S.Set(0x09, ClassCode, sizeof(ClassCode));
  S.Set(0x2C, Ids, sizeof(Ids));  // subsystem vendor and device
  S.Allow(0x04, 2, kCommandWritable);
  // The machine's own functions keep the handles their devices made.
  StoreFunction(0, Device, Function, S);
}

void PciRootBridge::AddFunction(UINT8 Bus, UINT8 Device, UINT8 Function, const PciFunction &Space,
                                const std::vector<UINT8> &Rom) {
  const UINT32 Key = StoreFunction(Bus, Device, Function, Space);
  // An entry is made even for an empty ROM, because its presence marks the function as an added
  // one that gets a PCI I/O handle.
  Roms_[Key] = Rom;
  // Does nothing before the bridge has its handle; Start then publishes each function that has a
  // Roms_ entry.
  PublishPciIo(Key);
}

UINT32 PciRootBridge::StoreFunction(UINT8 Bus, UINT8 Device, UINT8 Function, const PciFunction &Space) {
  // Bus 2, device 0x1F, function 1 gives 0x021F01. With the bus on top, the map sorts by bus
  // first, which UpdateBusRange uses to find the highest one.
  const UINT32 Key = static_cast<UINT32>(Bus << 16 | Device << 8 | Function);
  // A function already at this address is replaced.
  Functions_[Key] = Space;
  UpdateBusRange();
  return Key;
}

void PciRootBridge::AddFunctions(const std::vector<PciDumpedFunction> &Functions) {
  for (const PciDumpedFunction &F : Functions) {
    // The index creates the Roms_ entry that marks an added function, and clear drops the ROM of
    // one it replaces. A dump may list a function on bus 1 before the bridge leading there, so
    // publishing in this loop could miss the bridge.
    Roms_[StoreFunction(F.Bus, F.Device, F.Function, F.Space)].clear();
  }
  // Paths are made once every bridge is in place.
  for (const PciDumpedFunction &F : Functions) {
    PublishPciIo(static_cast<UINT32>(F.Bus << 16 | F.Device << 8 | F.Function));
  }
}

// Null for an unknown address, for the machine's own functions, and for added ones that are not
// published.
EFI_HANDLE PciRootBridge::FunctionHandle(UINT8 Bus, UINT8 Device, UINT8 Function) const {
  auto It = PciIo_.find(static_cast<UINT32>(Bus << 16 | Device << 8 | Function));
  return It == PciIo_.end() ? nullptr : It->second->Handle();
}

// Appends Pci(Device,Function) of every bridge on the way from the root
// bus to Bus; false, with nothing appended, when no bridge forwards to it.
// Each step goes to a lower bus, so the search ends.
bool PciRootBridge::AppendBridgesTo(UINT8 Bus, std::vector<UINT8> &Path) const {
  // Bus 0 is the root bus itself, so the path needs no bridge in front.
  if (Bus == 0) {
    return true;
  }
  for (const auto &[Key, Space] : Functions_) {
    const UINT8 Own = static_cast<UINT8>(Key >> 16);
    // Header type 1, with the multi-function flag masked off, is a PCI-to-PCI bridge.
    const bool Bridge = (Space.Read(0x0E) & 0x7F) == 1;
    // Register 0x19 is the bridge's secondary bus. The recursion runs before this bridge's node is
    // added, so nodes come out root first: with 0:1.0 leading to bus 1 and 1:0.0 to bus 2, bus 2
    // gives Pci(1,0), then Pci(0,0). If a bridge's own bus cannot be reached, the search goes on
    // with the next function.
    if (Bridge && Space.Read(0x19) == Bus && Own < Bus && AppendBridgesTo(Own, Path)) {
      PCI_DEVICE_PATH Pci{};
      Pci.Device = static_cast<UINT8>(Key >> 8);
      Pci.Function = static_cast<UINT8>(Key);
      AppendNode(Path, HARDWARE_DEVICE_PATH, HW_PCI_DP, Pci);
      return true;
    }
  }
  return false;
}

// (Re)creates the PCI I/O handle of an added function once the bridge has
// its handle. A function on a bus no bridge forwards to gets none, as a bus
// scan would not find it either.
void PciRootBridge::PublishPciIo(UINT32 Key) {
  // Without the bridge's handle there is no finished parent path yet, and without a Roms_ entry
  // the function is one of the machine's own.
  if (Handle_ == nullptr || Roms_.count(Key) == 0) {
    return;
  }
  // The old object goes first: its destructor uninstalls the device path, which must be gone
  // before an equal one can be installed. It also removes a stale handle when no bridge leads to
  // the bus any more.
  PciIo_.erase(Key);
  const UINT8 Bus = static_cast<UINT8>(Key >> 16);
  // Copies the bridge's path without its end node so that more nodes can follow. Start has closed
  // Path_ by the time Handle_ is set.
  std::vector<UINT8> Path(Path_.begin(), Path_.end() - END_DEVICE_PATH_LENGTH);
  if (!AppendBridgesTo(Bus, Path)) {
    return;
  }
  PCI_DEVICE_PATH Pci{};
  Pci.Device = static_cast<UINT8>(Key >> 8);
  Pci.Function = static_cast<UINT8>(Key);
  AppendNode(Path, HARDWARE_DEVICE_PATH, HW_PCI_DP, Pci);
  AppendEnd(Path);
  auto Function = std::make_unique<PciIoFunction>(Machine_, &Interface_.Protocol, Functions_.at(Key), Bus, Pci.Device,
                                                  Pci.Function, Roms_[Key]);
  // Throws when the handle cannot be made. The function is stored only afterwards, so the map
  // holds only published ones.
  Function->Start(Path);
  PciIo_[Key] = std::move(Function);
}

// The bus descriptor covers bus 0 to the highest bus with a function.
void PciRootBridge::UpdateBusRange() {
  // Functions can be added before Start has made the list; Start calls this again once it exists.
  if (Resources_ == nullptr) {
    return;
  }
  // The last key has the highest bus: 0x021F01 >> 16 is 2, which gives a range of 0 to 2 and a
  // length of 3.
  const UINT64 Last = Functions_.empty() ? 0 : Functions_.rbegin()->first >> 16;
  auto *Descriptors = static_cast<EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *>(Resources_);
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Bus;
  // Copied out and back because the packed 46-byte descriptors leave their 64-bit fields unaligned
  // in the pool.
  std::memcpy(&Bus, &Descriptors[kBusDescriptor], sizeof(Bus));
  Bus.AddrRangeMax = Last;
  Bus.AddrLen = Last + 1;
  std::memcpy(&Descriptors[kBusDescriptor], &Bus, sizeof(Bus));
}

// Makes the path, gets a handle, builds the resource list and installs the protocol, in that
// order, so that a caller who finds the protocol sees its parent and resources ready. Functions
// added earlier are published last, as their paths build on the bridge's.
void PciRootBridge::Start() {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  AppendPciRoot(Path_, Segment_);
  AppendEnd(Path_);

  if (Segment_ == 0) {
    // The storage component makes PciRoot(0x0) when it has devices; without
    // them the machine shows no bridge.
    EFI_DEVICE_PATH_PROTOCOL *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path_.data());
    EFI_HANDLE Found = nullptr;
    // LocateDevicePath also succeeds on a partial match and moves Remaining past the part it
    // matched. Only an end node there means that the whole path belongs to the handle found.
    if (BootServices->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Found) != EFI_SUCCESS ||
        Remaining->Type != END_DEVICE_PATH_TYPE) {
      // Handle_ stays null, so later calls to PublishPciIo return at once and the destructor has
      // nothing to uninstall.
      return;
    }
    Handle_ = Found;
  } else if (BootServices->InstallProtocolInterface(&Handle_, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                                    Path_.data()) != EFI_SUCCESS) {
    throw std::runtime_error("PCI root bridge: cannot install its device path");
  }
  // No host bridge handle exists on this machine: the bridge is its own parent.
  Interface_.Protocol.ParentHandle = Handle_;

  // The order has to agree with kBusDescriptor. The bus range of 0 to 0 is a placeholder that
  // UpdateBusRange widens below.
  const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Descriptors[] = {
      Aperture(ACPI_ADDRESS_SPACE_TYPE_MEM, kMemoryBase, kMemoryLimit),
      Aperture(ACPI_ADDRESS_SPACE_TYPE_IO, kIoBase, kIoLimit),
      Aperture(ACPI_ADDRESS_SPACE_TYPE_BUS, 0, 0),
  };
  const EFI_ACPI_END_TAG_DESCRIPTOR EndTag{ACPI_END_TAG_DESCRIPTOR, 0};
  // One block holds the three descriptors with the end tag directly behind them, since readers
  // walk the list until they meet that tag.
  if (BootServices->AllocatePool(EfiBootServicesData, sizeof(Descriptors) + sizeof(EndTag), &Resources_) !=
      EFI_SUCCESS) {
    throw std::runtime_error("PCI root bridge: out of pool");
  }
  std::memcpy(Resources_, Descriptors, sizeof(Descriptors));
  std::memcpy(static_cast<UINT8 *>(Resources_) + sizeof(Descriptors), &EndTag, sizeof(EndTag));
  // Takes in the functions stored while Resources_ was still null.
  UpdateBusRange();

  if (BootServices->InstallProtocolInterface(&Handle_, &gEfiPciRootBridgeIoProtocolGuid, EFI_NATIVE_INTERFACE,
                                             &Interface_.Protocol) != EFI_SUCCESS) {
    Handle_ = nullptr;
    throw std::runtime_error("PCI root bridge: cannot install the protocol");
  }
  // Covers functions added before this point; their earlier PublishPciIo calls returned early for
  // lack of a handle.
  for (const auto &Entry : Roms_) {
    PublishPciIo(Entry.first);
  }
}

PciRootBridge *PciRootBridge::From(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This) {
  // Relies on Protocol being at the very start of Interface.
  return This == nullptr ? nullptr : reinterpret_cast<Interface *>(This)->Self;
}

// Address: register in bits 0-7 (or ExtendedRegister in bits 32-63 when it
// is not 0), function 8-15, device 16-23, bus 24-31.
EFI_STATUS PciRootBridge::Access(bool Write, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                                 VOID *Buffer) {
  if (Buffer == nullptr || Width >= EfiPciWidthMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  // The low two bits of the width give the unit: 0 to 3 are 1, 2, 4 and 8 bytes, and the FIFO and
  // fill groups repeat that pattern.
  const UINTN Size = static_cast<UINTN>(1) << (Width & 3);
  const bool Fifo = Width >= EfiPciWidthFifoUint8 && Width <= EfiPciWidthFifoUint64;
  const bool Fill = Width >= EfiPciWidthFillUint8;
  const UINT8 Bus = static_cast<UINT8>(Address >> 24);
  const UINT8 Device = static_cast<UINT8>(Address >> 16);
  const UINT8 Function = static_cast<UINT8>(Address >> 8);
  // An address of 0x0102030C is bus 1, device 2, function 3, register 0x0C. With 0x100 in the
  // upper half, that register is used and the low byte is ignored.
  UINT64 Register = Address >> 32;
  if (Register == 0) {
    Register = Address & 0xFF;
  }
  // A register must be a multiple of the unit: 0x0E works for 16 bits but not for 32, as 14 % 4 is
  // 2.
  if (Register % Size != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Absent functions read as all ones and ignore writes; so does space
  // beyond the modelled header.
  PciFunction *Config = nullptr;
  auto It = Functions_.find(static_cast<UINT32>(Bus << 16 | Device << 8 | Function));
  if (It != Functions_.end()) {
    Config = &It->second;
  }
  UINT8 *Data = static_cast<UINT8 *>(Buffer);
  for (UINTN I = 0; I < Count; ++I) {
    // FIFO widths repeat one register while the buffer advances; fill widths advance the register
    // while the buffer stays on its first unit; normal widths advance both.
    const UINT64 At = Fifo ? Register : Register + I * Size;
    UINT8 *Item = Fill ? Data : Data + I * Size;
    for (UINTN B = 0; B < Size; ++B) {
      const UINT64 Byte = At + B;
      // Decided byte by byte, so an access that runs across the end of the modelled space returns
      // real bytes first and 0xFF after them.
      const bool Modelled = Config != nullptr && Byte < kConfigSpaceSize;
      if (!Write) {
        Item[B] = Modelled ? Config->Read(Byte) : 0xFF;
      } else if (Modelled) {
        // Which bits really change is up to the function, not the bridge.
        Config->Write(Byte, Item[B]);
      }
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciRootBridge::PciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                         EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                                         VOID *Buffer) {
  PciRootBridge *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->Access(false, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI PciRootBridge::PciWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                          EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                                          VOID *Buffer) {
  PciRootBridge *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->Access(true, Width, Address, Count, Buffer);
}

// A memory or I/O cycle reaches the bytes of the BAR that decodes it; one
// that no BAR decodes whole is refused before anything is moved.
EFI_STATUS PciRootBridge::Cycle(bool Io, bool Write, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                UINTN Count, VOID *Buffer) {
  if (Buffer == nullptr || Width >= EfiPciWidthMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN Size = static_cast<UINTN>(1) << (Width & 3);
  const bool Fifo = Width >= EfiPciWidthFifoUint8 && Width <= EfiPciWidthFifoUint64;
  const bool Fill = Width >= EfiPciWidthFillUint8;
  // One pointer for each byte of the access, gathered before any byte moves, so a gap late in the
  // range leaves buffer and BARs untouched.
  std::vector<UINT8 *> Targets;
  for (UINTN I = 0; I < Count; ++I) {
    for (UINTN B = 0; B < Size; ++B) {
      const UINT64 At = (Fifo ? Address : Address + I * Size) + B;
      UINT8 *Target = nullptr;
      // Functions are asked in key order and the first that decodes the byte answers, so where
      // BARs overlap the lowest bus, device and function wins.
      for (auto &Entry : Functions_) {
        if ((Target = Entry.second.Decode(Io, At)) != nullptr) {
          break;
        }
      }
      if (Target == nullptr) {
        // An I/O gap ends the call. A memory gap passes the whole request on from its first byte,
        // including bytes for which a BAR was already found, so one request is not split between
        // the two.
        return Io ? EFI_UNSUPPORTED : SystemMemoryCycle(Write, Width, Address, Count, Buffer);
      }
      Targets.push_back(Target);
    }
  }
  UINT8 *Data = static_cast<UINT8 *>(Buffer);
  for (UINTN I = 0; I < Targets.size(); ++I) {
    // A fill of 2-byte units uses buffer bytes 0, 1, 0, 1 and so on. For FIFO widths the targets
    // repeat while the buffer index still advances.
    UINT8 &Item = Fill ? Data[I % Size] : Data[I];
    if (Write) {
      *Targets[I] = Item;
    } else {
      Item = *Targets[I];
    }
  }
  return EFI_SUCCESS;
}

// As in the three wrappers after it, the first flag to Cycle selects I/O space and the second a
// write.
EFI_STATUS EFIAPI PciRootBridge::MemRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                         EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                                         VOID *Buffer) {
  PciRootBridge *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->Cycle(false, false, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI PciRootBridge::MemWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                          EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                                          VOID *Buffer) {
  PciRootBridge *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->Cycle(false, true, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI PciRootBridge::IoRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                        EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                                        VOID *Buffer) {
  PciRootBridge *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->Cycle(true, false, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI PciRootBridge::IoWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                         EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                                         VOID *Buffer) {
  PciRootBridge *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->Cycle(true, true, Width, Address, Count, Buffer);
}

// Serves both poll entries and returns at once, without waiting out the delay or writing a result.
EFI_STATUS EFIAPI PciRootBridge::PollMemIo(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH,
                                           UINT64, UINT64, UINT64, UINT64, UINT64 *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PciRootBridge::CopyMem(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH,
                                         UINT64, UINT64, UINTN) {
  return EFI_UNSUPPORTED;
}

// No DMA mapping is made and the outputs stay unwritten, so Unmap has nothing to undo.
EFI_STATUS EFIAPI PciRootBridge::Map(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION,
                                     VOID *, UINTN *, EFI_PHYSICAL_ADDRESS *, VOID **) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PciRootBridge::Unmap(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, VOID *) {
  return EFI_UNSUPPORTED;
}

// Gives out no memory, so FreeBuffer refuses as well.
EFI_STATUS EFIAPI PciRootBridge::AllocateBuffer(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE,
                                                UINTN, VOID **, UINT64) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PciRootBridge::FreeBuffer(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINTN, VOID *) {
  return EFI_UNSUPPORTED;
}

// Access and Cycle finish their byte moves before returning, which leaves nothing to flush.
EFI_STATUS EFIAPI PciRootBridge::Flush(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This) {
  return From(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciRootBridge::GetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT64 *Supports,
                                               UINT64 *Attributes) {
  // Either output may be left out, but a call that asks for neither is an error.
  if (From(This) == nullptr || (Supports == nullptr && Attributes == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // The bridge offers no optional decodes.
  if (Supports != nullptr) {
    *Supports = 0;
  }
  if (Attributes != nullptr) {
    *Attributes = 0;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciRootBridge::SetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT64 Attributes, UINT64 *,
                                               UINT64 *) {
  if (From(This) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Agrees with GetAttributes, which reports nothing as supported: clearing everything succeeds,
  // and any bit set is refused. The resource pointers are ignored.
  return Attributes == 0 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PciRootBridge::Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Resources) {
  PciRootBridge *Self = From(This);
  // The list is updated in place by UpdateBusRange, so a caller that keeps the pointer sees the
  // bus range grow as functions are added. The pointer is good until the bridge is destroyed,
  // which frees the pool.
  if (Self == nullptr || Resources == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The list stays the protocol's: callers read it and do not free it.
  *Resources = Self->Resources_;
  return EFI_SUCCESS;
}

}  // namespace Host
