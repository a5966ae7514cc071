// pci -i -_e: the extended capabilities of the 4 KiB space. Every field is
// read through a reader that answers 0 past the space's end, every count
// the device gives is bounded by what fits, and every raw dump is cut at
// the end of the space.
#include "Pci.h"

namespace {

// A view of one capability: Space is the start of the whole extended space, Offset is where the
// capability begins, and At in the methods counts from there. Space is borrowed, so it must
// outlive the view and be readable for kPciExtendedSize bytes. The Show functions take this view
// so that they can read a register without checking its position first.
struct ExtCapability {
  CONST UINT8 *Space;
  UINTN Offset;

  UINT8 U8(UINTN At) const { return Offset + At < kPciExtendedSize ? Space[Offset + At] : 0; }
  // Configuration space is little-endian, so the bytes 34 12 read as 0x1234. The wider readers all
  // end in U8, so a field that straddles the end keeps its inside bytes and gets zeros for the
  // rest.
  UINT16 U16(UINTN At) const { return static_cast<UINT16>(U8(At) | U8(At + 1) << 8); }
  UINT32 U32(UINTN At) const { return static_cast<UINT32>(U16(At)) | static_cast<UINT32>(U16(At + 2)) << 16; }
  UINT64 U64(UINTN At) const { return static_cast<UINT64>(U32(At)) | static_cast<UINT64>(U32(At + 4)) << 32; }
  // How many of Size bytes from At lie inside the space.
  UINTN Inside(UINTN At, UINTN Size) const {
    const UINTN Start = Offset + At;
    // This has to come first, because the subtraction below would wrap for a Start beyond the end.
    if (Start >= kPciExtendedSize) {
      return 0;
    }
    // Size is compared with the room left, so Start + Size is never formed and cannot overflow. In
    // a space of 4096 bytes, Start 4090 and Size 12 give 6.
    return Size < kPciExtendedSize - Start ? Size : kPciExtendedSize - Start;
  }
  VOID Dump(UINTN Indent, UINTN At, UINTN Size) const {
    const UINTN Length = Inside(At, Size);
    // An empty range prints nothing, so callers may pass a computed size of 0. The address given
    // to the dump is the position in the whole space, not in the capability.
    if (Length != 0) {
      ShellCommandPrintHexDump(Indent, Offset + At, Length, Space + Offset + At);
    }
  }
};

VOID ShowAer(const ExtCapability &C) {
  ShellPrintFormat(-1, -1, u"  Advanced Error Reporting\r\n");
  static constexpr struct {
    CONST CHAR16 *Label;
    UINT8 At;
    UINT8 Width;
  } kFields[] = {
      {u"    UncorrectableErrorStatus       %08x\r\n", 4, 4},  {u"    UncorrectableErrorMask         %08x\r\n", 8, 4},
      {u"    UncorrectableErrorSeverity     %08x\r\n", 12, 4}, {u"    CorrectableErrorStatus         %08x\r\n", 16, 4},
      {u"    CorrectableErrorMask           %08x\r\n", 20, 4}, {u"    AdvancedErrorCapAndControl     %08x\r\n", 24, 4},
      {u"    HeaderLog1                     %08x\r\n", 28, 4}, {u"    HeaderLog2                     %08x\r\n", 32, 4},
      {u"    HeaderLog3                     %08x\r\n", 36, 4}, {u"    HeaderLog4                     %08x\r\n", 40, 4},
      {u"    RootErrorCommand               %08x\r\n", 44, 4}, {u"    RootErrorStatus                %08x\r\n", 48, 4},
      {u"    ErrorSourceIdentification      %04x\r\n", 52, 2}, {u"    CorrectableErrorSourceIden     %04x\r\n", 54, 2},
      {u"    TlpPrefixLog1                  %08x\r\n", 56, 4}, {u"    TlpPrefixLog2                  %08x\r\n", 60, 4},
      {u"    TlpPrefixLog3                  %08x\r\n", 64, 4}, {u"    TlpPrefixLog4                  %08x\r\n", 68, 4},
  };
  // Each label is a complete format string, so its digit count has to agree with Width when a row
  // is added. The two 16-bit rows share the dword at 52.
  for (const auto &Field : kFields) {
    ShellPrintFormat(-1, -1, Field.Label, Field.Width == 4 ? C.U32(Field.At) : C.U16(Field.At));
  }
  // 72 is the end of the last row in the table, 68 + 4.
  C.Dump(4, 0, 72);
}

VOID ShowVirtualChannel(const ExtCapability &C) {
  const UINT32 Capability1 = C.U32(4);
  // The low three bits count the items after the fixed part, so the mask alone limits the loop to
  // 7 rounds. Items beyond the end of the space print as zeros.
  const UINTN Count = Capability1 & 7;
  ShellPrintFormat(-1, -1,
                   u"  Virtual (Multi) Channel Capability\r\n    ExtendedVcCount                %08x\r\n    "
                   u"PortCapability1                %08x\r\n"
                   u"    PortCapability2                %08x\r\n    ArbitrationTableOffset         %08x\r\n"
                   u"    PortVcControl                  %04x\r\n    PortVcStatus                   %04x\r\n",
                   Count, Capability1 >> 3, C.U32(8) & 0xFFFFFF, C.U8(11), C.U16(12), C.U16(14));
  for (UINTN Item = 1; Item <= Count; Item++) {
    // Items of 12 bytes follow the 16 fixed ones: item 1 starts at 16, item 2 at 28, item 7 at 88.
    // The status is the upper half of the item's last dword, hence At + 10.
    const UINTN At = 16 + 12 * (Item - 1);
    ShellPrintFormat(-1, -1,
                     u"  Virtual Channel Capability Extended Item[%x]\r\n    ResourceCapability             %08x\r\n"
                     u"    ArbitrationTableOffset         %08x\r\n    ResourceControl                %08x\r\n"
                     u"    ResourceStatus                 %04x\r\n",
                     Item, C.U32(At) & 0xFFFFFF, C.U8(At + 3), C.U32(At + 4), C.U16(At + 10));
  }
  C.Dump(4, 0, 16 + 12 * Count);
}

VOID ShowSerialNumber(const ExtCapability &C) {
  // The number starts on a 4-byte boundary only. U64 builds it from single bytes, so alignment
  // does not matter.
  ShellPrintFormat(-1, -1, u"  Serial Number\r\n    SerialNumber                   %L16x\r\n", C.U64(4));
  C.Dump(4, 0, 12);
}

VOID ShowPowerBudgeting(const ExtCapability &C) {
  ShellPrintFormat(
      -1, -1,
      u"  Power Budgeting\r\n    DataSelect                     %02x\r\n    Data                           %08x\r\n"
      u"    PowerBudgetCapability          %02x\r\n",
      C.U8(4), C.U32(8), C.U8(12) & 1);
  // The dump takes in the bytes skipped above, 5 to 7 and 13 to 15, as well as the upper bits of
  // byte 12.
  C.Dump(4, 0, 16);
}

VOID ShowLinkDeclaration(const ExtCapability &C) {
  const UINT32 Description = C.U32(4);
  // Bits 8 to 15 hold the number of entries: 0x00000200 gives 2, which are read at 12 and 16.
  const UINTN Count = (Description >> 8) & 0xFF;
  ShellPrintFormat(-1, -1, u"  Link Declaration\r\n    ElementSelfDescription         %08x\r\n", Description);
  // The count can reach 255, so the loop also stops at the first entry that is not wholly inside
  // the space. Without that test the reader's zeros would be listed as entries.
  for (UINTN Item = 1; Item <= Count && C.Inside(12 + 4 * (Item - 1), 4) == 4; Item++) {
    ShellPrintFormat(-1, -1, u"    LinkEntry[%x]                  %08x\r\n", Item, C.U32(12 + 4 * (Item - 1)));
  }
  // Three dwords come before the entries, so 2 entries make a dump of 20 bytes.
  C.Dump(4, 0, (Count + 3) * 4);
}

VOID ShowRcLinkControl(const ExtCapability &C) {
  ShellPrintFormat(
      -1, -1,
      u"  Link Control\r\n    RootComplexLinkCapabilities    %08x\r\n    RootComplexLinkControl         %04x\r\n"
      u"    RootComplexLinkStatus          %04x\r\n",
      C.U32(4), C.U16(8), C.U16(10));
  C.Dump(4, 0, 12);
}

VOID ShowEventCollector(const ExtCapability &C) {
  // The bitmap has 32 bits, and the 4 in the format is a minimum width, so 0x00012345 prints as
  // 12345 and loses nothing.
  ShellPrintFormat(-1, -1, u"  Event Collector Endpoint Association\r\n    AssociationBitmap              %04x\r\n",
                   C.U32(4));
  C.Dump(4, 0, 8);
}

VOID ShowRcrb(const ExtCapability &C) {
  ShellPrintFormat(-1, -1,
                   u"  RCRB\r\n    VendorId                       %04x\r\n    DeviceId                       %04x\r\n"
                   u"    RcrbCapabilities               %04x\r\n    RcrbControl                    %04x\r\n",
                   C.U16(4), C.U16(6), C.U32(8), C.U32(12));
  C.Dump(4, 0, 20);
}

VOID ShowVendorSpecific(const ExtCapability &C) {
  const UINT32 Header = C.U32(4);
  ShellPrintFormat(-1, -1, u"  VendorSpecific\r\n    VendorSpecificHeader           %04x\r\n", Header);
  // The top 12 bits are the length in bytes, counted from the start of the capability, so the dump
  // begins at 0. A header of 0x01810002 gives 0x18, or 24 bytes, and a length of 0 prints no dump.
  C.Dump(4, 0, Header >> 20);
}

VOID ShowAcs(const ExtCapability &C) {
  const UINT16 Capability = C.U16(4);
  ShellPrintFormat(-1, -1,
                   u"  ACS\r\n    CapabilityRegister             %04x\r\n    ControlRegister                %04x\r\n",
                   Capability, C.U16(6));
  // Bit 5 tells whether the egress control vector is present. It decides both the listing from
  // byte 8 on and the dump size, 8 + 32 = 40 bytes with the vector, so the two must change
  // together.
  const bool Egress = (Capability & 0x20) != 0;
  if (Egress) {
    for (UINTN Item = 1; Item <= 32; Item++) {
      ShellPrintFormat(-1, -1, u"    EgressControlVectorByte[%x]    %02x\r\n", Item, C.U8(8 + Item - 1));
    }
  }
  C.Dump(4, 0, Egress ? 40 : 8);
}

VOID ShowAri(const ExtCapability &C) {
  ShellPrintFormat(-1, -1,
                   u"  ARI\r\n    AriCapability                  %04x\r\n    AriControl                     %04x\r\n",
                   C.U16(4), C.U16(6));
  C.Dump(4, 0, 8);
}

VOID ShowMulticast(const ExtCapability &C) {
  ShellPrintFormat(-1, -1,
                   u"  MultiCast Capability\r\n    MultiCastCapability            %04x\r\n    MulticastControl         "
                   u"      %04x\r\n"
                   u"    McBaseAddress                  %L16x\r\n    McReceiveAddress               %L16x\r\n"
                   u"    McBlockAll                     %L16x\r\n    McBlockUntranslated            %L16x\r\n"
                   u"    McOverlayBar                   %L16x\r\n",
                   C.U16(4), C.U16(6), C.U64(8), C.U64(16), C.U64(24), C.U64(32), C.U64(40));
  C.Dump(4, 0, 48);
}

VOID ShowResizableBar(const ExtCapability &C) {
  // The number of BARs is taken from bits 5 to 7 of the first control register, at 8. A value of
  // 0x0040 gives 2, whose capability and control pairs are at 4 and 8, then at 12 and 16.
  const UINTN Count = (C.U16(8) >> 5) & 7;
  for (UINTN Item = 1; Item <= Count; Item++) {
    ShellPrintFormat(-1, -1,
                     u"  Resizeable Bar Capability [%x]\r\n    ResizableBarCapability         %08x\r\n"
                     u"    ResizableBarControl            %04x\r\n",
                     Item, C.U32(4 + 8 * (Item - 1)), C.U16(8 + 8 * (Item - 1)));
  }
  C.Dump(4, 0, 8 * Count);
}

VOID ShowDpa(const ExtCapability &C) {
  const UINT32 Capability = C.U32(4);
  const UINTN Substates = Capability & 0xF;
  ShellPrintFormat(-1, -1,
                   u"  DPA\r\n    DpaCapability                  %04x\r\n    DpaLatencyIndicator            %04x\r\n"
                   u"    DpaStatus                      %04x\r\n    DpaControl                     %04x\r\n",
                   Capability, C.U32(8), C.U16(12), C.U16(14));
  // The field holds the highest substate number, and numbering starts at 0, so there is one more
  // allocation byte than its value: 3 means four bytes, at 16 to 19.
  for (UINTN Item = 1; Item <= Substates + 1; Item++) {
    ShellPrintFormat(-1, -1, u"    DpaPowerAllocationArray[%x]    %02x\r\n", Item, C.U8(16 + Item - 1));
  }
  C.Dump(4, 0, 16 + Substates);
}

VOID ShowTph(const ExtCapability &C) {
  const UINT32 Capability = C.U32(4);
  const UINTN Entries = (Capability >> 16) & 0x7FF;
  ShellPrintFormat(-1, -1,
                   u"  TPH\r\n    TphRequesterCapability         %08x\r\n    TphRequesterControl            %04x\r\n"
                   u"    TphTable (optional):\r\n",
                   Capability, C.U32(8));
  // The table starts at byte 12 with 2 bytes per entry. It is dumped alone under its heading, and
  // again as part of the whole below; a size of 0 leaves the heading without a dump.
  C.Dump(8, 12, 2 * Entries);
  C.Dump(4, 0, 2 * Entries + 12);
}

VOID ShowLtr(const ExtCapability &C) {
  ShellPrintFormat(-1, -1,
                   u"  Latency Tolerance Reporting\r\n    MaxSnoopLatency                %04x\r\n"
                   u"    MaxNoSnoopLatency              %04x\r\n",
                   C.U16(4), C.U16(6));
  C.Dump(4, 0, 8);
}

// The lane equalization control registers are 16 bits each, one per lane
// of the maximum link width.
VOID ShowSecondaryPcie(const ExtCapability &C, UINTN LinkWidth) {
  ShellPrintFormat(-1, -1,
                   u"  Secondary PCI Express Extended Capability\r\n    LinkControl3                   %08x\r\n"
                   u"    LaneErrorStatus                %08x\r\n    EqualizationControl:\r\n",
                   C.U32(4), C.U32(8));
  // LinkWidth comes from the caller, as this capability does not hold it. A width of 16 gives 32
  // bytes here and 44 in the full dump; a width of 0 shows no lane registers.
  C.Dump(8, 12, 2 * LinkWidth);
  C.Dump(4, 0, 12 + 2 * LinkWidth);
}

}  // namespace

// Picks the printer by capability ID. Space is the start of the whole space and Offset the
// position of the capability header in it. LinkWidth matters to ID 25 alone.
VOID PcieShowExtCapability(IN CONST UINT8 *Space, IN UINTN Offset, IN UINTN LinkWidth) {
  const ExtCapability C{Space, Offset};
  // The ID is the low half of the header dword. An Offset beyond the end reads as ID 0 and so
  // lands in the default branch.
  const UINT16 Id = C.U16(0);
  switch (Id) {
    case 1:
      ShowAer(C);
      break;
    // IDs 2 and 8 have the same register layout, so one printer serves both.
    case 2:
    case 8:
      ShowVirtualChannel(C);
      break;
    case 3:
      ShowSerialNumber(C);
      break;
    case 4:
      ShowPowerBudgeting(C);
      break;
    case 5:
      ShowLinkDeclaration(C);
      break;
    case 6:
      ShowRcLinkControl(C);
      break;
    case 7:
      ShowEventCollector(C);
      break;
    case 10:
      ShowRcrb(C);
      break;
    case 11:
      ShowVendorSpecific(C);
      break;
    case 13:
      ShowAcs(C);
      break;
    case 14:
      ShowAri(C);
      break;
    case 18:
      ShowMulticast(C);
      break;
    case 21:
      ShowResizableBar(C);
      break;
    case 22:
      ShowDpa(C);
      break;
    case 23:
      ShowTph(C);
      break;
    case 24:
      ShowLtr(C);
      break;
    case 25:
      ShowSecondaryPcie(C, LinkWidth);
      break;
    default:
      ShellPrintFormat(-1, -1, u"Unknown PCIe extended capability ID (%04xh).  No interpretation available.\r\n", Id);
      break;
  }
}
