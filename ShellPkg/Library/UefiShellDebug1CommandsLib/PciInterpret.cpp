// pci -i: the common header, the device, bridge and CardBus parts with the
// sizes of the BARs, and the capability walk to the PCI Express capability.
#include "Pci.h"

namespace {

// Tells the shared printers which header layout they work for, as some status and bridge control
// bits differ between a PCI bridge and a CardBus bridge. kHeaderNone goes with the primary status,
// where no such difference applies.
enum HeaderKind : UINT8 { kHeaderBridge = 1, kHeaderCardBus = 2, kHeaderNone = 3 };

// Used for reading the copy and also for addressing the live register in SizeBar.
constexpr UINTN kCommandOffset = 0x04;
constexpr UINT8 kPcieCapabilityId = 0x10;
// A capability takes at least 4 bytes between 0x40 and 0xFF.
constexpr UINTN kMaxCapabilities = 48;

// Gives 0 or 1, so the result can be printed with %d or used as a condition.
UINT32 Bit(UINT32 Value, UINTN Index) {
  return (Value >> Index) & 1;
}

VOID PciInterpretCommand(CONST UINT8 *Config) {
  const UINT16 Command = PciRead16(Config, kCommandOffset);
  ShellPrintFormat(-1, -1, u"Command(%x): %E%04x%N\r\n", kCommandOffset, Command);
  static constexpr CONST CHAR16 *kLines[] = {
      u"  (00)I/O space access enabled:       %E%d%N", u"  (01)Memory space access enabled:    %E%d%N\r\n",
      u"  (02)Behave as bus master:           %E%d%N", u"  (03)Monitor special cycle enabled:  %E%d%N\r\n",
      u"  (04)Mem Write & Invalidate enabled: %E%d%N", u"  (05)Palette snooping is enabled:    %E%d%N\r\n",
      u"  (06)Assert PERR# when parity error: %E%d%N", u"  (07)Do address/data stepping:       %E%d%N\r\n",
      u"  (08)SERR# driver enabled:           %E%d%N", u"  (09)Fast back-to-back transact...:  %E%d%N\r\n\r\n",
  };
  // The index is the bit number, so the table must stay in bit order without gaps. Even entries
  // leave the line open and odd ones end it, which puts two bits on each output line.
  for (UINTN Index = 0; Index < ARRAY_SIZE(kLines); Index++) {
    ShellPrintFormat(-1, -1, kLines[Index], Bit(Command, Index));
  }
}

// Prints a status register, primary or secondary, since both share most of their bit positions.
// Primary selects the heading and the wording of bit 14, which means signaled on the primary side
// and received on the secondary; Kind affects bit 5 alone.
VOID PciInterpretStatus(CONST UINT8 *Config, UINTN Offset, BOOLEAN Primary, HeaderKind Kind) {
  const UINT16 Status = PciRead16(Config, Offset);
  if (Primary) {
    ShellPrintFormat(-1, -1, u"Status(%x): %E%04x%N\r\n", Offset, Status);
  } else {
    ShellPrintFormat(-1, -1, u"Secondary Status(%2x): %E%4x%N\r\n", Offset, Status);
  }
  ShellPrintFormat(-1, -1, u"  (04)New Capabilities linked list:   %E%d%N", Bit(Status, 4));
  if (Kind == kHeaderCardBus) {
    ShellPrintFormat(-1, -1, u"  (05)66MHz Capable:                %EN/A%N\r\n");
  } else {
    ShellPrintFormat(-1, -1, u"  (05)66MHz Capable:                  %E%d%N\r\n", Bit(Status, 5));
  }
  ShellPrintFormat(-1, -1, u"  (07)Fast Back-to-Back Capable:      %E%d%N", Bit(Status, 7));
  ShellPrintFormat(-1, -1, u"  (08)Master Data Parity Error:       %E%d%N\r\n", Bit(Status, 8));
  static constexpr CONST CHAR16 *kDevsel[] = {u"%E    Fast%N", u"%E  Medium%N", u"%E    Slow%N", u"%EReserved%N"};
  ShellPrintFormat(-1, -1, u"  (09)DEVSEL timing:           ");
  // Two bits index four entries, so no range check is needed. A status of 0x0210 gives (0x0210 >>
  // 9) & 3 = 1, which is Medium.
  ShellPrintFormat(-1, -1, kDevsel[(Status >> 9) & 3]);
  ShellPrintFormat(-1, -1, u"  (11)Signaled Target Abort:          %E%d%N\r\n", Bit(Status, 11));
  ShellPrintFormat(-1, -1, u"  (12)Received Target Abort:          %E%d%N", Bit(Status, 12));
  ShellPrintFormat(-1, -1, u"  (13)Received Master Abort:          %E%d%N\r\n", Bit(Status, 13));
  ShellPrintFormat(
      -1, -1,
      Primary ? u"  (14)Signaled System Error:          %E%d%N" : u"  (14)Received System Error:          %E%d%N",
      Bit(Status, 14));
  ShellPrintFormat(-1, -1, u"  (15)Detected Parity Error:          %E%d%N\r\n", Bit(Status, 15));
}

// Both bridge layouts keep this register at 0x3E and share bits 0 to 3 and 5. From bit 6 on the
// meaning depends on Kind.
VOID PciInterpretBridgeControl(CONST UINT8 *Config, HeaderKind Kind) {
  const UINT16 Control = PciRead16(Config, 0x3E);
  ShellPrintFormat(-1, -1, u"Bridge Control(%x)     %E%04x%N\r\n", 0x3E, Control);
  ShellPrintFormat(-1, -1, u"  (00)Parity Error Response:          %E%d%N", Bit(Control, 0));
  ShellPrintFormat(-1, -1, u"  (01)SERR# Enable:                   %E%d%N\r\n", Bit(Control, 1));
  ShellPrintFormat(-1, -1, u"  (02)ISA Enable:                     %E%d%N", Bit(Control, 2));
  ShellPrintFormat(-1, -1, u"  (03)VGA Enable:                     %E%d%N\r\n", Bit(Control, 3));
  // The line is left open here; the first print of either branch below ends it.
  ShellPrintFormat(-1, -1, u"  (05)Master Abort Mode:              %E%d%N", Bit(Control, 5));
  if (Kind == kHeaderBridge) {
    ShellPrintFormat(-1, -1, u"  (06)Secondary Bus Reset:            %E%d%N\r\n", Bit(Control, 6));
    ShellPrintFormat(-1, -1, u"  (07)Fast Back-to-Back Enable:       %E%d%N", Bit(Control, 7));
    // A set bit selects the short timer of 2^10 clocks, a clear bit the long one of 2^15.
    ShellPrintFormat(-1, -1, u"  (08)Primary Discard Timer:       %E%s%N\r\n", Bit(Control, 8) ? u"2^10" : u"2^15");
    ShellPrintFormat(-1, -1, u"  (09)Secondary Discard Timer:     %E%s%N", Bit(Control, 9) ? u"2^10" : u"2^15");
    ShellPrintFormat(-1, -1, u"  (10)Discard Timer Status:           %E%d%N\r\n", Bit(Control, 10));
    ShellPrintFormat(-1, -1, u"  (11)Discard Timer SERR# Enable:     %E%d%N\r\n", Bit(Control, 11));
  } else if (Kind == kHeaderCardBus) {
    // Bits 8 and 9 are left out here because on a CardBus bridge they are the prefetch flags of
    // the two memory windows, which PciInterpretType2 prints with those windows.
    ShellPrintFormat(-1, -1, u"  (06)CardBus Reset:                  %E%d%N\r\n", Bit(Control, 6));
    ShellPrintFormat(-1, -1, u"  (07)IREQ/INT Enable:                %E%d%N", Bit(Control, 7));
    ShellPrintFormat(-1, -1, u"  (10)Write Posting Enable:           %E%d%N\r\n", Bit(Control, 10));
  }
}

// Sizes the BAR at Offset (Count dwords) on the live function with its
// decoding off, then puts BAR and command back as the copy holds them.
UINT64 SizeBar(CONST UINT8 *Config, UINTN Offset, UINTN Count, UINT64 Address,
               EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge) {
  UINT16 Command = PciRead16(Config, kCommandOffset);
  // Bits 0 and 1 enable I/O and memory decoding. Clearing them turns 0x0107 into 0x0104 and leaves
  // bus mastering and the rest as they were.
  UINT16 Quiet = Command & ~UINT16{0x3};
  // The values to restore come from the copy, so it must still match the device when this runs.
  // The second dword is read and written only when Count is 2.
  UINT32 Saved[2] = {PciRead32(Config, Offset), Count == 2 ? PciRead32(Config, Offset + 4) : 0};
  UINT32 Probe[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  // Decoding goes off before the BAR is touched, as the function would otherwise answer at
  // whatever address the probe value happens to form. Registers are joined to Address by OR, so
  // its low register bits must be zero.
  RootBridge->Pci.Write(RootBridge, EfiPciWidthUint16, Address | kCommandOffset, 1, &Quiet);
  // Address bits that the device does not implement ignore the ones and read back as 0, and this
  // shows the size.
  RootBridge->Pci.Write(RootBridge, EfiPciWidthUint32, Address | Offset, Count, Probe);
  RootBridge->Pci.Read(RootBridge, EfiPciWidthUint32, Address | Offset, Count, Probe);
  // The BAR gets its address back before the command register is restored, so decoding never
  // resumes on the probe value.
  RootBridge->Pci.Write(RootBridge, EfiPciWidthUint32, Address | Offset, Count, Saved);
  RootBridge->Pci.Write(RootBridge, EfiPciWidthUint16, Address | kCommandOffset, 1, &Command);
  // The raw value still holds the type bits at the bottom, and the callers mask them off. For a
  // single dword the upper half is 0.
  return Count == 2 ? static_cast<UINT64>(Probe[1]) << 32 | Probe[0] : Probe[0];
}

// One BAR line; *Index moves past the upper half of a 64-bit BAR.
VOID PciInterpretBar(CONST UINT8 *Config, UINTN *Index, UINTN BarCount, UINT64 Address,
                     EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge) {
  // BARs are dwords from 0x10 on, so index 0 is at 0x10 and index 5 at 0x24.
  const UINTN Offset = 0x10 + 4 * *Index;
  const UINT32 Value = PciRead32(Config, Offset);
  // Bit 0 set marks an I/O BAR, whose low two bits are not part of the address.
  if ((Value & 1) != 0) {
    const UINT32 Base = Value & 0xFFFFFFFC;
    ShellPrintFormat(-1, -1, u"\r\n              %E%04x%N  I/O                               ", Base);
    // The size is the two's complement of the masked probe value: 0xFFFFFFE1 becomes 0xFFFFFFE0,
    // and then 0x20 ports. The final mask serves devices that wire the upper 16 bits to 0:
    // 0x0000FFE1 would give 0xFFFF0020 without it, and gives 0x20 with it.
    const UINT32 Size =
        (~(static_cast<UINT32>(SizeBar(Config, Offset, 1, Address, RootBridge)) & 0xFFFFFFFC) + 1) & 0xFFFF;
    ShellPrintFormat(-1, -1, u"%04x              %04x", Size, Base + Size - 1);
    return;
  }
  // Bits 1 and 2 give the width of a memory BAR: 0 is 32 bits and 2 is 64 bits. Other values are
  // printed further down without a width.
  const UINT32 Type = (Value >> 1) & 3;
  CONST CHAR16 *Prefetchable = (Value & 0x8) != 0 ? u"YES    " : u"No     ";
  if (Type == 2) {
    // Returning here also keeps SizeBar from writing all ones to the register after the BARs. On a
    // bridge with two BARs that is 0x18, which holds the bus numbers.
    if (*Index + 1 >= BarCount) {
      // Its upper half would be the next register of the header, not a BAR.
      ShellPrintFormat(-1, -1, u"\r\n          %E%08x%N  Mem   64 bits  %s(invalid: 64-bit BAR in the last slot)",
                       Value & 0xFFFFFFF0, Prefetchable);
      return;
    }
    const UINT64 Bar = static_cast<UINT64>(PciRead32(Config, Offset + 4)) << 32 | Value;
    // The mask must be 64 bits wide, because an inverted 32-bit constant would clear the upper
    // half of the address.
    const UINT64 Base = Bar & ~UINT64{0xF};
    ShellPrintFormat(-1, -1, u"\r\n  %E%08x%08x%N  Mem   64 bits  %s", static_cast<UINT32>(Base >> 32),
                     static_cast<UINT32>(Base), Prefetchable);
    // The same complement in 64 bits: a probe value of 0xFFFFFFFFFF00000C gives a size of
    // 0x1000000, or 16 MiB. Both dwords are probed together, so sizes of 4 GiB and more come out
    // right too.
    const UINT64 Size = ~(SizeBar(Config, Offset, 2, Address, RootBridge) & ~UINT64{0xF}) + 1;
    const UINT64 Limit = Base + Size - 1;
    ShellPrintFormat(-1, -1, u"%08x%08x  %08x%08x", static_cast<UINT32>(Size >> 32), static_cast<UINT32>(Size),
                     static_cast<UINT32>(Limit >> 32), static_cast<UINT32>(Limit));
    // Together with the increment in the loop of PciInterpretBars this skips the upper half, which
    // would otherwise be read as a BAR of its own.
    ++*Index;
    return;
  }
  const UINT32 Base = Value & 0xFFFFFFF0;
  ShellPrintFormat(
      -1, -1, Type == 0 ? u"\r\n          %E%08x%N  Mem   32 bits  %s" : u"\r\n          %E%08x%N  Mem            %s",
      Base, Prefetchable);
  // A probe value of 0xFFFF0000 gives a size of 0x10000, so a base of 0xF0000000 ends at
  // 0xF000FFFF.
  const UINT32 Size = ~(static_cast<UINT32>(SizeBar(Config, Offset, 1, Address, RootBridge)) & 0xFFFFFFF0) + 1;
  ShellPrintFormat(-1, -1, u"        %08x          %08x", Size, Base + Size - 1);
}

VOID PciInterpretBars(CONST UINT8 *Config, UINTN BarCount, UINT64 Address,
                      EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge) {
  BOOLEAN Shown = FALSE;
  for (UINTN Index = 0; Index < BarCount; Index++) {
    // A zero dword is an unused slot or a 32-bit BAR without an address. The low half of a 64-bit
    // BAR is never 0 because of its type bits, so its upper half is not mistaken for a BAR here.
    if (PciRead32(Config, 0x10 + 4 * Index) == 0) {
      continue;
    }
    // The table heading waits for the first BAR in use, so that a function without one shows just
    // the word for none.
    if (!Shown) {
      ShellPrintFormat(-1, -1, u"     Start_Address  Type  Space    Prefetchable?     Size             Limit\r\n");
      ShellPrintFormat(-1, -1, u"  --------------------------------------------------------------------------");
      Shown = TRUE;
    }
    // Index is passed by pointer because a 64-bit BAR takes two slots.
    PciInterpretBar(Config, &Index, BarCount, Address, RootBridge);
  }
  ShellPrintFormat(
      -1, -1,
      Shown ? u"\r\n  --------------------------------------------------------------------------" : u"  (None)");
}

// Prints the rest of an ordinary device header. Only the BAR sizes need the live function; the
// other values come from the copy.
VOID PciInterpretType0(CONST UINT8 *Config, UINT64 Address, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge) {
  ShellPrintFormat(-1, -1, u"Base Address Registers(%x):\r\n", 0x10);
  PciInterpretBars(Config, 6, Address, RootBridge);
  const UINT32 Rom = PciRead32(Config, 0x30);
  // Bit 0 enables the ROM decoder. The address is shown only when it is set, and as the raw
  // register with that bit still in it.
  if ((Rom & 1) != 0) {
    ShellPrintFormat(-1, -1, u"\r\nExpansion ROM Base Address(%x): %E%08x%N\r\n\r\n", 0x30, Rom);
  } else {
    ShellPrintFormat(-1, -1, u"\r\nExpansion ROM Disabled(%x)\r\n\r\n", 0x30);
  }
  ShellPrintFormat(-1, -1, u"Cardbus CIS ptr(%x):   %E%08x%N\r\n", 0x28, PciRead32(Config, 0x28));
  ShellPrintFormat(-1, -1, u"Sub VendorID(%x):          %E%04x%N      ", 0x2C, PciRead16(Config, 0x2C));
  ShellPrintFormat(-1, -1, u"Subsystem ID(%x):      %E%04x%N\r\n", 0x2E, PciRead16(Config, 0x2E));
  ShellPrintFormat(-1, -1, u"Capabilities Ptr(%x):        %E%02x%N\r\n", 0x34, Config[0x34]);
  ShellPrintFormat(-1, -1, u"Interrupt Line(%x):          %E%02x%N      ", 0x3C, Config[0x3C]);
  ShellPrintFormat(-1, -1, u"Interrupt Pin(%x):       %E%02x%N\r\n", 0x3D, Config[0x3D]);
  ShellPrintFormat(-1, -1, u"Min_Gnt(%x):                 %E%02x%N      ", 0x3E, Config[0x3E]);
  ShellPrintFormat(-1, -1, u"Max_Lat(%x):             %E%02x%N\r\n", 0x3F, Config[0x3F]);
}

VOID PciInterpretType1(CONST UINT8 *Config, UINT64 Address, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge) {
  ShellPrintFormat(-1, -1, u"Base Address Registers(%x):", 0x10);
  // The heading above has no line break, so that the word for none can follow on the same line.
  // The break is added only when one of the two BARs is in use and a table will come.
  bool Any = PciRead32(Config, 0x10) != 0 || PciRead32(Config, 0x14) != 0;
  if (Any) {
    ShellPrintFormat(-1, -1, u"\r\n");
  }
  PciInterpretBars(Config, 2, Address, RootBridge);
  const UINT32 Rom = PciRead32(Config, 0x38);
  if ((Rom & 1) != 0) {
    ShellPrintFormat(-1, -1, u"\r\nExpansion ROM Base Address(%x): %E%08x%N\r\n", 0x38, Rom);
  } else {
    ShellPrintFormat(-1, -1, u"\r\nNo Expansion ROM(%x)    ", 0x38);
  }
  ShellPrintFormat(-1, -1, u"\r\n\r\n(Bus Numbers)  Primary(%x)     Secondary(%x)   Subordinate(%x)\r\n", 0x18, 0x19,
                   0x1A);
  ShellPrintFormat(-1, -1, u"               ------------------------------------------------------\r\n");
  for (UINTN Offset = 0x18; Offset <= 0x1A; Offset++) {
    ShellPrintFormat(-1, -1, u"               %E%02x%N", Config[Offset]);
  }
  ShellPrintFormat(-1, -1, u"\r\nSecondary Latency Timer(%x):       %E%02x%N\r\n\r\n", 0x1B, Config[0x1B]);
  PciInterpretStatus(Config, 0x1E, FALSE, kHeaderBridge);
  ShellPrintFormat(-1, -1, u"\r\nResource Type                            Base                    Limit\r\n");
  ShellPrintFormat(-1, -1, u"----------------------------------------------------------------------\r\n");
  // The I/O window has 4 KiB steps. The high digit of the byte at 0x1C is address bits 12 to 15,
  // the low digit is a type code that the mask drops, and 0x30 adds the upper 16 bits: 0x21 with 0
  // above gives 0x2000.
  const UINT32 IoBase =
      (static_cast<UINT32>(Config[0x1C]) << 8 | static_cast<UINT32>(PciRead16(Config, 0x30)) << 16) & 0xFFFFF000;
  // The limit is inclusive, so its low 12 bits are filled with ones: 0x31 gives 0x3FFF. The OR
  // also covers the type code, so no mask is needed.
  const UINT32 IoLimit =
      (static_cast<UINT32>(Config[0x1D]) << 8 | static_cast<UINT32>(PciRead16(Config, 0x32)) << 16) | 0xFFF;
  ShellPrintFormat(-1, -1, u"I/O(%x)                            %E%08x%N", 0x1C, IoBase);
  ShellPrintFormat(-1, -1, u"                 %E%08x%N\r\n", IoLimit);
  // Memory windows have 1 MiB steps, and the low four bits of the register are not address bits. A
  // base of 0xF7F0 becomes 0xF7F00000, and a limit of 0xF7F0 becomes 0xF7FFFFFF.
  ShellPrintFormat(-1, -1, u"Memory(%x)                         %E%08x%N", 0x20,
                   static_cast<UINT32>(PciRead16(Config, 0x20) >> 4) << 20);
  ShellPrintFormat(-1, -1, u"                 %E%08x%N\r\n",
                   static_cast<UINT32>(PciRead16(Config, 0x22)) << 16 | 0xFFFFF);
  // The prefetchable window may lie above 4 GiB: 0x28 and 0x2C hold the upper dwords of base and
  // limit. They are printed straight before the lower eight digits to form one 64-bit number.
  ShellPrintFormat(-1, -1, u"Prefetchable Memory(%x)    %E%08x%08x%N", 0x24, PciRead32(Config, 0x28),
                   static_cast<UINT32>(PciRead16(Config, 0x24) >> 4) << 20);
  ShellPrintFormat(-1, -1, u"         %E%08x%08x%N\r\n", PciRead32(Config, 0x2C),
                   static_cast<UINT32>(PciRead16(Config, 0x26)) << 16 | 0xFFFFF);
  ShellPrintFormat(-1, -1, u"\r\nCapabilities Ptr(%x):   %E%02x%N             \r\n\r\n", 0x34, Config[0x34]);
  PciInterpretBridgeControl(Config, kHeaderBridge);
  ShellPrintFormat(-1, -1, u"\r\nInterrupt Line(%x)      %E%02x%N             ", 0x3C, Config[0x3C]);
  ShellPrintFormat(-1, -1, u"Interrupt Pin(%x):       %E%02x%N\r\n", 0x3D, Config[0x3D]);
}

// Prints the CardBus bridge layout from the copy alone, without sizing its base register, so the
// live function is not touched. It reads up to 0x47, beyond the 64 bytes of the common header.
VOID PciInterpretType2(CONST UINT8 *Config) {
  ShellPrintFormat(-1, -1, u"\r\nCardBus Socket Registers/ExCA Base Address Register(%x): %E%8x%N\r\n\r\n", 0x10,
                   PciRead32(Config, 0x10));
  PciInterpretStatus(Config, 0x16, FALSE, kHeaderCardBus);
  ShellPrintFormat(-1, -1, u"\r\n(Bus Numbers)  Pci(%x)         CardBus(%x)     Subordinate(%x)\r\n", 0x18, 0x19, 0x1A);
  ShellPrintFormat(-1, -1, u"               ------------------------------------------------------\r\n");
  ShellPrintFormat(-1, -1, u"               %E%02x%N", Config[0x18]);
  ShellPrintFormat(-1, -1, u"                %E%02x%N", Config[0x19]);
  ShellPrintFormat(-1, -1, u"                %E%02x%N\r\n", Config[0x1A]);
  ShellPrintFormat(-1, -1, u"\r\nCardBus Latency Timer(%x):         %E%02x%N\r\n", 0x1B, Config[0x1B]);
  ShellPrintFormat(-1, -1, u"\r\nResource Type              Type              Base                Limit\r\n");
  ShellPrintFormat(-1, -1, u"----------------------------------------------------------------------\r\n");
  const UINT16 Control = PciRead16(Config, 0x3E);
  for (UINTN Window = 0; Window < 2; Window++) {
    const UINTN Offset = 0x1C + 8 * Window;
    // Window 0 is at 0x1C and window 1 at 0x24, with their prefetch flags in bits 8 and 9 of the
    // bridge control register. The steps are 4 KiB, so the limit's low 12 bits are filled in.
    ShellPrintFormat(-1, -1, u"Mem(%x)      %s          %E%08x%N             %E%08x%N\r\n", Offset,
                     Bit(Control, 8 + Window) ? u"    Prefetchable" : u"Non-Prefetchable",
                     PciRead32(Config, Offset) & 0xFFFFF000, PciRead32(Config, Offset + 4) | 0xFFF);
  }
  for (UINTN Window = 0; Window < 2; Window++) {
    const UINTN Offset = 0x2C + 8 * Window;
    const UINT32 Base = PciRead32(Config, Offset);
    const UINT32 Limit = PciRead32(Config, Offset + 4);
    // Bit 0 of the base tells whether the I/O window uses 32-bit addresses. If not, the upper
    // halves of base and limit are ignored: a limit of 0xABCD10FC is shown as 0x10FF, as windows
    // end on a 4-byte boundary.
    const bool Wide = (Base & 1) != 0;
    ShellPrintFormat(-1, -1, u"I/O(%x)      %s          %E%08x%N             %E%08x%N\r\n", Offset,
                     Wide ? u"          32 bit" : u"          16 bit", Base & (Wide ? 0xFFFFFFFC : 0xFFFC),
                     (Wide ? Limit : (Limit & 0xFFFF)) | 3);
  }
  ShellPrintFormat(-1, -1, u"\r\nInterrupt Line(%x):     %E%02x%N             Interrupt Pin(%x):       %E%02x%N\r\n",
                   0x3C, Config[0x3C], 0x3D, Config[0x3D]);
  PciInterpretBridgeControl(Config, kHeaderCardBus);
  ShellPrintFormat(-1, -1, u"\r\nSub VendorID(%x):     %E%04x%N             Subsystem ID(%x):      %E%04x%N\r\n", 0x40,
                   PciRead16(Config, 0x40), 0x42, PciRead16(Config, 0x42));
  ShellPrintFormat(-1, -1, u"Optional 16-Bit PC Card legacy Mode Base Address(%x): %E%08x%N\r\n", 0x44,
                   PciRead32(Config, 0x44));
}

// Follows the list from Pointer to the PCI Express capability. The walk
// ends at a pointer outside the list area, after as many entries as fit
// there, or when a pointer comes round again.
VOID PciWalkCapabilities(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge, UINT64 Address, UINT8 Pointer,
                         UINT16 ExtendedSelection) {
  BOOLEAN Seen[kPciConfigSize] = {};
  // Pointer is one byte, so Seen needs an entry for each value up to 0xFF. A list that runs 0x40,
  // 0x50, 0x40 ends after two reads, and a next pointer of 0, the normal end of a list, fails the
  // test against 0x40.
  for (UINTN Count = 0; Count < kMaxCapabilities && Pointer >= 0x40 && Pointer % 4 == 0 && !Seen[Pointer]; Count++) {
    Seen[Pointer] = TRUE;
    UINT16 Header = 0;
    // Headers are read from the live function, not from the copy. A failed read ends the walk
    // without a message.
    if (EFI_ERROR(RootBridge->Pci.Read(RootBridge, EfiPciWidthUint16, Address | Pointer, 1, &Header))) {
      return;
    }
    // The low byte is the ID and the high byte the next pointer. A header of 0x5001 is ID 1 and
    // leads to 0x50; the walk prints nothing for it and goes on.
    if ((Header & 0xFF) == kPcieCapabilityId) {
      PcieInterpretCapability(RootBridge, Address, Pointer, ExtendedSelection);
      return;
    }
    Pointer = static_cast<UINT8>(Header >> 8);
  }
}

}  // namespace

// Prints the whole header and then, if the function has a capability list, looks for the PCI
// Express capability. Config is a copy of the configuration space, while Address and RootBridge
// reach the live function for BAR sizes and the walk. Both exits return EFI_SUCCESS, so a failed
// read during the walk is not reported to the caller.
EFI_STATUS PciInterpretHeader(IN CONST UINT8 *Config, IN UINT64 Address, IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge,
                              IN UINT16 ExtendedSelection) {
  ShellPrintFormat(-1, -1, u"\r\n");
  ShellPrintFormat(-1, -1, u"Vendor ID(%x): %E%04x%N     Device ID(%x): %E%04x%N\r\n", 0, PciRead16(Config, 0), 2,
                   PciRead16(Config, 2));
  PciInterpretCommand(Config);
  PciInterpretStatus(Config, 0x06, TRUE, kHeaderNone);
  ShellPrintFormat(-1, -1, u"\r\n");
  ShellPrintFormat(-1, -1, u"Revision ID(%x): %E%02x%N ", 0x08, Config[0x08]);
  ShellPrintFormat(-1, -1, u"BIST(%02x): ", 0x0F);
  // Bit 7 says that a self-test exists; only then does the low digit hold its completion code.
  if ((Config[0x0F] & 0x80) != 0) {
    ShellPrintFormat(-1, -1, u"Capable,Return: %E%02x%N\r\n", Config[0x0F] & 0x0F);
  } else {
    ShellPrintFormat(-1, -1, u" Incapable\r\n");
  }
  ShellPrintFormat(-1, -1, u"Cache Line Size(%x): %E%02x%N                 ", 0x0C, Config[0x0C]);
  ShellPrintFormat(-1, -1, u"Latency Timer(%x): %E%02x%N\r\n", 0x0D, Config[0x0D]);
  const UINT8 HeaderType = Config[0x0E];
  ShellPrintFormat(-1, -1, u"Header Type(%02x):    %E%02x%N, ", 0x0E, HeaderType);
  ShellPrintFormat(-1, -1, (HeaderType & 0x80) != 0 ? u"Multi-function, " : u"Single function, ");
  static constexpr CONST CHAR16 *kKinds[] = {u"PCI device\r\n", u"P2P bridge\r\n", u"CardBus bridge\r\n"};
  // Bit 7 is the multi-function flag and is masked off, so 0x81 is a multi-function bridge. Layout
  // numbers above 2 would run past the table and are shown as reserved.
  ShellPrintFormat(-1, -1, (HeaderType & 0x7F) < ARRAY_SIZE(kKinds) ? kKinds[HeaderType & 0x7F] : u"Reserved\r\n");
  ShellPrintFormat(-1, -1, u"Class: ");
  PciShowClassNames(Config + 9, TRUE);
  ShellPrintFormat(-1, -1, u"\r\n");
  // The last chance to stop before the BARs are probed on the live function. A break counts as
  // success.
  if (ShellCheckExecutionBreak()) {
    return EFI_SUCCESS;
  }
  // Stays 0 for a reserved layout, and the walk then ends at once.
  UINT8 CapabilityPointer = 0;
  switch (HeaderType & 0x7F) {
    case 0:
      PciInterpretType0(Config, Address, RootBridge);
      CapabilityPointer = Config[0x34];
      break;
    case 1:
      PciInterpretType1(Config, Address, RootBridge);
      CapabilityPointer = Config[0x34];
      break;
    case 2:
      PciInterpretType2(Config);
      // This layout keeps the pointer at 0x14, because 0x34 is the base of its second I/O window.
      CapabilityPointer = Config[0x14];
      break;
    default:
      break;
  }
  // Bit 4 of the primary status says whether the list exists. Without it the pointer register has
  // no defined meaning and must not be followed.
  if ((PciRead16(Config, 0x06) & 0x10) != 0) {
    PciWalkCapabilities(RootBridge, Address, CapabilityPointer, ExtendedSelection);
  }
  return EFI_SUCCESS;
}
