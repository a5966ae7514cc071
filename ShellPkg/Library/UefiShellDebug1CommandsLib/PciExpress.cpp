// pci -i: the PCI Express capability register by register, and the
// extended configuration space, dumped or interpreted.
#include "Pci.h"

namespace {

// 36 is 0x24, the end of the last register in mPcieFieldTable (4 bytes at 0x20). A row that
// reaches further needs a larger size, because rows index the local copy without a bounds check.
constexpr UINTN kCapabilitySize = 36;
// Doubles as the lowest offset the capability walk accepts: a next link below it ends the list.
constexpr UINTN kExtendedStart = 0x100;
constexpr UINTN kExtendedSize = kPciExtendedSize - kExtendedStart;
// Each extended capability takes at least its 4-byte header.
constexpr UINTN kMaxExtendedCapabilities = kExtendedSize / 4;

// Decides whether a register's fields are explained, through GroupApplies. kCommon and kDevice
// apply to every port type; the other three depend on the port type, and kSlot also on a register
// bit.
enum PcieGroup : UINT8 { kCommon, kDevice, kLink, kSlot, kRoot };

// One register of the capability. The raw value is printed for every row, whatever the port type;
// Show adds the field by field view only when Group applies.
struct PCIE_FIELD_ROW {
  // A format string that receives two arguments in this order: the register offset, then its raw
  // value. Its hex digit count should match Width.
  CONST CHAR16 *Label;
  // Counted from the start of the capability structure, not from the start of configuration space.
  UINT8 Offset;
  // In bytes. 1 and 2 are handled explicitly, and every other value is read as 4.
  UINT8 Width;
  // NULL when the raw value says everything. The function gets the whole capability, not the
  // value, and reads its own register again at a fixed offset, which must agree with Offset in the
  // same row.
  VOID (*Show)(CONST UINT8 *Capability, UINT32 PortType);
  PcieGroup Group;
};

// Both ends are inclusive and the result is moved down to bit 0: for 0x0142, bits 4 to 7 give 0x14
// & 0xF = 4. The range must be narrower than 32 bits, since the mask is built by shifting a 32-bit
// 1 by the width.
UINT32 Bits(UINT32 Value, UINTN Low, UINTN High) {
  return (Value >> Low) & ((1u << (High - Low + 1)) - 1);
}

// The port type sits in bits 7:4 of the register at 0x02, so the result is 0 to 15. That is more
// values than kPortTypes has names for.
UINT32 PortTypeOf(CONST UINT8 *Capability) {
  return Bits(PciRead16(Capability, 0x02), 4, 7);
}

// Format must hold exactly one integer conversion, which receives 0 or 1.
VOID ShowBit(CONST CHAR16 *Format, UINT32 Value, UINTN Index) {
  ShellPrintFormat(-1, -1, Format, Bits(Value, Index, Index));
}

// Indexed by the port type code, so the entries for codes 2 and 3 must stay to keep later names in
// place. Codes 11 to 15 lie past the end, and a lookup has to check the size first.
constexpr CONST CHAR16 *kPortTypes[] = {u"PCI Express Endpoint",
                                        u"Legacy PCI Express Endpoint",
                                        u"Unknown Type",
                                        u"Unknonw Type",
                                        u"Root Port of PCI Express Root Complex",
                                        u"Upstream Port of PCI Express Switch",
                                        u"Downstream Port of PCI Express Switch",
                                        u"PCI Express to PCI/PCI-X Bridge",
                                        u"PCI/PCI-X to PCI Express Bridge",
                                        u"Root Complex Integrated Endpoint",
                                        u"Root Complex Event Collector"};
// Eight entries for a 3-bit field, so the extracted value can index the table unchecked. The same
// holds for kL1Latency, and for the four-entry tables below, which are indexed by 2-bit fields.
constexpr CONST CHAR16 *kL0sLatency[] = {u"Less than 64ns",
                                         u"64ns to less than 128ns",
                                         u"128ns to less than 256ns",
                                         u"256ns to less than 512ns",
                                         u"512ns to less than 1us",
                                         u"1us to less than 2us",
                                         u"2us-4us",
                                         u"More than 4us"};
constexpr CONST CHAR16 *kL1Latency[] = {u"Less than 1us",
                                        u"1us to less than 2us",
                                        u"2us to less than 4us",
                                        u"4us to less than 8us",
                                        u"8us to less than 16us",
                                        u"16us to less than 32us",
                                        u"32us-64us",
                                        u"More than 64us"};
constexpr CONST CHAR16 *kAspmControl[] = {u"Disabled", u"L0s Entry Enabled", u"L1 Entry Enabled",
                                          u"L0s and L1 Entry Enabled"};
constexpr CONST CHAR16 *kPowerScale[] = {u"1.0x", u"0.1x", u"0.01x", u"0.001x"};
// Code 0 is the reserved one, so On is 1, Blink is 2 and Off is 3.
constexpr CONST CHAR16 *kIndicator[] = {u"Reserved", u"On", u"Blink", u"Off"};
// The caller's format appends "Supported", which is why the first entry is just "Not".
constexpr CONST CHAR16 *kAspmSupport[] = {u"Not", u"L0s", u"L1", u"L0s and L1"};

// Finishes a line whose label the caller has already printed. The size doubles with each code: 0
// gives 128, 2 gives 512 and 5 gives 4096 bytes; the remaining 3-bit codes, 6 and 7, have no size.
// The maximum read request size uses the same encoding and goes through here too.
VOID ShowPayload(UINT32 Code) {
  if (Code > 5) {
    ShellPrintFormat(-1, -1, u"%EUnknown%N\r\n");
  } else {
    ShellPrintFormat(-1, -1, u"%E%d bytes%N\r\n", 128u << Code);
  }
}

// Codes start at 1, so the range check also keeps 0 from wrapping in Code - 1. Other is the text
// for codes outside the table, because link capabilities and link status word that case
// differently.
CONST CHAR16 *Speed(UINT32 Code, CONST CHAR16 *Other) {
  static constexpr CONST CHAR16 *kSpeeds[] = {u"2.5 GT/s", u"5.0 GT/s", u"8.0 GT/s"};
  return Code >= 1 && Code <= 3 ? kSpeeds[Code - 1] : Other;
}

VOID PcieShowCapabilitiesRegister(CONST UINT8 *Capability, UINT32 PortType) {
  const UINT16 Value = PciRead16(Capability, 0x02);
  ShellPrintFormat(-1, -1, u"  Capability Version(3:0):          %E0x%04x%N\r\n", Bits(Value, 0, 3));
  ShellPrintFormat(-1, -1, u"  Device/PortType(7:4):             %E%s%N\r\n",
                   PortType < ARRAY_SIZE(kPortTypes) ? kPortTypes[PortType] : u"Unknown Type");
  // Only root ports (4) and switch downstream ports (6) can lead to a slot. GroupApplies combines
  // the same two types with this bit to decide whether the slot registers are explained.
  if (PortType == 4 || PortType == 6) {
    ShowBit(u"  Slot Implemented(8):              %E%d%N\r\n", Value, 8);
  }
  ShellPrintFormat(-1, -1, u"  Interrupt Message Number(13:9):   %E0x%05x%N\r\n", Bits(Value, 9, 13));
}

VOID PcieShowDeviceCapabilities(CONST UINT8 *Capability, UINT32 PortType) {
  const UINT32 Value = PciRead32(Capability, 0x04);
  // Native, legacy and root complex integrated endpoints. The acceptable latencies and the
  // function level reset bit are printed for these types only.
  const bool Endpoint = PortType == 0 || PortType == 1 || PortType == 9;
  ShellPrintFormat(-1, -1, u"  Max_Payload_Size Supported(2:0):          ");
  ShowPayload(Bits(Value, 0, 2));
  ShellPrintFormat(-1, -1, u"  Phantom Functions Supported(4:3):         %E%d%N\r\n", Bits(Value, 3, 4));
  ShellPrintFormat(-1, -1, u"  Extended Tag Field Supported(5):          %E%d-bit Tag field supported%N\r\n",
                   Bits(Value, 5, 5) ? 8 : 5);
  if (Endpoint) {
    const UINT32 L0s = Bits(Value, 6, 8);
    ShellPrintFormat(-1, -1, u"  Endpoint L0s Acceptable Latency(8:6):     ");
    // The encoding changes unit halfway. Codes 0 to 3 give 64, 128, 256 and 512 ns, codes 4 to 6
    // give 1, 2 and 4 us, and 7 means no limit. Subtracting 4 restarts the doubling at 1 us.
    if (L0s <= 3) {
      ShellPrintFormat(-1, -1, u"%EMaximum of %d ns%N\r\n", 64u << L0s);
    } else if (L0s <= 6) {
      ShellPrintFormat(-1, -1, u"%EMaximum of %d us%N\r\n", 1u << (L0s - 4));
    } else {
      ShellPrintFormat(-1, -1, u"%ENo limit%N\r\n");
    }
    const UINT32 L1 = Bits(Value, 9, 11);
    ShellPrintFormat(-1, -1, u"  Endpoint L1 Acceptable Latency(11:9):     ");
    // This field is in microseconds throughout: code 0 gives 1 us, 3 gives 8 us and 6 gives 64 us,
    // with 7 again meaning no limit.
    if (L1 <= 6) {
      ShellPrintFormat(-1, -1, u"%EMaximum of %d us%N\r\n", 1u << L1);
    } else {
      ShellPrintFormat(-1, -1, u"%ENo limit%N\r\n");
    }
  }
  ShowBit(u"  Role-based Error Reporting(15):           %E%d%N\r\n", Value, 15);
  // The captured limit is shown for switch upstream ports only. Value and scale are printed
  // separately, and the reader multiplies them: 0x19 with scale 0.1x stands for 2.5.
  if (PortType == 5) {
    ShellPrintFormat(-1, -1, u"  Captured Slot Power Limit Value(25:18):   %E0x%02x%N\r\n", Bits(Value, 18, 25));
    ShellPrintFormat(-1, -1, u"  Captured Slot Power Limit Scale(27:26):   %E%s%N\r\n",
                     kPowerScale[Bits(Value, 26, 27)]);
  }
  if (Endpoint) {
    ShowBit(u"  Function Level Reset Capability(28):      %E%d%N\r\n", Value, 28);
  }
}

VOID PcieShowDeviceControl(CONST UINT8 *Capability, UINT32 PortType) {
  const UINT16 Value = PciRead16(Capability, 0x08);
  ShowBit(u"  Correctable Error Reporting Enable(0):    %E%d%N\r\n", Value, 0);
  ShowBit(u"  Non-Fatal Error Reporting Enable(1):      %E%d%N\r\n", Value, 1);
  ShowBit(u"  Fatal Error Reporting Enable(2):          %E%d%N\r\n", Value, 2);
  ShowBit(u"  Unsupported Request Reporting Enable(3):  %E%d%N\r\n", Value, 3);
  ShowBit(u"  Enable Relaxed Ordering(4):               %E%d%N\r\n", Value, 4);
  ShellPrintFormat(-1, -1, u"  Max_Payload_Size(7:5):                    ");
  ShowPayload(Bits(Value, 5, 7));
  ShowBit(u"  Extended Tag Field Enable(8):             %E%d%N\r\n", Value, 8);
  ShowBit(u"  Phantom Functions Enable(9):              %E%d%N\r\n", Value, 9);
  ShowBit(u"  Auxiliary (AUX) Power PM Enable(10):      %E%d%N\r\n", Value, 10);
  ShowBit(u"  Enable No Snoop(11):                      %E%d%N\r\n", Value, 11);
  ShellPrintFormat(-1, -1, u"  Max_Read_Request_Size(14:12):             ");
  ShowPayload(Bits(Value, 12, 14));
  // Bit 15 is explained only for a PCI Express to PCI/PCI-X bridge. For other types it can still
  // be seen in the raw value on the register's own line.
  if (PortType == 7) {
    ShowBit(u"  Bridge Configuration Retry Enable(15):  %E%d%N\r\n", Value, 15);
  }
}

VOID PcieShowDeviceStatus(CONST UINT8 *Capability, UINT32) {
  const UINT16 Value = PciRead16(Capability, 0x0A);
  ShowBit(u"  Correctable Error Detected(0):            %E%d%N\r\n", Value, 0);
  ShowBit(u"  Non-Fatal Error Detected(1):              %E%d%N\r\n", Value, 1);
  ShowBit(u"  Fatal Error Detected(2):                  %E%d%N\r\n", Value, 2);
  ShowBit(u"  Unsupported Request Detected(3):          %E%d%N\r\n", Value, 3);
  ShowBit(u"  AUX Power Detected(4):                    %E%d%N\r\n", Value, 4);
  ShowBit(u"  Transactions Pending(5):                  %E%d%N\r\n", Value, 5);
}

// PcieInterpretCapability extracts the width in bits 9:4 a second time and passes it to the
// extended capability printer, so the two places must agree on the offset and the bit range.
VOID PcieShowLinkCapabilities(CONST UINT8 *Capability, UINT32) {
  const UINT32 Value = PciRead32(Capability, 0x0C);
  ShellPrintFormat(-1, -1, u"  Maximum Link Speed(3:0):                            %E%s%N\r\n",
                   Speed(Bits(Value, 0, 3), u"Unknown"));
  ShellPrintFormat(-1, -1, u"  Maximum Link Width(9:4):                            %Ex%d%N\r\n", Bits(Value, 4, 9));
  ShellPrintFormat(-1, -1, u"  Active State Power Management Support(11:10):       %E%s Supported%N\r\n",
                   kAspmSupport[Bits(Value, 10, 11)]);
  ShellPrintFormat(-1, -1, u"  L0s Exit Latency(14:12):                            %E%s%N\r\n",
                   kL0sLatency[Bits(Value, 12, 14)]);
  ShellPrintFormat(-1, -1, u"  L1 Exit Latency(17:15):                             %E%s%N\r\n",
                   kL1Latency[Bits(Value, 15, 17)]);
  ShowBit(u"  Clock Power Management(18):                         %E%d%N\r\n", Value, 18);
  ShowBit(u"  Surprise Down Error Reporting Capable(19):          %E%d%N\r\n", Value, 19);
  ShowBit(u"  Data Link Layer Link Active Reporting Capable(20):  %E%d%N\r\n", Value, 20);
  ShowBit(u"  Link Bandwidth Notification Capability(21):         %E%d%N\r\n", Value, 21);
  ShellPrintFormat(-1, -1, u"  Port Number(31:24):                                 %E0x%02x%N\r\n",
                   Bits(Value, 24, 31));
}

VOID PcieShowLinkControl(CONST UINT8 *Capability, UINT32 PortType) {
  const UINT16 Value = PciRead16(Capability, 0x10);
  ShellPrintFormat(-1, -1, u"  Active State Power Management Control(1:0):         %E%s%N\r\n",
                   kAspmControl[Bits(Value, 0, 1)]);
  // Left out for both kinds of switch port, 5 and 6. Otherwise a set bit means 128 bytes and a
  // clear bit 64.
  if (PortType != 5 && PortType != 6) {
    ShellPrintFormat(-1, -1, u"  Read Completion Boundary (RCB)(3):                  %E%d byte%N\r\n",
                     Bits(Value, 3, 3) ? 128 : 64);
  }
  // Listed by exclusion: endpoints, switch upstream ports and PCI Express to PCI bridges get no
  // Link Disable line, while root ports (4) and switch downstream ports (6) do.
  if (PortType != 0 && PortType != 1 && PortType != 5 && PortType != 7 && PortType != 9) {
    ShowBit(u"  Link Disable(4):                                    %E%d%N\r\n", Value, 4);
  }
  ShowBit(u"  Common Clock Configuration(6):                      %E%d%N\r\n", Value, 6);
  ShowBit(u"  Extended Synch(7):                                  %E%d%N\r\n", Value, 7);
  ShowBit(u"  Enable Clock Power Management(8):                   %E%d%N\r\n", Value, 8);
  ShowBit(u"  Hardware Autonomous Width Disable(9):               %E%d%N\r\n", Value, 9);
  ShowBit(u"  Link Bandwidth Management Interrupt Enable(10):     %E%d%N\r\n", Value, 10);
  ShowBit(u"  Link Autonomous Bandwidth Interrupt Enable(11):     %E%d%N\r\n", Value, 11);
}

// The speed and width fields sit at the same bit positions as in link capabilities but give the
// current state of the link, so they can be lower than the maximums printed there.
VOID PcieShowLinkStatus(CONST UINT8 *Capability, UINT32) {
  const UINT16 Value = PciRead16(Capability, 0x12);
  ShellPrintFormat(-1, -1, u"  Current Link Speed(3:0):                            %E%s%N\r\n",
                   Speed(Bits(Value, 0, 3), u"Reserved"));
  ShellPrintFormat(-1, -1, u"  Negotiated Link Width(9:4):                         %Ex%d%N\r\n", Bits(Value, 4, 9));
  ShowBit(u"  Link Training(11):                                  %E%d%N\r\n", Value, 11);
  ShowBit(u"  Slot Clock Configuration(12):                       %E%d%N\r\n", Value, 12);
  ShowBit(u"  Data Link Layer Link Active(13):                    %E%d%N\r\n", Value, 13);
  ShowBit(u"  Link Bandwidth Management Status(14):               %E%d%N\r\n", Value, 14);
  ShowBit(u"  Link Autonomous Bandwidth Status(15):               %E%d%N\r\n", Value, 15);
}

VOID PcieShowSlotCapabilities(CONST UINT8 *Capability, UINT32) {
  const UINT32 Value = PciRead32(Capability, 0x14);
  ShowBit(u"  Attention Button Present(0):                        %E%d%N\r\n", Value, 0);
  ShowBit(u"  Power Controller Present(1):                        %E%d%N\r\n", Value, 1);
  ShowBit(u"  MRL Sensor Present(2):                              %E%d%N\r\n", Value, 2);
  ShowBit(u"  Attention Indicator Present(3):                     %E%d%N\r\n", Value, 3);
  ShowBit(u"  Power Indicator Present(4):                         %E%d%N\r\n", Value, 4);
  ShowBit(u"  Hot-Plug Surprise(5):                               %E%d%N\r\n", Value, 5);
  ShowBit(u"  Hot-Plug Capable(6):                                %E%d%N\r\n", Value, 6);
  // The limit is this raw number times the scale on the next line. With 0x4B and 1.0x it is 75,
  // and with 0.1x it is 7.5.
  ShellPrintFormat(-1, -1, u"  Slot Power Limit Value(14:7):                       %E0x%02x%N\r\n", Bits(Value, 7, 14));
  ShellPrintFormat(-1, -1, u"  Slot Power Limit Scale(16:15):                      %E%s%N\r\n",
                   kPowerScale[Bits(Value, 15, 16)]);
  ShowBit(u"  Electromechanical Interlock Present(17):            %E%d%N\r\n", Value, 17);
  ShowBit(u"  No Command Completed Support(18):                   %E%d%N\r\n", Value, 18);
  ShellPrintFormat(-1, -1, u"  Physical Slot Number(31:19):                        %E%d%N\r\n", Bits(Value, 19, 31));
}

VOID PcieShowSlotControl(CONST UINT8 *Capability, UINT32) {
  const UINT16 Value = PciRead16(Capability, 0x18);
  ShowBit(u"  Attention Button Pressed Enable(0):                 %E%d%N\r\n", Value, 0);
  ShowBit(u"  Power Fault Detected Enable(1):                     %E%d%N\r\n", Value, 1);
  ShowBit(u"  MRL Sensor Changed Enable(2):                       %E%d%N\r\n", Value, 2);
  ShowBit(u"  Presence Detect Changed Enable(3):                  %E%d%N\r\n", Value, 3);
  ShowBit(u"  Command Completed Interrupt Enable(4):              %E%d%N\r\n", Value, 4);
  ShowBit(u"  Hot-Plug Interrupt Enable(5):                       %E%d%N\r\n", Value, 5);
  ShellPrintFormat(-1, -1, u"  Attention Indicator Control(7:6):                   %E%s%N\r\n",
                   kIndicator[Bits(Value, 6, 7)]);
  ShellPrintFormat(-1, -1, u"  Power Indicator Control(9:8):                       %E%s%N\r\n",
                   kIndicator[Bits(Value, 8, 9)]);
  ShellPrintFormat(-1, -1, u"  Power Controller Control(10):                       %EPower ");
  // The sense is inverted: a set bit means the power is off. This call completes the line started
  // just above.
  ShellPrintFormat(-1, -1, Bits(Value, 10, 10) ? u"Off%N\r\n" : u"On%N\r\n");
  ShowBit(u"  Electromechanical Interlock Control(11):            %E%d%N\r\n", Value, 11);
  ShowBit(u"  Data Link Layer State Changed Enable(12):           %E%d%N\r\n", Value, 12);
}

VOID PcieShowSlotStatus(CONST UINT8 *Capability, UINT32) {
  const UINT16 Value = PciRead16(Capability, 0x1A);
  ShowBit(u"  Attention Button Pressed(0):           %E%d%N\r\n", Value, 0);
  ShowBit(u"  Power Fault Detected(1):               %E%d%N\r\n", Value, 1);
  ShowBit(u"  MRL Sensor Changed(2):                 %E%d%N\r\n", Value, 2);
  ShowBit(u"  Presence Detect Changed(3):            %E%d%N\r\n", Value, 3);
  ShowBit(u"  Command Completed(4):                  %E%d%N\r\n", Value, 4);
  // The state bits 5, 6 and 7 are spelled out in words, each line being a label from one call and
  // an ending chosen by the bit. The other bits are printed as plain 0 or 1.
  ShellPrintFormat(-1, -1, u"  MRL Sensor State(5):                   %EMRL ");
  ShellPrintFormat(-1, -1, Bits(Value, 5, 5) ? u" Opened%N\r\n" : u" Closed%N\r\n");
  ShellPrintFormat(-1, -1, u"  Presence Detect State(6):              ");
  ShellPrintFormat(-1, -1, Bits(Value, 6, 6) ? u"%ECard Present in slot%N\r\n" : u"%ESlot Empty%N\r\n");
  ShellPrintFormat(-1, -1, u"  Electromechanical Interlock Status(7): %EElectromechanical Interlock ");
  ShellPrintFormat(-1, -1, Bits(Value, 7, 7) ? u"Engaged%N\r\n" : u"Disengaged%N\r\n");
  ShowBit(u"  Data Link Layer State Changed(8):      %E%d%N\r\n", Value, 8);
}

VOID PcieShowRootControl(CONST UINT8 *Capability, UINT32) {
  const UINT16 Value = PciRead16(Capability, 0x1C);
  ShowBit(u"  System Error on Correctable Error Enable(0):  %E%d%N\r\n", Value, 0);
  ShowBit(u"  System Error on Non-Fatal Error Enable(1):    %E%d%N\r\n", Value, 1);
  ShowBit(u"  System Error on Fatal Error Enable(2):        %E%d%N\r\n", Value, 2);
  ShowBit(u"  PME Interrupt Enable(3):                      %E%d%N\r\n", Value, 3);
  ShowBit(u"  CRS Software Visibility Enable(4):            %E%d%N\r\n", Value, 4);
}

// Only bit 0 is interpreted, so the register is read in place rather than kept in a local.
VOID PcieShowRootCapabilities(CONST UINT8 *Capability, UINT32) {
  ShowBit(u"  CRS Software Visibility(0):                   %E%d%N\r\n", PciRead16(Capability, 0x1E), 0);
}

VOID PcieShowRootStatus(CONST UINT8 *Capability, UINT32) {
  const UINT32 Value = PciRead32(Capability, 0x20);
  ShellPrintFormat(-1, -1, u"  PME Requester ID(15:0):                       %E0x%04x%N\r\n", Bits(Value, 0, 15));
  ShowBit(u"  PME Status(16):                               %E%d%N\r\n", Value, 16);
  ShowBit(u"  PME Pending(17):                              %E%d%N\r\n", Value, 17);
}

// Row order is print order. The first label has no line break, so the capability ID and the next
// pointer share one line. Each Offset and Width pair must match what the row's Show function
// reads, and the highest end, 0x20 + 4, must not exceed kCapabilitySize.
constexpr PCIE_FIELD_ROW mPcieFieldTable[] = {
    {u"CapID(%2x):          %E%02x%N", 0x00, 1, NULL, kCommon},
    {u"            NextCap Ptr(%2x):    %E%02x%N\r\n", 0x01, 1, NULL, kCommon},
    {u"Cap Register(%2x):             %E%04x%N\r\n", 0x02, 2, PcieShowCapabilitiesRegister, kCommon},
    {u"Device Capabilities(%2x):      %E%08x%N\r\n", 0x04, 4, PcieShowDeviceCapabilities, kDevice},
    {u"Device Control(%2x):           %E%04x%N\r\n", 0x08, 2, PcieShowDeviceControl, kDevice},
    {u"Device Status(%2x):            %E%04x%N\r\n", 0x0A, 2, PcieShowDeviceStatus, kDevice},
    {u"Link Capabilities(%2x):        %E%08x%N\r\n", 0x0C, 4, PcieShowLinkCapabilities, kLink},
    {u"Link Control(%2x):             %E%04x%N\r\n", 0x10, 2, PcieShowLinkControl, kLink},
    {u"Link Status(%2x):              %E%04x%N\r\n", 0x12, 2, PcieShowLinkStatus, kLink},
    {u"Slot Capabilities(%2x):        %E%08x%N\r\n", 0x14, 4, PcieShowSlotCapabilities, kSlot},
    {u"Slot Control(%2x):             %E%04x%N\r\n", 0x18, 2, PcieShowSlotControl, kSlot},
    {u"Slot Status(%2x):              %E%04x%N\r\n", 0x1A, 2, PcieShowSlotStatus, kSlot},
    {u"Root Control(%2x):             %E%04x%N\r\n", 0x1C, 2, PcieShowRootControl, kRoot},
    {u"Root Capabilities(%2x):        %E%04x%N\r\n", 0x1E, 2, PcieShowRootCapabilities, kRoot},
    {u"Root Status(%2x):              %E%08x%N\r\n", 0x20, 4, PcieShowRootStatus, kRoot},
};

// Controls only the explanation, not the raw line. A root port whose register at 0x02 holds 0x0142
// has type 4 and bit 8 set, so its slot registers are explained; with 0x0042 the bit is clear and
// they are not.
bool GroupApplies(PcieGroup Group, CONST UINT8 *Capability, UINT32 PortType) {
  switch (Group) {
    case kLink:
      // Types 9 and 10 are integrated into the root complex and have no link of their own to
      // describe.
      return PortType != 9 && PortType != 10;
    case kSlot:
      // Mask 0x100 is bit 8, Slot Implemented. Without it the slot registers describe nothing,
      // even on a port type that could have a slot.
      return (PortType == 4 || PortType == 6) && (PciRead16(Capability, 0x02) & 0x100) != 0;
    case kRoot:
      return PortType == 4;
    default:
      return true;
  }
}

}  // namespace

// Prints the register list first, then handles the extended space according to Selection: 0 gives
// a hex dump, 0xFFFF interprets every capability the walk reaches, and any other value only those
// with that ID. EFI_UNSUPPORTED can therefore come back after the registers have already been
// printed. Address must have its low register byte clear, because the offsets are combined with
// OR.
EFI_STATUS PcieInterpretCapability(IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge, IN UINT64 Address,
                                   IN UINT8 CapabilityOffset, IN UINT16 Selection) {
  // The structure is read only as far as the conventional space goes;
  // registers past its end read as 0.
  UINT8 Capability[kCapabilitySize] = {};
  // With 256 bytes of conventional space, a capability at 0xE8 leaves 24 bytes, so six dwords are
  // read and the registers from 0x18 on keep their zeros. At 0xDC or below all 36 bytes fit.
  const UINTN Fits =
      kPciConfigSize - CapabilityOffset < kCapabilitySize ? kPciConfigSize - CapabilityOffset : kCapabilitySize;
  RootBridge->Pci.Read(RootBridge, EfiPciWidthUint32, Address | CapabilityOffset, Fits / 4, Capability);
  ShellPrintFormat(-1, -1, u"\r\nPci Express device capability structure:\r\n");
  const UINT32 PortType = PortTypeOf(Capability);
  for (const PCIE_FIELD_ROW &Row : mPcieFieldTable) {
    // A user break ends the whole command, including the extended space part, and counts as
    // success.
    if (ShellCheckExecutionBreak()) {
      return EFI_SUCCESS;
    }
    const UINT32 Value = Row.Width == 1   ? Capability[Row.Offset]
                         : Row.Width == 2 ? PciRead16(Capability, Row.Offset)
                                          : PciRead32(Capability, Row.Offset);
    ShellPrintFormat(-1, -1, Row.Label, Row.Offset, Value);
    if (Row.Show != NULL && GroupApplies(Row.Group, Capability, PortType)) {
      Row.Show(Capability, PortType);
    }
  }
  // The buffer covers the full space although only the part from 0x100 is read into it. Register
  // offsets can then index it directly, and the first 0x100 bytes stay zero. The NULL test must
  // come first, as the read writes through the pointer.
  Zel::PoolPtr<UINT8> Space(static_cast<UINT8 *>(AllocateZeroPool(kPciExtendedSize)));
  // In a root bridge address the extended register number occupies the upper 32 bits, hence the
  // shift. The count is in dwords, to match the access width.
  if (Space.Get() == NULL || EFI_ERROR(RootBridge->Pci.Read(RootBridge, EfiPciWidthUint32,
                                                            Address | (static_cast<UINT64>(kExtendedStart) << 32),
                                                            kExtendedSize / 4, Space.Get() + kExtendedStart))) {
    return EFI_UNSUPPORTED;
  }
  if (Selection == 0) {
    ShellPrintFormat(-1, -1, u"\r\n%HStart dumping PCIex extended configuration space (0x100 - 0xFFF).%N\r\n\r\n");
    ShellCommandPrintHexDump(2, kExtendedStart, kExtendedSize, Space.Get() + kExtendedStart);
    return EFI_SUCCESS;
  }
  // The walk stays inside the extended space, goes only forward from a
  // valid offset, and ends on a revisit or after as many headers as fit.
  const UINTN LinkWidth = Bits(PciRead32(Capability, 0x0C), 4, 9);
  // One flag per dword, which is enough because every offset the walk uses is a multiple of 4.
  BOOLEAN Seen[kPciExtendedSize / 4] = {};
  UINTN Offset = kExtendedStart;
  // A link to a lower offset is followed too, as long as it is at least 0x100 and not yet visited;
  // the Seen flags are what stop a loop. For example, a header 0x14010001 at 0x100 has ID 1,
  // version 1 and next offset 0x140, so the walk continues there.
  for (UINTN Count = 0; Count < kMaxExtendedCapabilities && !Seen[Offset / 4]; Count++) {
    Seen[Offset / 4] = TRUE;
    const UINT32 Header = PciRead32(Space.Get(), Offset);
    const UINT16 Id = static_cast<UINT16>(Header);
    // An ID or version of 0 marks an empty header. This also covers a device without extended
    // capabilities whose first dword reads as 0.
    if (Id == 0 || Bits(Header, 16, 19) == 0) {
      break;
    }
    // The walk continues after a match, so an ID that occurs several times is shown each time. If
    // nothing matches, nothing is printed and the result is still success.
    if (Selection == 0xFFFF || Selection == Id) {
      PcieShowExtCapability(Space.Get(), Offset, LinkWidth);
    }
    // The low two bits are dropped so that the offset stays dword aligned. Even the largest field
    // value, 0xFFF, becomes 0xFFC, where a 4-byte header still ends exactly at the end of the
    // space.
    const UINTN Next = Bits(Header, 20, 31) & ~UINTN{3};
    // A next offset of 0 is the normal end of the list. Other values below 0x100 would point into
    // the part of Space that was never filled, so they end it as well.
    if (Next < kExtendedStart) {
      break;
    }
    Offset = Next;
  }
  return EFI_SUCCESS;
}
