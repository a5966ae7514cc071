// PCI I/O on one function: configuration cycles at the function's address,
// BAR cycles at the address its BAR holds, the command register as the
// attributes, and the option ROM image the function was given.
#include <HostPkg/PciIo.h>

#include <Protocol/DevicePath.h>

#include <stdexcept>

namespace Host {

namespace {

// Gives one PCI function the PCI I/O protocol by turning each call into a cycle on its root
// bridge. The static entry points recover the object with From, then go to BarAccess,
// ChangeAttributes or straight to the bridge's configuration access. BarAccess asks BarAddress for
// the bus address, which is read from the BAR anew on each call, so a reassigned BAR takes effect
// at once. Start publishes the protocol with its device path on a new handle, and the destructor
// takes both off again.
constexpr UINT32 kCommandRegister = 0x04;
constexpr UINT32 kFirstBar = 0x10;
constexpr UINT8 kBarCount = 6;
constexpr UINT16 kIoEnable = 0x1, kMemoryEnable = 0x2, kBusMasterEnable = 0x4;
constexpr UINT64 kSupportedAttributes =
    EFI_PCI_IO_ATTRIBUTE_IO | EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER;

// The widths of both protocols are numbered alike.
EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH BridgeWidth(EFI_PCI_IO_PROTOCOL_WIDTH Width) {
  return static_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH>(Width);
}

// Drops any attribute outside the three, so ChangeAttributes refuses unsupported ones before it
// calls this.
UINT16 CommandBits(UINT64 Attributes) {
  return static_cast<UINT16>(((Attributes & EFI_PCI_IO_ATTRIBUTE_IO) != 0 ? kIoEnable : 0) |
                             ((Attributes & EFI_PCI_IO_ATTRIBUTE_MEMORY) != 0 ? kMemoryEnable : 0) |
                             ((Attributes & EFI_PCI_IO_ATTRIBUTE_BUS_MASTER) != 0 ? kBusMasterEnable : 0));
}

// The reverse of CommandBits. Other command bits, such as INTx disable, do not show in the result.
UINT64 AttributesOf(UINT16 Command) {
  return ((Command & kIoEnable) != 0 ? EFI_PCI_IO_ATTRIBUTE_IO : 0) |
         ((Command & kMemoryEnable) != 0 ? EFI_PCI_IO_ATTRIBUTE_MEMORY : 0) |
         ((Command & kBusMasterEnable) != 0 ? EFI_PCI_IO_ATTRIBUTE_BUS_MASTER : 0);
}

}  // namespace

PciIoFunction::PciIoFunction(Machine &Owner, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge, const PciFunction &Space,
                             UINT8 Bus, UINT8 Device, UINT8 Function, std::vector<UINT8> Rom)
    : Machine_(Owner),
      Bridge_(Bridge),
      Space_(Space),
      Bus_(Bus),
      Device_(Device),
      Function_(Function),
      Rom_(std::move(Rom)) {
  EFI_PCI_IO_PROTOCOL &P = Interface_.Protocol;
  P.PollMem = Poll;
  // Both poll entries share one handler, as neither kind is supported.
  P.PollIo = Poll;
  P.Mem = {MemRead, MemWrite};
  P.Io = {IoRead, IoWrite};
  P.Pci = {ConfigRead, ConfigWrite};
  P.CopyMem = CopyMem;
  P.Map = Map;
  P.Unmap = Unmap;
  P.AllocateBuffer = AllocateBuffer;
  P.FreeBuffer = FreeBuffer;
  P.Flush = Flush;
  P.GetLocation = GetLocation;
  P.Attributes = Attributes;
  P.GetBarAttributes = GetBarAttributes;
  P.SetBarAttributes = SetBarAttributes;
  P.RomSize = Rom_.size();
  // Points into Rom_, so that vector must stay unchanged while the protocol is in use. A function
  // without a ROM shows a null image and size 0.
  P.RomImage = Rom_.empty() ? nullptr : Rom_.data();
  Interface_.Self = this;
}

PciIoFunction::~PciIoFunction() {
  // The handle is null when Start was not called or failed, and then nothing is installed. Removal
  // has to name the same pointers that Start installed.
  if (Handle_ != nullptr) {
    Machine_.BootServices()->UninstallMultipleProtocolInterfaces(Handle_, &gEfiDevicePathProtocolGuid, Path_.data(),
                                                                 &gEfiPciIoProtocolGuid, &Interface_.Protocol, nullptr);
  }
}

void PciIoFunction::Start(const std::vector<UINT8> &Path) {
  // The boot services keep the pointer, not a copy of the path, so the bytes must live in the
  // member before they are installed.
  Path_ = Path;
  if (Machine_.BootServices()->InstallMultipleProtocolInterfaces(&Handle_, &gEfiDevicePathProtocolGuid, Path_.data(),
                                                                 &gEfiPciIoProtocolGuid, &Interface_.Protocol,
                                                                 nullptr) != EFI_SUCCESS) {
    // Keeps the destructor from uninstalling what was not installed.
    Handle_ = nullptr;
    throw std::runtime_error("PCI I/O: cannot create a function's handle");
  }
}

PciIoFunction *PciIoFunction::From(EFI_PCI_IO_PROTOCOL *This) {
  // The cast works only while Protocol sits at the very start of Interface.
  return This == nullptr ? nullptr : reinterpret_cast<Interface *>(This)->Self;
}

// The root bridge address of a register: extended registers (0x100 and
// above) go in the upper half.
UINT64 PciIoFunction::Address(UINT32 Offset) const {
  // Bus 1, device 2, function 3 and offset 0x10 give 0x01020310. Offset 0x100 gives
  // 0x0000010001020300, with the low byte left at 0. PciRootBridge::Access takes the same layout
  // apart.
  const UINT64 Location =
      static_cast<UINT64>(Bus_) << 24 | static_cast<UINT64>(Device_) << 16 | static_cast<UINT64>(Function_) << 8;
  return Offset < 0x100 ? Location | Offset : Location | static_cast<UINT64>(Offset) << 32;
}

// The bus address Offset bytes into a BAR of the type asked for, where
// Span bytes from there stay inside the BAR.
EFI_STATUS PciIoFunction::BarAddress(UINT8 BarIndex, bool Io, UINT64 Offset, UINT64 Span, UINT64 *Result) {
  // An index above 5 is treated like a BAR of size 0: both end as unsupported.
  const UINT64 Size = BarIndex < kBarCount ? Space_.BarSize(BarIndex) : 0;
  // Span is compared with what remains after Offset, so the sum cannot wrap. In a BAR of 0x100
  // bytes, offset 0xFC allows a span of 4 but not 8.
  if (Size == 0 || Offset > Size || Span > Size - Offset) {
    return EFI_UNSUPPORTED;
  }
  UINT32 Low = 0;
  EFI_STATUS Status = Bridge_->Pci.Read(Bridge_, EfiPciWidthUint32, Address(kFirstBar + 4 * BarIndex), 1, &Low);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Bit 0 of a BAR tells I/O from memory; using the wrong kind of access is the caller's error.
  if (((Low & 1) != 0) != Io) {
    return EFI_INVALID_PARAMETER;
  }
  // The low two bits of an I/O BAR and the low four of a memory BAR are flags, not address.
  UINT64 Base = Io ? (Low & ~0x3u) : (Low & ~0xFu);
  // Type bits 10 mark a 64-bit BAR, whose upper half is in the next slot.
  if (!Io && (Low & 0x6) == 0x4) {
    UINT32 High = 0;
    Status = Bridge_->Pci.Read(Bridge_, EfiPciWidthUint32, Address(kFirstBar + 4 * (BarIndex + 1)), 1, &High);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Base |= static_cast<UINT64>(High) << 32;
  }
  *Result = Base + Offset;
  return EFI_SUCCESS;
}

EFI_STATUS PciIoFunction::BarAccess(bool Io, bool Write, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex, UINT64 Offset,
                                    UINTN Count, VOID *Buffer) {
  if (Buffer == nullptr || Width >= EfiPciIoWidthMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  // The low two bits of the width select the unit in the normal, FIFO and fill groups alike:
  // Uint32 is 2 and FifoUint32 is 6, and both give 4 bytes.
  const UINT64 Unit = UINT64{1} << (Width & 3);
  // A FIFO access stays at one address; the others advance by each unit.
  const bool Repeated = Width >= EfiPciIoWidthFifoUint8 && Width <= EfiPciIoWidthFifoUint64;
  // Keeps Count * Unit below from wrapping to a small span that would pass the BAR check. A FIFO
  // needs no such test, since its span is one unit whatever Count is.
  if (!Repeated && Count > (~UINT64{0}) / Unit) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 At = 0;
  EFI_STATUS Status = BarAddress(BarIndex, Io, Offset, Repeated ? Unit : Count * Unit, &At);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS &Access = Io ? Bridge_->Io : Bridge_->Mem;
  // The bridge decodes the address again, so an access within the BAR can still miss it there if
  // the command register has that decoding off.
  return (Write ? Access.Write : Access.Read)(Bridge_, BridgeWidth(Width), At, Count, Buffer);
}

EFI_STATUS EFIAPI PciIoFunction::Poll(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT64, UINT64,
                                      UINT64, UINT64 *) {
  return EFI_UNSUPPORTED;
}

// In these four wrappers the first flag passed to BarAccess selects I/O space and the second
// selects a write.
EFI_STATUS EFIAPI PciIoFunction::MemRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                         UINT64 Offset, UINTN Count, VOID *Buffer) {
  PciIoFunction *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER
                         : Self->BarAccess(false, false, Width, BarIndex, Offset, Count, Buffer);
}

EFI_STATUS EFIAPI PciIoFunction::MemWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                          UINT64 Offset, UINTN Count, VOID *Buffer) {
  PciIoFunction *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->BarAccess(false, true, Width, BarIndex, Offset, Count, Buffer);
}

EFI_STATUS EFIAPI PciIoFunction::IoRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                        UINT64 Offset, UINTN Count, VOID *Buffer) {
  PciIoFunction *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->BarAccess(true, false, Width, BarIndex, Offset, Count, Buffer);
}

EFI_STATUS EFIAPI PciIoFunction::IoWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex,
                                         UINT64 Offset, UINTN Count, VOID *Buffer) {
  PciIoFunction *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->BarAccess(true, true, Width, BarIndex, Offset, Count, Buffer);
}

// Configuration access stays inside the function's 4 KiB space.
EFI_STATUS EFIAPI PciIoFunction::ConfigRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                            UINTN Count, VOID *Buffer) {
  PciIoFunction *Self = From(This);
  // The offset is tested first so that the subtraction cannot wrap. Shifting the room left avoids
  // multiplying Count: at 0xFFC, 32-bit units leave 4 >> 2 = 1. FIFO and fill widths are held to
  // the same count, though a FIFO stays at one register.
  if (Self == nullptr || Width >= EfiPciIoWidthMaximum || Offset >= 0x1000 ||
      Count > (0x1000 - Offset) >> (Width & 3)) {
    return EFI_INVALID_PARAMETER;
  }
  // A null buffer or a misaligned register is left for the bridge to refuse.
  return Self->Bridge_->Pci.Read(Self->Bridge_, BridgeWidth(Width), Self->Address(Offset), Count, Buffer);
}

EFI_STATUS EFIAPI PciIoFunction::ConfigWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                             UINTN Count, VOID *Buffer) {
  PciIoFunction *Self = From(This);
  // The same limits as ConfigRead, so a run that would pass the end is refused whole and not cut
  // short.
  if (Self == nullptr || Width >= EfiPciIoWidthMaximum || Offset >= 0x1000 ||
      Count > (0x1000 - Offset) >> (Width & 3)) {
    return EFI_INVALID_PARAMETER;
  }
  return Self->Bridge_->Pci.Write(Self->Bridge_, BridgeWidth(Width), Self->Address(Offset), Count, Buffer);
}

// The machine has no DMA engine and no BAR-to-BAR copier.
EFI_STATUS EFIAPI PciIoFunction::CopyMem(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT8, UINT64,
                                         UINTN) {
  return EFI_UNSUPPORTED;
}

// No mapping is made and the output pointers stay untouched, so callers must not use them after
// this status.
EFI_STATUS EFIAPI PciIoFunction::Map(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_OPERATION, VOID *, UINTN *,
                                     EFI_PHYSICAL_ADDRESS *, VOID **) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PciIoFunction::Unmap(EFI_PCI_IO_PROTOCOL *, VOID *) {
  return EFI_UNSUPPORTED;
}

// Hands out no memory, so there is nothing for FreeBuffer to take back.
EFI_STATUS EFIAPI PciIoFunction::AllocateBuffer(EFI_PCI_IO_PROTOCOL *, EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN,
                                                VOID **, UINT64) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PciIoFunction::FreeBuffer(EFI_PCI_IO_PROTOCOL *, UINTN, VOID *) {
  return EFI_UNSUPPORTED;
}

// The bridge moves the bytes before an access returns, so there are no posted writes to wait for.
EFI_STATUS EFIAPI PciIoFunction::Flush(EFI_PCI_IO_PROTOCOL *This) {
  return From(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciIoFunction::GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *SegmentNumber, UINTN *BusNumber,
                                             UINTN *DeviceNumber, UINTN *FunctionNumber) {
  PciIoFunction *Self = From(This);
  // All four outputs are required, and none is written unless every one is present.
  if (Self == nullptr || SegmentNumber == nullptr || BusNumber == nullptr || DeviceNumber == nullptr ||
      FunctionNumber == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *SegmentNumber = Self->Bridge_->SegmentNumber;
  *BusNumber = Self->Bus_;
  *DeviceNumber = Self->Device_;
  *FunctionNumber = Self->Function_;
  return EFI_SUCCESS;
}

// The I/O, memory and bus-master attributes are the command register's
// enables; the function supports them as far as its write mask lets the
// bits change.
EFI_STATUS PciIoFunction::ChangeAttributes(EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation, UINT64 Attributes,
                                           UINT64 *Result) {
  // Read before the operation is looked at, because both Get and the three changes start from the
  // current value. A failed read therefore ends any operation.
  UINT16 Command = 0;
  EFI_STATUS Status = Bridge_->Pci.Read(Bridge_, EfiPciWidthUint16, Address(kCommandRegister), 1, &Command);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only these two operations need Result; the others leave it untouched. Supported reports the
  // fixed set, and whether a bit really changes is learned from the read-back after a write.
  if (Operation == EfiPciIoAttributeOperationGet || Operation == EfiPciIoAttributeOperationSupported) {
    if (Result == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *Result = Operation == EfiPciIoAttributeOperationGet ? AttributesOf(Command) : kSupportedAttributes;
    return EFI_SUCCESS;
  }
  // Refused before the conversion, since CommandBits would drop the unknown bits and the call
  // would seem to succeed.
  if ((Attributes & ~kSupportedAttributes) != 0) {
    return EFI_UNSUPPORTED;
  }
  const UINT16 Bits = CommandBits(Attributes);
  UINT16 Wanted = Command;
  if (Operation == EfiPciIoAttributeOperationSet) {
    // Replaces the three enables and keeps the rest: a command of 0x0407 set to I/O alone becomes
    // 0x0401.
    Wanted = static_cast<UINT16>((Command & ~(kIoEnable | kMemoryEnable | kBusMasterEnable)) | Bits);
  } else if (Operation == EfiPciIoAttributeOperationEnable) {
    Wanted = static_cast<UINT16>(Command | Bits);
  } else if (Operation == EfiPciIoAttributeOperationDisable) {
    Wanted = static_cast<UINT16>(Command & ~Bits);
  } else {
    return EFI_INVALID_PARAMETER;
  }
  Status = Bridge_->Pci.Write(Bridge_, EfiPciWidthUint16, Address(kCommandRegister), 1, &Wanted);
  UINT16 Now = 0;
  if (!EFI_ERROR(Status)) {
    // Reading back is how a fixed bit is noticed. On a mismatch the register is left as the write
    // made it, so bits that could change have changed.
    Status = Bridge_->Pci.Read(Bridge_, EfiPciWidthUint16, Address(kCommandRegister), 1, &Now);
  }
  // A function whose register keeps a bit fixed cannot take that attribute.
  return EFI_ERROR(Status) ? Status : (Now == Wanted ? EFI_SUCCESS : EFI_UNSUPPORTED);
}

EFI_STATUS EFIAPI PciIoFunction::Attributes(EFI_PCI_IO_PROTOCOL *This,
                                            EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation, UINT64 Attributes,
                                            UINT64 *Result) {
  PciIoFunction *Self = From(This);
  return Self == nullptr ? EFI_INVALID_PARAMETER : Self->ChangeAttributes(Operation, Attributes, Result);
}

// The machine keeps no resource descriptors per BAR.
EFI_STATUS EFIAPI PciIoFunction::GetBarAttributes(EFI_PCI_IO_PROTOCOL *, UINT8, UINT64 *, VOID **) {
  return EFI_UNSUPPORTED;
}

// Resource ranges of a BAR cannot be tuned here; the offset and length pointers are not touched.
EFI_STATUS EFIAPI PciIoFunction::SetBarAttributes(EFI_PCI_IO_PROTOCOL *, UINT64, UINT8, UINT64 *, UINT64 *) {
  return EFI_UNSUPPORTED;
}

}  // namespace Host
