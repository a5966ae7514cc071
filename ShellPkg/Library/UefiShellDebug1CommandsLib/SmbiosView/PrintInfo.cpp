// The field printer: each structure's formatted area field by field, read
// only where the structure's length covers the field.
#include "PrintFields.h"

using namespace SmbiosPrint;

namespace {

// A decoder of the byte (or word) at Offset, when the structure has it.
BOOLEAN Covered(CONST SMBIOS_STRUCTURE_VIEW &S, UINTN Offset, UINTN Size) {
  // Checks only the structure's length. The event log fields use this test with no version gate of
  // their own, so a short structure leaves out its later fields.
  return S.Has(Offset, Size);
}

// Keys here are whole values of the byte at 0x18, matched as a unit: 6 is " Power Switch". The
// tables given to SMBIOS_DECODE_BITS have the same row type but hold bit numbers as keys, so the
// compiler cannot catch a table passed to the wrong decoder.
constexpr SMBIOS_TEXT_ROW kWakeupTypes[] = {
    {0, u" Reserved"},   {1, u" Other"},        {2, u" Unknown"},  {3, u" APM Timer"},         {4, u" Modem Ring"},
    {5, u" LAN Remote"}, {6, u" Power Switch"}, {7, u" PCI PME#"}, {8, u" AC Power Restored"},
};
// Keys are bit numbers, so several rows can apply to one byte. A flags byte of 0x0D has bits 0, 2
// and 3 set and stands for a hosting board that is removable and replaceable.
constexpr SMBIOS_TEXT_ROW kBoardFeatures[] = {
    {0, u" Hosting board"}, {1, u" Requires at least one daughter board or auxiliary card"},
    {2, u" Removable"},     {3, u" Replaceable"},
    {4, u" Hot swappable"},
};
constexpr SMBIOS_TEXT_ROW kBoardTypes[] = {
    {0x01, u" Unknown"},
    {0x02, u" Other"},
    {0x03, u" Server Blade"},
    {0x04, u" Connectivity Switch"},
    {0x05, u" System Management Module"},
    {0x06, u" Processor Module"},
    {0x07, u" I/O Module"},
    {0x08, u" Memory Module"},
    {0x09, u" Daughter board"},
    {0x0A, u" Motherboard"},
    {0x0B, u" Processor/Memory Module"},
    {0x0C, u" Processor/IO Module"},
    {0x0D, u" Interconnect Board"},
};
// Keys fit in seven bits because the top bit of the type byte is the chassis lock flag. The
// detailed output masks that bit off before it uses this table.
constexpr SMBIOS_TEXT_ROW kChassisTypes[] = {
    {0x01, u"  Other"},
    {0x02, u"  Unknown"},
    {0x03, u"  Desktop"},
    {0x04, u"  Low Profile Desktop"},
    {0x05, u"  Pizza Box"},
    {0x06, u"  Mini Tower"},
    {0x07, u"  Tower"},
    {0x08, u"  Portable"},
    {0x09, u"  LapTop"},
    {0x0A, u"  Notebook"},
    {0x0B, u"  Hand Held"},
    {0x0C, u"  Docking Station"},
    {0x0D, u"  All in One"},
    {0x0E, u"  Sub Notebook"},
    {0x0F, u"  Space-saving"},
    {0x10, u"  Lunch Box"},
    {0x11, u"  Main Server Chassis"},
    {0x12, u"  Expansion Chassis"},
    {0x13, u"  SubChassis"},
    {0x14, u"  Bus Expansion Chassis"},
    {0x15, u"  Peripheral Chassis"},
    {0x16, u"  RAID Chassis"},
    {0x17, u"  Rack Mount Chassis"},
    {0x18, u"  Sealed-case PC"},
    {0x19, u"  Multi-system Chassis"},
    {0x1A, u"  CompactPCI"},
    {0x1B, u"  AdvancedTCA"},
    {0x1C, u"  Blade"},
    {0x1D, u"  Blade Enclosure"},
};
// One table serves three consecutive bytes of the chassis structure: boot-up state, power supply
// state and thermal state. A changed text therefore shows up in all three.
constexpr SMBIOS_TEXT_ROW kChassisStates[] = {
    {0x01, u" Other"},   {0x02, u" Unknown"},  {0x03, u" Safe"},
    {0x04, u" Warning"}, {0x05, u" Critical"}, {0x06, u" Non-recoverable"},
};
constexpr SMBIOS_TEXT_ROW kChassisSecurity[] = {
    {0x01, u" Other"},
    {0x02, u" Unknown"},
    {0x03, u" None"},
    {0x04, u" External interface locked out"},
    {0x05, u" External interface enabled"},
};
constexpr SMBIOS_TEXT_ROW kProcessorTypes[] = {
    {0x01, u" Other"},          {0x02, u" Unknown"},       {0x03, u" Central Processor"},
    {0x04, u" Math Processor"}, {0x05, u" DSP Processor"}, {0x06, u" Video Processor"},
};
// Keys follow the SMBIOS numbering without a gap from 0x01 to 0x2C. A value outside that span has
// no row here.
constexpr SMBIOS_TEXT_ROW kProcessorUpgrades[] = {
    {0x01, u"Other"},
    {0x02, u"Unknown"},
    {0x03, u"Daughter Board"},
    {0x04, u"ZIF Socket"},
    {0x05, u"Replaceable Piggy Back"},
    {0x06, u"None"},
    {0x07, u"LIF Socket"},
    {0x08, u"Slot 1"},
    {0x09, u"Slot 2"},
    {0x0A, u"370-pin socket"},
    {0x0B, u"Slot A"},
    {0x0C, u"Slot M"},
    {0x0D, u"Socket 423"},
    {0x0E, u"Socket A"},
    {0x0F, u"Socket 478"},
    {0x10, u"Socket 754"},
    {0x11, u"Socket 940"},
    {0x12, u"Socket 939"},
    {0x13, u"Socket mPGA604"},
    {0x14, u"Socket LGA771"},
    {0x15, u"Socket LGA775"},
    {0x16, u"Socket S1"},
    {0x17, u"Socket AM2"},
    {0x18, u"Socket F (1207)"},
    {0x19, u"Socket LGA1366"},
    {0x1A, u"Socket G34"},
    {0x1B, u"Socket AM3"},
    {0x1C, u"Socket C32"},
    {0x1D, u"Socket LGA1156"},
    {0x1E, u"Socket LGA1567"},
    {0x1F, u"Socket PGA988A"},
    {0x20, u"Socket BGA1288"},
    {0x21, u"Socket rPGA988B"},
    {0x22, u"Socket BGA1023"},
    {0x23, u"Socket BGA1224"},
    {0x24, u"Socket LGA1155"},
    {0x25, u"Socket LGA1356"},
    {0x26, u"Socket LGA2011"},
    {0x27, u"Socket FS1"},
    {0x28, u"Socket FS2"},
    {0x29, u"Socket FM1"},
    {0x2A, u"Socket FM2"},
    {0x2B, u"Socket LGA2011-3"},
    {0x2C, u"Socket LGA1356-3"},
};
// Keys are bit numbers, and bit 0 has no text. A word of 0x000C has bits 2 and 3 set, which gives
// 64-bit capable and multi-core.
constexpr SMBIOS_TEXT_ROW kProcessorCharacteristics[] = {
    {1, u" Unknown"},
    {2, u" 64-bit Capable"},
    {3, u" Multi-Core"},
    {4, u" Hardware Thread"},
    {5, u" Execute Protection"},
    {6, u" Enhanced Virtualization"},
    {7, u" Power/Performance Control"},
};
// Keys are bit numbers 0 to 6. The field itself is a word, and the caller passes only its low
// byte.
constexpr SMBIOS_TEXT_ROW kSramTypes[] = {
    {0, u" Other"},          {1, u" Unknown"},     {2, u" Non-Burst"},    {3, u" Burst"},
    {4, u" Pipeline Burst"}, {5, u" Synchronous"}, {6, u" Asynchronous"},
};
constexpr SMBIOS_TEXT_ROW kCacheErrorTypes[] = {
    {0x01, u"Other"},  {0x02, u"Unknown"},        {0x03, u"None"},
    {0x04, u"Parity"}, {0x05, u"Single-bit ECC"}, {0x06, u"Multi-bit ECC"},
};
constexpr SMBIOS_TEXT_ROW kCacheTypes[] = {
    {0x01, u"Other"}, {0x02, u"Unknown"}, {0x03, u"Instruction"}, {0x04, u"Data"}, {0x05, u"Unified"},
};
// The numbers were assigned in sequence and do not rise with the way count: 0x08 is 16-way, 0x09
// is 12-way and 0x0E is 20-way. Keep each key with its text when adding or reordering rows.
constexpr SMBIOS_TEXT_ROW kCacheAssociativity[] = {
    {0x01, u"Other"},
    {0x02, u"Unknown"},
    {0x03, u"Direct Mapped"},
    {0x04, u"2-way Set-Associative"},
    {0x05, u"4-way Set-Associative"},
    {0x06, u"Fully Associative"},
    {0x07, u"8-way Set-Associative"},
    {0x08, u"16-way Set-Associative"},
    {0x09, u"12-way Set-Associative"},
    {0x0A, u"24-way Set-Associative"},
    {0x0B, u"32-way Set-Associative"},
    {0x0C, u"48-way Set-Associative"},
    {0x0D, u"64-way Set-Associative"},
    {0x0E, u"20-way Set-Associative"},
};
// The key is a code and not a width. 0x05 means 32 bits, and from 0x08 on the texts count lanes,
// so 0x0D is x16.
constexpr SMBIOS_TEXT_ROW kSlotDataBusWidths[] = {
    {0x01, u" Other"},    {0x02, u" Unknown"},    {0x03, u" 8 bit"},      {0x04, u" 16 bit"},     {0x05, u" 32 bit"},
    {0x06, u" 64 bit"},   {0x07, u" 128 bit"},    {0x08, u" 1x or x1"},   {0x09, u" 2x or x2"},   {0x0A, u" 4x or x4"},
    {0x0B, u" 8x or x8"}, {0x0C, u" 12x or x12"}, {0x0D, u" 16x or x16"}, {0x0E, u" 32x or x32"},
};
constexpr SMBIOS_TEXT_ROW kSlotUsages[] = {
    {0x01, u" Other"},
    {0x02, u" Unknown"},
    {0x03, u" Available"},
    {0x04, u" In use"},
};
constexpr SMBIOS_TEXT_ROW kSlotLengths[] = {
    {0x01, u" Other"},
    {0x02, u" Unknown"},
    {0x03, u" Short length"},
    {0x04, u" Long Length"},
};
// Bit numbers for the byte at 0x0B of a slot structure. The second characteristics byte has its
// own table, where the numbering starts again at 0.
constexpr SMBIOS_TEXT_ROW kSlotCharacteristics1[] = {
    {0, u" Characteristics Unknown"},
    {1, u" Provides 5.0 Volts"},
    {2, u" Provides 3.3 Volts"},
    {3, u" Slot's opening is shared with another slot, e.g. PCI/EISA shared slot."},
    {4, u" PC Card slot supports PC Card-16"},
    {5, u" PC Card slot supports CardBus"},
    {6, u" PC Card slot supports Zoom Video "},
    {7, u" PC Card slot supports Modem Ring Resume "},
};
constexpr SMBIOS_TEXT_ROW kSlotCharacteristics2[] = {
    {0, u" PCI slot supports Power Management Enable (PME#) signal"},
    {1, u" Slot supports hot-plug devices"},
    {2, u" PCI slot supports SMBus signal"},
};
// The keys jump from 0x0A to 0xA0, where the PC-98 cards begin. The table therefore has to be
// searched by key and cannot be indexed by the value.
constexpr SMBIOS_TEXT_ROW kMemoryArrayLocations[] = {
    {0x01, u"  Other"},
    {0x02, u"  Unknown"},
    {0x03, u"  System board or motherboard"},
    {0x04, u"  ISA add-on card"},
    {0x05, u"  EISA add-on card"},
    {0x06, u"  PCI add-on card"},
    {0x07, u"  MCA add-on card"},
    {0x08, u"  PCMCIA add-on card"},
    {0x09, u"  Proprietary add-on card"},
    {0x0A, u"  NuBus"},
    {0xA0, u"  PC-98/C20 add-on card"},
    {0xA1, u"  PC-98/C24 add-on card"},
    {0xA2, u"  PC-98/E add-on card"},
    {0xA3, u"  PC-98/Local bus add-on card"},
};
constexpr SMBIOS_TEXT_ROW kMemoryArrayUses[] = {
    {0x01, u" Other"},        {0x02, u" Unknown"},          {0x03, u" System memory"}, {0x04, u" Video memory"},
    {0x05, u" Flash memory"}, {0x06, u" Non-volatile RAM"}, {0x07, u" Cache memory"},
};
constexpr SMBIOS_TEXT_ROW kMemoryErrorCorrections[] = {
    {0x01, u"  Other"},          {0x02, u"  Unknown"},       {0x03, u"  None"}, {0x04, u"  Parity"},
    {0x05, u"  Single-bit ECC"}, {0x06, u"  Multi-bit ECC"}, {0x07, u"  CRC"},
};
constexpr SMBIOS_TEXT_ROW kMemoryFormFactors[] = {
    {0x01, u"  Other"},  {0x02, u"  Unknown"}, {0x03, u"  SIMM"},         {0x04, u"  SIP"},
    {0x05, u"  Chip"},   {0x06, u"  DIP"},     {0x07, u"  ZIP"},          {0x08, u"  Proprietary Card"},
    {0x09, u"  DIMM"},   {0x0A, u"  TSOP"},    {0x0B, u"  Row of chips"}, {0x0C, u"  RIMM"},
    {0x0D, u"  SODIMM"}, {0x0E, u"  SRIMM"},   {0x0F, u"  FB-DIMM"},
};
// 0x15 to 0x17 have no row, so the position of a row does not give its value: DDR3 is 0x18
// although it directly follows 0x14.
constexpr SMBIOS_TEXT_ROW kMemoryTypes[] = {
    {0x01, u"  Other"},  {0x02, u"  Unknown"}, {0x03, u"  DRAM"},  {0x04, u"  EDRAM"}, {0x05, u"  VRAM"},
    {0x06, u"  SRAM"},   {0x07, u"  RAM"},     {0x08, u"  ROM"},   {0x09, u"  FLASH"}, {0x0A, u"  EEPROM"},
    {0x0B, u"  FEPROM"}, {0x0C, u"  EPROM"},   {0x0D, u"  CDRAM"}, {0x0E, u"  3DRAM"}, {0x0F, u"  SDRAM"},
    {0x10, u"  SGRAM"},  {0x11, u"  RDRAM"},   {0x12, u"  DDR"},   {0x13, u"  DDR2"},  {0x14, u"  DDR2 FB-DIMM"},
    {0x18, u"  DDR3"},   {0x19, u"  FBD2"},    {0x1A, u"  DDR4"},  {0x1B, u"  LPDDR"}, {0x1C, u"  LPDDR2"},
    {0x1D, u"  LPDDR3"}, {0x1E, u"  LPDDR4"},
};
// Bit numbers of a 16-bit field. Keys from 8 up lie in the high byte, so the caller has to pass
// the whole word. For example 0x2080 has bits 7 and 13 set: synchronous and registered.
constexpr SMBIOS_TEXT_ROW kMemoryTypeDetails[] = {
    {1, u" Other"},
    {2, u" Unknown"},
    {3, u" Fast-paged"},
    {4, u" Static column"},
    {5, u" Pseudo-STATIC"},
    {6, u" RAMBUS "},
    {7, u" Synchronous"},
    {8, u" CMOS"},
    {9, u" EDO"},
    {10, u" Window DRAM"},
    {11, u" Cache DRAM"},
    {12, u" Non-volatile"},
    {13, u" Registered (Buffered)"},
    {14, u" Unbuffered (Unregistered)"},
};
// The first nine keys are single values. The last three are wider than the status byte and pack a
// range, with the upper end in the high byte and the lower end in the low byte: 0x7F09 covers 0x09
// to 0x7F, 0xBF80 covers 0x80 to 0xBF and 0xFFC0 covers 0xC0 to 0xFF. A plain comparison with the
// byte could not match these three.
constexpr SMBIOS_TEXT_ROW kBootStatus[] = {
    {0, u" No errors detected"},
    {1, u" No bootable media"},
    {2, u" The \"normal\" unable to load operating system."},
    {3, u" Firmware-detected hardware problem, including \"unknown\" failure types."},
    {4, u" Operating system-detected hardware failure."},
    {5, u" User-requested boot, usually via a keystroke"},
    {6, u" System security violation"},
    {7, u" Previously-requested image. "},
    {8, u" A system watchdog timer expired, causing the system to reboot."},
    {0x7F09, u" Reserved for future assignment via this specification. "},
    {0xBF80,
     u" Vendor/OEM-specific implementations.  The Vendor/OEM identifier is the \"Manufacturer\" string found in "
     u"the System Identification structure."},
    {0xFFC0,
     u"Product-specific implementations.  The product identifier is formed by the concatenation of the "
     u"\"Manufacturer\" and \"Product Name\" strings found in the System Information structure."},
};
// DecodeSlotId picks the meaning of a slot's id from these same numbers, with the ranges 0x0E to
// 0x12 and 0xA5 to 0xB6 written out there. A new PCI-like row outside those ranges needs a
// matching change in that function, or its id is reported as undefined.
constexpr SMBIOS_TEXT_ROW kSlotTypes[] = {
    {0x01, u"Other"},
    {0x02, u"Unknown"},
    {0x03, u"ISA"},
    {0x04, u"MCA"},
    {0x05, u"EISA"},
    {0x06, u"PCI"},
    {0x07, u"PC Card (PCMCIA)"},
    {0x08, u"VL-VESA"},
    {0x09, u"Proprietary"},
    {0x0A, u"Processor Card Slot"},
    {0x0B, u"Proprietary Memory Card Slot"},
    {0x0C, u"I/O Riser Card Slot"},
    {0x0D, u"NuBus"},
    {0x0E, u"PCI - 66MHz Capable"},
    {0x0F, u"AGP"},
    {0x10, u"AGP 2X"},
    {0x11, u"AGP 4X"},
    {0x12, u"PCI-X"},
    {0xA0, u"PC-98/C20 "},
    {0xA1, u"PC-98/C24 "},
    {0xA2, u"PC-98/E "},
    {0xA3, u"PC-98/Local Bus "},
    {0xA4, u"PC-98/Card "},
    {0xA5, u"PCI Express "},
    {0xA6, u"PCI Express X1"},
    {0xA7, u"PCI Express X2"},
    {0xA8, u"PCI Express X4"},
    {0xA9, u"PCI Express X8"},
    {0xAA, u"PCI Express X16"},
    {0xAB, u"PCI Express Gen 2"},
    {0xAC, u"PCI Express Gen 2 X1"},
    {0xAD, u"PCI Express Gen 2 X2"},
    {0xAE, u"PCI Express Gen 2 X4"},
    {0xAF, u"PCI Express Gen 2 X8"},
    {0xB0, u"PCI Express Gen 2 X16"},
    {0xB1, u"PCI Express Gen 3"},
    {0xB2, u"PCI Express Gen 3 X1"},
    {0xB3, u"PCI Express Gen 3 X2"},
    {0xB4, u"PCI Express Gen 3 X4"},
    {0xB5, u"PCI Express Gen 3 X8"},
    {0xB6, u"PCI Express Gen 3 X16"},
};

// Prints one line for each set bit of the low 32 bits. The bits of the high half are not looked at
// one by one; two fixed lines stand for them.
VOID DecodeBiosCharacteristics(UINT64 Value, UINT8 Level) {
  // The raw value shown is the low half: the high one is the vendors'.
  if (!SmbiosDecodeLabel(u"BIOS Characteristics: \r\n", static_cast<UINT32>(Value), Level)) {
    return;
  }
  // The position of a text is its bit number, so the 32 entries must keep their order, and the
  // reserved bits 0 and 1 need their placeholders. Without those two, every later message would
  // move to the wrong bit. Each entry is also used directly as a format string and so must not
  // contain a percent sign.
  static constexpr CONST CHAR16 *kBits[] = {
      u"Reserved bit\r\n",
      u"Reserved bit\r\n",
      u"Unknown bit\r\n",
      u"BIOS Characteristics Not Supported\r\n",
      u"ISA is supported\r\n",
      u"MSA is supported\r\n",
      u"EISA is supported\r\n",
      u"PCI is supported\r\n",
      u"PC Card(PCMCIA) is supported\r\n",
      u"Plug and play is supported\r\n",
      u"APM is supported\r\n",
      u"BIOS is Upgradeable(FLASH)\r\n",
      u"BIOS shadowing is allowed\r\n",
      u"VL-VESA is supported\r\n",
      u"ESCD support is available\r\n",
      u"Boot form CD is supported\r\n",
      u"Selectable Boot is supported\r\n",
      u"BIOS ROM is socketed\r\n",
      u"Boot From PC Card(PCMCIA)is supported\r\n",
      u"EDD Enhanced Disk Driver) Specification is supported\r\n",
      u"Int 13h - Japanese Floppy for NEC 9800 1.2mb (3.5\",1k Bytes/Sector, 360 RPM) is supported\r\n",
      u"Int 13h - Japanese Floppy for Toshiba 1.2mn (3.5\", 360 RPM) is supported\r\n",
      u"Int 13h - 5.25\"/360KB Floppy Services are supported\r\n",
      u"Int 13h - 5.25\"/1.2MB Floppy services are supported\r\n",
      u"Int 13h - 3.5\"/720KB Floppy services are supported\r\n",
      u"Int 13h - 3.5\"/2.88MB Floppy services are supported\r\n",
      u"Int 5h, Print screen Services is supported\r\n",
      u"Int 9h, 8042 Keyboard services are supported\r\n",
      u"Int 14h, Serial Services are supported\r\n",
      u"Int 17h, Printer services are supported\r\n",
      u"Int 10h, CGA/Mono Video services are supported2\r\n",
      u"NEC PC-98\r\n",
  };
  for (UINTN Bit = 0; Bit < ARRAY_SIZE(kBits); Bit++) {
    // The shift binds tighter than the mask, so this is (Value >> Bit) & 1. With a Value of 0x90,
    // bits 4 and 7 pass the test and the ISA and PCI lines are printed.
    if ((Value >> Bit & 1) != 0) {
      ShellPrintFormat(-1, -1, kBits[Bit]);
    }
  }
  // These two lines do not depend on Value and appear even when the high half is zero.
  ShellPrintFormat(-1, -1, u" Bits 32:47 are reserved for BIOS Vendor\r\n");
  ShellPrintFormat(-1, -1, u" Bits 48:64 are reserved for System Vendor\r\n");
}

// Byte decoders written out bit by bit: Texts[i] for each set bit i.
VOID DecodeBitMessages(CONST CHAR16 *LabelText, UINT32 Value, UINT8 Level, CONST CHAR16 *CONST *Texts, UINTN Count) {
  // The label function decides whether the bits are spelled out at all. When it returns FALSE,
  // nothing below runs.
  if (!SmbiosDecodeLabel(LabelText, Value, Level)) {
    return;
  }
  // Count must not exceed the number of entries in Texts, as the index is not checked against the
  // array. Set bits at or above Count are passed over silently, which lets a caller hide messages
  // that do not apply by giving a smaller Count.
  for (UINTN Bit = 0; Bit < Count; Bit++) {
    if ((Value >> Bit & 1) != 0) {
      // The text itself is the format string and no arguments follow it, so a percent sign in a
      // table entry would make the printer fetch an argument that was never passed.
      ShellPrintFormat(-1, -1, Texts[Bit]);
    }
  }
}

VOID DecodeBiosExt1(UINT8 Value, UINT8 Level) {
  // Eight texts for the eight bits of the byte, so no bit goes without a message. The order is the
  // bit order: 0x03 prints the ACPI and the USB legacy lines.
  static constexpr CONST CHAR16 *kBits[] = {
      u"ACPI supported\r\n",         u"USB Legacy is supported\r\n",  u"AGP is supported\r\n",
      u"I2O boot is supported\r\n",  u"LS-120 boot is supported\r\n", u"ATAPI ZIP Drive boot is supported\r\n",
      u"1394 boot is supported\r\n", u"Smart battery supported\r\n",
  };
  DecodeBitMessages(u"BIOS Characteristics Extension Byte1:\r\n", Value, Level, kBits, ARRAY_SIZE(kBits));
}

// Needs the table as well as the byte, because the number of bits with a defined meaning grew with
// the SMBIOS version.
VOID DecodeBiosExt2(CONST SMBIOS_TABLE_VIEW &Table, UINT8 Value, UINT8 Level) {
  static constexpr CONST CHAR16 *kBits[] = {
      u"BIOS Boot Specification supported\r\n",
      u"Function key-initiated Network Service boot supported\r\n",
      u"Enable Targeted Content Distribution\r\n",
      u"UEFI Specification is supported\r\n",
      u"The SMBIOS table describes a virtual machine\r\n",
  };
  // The newest version must be tested first, since a table above 2.6 is also above 2.3. Version
  // 2.7 gives 5 known bits, 2.4 to 2.6 give 3, and 2.3 or older gives 2. Each result must stay
  // within the five entries of kBits.
  const UINTN Known = SmbiosVersionAbove(Table, 2, 6) ? 5 : SmbiosVersionAbove(Table, 2, 3) ? 3 : 2;
  // Passing Known and not the array size keeps an older table from being credited with later
  // features: in a 2.4 table a set bit 3 does not print the UEFI line.
  DecodeBitMessages(u"BIOS Characteristics Extension Byte2:\r\n", Value, Level, kBits, Known);
  // The reserved range starts at the first bit without a meaning for this version, so a 2.4 table
  // shows 3:7 and a 2.7 table 5:7. The level is tested here because DecodeBitMessages does not
  // report back whether it printed the bits.
  if (Level > SHOW_NORMAL) {
    ShellPrintFormat(-1, -1, u" Bits %d:7 are reserved for future assignment\r\n", Known);
  }
}

// The byte has two encodings, and bit 7 tells them apart: when set, the other bits are a number in
// tenths of a volt, and when clear, they are flags for the supported voltages.
VOID DecodeProcessorVoltage(UINT8 Value, UINT8 Level) {
  if (!SmbiosDecodeLabel(u"Processor Information -  Voltage:\r\n", Value, Level)) {
    return;
  }
  // This test must come before the flag loop, because the same low bits mean something else in
  // each encoding. 0x8C has bit 7 set and 12 in the rest, so it prints (12/10)V, which is 1.2 V.
  // The division is shown as text and not carried out.
  if ((Value & 0x80) != 0) {
    ShellPrintFormat(-1, -1, u"Processor current voltage = (%d/10)V\r\n", Value & 0x7F);
    return;
  }
  static constexpr CONST CHAR16 *kBits[] = {u" 5V is supported\r\n", u" 3.3V is supported\r\n",
                                            u" 2.9V is supported\r\n"};
  // Bit 7 is known to be clear here, so the loop ends at bit 6. Unlike the reserved-bit checks of
  // the status and cache decoders, it does not stop at the first bad bit: 0x0A prints the 3.3 V
  // line and an error for bit 3.
  for (UINTN Bit = 0; Bit < 7; Bit++) {
    if ((Value >> Bit & 1) == 0) {
      continue;
    }
    // Keeps the index inside the three entries of kBits. Bits 3 to 6 have no text and are reported
    // as reserved.
    if (Bit < 3) {
      ShellPrintFormat(-1, -1, kBits[Bit]);
    } else {
      ShellPrintFormat(-1, -1, u"Error, reserved BIT %d must be zero\r\n", Bit);
    }
  }
}

// Splits the byte into the socket flag in bit 6, the CPU state in bits 2:0 and the reserved rest.
// 0x41 prints a populated socket and an enabled CPU.
VOID DecodeProcessorStatus(UINT8 Value, UINT8 Level) {
  if (!SmbiosDecodeLabel(u"Processor Status:\r\n", Value, Level)) {
    return;
  }
  // Listed from the highest bit down, and the loop stops at the first one that is set. At most one
  // error line appears, and it names the highest offending bit: 0x28 reports bit 5 and says
  // nothing of bit 3. Decoding continues after the error.
  static constexpr UINT8 kReserved[] = {7, 5, 4, 3};
  for (UINTN Bit : kReserved) {
    if ((Value >> Bit & 1) != 0) {
      ShellPrintFormat(-1, -1, u"Error, reserved BIT %d must be zero\r\n", Bit);
      break;
    }
  }
  ShellPrintFormat(-1, -1, (Value & 0x40) != 0 ? u"CPU Socket Populated\r\n" : u"CPU Socket Unpopulated Bits\r\n");
  static constexpr CONST CHAR16 *kStates[] = {u"Unknown\r\n",
                                              u"CPU Enabled\r\n",
                                              u"CPU Disabled by User via BIOS Setup\r\n",
                                              u"CPU Disabled By BIOS (POST Error)\r\n",
                                              u"CPU is Idle, waiting to be enabled\r\n",
                                              u"Reserved\r\n",
                                              u"Reserved\r\n",
                                              u"Others\r\n"};
  // The mask yields 0 to 7 and kStates has eight entries, so the index needs no further check. The
  // two reserved states must keep their slots for state 7 to reach its text.
  ShellPrintFormat(-1, -1, kStates[Value & 7]);
}

// Unpacks a word with several fields: write mode in bits 9:8, enabled flag in bit 7, location in
// bits 6:5, socketed flag in bit 3 and cache level in bits 2:0. For example 0x0180 gives write
// back, enabled, internal, not socketed and level 1.
VOID DecodeCacheConfiguration(UINT16 Value, UINT8 Level) {
  if (!SmbiosDecodeLabel(u"Cache Configuration:\r\n", Value, Level)) {
    return;
  }
  // Bit 4 and bits 15:10 belong to none of the decoded fields. As in DecodeProcessorStatus, only
  // the highest set one is reported, and the rest of the word is still decoded.
  static constexpr UINT8 kReserved[] = {15, 14, 13, 12, 11, 10, 4};
  for (UINTN Bit : kReserved) {
    if ((Value >> Bit & 1) != 0) {
      ShellPrintFormat(-1, -1, u"Error, reserved BIT %d must be zero\r\n", Bit);
      break;
    }
  }
  static constexpr CONST CHAR16 *kModes[] = {u"Write Through\r\n", u"Write Back\r\n", u"Varies with Memory Address\r\n",
                                             u"Unknown\r\n"};
  static constexpr CONST CHAR16 *kLocations[] = {u"Internal\r\n", u"External\r\n", u"Reserved\r\n", u"Unknown\r\n"};
  // Both two-bit fields index arrays of four entries, so every masked value has a text.
  ShellPrintFormat(-1, -1, kModes[(Value >> 8) & 3]);
  ShellPrintFormat(-1, -1, (Value & 0x80) != 0 ? u"Enabled " : u"Disabled\r\n");
  ShellPrintFormat(-1, -1, kLocations[(Value >> 5) & 3]);
  ShellPrintFormat(-1, -1, (Value & 0x08) != 0 ? u"Socketed\r\n" : u"Not Socketed\r\n");
  // The field stores the level less one: 0 is level 1 and 2 is level 3.
  ShellPrintFormat(-1, -1, u"Level %d\r\n", (Value & 7) + 1);
}

// The id has no meaning without the slot type, so the caller passes both. The type selects one of
// four readings: a logical Micro Channel or EISA slot number, a PCI routing table slot number, a
// PC Card adapter number, or undefined.
VOID DecodeSlotId(UINT16 Id, UINT8 SlotType, UINT8 Level) {
  SMBIOS_DECODE_VALUE(u"System Slot Type: ", kSlotTypes, SlotType, Level);
  if (!SmbiosDecodeLabel(u" Slot Id:", Id, Level)) {
    return;
  }
  if (SlotType == 4 || SlotType == 5) {
    ShellPrintFormat(
        -1, -1, SlotType == 4 ? u" the logical Micro Channel slot number is:" : u" the logical EISA slot number is:");
    // Only Micro Channel and EISA ids are checked for range. An id of 0 or 16 prints the error
    // text in place of the number, while the PCI and PC Card branches print any id as it is.
    if (Id >= 1 && Id <= 15) {
      ShellPrintFormat(-1, -1, u" %d\r\n", Id);
    } else {
      ShellPrintFormat(-1, -1, u" error, not 1-15.\r\n");
    }
  } else if (SlotType == 6 || (SlotType >= 0x0E && SlotType <= 0x12) || (SlotType >= 0xA5 && SlotType <= 0xB6)) {
    // Besides PCI and PCI Express, the range 0x0E to 0x12 brings in the AGP and PCI-X types of
    // kSlotTypes. All of them share this wording.
    ShellPrintFormat(-1, -1,
                     u" the value present in the Slot Number field of the PCI Interrupt Routing table entry that is "
                     u"associated with this slot is: %d\r\n",
                     Id);
  } else if (SlotType == 7) {
    ShellPrintFormat(-1, -1, u" Identifies the Adapter Number is: %d\r\n", Id);
  } else {
    // Reached by types such as ISA (3) or the PC-98 slots 0xA0 to 0xA4. The id is not repeated in
    // this message.
    ShellPrintFormat(-1, -1, u" undefined Slot Id\r\n");
  }
}

// Wide tells which field Value came from: FALSE for the one-byte family, TRUE for the 16-bit one.
// It also chooses the table, and each call searches just one of the two.
VOID DecodeProcessorFamily(UINT16 Value, UINT8 Level, BOOLEAN Wide) {
  if (!SmbiosDecodeLabel(u"Processor Family: ", Value, Level)) {
    return;
  }
  // The names of the SMBIOS specification's processor family table; values
  // it leaves unassigned are undefined. 0xC3 has its own name, not 0xC1's.
  static constexpr SMBIOS_TEXT_ROW kFamilies[] = {
      {0x01, u"Other"},
      {0x02, u"Unknown"},
      {0x03, u"8086"},
      {0x04, u"80286"},
      {0x05, u"Intel386 processor"},
      {0x06, u"Intel486 processor"},
      {0x07, u"8087"},
      {0x08, u"80287"},
      {0x09, u"80387"},
      {0x0A, u"80487"},
      {0x0B, u"Pentium processor Family"},
      {0x0C, u"Pentium Pro processor"},
      {0x0D, u"Pentium II processor"},
      {0x0E, u"Pentium processor with MMX technology"},
      {0x0F, u"Celeron processor"},
      {0x10, u"Pentium II Xeon processor"},
      {0x11, u"Pentium III processor"},
      {0x12, u"M1 Family"},
      {0x13, u"M2 Family"},
      {0x14, u"Intel Celeron M processor"},
      {0x15, u"Intel Pentium 4 HT processor"},
      {0x18, u"AMD Duron Processor Family"},
      {0x19, u"K5 Family"},
      {0x1A, u"K6 Family"},
      {0x1B, u"K6-2"},
      {0x1C, u"K6-3"},
      {0x1D, u"AMD Althon Processor Family"},
      {0x1E, u"AMD 29000 Family"},
      {0x1F, u"K6-2+"},
      {0x20, u"Power PC Family"},
      {0x21, u"Power PC 601"},
      {0x22, u"Power PC 603"},
      {0x23, u"Power PC 603+"},
      {0x24, u"Power PC 604"},
      {0x25, u"Power PC 620"},
      {0x26, u"Power PC x704"},
      {0x27, u"Power PC 750"},
      {0x28, u"Intel(R) Core(TM) Duo processor"},
      {0x29, u"Intel(R) Core(TM) Duo mobile processor"},
      {0x2A, u"Intel(R) Core(TM) Solo mobile processor"},
      {0x2B, u"Intel(R) Atom(TM) processor"},
      {0x30, u"Alpha Family"},
      {0x31, u"Alpha 21064"},
      {0x32, u"Alpha 21066"},
      {0x33, u"Alpha 21164"},
      {0x34, u"Alpha 21164PC"},
      {0x35, u"Alpha 21164a"},
      {0x36, u"Alpha 21264"},
      {0x37, u"Alpha 21364"},
      {0x38, u"AMD Turion II Ultra Dual-Core Mobile M Processor Family"},
      {0x39, u"AMD Turion II Dual-Core Mobile M Processor Family"},
      {0x3A, u"AMD Athlon II Dual-Core M Processor Family"},
      {0x3B, u"AMD Opteron 6100 Series Processor"},
      {0x3C, u"AMD Opteron 4100 Series Processor"},
      {0x3D, u"AMD Opteron 6200 Series Processor"},
      {0x3E, u"AMD Opteron 4200 Series Processor"},
      {0x3F, u"AMD FX Series Processor"},
      {0x40, u"MIPS Family"},
      {0x41, u"MIPS R4000"},
      {0x42, u"MIPS R4200"},
      {0x43, u"MIPS R4400"},
      {0x44, u"MIPS R4600"},
      {0x45, u"MIPS R10000"},
      {0x46, u"AMD C-Series Processor"},
      {0x47, u"AMD E-Series Processor"},
      {0x48, u"AMD A-Series Processor"},
      {0x49, u"AMD G-Series Processor"},
      {0x4A, u"AMD Z-Series Processor"},
      {0x4B, u"AMD R-Series Processor"},
      {0x4C, u"AMD Opteron 4300 Series Processor"},
      {0x4D, u"AMD Opteron 6300 Series Processor"},
      {0x4E, u"AMD Opteron 3300 Series Processor"},
      {0x4F, u"AMD FirePro Series Processor"},
      {0x50, u"SPARC Family"},
      {0x51, u"SuperSPARC"},
      {0x52, u"microSparc II"},
      {0x53, u"microSparc IIep"},
      {0x54, u"UltraSPARC"},
      {0x55, u"UltraSPARC II"},
      {0x56, u"UltraSPARC IIi"},
      {0x57, u"UltraSPARC III"},
      {0x58, u"UltraSPARC IIIi"},
      {0x60, u"68040 Family"},
      {0x61, u"68xxx"},
      {0x62, u"68000"},
      {0x63, u"68010"},
      {0x64, u"68020"},
      {0x65, u"68030"},
      {0x70, u"Hobbit Family"},
      {0x78, u"Crusoe TM5000 Family"},
      {0x79, u"Crusoe TM3000 Family"},
      {0x7A, u"Efficeon TM8000 Family"},
      {0x80, u"Weitek"},
      {0x82, u"Itanium processor"},
      {0x83, u"AMD Athlon64 Processor Family"},
      {0x84, u"AMD Opteron Processor Family"},
      {0x85, u"AMD Sempron Processor Family"},
      {0x86, u"AMD Turion64 Mobile Technology"},
      {0x87, u"Dual-Core AMD Opteron Processor Family"},
      {0x88, u"AMD Athlon 64 X2 Dual-Core Processor Family"},
      {0x89, u"AMD Turion 64 X2 Mobile Technology"},
      {0x8A, u"Quad-Core AMD Opteron Processor Family"},
      {0x8B, u"Third-Generation AMD Opteron Processor Family"},
      {0x8C, u"AMD Phenom FX Quad-Core Processor Family"},
      {0x8D, u"AMD Phenom X4 Quad-Core Processor Family"},
      {0x8E, u"AMD Phenom X2 Dual-Core Processor Family"},
      {0x8F, u"AMD Athlon X2 Dual-Core Processor Family"},
      {0x90, u"PA-RISC Family"},
      {0x91, u"PA-RISC 8500"},
      {0x92, u"PA-RISC 8000"},
      {0x93, u"PA-RISC 7300LC"},
      {0x94, u"PA-RISC 7200"},
      {0x95, u"PA-RISC 7100LC"},
      {0x96, u"PA-RISC 7100"},
      {0xA0, u"V30 Family"},
      {0xA1, u"Quad-Core Intel Xeon processor 3200 Series"},
      {0xA2, u"Dual-Core Intel Xeon processor 3000 Series"},
      {0xA3, u"Quad-Core Intel Xeon processor 5300 Series"},
      {0xA4, u"Dual-Core Intel Xeon processor 5100 Series"},
      {0xA5, u"Dual-Core Intel Xeon processor 5000 Series"},
      {0xA6, u"Dual-Core Intel Xeon processor LV"},
      {0xA7, u"Dual-Core Intel Xeon processor ULV"},
      {0xA8, u"Dual-Core Intel Xeon processor 7100 Series"},
      {0xA9, u"Quad-Core Intel Xeon processor 5400 Series"},
      {0xAA, u"Quad-Core Intel Xeon processor"},
      {0xAB, u"Dual-Core Intel Xeon processor 5200 Series"},
      {0xAC, u"Dual-Core Intel Xeon processor 7200 Series"},
      {0xAD, u"Quad-Core Intel Xeon processor 7300 Series"},
      {0xAE, u"Quad-Core Intel Xeon processor 7400 Series"},
      {0xAF, u"Multi-Core Intel Xeon processor 7400 Series"},
      {0xB0, u"Pentium III Xeon processor"},
      {0xB1, u"Pentium III Processor with Intel SpeedStep Technology"},
      {0xB2, u"Pentium 4 Processor"},
      {0xB3, u"Intel Xeon processor"},
      {0xB4, u"AS400 Family"},
      {0xB5, u"Intel Xeon processor MP"},
      {0xB6, u"AMD Athlon XP Processor Family"},
      {0xB7, u"AMD Athlon MP Processor Family"},
      {0xB8, u"Intel Itanium 2 processor"},
      {0xB9, u"Intel Pentium M processor"},
      {0xBA, u"Intel Celeron D processor"},
      {0xBB, u"Intel Pentium D processor"},
      {0xBC, u"Intel Pentium Processor Extreme Edition"},
      {0xBD, u"Intel Core Solo Processor"},
      {0xBF, u"Intel Core 2 Duo Processor"},
      {0xC0, u"Intel Core 2 Solo processor"},
      {0xC1, u"Intel Core 2 Extreme processor"},
      {0xC2, u"Intel Core 2 Quad processor"},
      {0xC3, u"Intel Core 2 Extreme mobile processor"},
      {0xC4, u"Intel Core 2 Duo mobile processor"},
      {0xC5, u"Intel Core 2 Solo mobile processor"},
      {0xC6, u"Intel Core i7 processor"},
      {0xC7, u"Dual-Core Intel Celeron processor"},
      {0xC8, u"IBM390 Family"},
      {0xC9, u"G4"},
      {0xCA, u"G5"},
      {0xCB, u"ESA/390 G6"},
      {0xCC, u"z/Architecture base"},
      {0xCD, u"Intel Core i5 processor"},
      {0xCE, u"Intel Core i3 processor"},
      {0xD2, u"ViaC7M"},
      {0xD3, u"ViaC7D"},
      {0xD4, u"ViaC7"},
      {0xD5, u"Eden"},
      {0xD6, u"Multi-Core Intel Xeon processor"},
      {0xD7, u"Dual-Core Intel Xeon processor 3xxx Series"},
      {0xD8, u"Quad-Core Intel Xeon processor 3xxx Series"},
      {0xDA, u"Dual-Core Intel Xeon processor 5xxx Series"},
      {0xDB, u"Quad-Core Intel Xeon processor 5xxx Series"},
      {0xDD, u"Dual-Core Intel Xeon processor 7xxx Series"},
      {0xDE, u"Quad-Core Intel Xeon processor 7xxx Series"},
      {0xDF, u"Multi-Core Intel Xeon processor 7xxx Series"},
      {0xE0, u"Multi-Core Intel Xeon processor 3400 Series"},
      {0xE4, u"AMD Opteron 3000 Series Processor"},
      {0xE5, u"AMD Sempron II Processor"},
      {0xE6, u"Embedded AMD Opteron Quad-Core Processor Family"},
      {0xE7, u"AMD Phenom Triple-Core Processor Family"},
      {0xE8, u"AMD Turion Ultra Dual-Core Mobile Processor Family"},
      {0xE9, u"AMD Turion Dual-Core Mobile Processor Family"},
      {0xEA, u"AMD Athlon Dual-Core Processor Family"},
      {0xEB, u"AMD Sempron SI Processor Family"},
      {0xEC, u"AMD Phenom II Processor Family"},
      {0xED, u"AMD Athlon II Processor Family"},
      {0xEE, u"Six-Core AMD Opteron Processor Family"},
      {0xEF, u"AMD Sempron M Processor Family"},
      {0xFA, u"i860"},
      {0xFB, u"i960"},
  };
  // The 16-bit families have a table of their own, with keys that all lie above 0xFF. Both
  // outcomes of this branch return, so a wide value is never looked up in kFamilies.
  if (Wide) {
    static constexpr struct {
      UINT16 Value;
      CONST CHAR16 *Name;
    } kWide[] = {{0x104, u"SH-3"}, {0x105, u"SH-4"},           {0x118, u"ARM"}, {0x119, u"StrongARM"},
                 {0x12C, u"6x86"}, {0x12D, u"MediaGX"},        {0x12E, u"MII"}, {0x140, u"WinChip"},
                 {0x15E, u"DSP"},  {0x1F4, u"Video Processor"}};
    // Searched by exact match, so the order of rows is free: 0x118 prints ARM, and 0x11A falls
    // through to the undefined message.
    for (const auto &Row : kWide) {
      if (Row.Value == Value) {
        ShellPrintFormat(-1, -1, u"%s\r\n", Row.Name);
        return;
      }
    }
    ShellPrintFormat(-1, -1, u"Undefined processor family and type\r\n");
    return;
  }
  // The keys have gaps, for example 0x16 and 0x17, so the table is searched and not indexed. A
  // byte without a row, including 0xFE when the wide field could not be used, ends at the
  // undefined message.
  for (CONST SMBIOS_TEXT_ROW &Row : kFamilies) {
    if (Row.Key == Value) {
      ShellPrintFormat(-1, -1, u"%s\r\n", Row.Text);
      return;
    }
  }
  ShellPrintFormat(-1, -1, u"Undefined processor family and type\r\n");
}

// Serves the two structure types whose formatted area is just a count, with the texts in the
// string area behind it. Nothing is printed when the structure is too short to hold the count.
VOID PrintStrings(CONST SMBIOS_STRUCTURE_VIEW &S) {
  if (!S.Has(0x04, 1)) {
    return;
  }
  ShellPrintFormat(-1, -1, u"StringCount: %d\n", S.U8(0x04));
  // String numbers start at 1, so the loop runs from 1 up to and including the count. Index is
  // wider than a byte on purpose: with a count of 255 a UINT8 would wrap to 0 and the loop would
  // never end. The cast loses nothing, as Index stays at 255 or below inside the loop.
  for (UINTN Index = 1; Index <= S.U8(0x04); Index++) {
    CONST CHAR8 *Text = SmbiosStringByNumber(S, static_cast<UINT8>(Index));
    // The count may promise more strings than the lookup can find. A NULL result gets a visible
    // placeholder, so the output still has one line for each counted string.
    ShellPrintFormat(-1, -1, u"%a\n", Text != NULL ? Text : "<null string>");
  }
}

// Prints the fixed fields of the event log structure and then its list of type descriptors. The
// log's own records are left to SmbiosPrintEventLog, which the caller runs afterwards at the
// higher levels.
VOID PrintEventLogFields(CONST SMBIOS_STRUCTURE_VIEW &S, UINT8 Level) {
  static constexpr FieldRow kRows[] = {
      {0x04, Form::X16, "LogAreaLength", 0, 0, 0},
      {0x06, Form::X16, "LogHeaderStartOffset", 0, 0, 0},
      {0x08, Form::X16, "LogDataStartOffset", 0, 0, 0},
  };
  // A stand-alone view with the highest possible version, so that the version gate in PrintField
  // lets each row through and the structure's length alone decides. PrintField uses its table
  // argument for nothing but that gate, so the NULL members are not touched.
  const SMBIOS_TABLE_VIEW Any = {NULL, NULL, 0xFF, 0xFF};
  PrintFields(Any, S, kRows);
  if (Covered(S, 0x0A, 1)) {
    // The first five keys are exact values. 0x7F05 and 0xFF80 are ranges packed as in kBootStatus:
    // 0x05 to 0x7F and 0x80 to 0xFF.
    static constexpr SMBIOS_TEXT_ROW kMethods[] = {
        {0, u"Indexed I/O: 1 8-bit index port, 1 8-bit data port"},
        {1, u"Indexed I/O: 2 8-bit index ports, 1 8-bit data port"},
        {2, u"Indexed I/O: 1 16-bit index port, 1 8-bit data port"},
        {3, u"Memory-mapped physical 32-bit address"},
        {4, u"Available via General-Purpose NonVolatile Data functions"},
        {0x7F05, u"Available for future assignment via this specification"},
        {0xFF80, u"BIOS Vendor/OEM-specific "},
    };
    SMBIOS_DECODE_VALUE(u"Access method: ", kMethods, S.U8(0x0A), Level);
  }
  // Printed out of offset order, directly after the access method, because the method says how
  // this address is to be used. The fields at 0x0B and 0x0C follow later.
  PrintField(Any, S, {0x10, Form::X32, "AccessMethodAddress", 0, 0, 0});
  if (Covered(S, 0x0B, 1)) {
    const UINT8 Status = S.U8(0x0B);
    ShellPrintFormat(-1, -1, u"Log Status: ");
    // The detailed form spells out bit 0 (valid) and bit 1 (full) and then shows any other set
    // bits unshifted. A status of 0x05 prints valid, not full, and 0x4 as the reserved bits. The
    // brief form prints just the raw byte after the label.
    if (Level > SHOW_NORMAL) {
      ShellPrintFormat(-1, -1, (Status & 1) != 0 ? u"Log area valid\r\n" : u"Log area invalid\r\n");
      ShellPrintFormat(-1, -1, (Status & 2) != 0 ? u"Log area full\r\n" : u"Log area not full\r\n");
      if ((Status & 0xFC) != 0) {
        ShellPrintFormat(-1, -1, u"Reserved bits not zero - 0x%x\r\n", Status & 0xFC);
      }
    } else if (Level != SHOW_NONE) {
      ShellPrintFormat(-1, -1, u"0x%x\n", Status);
    }
  }
  PrintField(Any, S, {0x0C, Form::X32, "LogChangeToken", 0, 0, 0});
  if (Covered(S, 0x14, 1)) {
    // Uses range keys too: 0x7F02 covers 0x02 to 0x7F and 0xFF80 covers 0x80 to 0xFF.
    static constexpr SMBIOS_TEXT_ROW kFormats[] = {
        {0, u"No Header"},
        {1, u"Type 1 log header"},
        {0x7F02, u"Available for future"},
        {0xFF80, u"BIOS Vendor/OEM-specific format"},
    };
    SMBIOS_DECODE_VALUE(u"Log Header Format: \r\n", kFormats, S.U8(0x14), Level);
  }
  PrintField(Any, S, {0x15, Form::X8, "NumberOfSupportedLogTypeDescriptors", 0, 0, 0});
  PrintField(Any, S, {0x16, Form::X8, "LengthOfLogTypeDescriptor", 0, 0, 0});
  // The descriptor count must be readable before it can limit the loop. A structure that ends
  // before 0x15 has no list to print.
  if (!Covered(S, 0x15, 1)) {
    return;
  }
  // Each descriptor is read as two bytes starting at 0x17, the log type first and its data format
  // second. Index 3, for example, reads 0x1D and 0x1E. The count comes from the structure and may
  // claim more than is there, so the length is tested for each pair and the loop ends at the first
  // one that does not fit.
  for (UINTN Index = 0; Index < S.U8(0x15) && S.Has(0x17 + 2 * Index, 2); Index++) {
    ShellPrintFormat(-1, -1, u"Supported Event Log Type Descriptors %d:\r\n", Index + 1);
    SmbiosDecodeEventLogType(S.U8(0x17 + 2 * Index), Level);
    SmbiosDecodeEventLogDataFormat(S.U8(0x18 + 2 * Index), Level);
  }
}

}  // namespace

EFI_STATUS SmbiosPrintStructureFields(IN CONST SMBIOS_TABLE_VIEW &Table, IN CONST SMBIOS_STRUCTURE_VIEW &S,
                                      IN UINT8 Level) {
  // Level works as a series of exits: SHOW_NONE prints nothing, SHOW_OUTLINE stops after the three
  // heading lines, and higher levels go on to the fields. The decoders receive Level unchanged and
  // settle further detail themselves.
  if (Level == SHOW_NONE) {
    return EFI_SUCCESS;
  }
  // Uses a fixed SHOW_DETAIL and not the caller's Level, so the type heading does not vary with
  // the level asked for.
  SmbiosDisplayStructureType(S.Type(), SHOW_DETAIL);
  ShellPrintFormat(-1, -1, u"Format part Len : %d\r\n", S.Length());
  ShellPrintFormat(-1, -1, u"Structure Handle: %d\r\n", S.Handle());
  if (Level == SHOW_OUTLINE) {
    return EFI_SUCCESS;
  }
  // Offsets in the cases below count from the start of the structure, so the first field after the
  // four-byte header is at 0x04. Each case alternates tables of plain rows with single decoder
  // calls to keep the output close to offset order. PrintFields takes the row count from the array
  // type, so adding a row needs no other change.
  switch (S.Type()) {
    case 0: {
      static constexpr FieldRow kRows[] = {{0x04, Form::S, "Vendor", 0, 0, 0},
                                           {0x05, Form::S, "BiosVersion", 0, 0, 0},
                                           {0x06, Form::D16, "BiosSegment", 0, 0, 0},
                                           {0x08, Form::S, "BiosReleaseDate", 0, 0, 0}};
      PrintFields(Table, S, kRows);
      if (S.Has(0x09, 1)) {
        // The byte counts 64 KB blocks less one: 0x0F gives (15 + 1) * 64 = 1024 KB. The sum is
        // done in int, so 0xFF becomes 256 and does not wrap to 0.
        ShellPrintFormat(-1, -1, u"BiosSize:  %d KB\r\n", (S.U8(0x09) + 1) * 64);
      }
      if (S.Has(0x0A, 8)) {
        DecodeBiosCharacteristics(S.U64(0x0A), Level);
      }
      if (S.Has(0x12, 1)) {
        DecodeBiosExt1(S.U8(0x12), Level);
      }
      if (S.Has(0x13, 1)) {
        DecodeBiosExt2(Table, S.U8(0x13), Level);
      }
      // The gate is strict, so 2, 3 means version 2.4 or later. Such rows must pass both tests,
      // version and length: a 2.3 table does not show them even when its structure is long enough.
      static constexpr FieldRow kReleases[] = {{0x14, Form::D8, "SystemBiosMajorRelease", 2, 3, 0},
                                               {0x15, Form::D8, "SystemBiosMinorRelease", 2, 3, 0},
                                               {0x16, Form::D8, "EmbeddedControllerFirmwareMajorRelease", 2, 3, 0},
                                               {0x17, Form::D8, "EmbeddedControllerFirmwareMinorRelease", 2, 3, 0}};
      PrintFields(Table, S, kReleases);
      break;
    }
    case 1: {
      // The UUID takes the 16 bytes from 0x08 to 0x17, which is why the wake-up type is at 0x18.
      // It is dumped as raw bytes and not put into the usual grouped text form.
      static constexpr FieldRow kRows[] = {
          {0x04, Form::S, "Manufacturer", 0, 0, 0}, {0x05, Form::S, "ProductName", 0, 0, 0},
          {0x06, Form::S, "Version", 0, 0, 0},      {0x07, Form::S, "SerialNumber", 0, 0, 0},
          {0x08, Form::Dump, "Uuid", 0, 0, 16},
      };
      PrintFields(Table, S, kRows);
      if (S.Has(0x18, 1)) {
        SMBIOS_DECODE_VALUE(u"System Wakeup Type:", kWakeupTypes, S.U8(0x18), Level);
      }
      static constexpr FieldRow kTail[] = {{0x19, Form::S, "SKUNumber", 2, 3, 0}, {0x1A, Form::S, "Family", 2, 3, 0}};
      PrintFields(Table, S, kTail);
      break;
    }
    case 2: {
      static constexpr FieldRow kRows[] = {
          {0x04, Form::S, "Manufacturer", 0, 0, 0}, {0x05, Form::S, "ProductName", 0, 0, 0},
          {0x06, Form::S, "Version", 0, 0, 0},      {0x07, Form::S, "SerialNumber", 0, 0, 0},
          {0x08, Form::S, "AssetTag", 0, 0, 0},
      };
      PrintFields(Table, S, kRows);
      if (S.Has(0x09, 1)) {
        SMBIOS_DECODE_BITS(u"Base Board Feature Flags:", kBoardFeatures, S.U8(0x09), Level);
      }
      // The chassis handle is a word covering 0x0B and 0x0C, so the board type comes at 0x0D. The
      // handle is printed as a number and is not followed to the chassis structure.
      static constexpr FieldRow kTail[] = {{0x0A, Form::S, "LocationInChassis", 0, 0, 0},
                                           {0x0B, Form::X16, "ChassisHandle", 0, 0, 0}};
      PrintFields(Table, S, kTail);
      if (S.Has(0x0D, 1)) {
        SMBIOS_DECODE_VALUE(u"Base Board Board Type:", kBoardTypes, S.U8(0x0D), Level);
      }
      break;
    }
    case 3: {
      PrintField(Table, S, {0x04, Form::S, "Manufacturer", 0, 0, 0});
      if (S.Has(0x05, 1)) {
        // Shows the byte as stored, lock flag included: a locked desktop chassis, 0x83, prints 131
        // here.
        ShellPrintFormat(-1, -1, u"Type: %d\n", S.U8(0x05));
        if (Level > SHOW_NORMAL) {
          // Bit 7 is cut off for the lookup and reported on its own line below. 0x83 thus becomes
          // 0x03, " Desktop", followed by the lock line.
          SMBIOS_DECODE_VALUE(u"System Enclosure or Chassis Types:", kChassisTypes, S.U8(0x05) & 0x7F, Level);
          if ((S.U8(0x05) & 0x80) != 0) {
            ShellPrintFormat(-1, -1, u"Chassis Lock present\r\n");
          }
        } else {
          SMBIOS_DECODE_VALUE(u"System Enclosure or Chassis Types:", kChassisTypes, S.U8(0x05), Level);
        }
      }
      static constexpr FieldRow kRows[] = {{0x06, Form::S, "Version", 0, 0, 0},
                                           {0x07, Form::S, "SerialNumber", 0, 0, 0},
                                           {0x08, Form::S, "AssetTag", 0, 0, 0}};
      PrintFields(Table, S, kRows);
      // The three states lie at 0x09, 0x0A and 0x0B in this order, so Index selects both the
      // prefix and the byte. The decoder's label is the same for all three, and only this prefix
      // tells them apart in the output.
      static constexpr CONST CHAR16 *kStates[] = {u"Bootup state ", u"Power Supply State ", u"Thermal state "};
      for (UINTN Index = 0; Index < 3; Index++) {
        if (S.Has(0x09 + Index, 1)) {
          ShellPrintFormat(-1, -1, kStates[Index]);
          SMBIOS_DECODE_VALUE(u"System Enclosure or Chassis Status: ", kChassisStates, S.U8(0x09 + Index), Level);
        }
      }
      if (S.Has(0x0C, 1)) {
        ShellPrintFormat(-1, -1, u"Security Status ");
        SMBIOS_DECODE_VALUE(u"System Enclosure or Chassis Security Status: ", kChassisSecurity, S.U8(0x0C), Level);
      }
      // Four vendor-defined bytes, shown as a dump since their layout is not known here. Requires
      // version 2.3 or later.
      PrintField(Table, S, {0x0D, Form::Dump, "OemDefined", 2, 2, 4});
      break;
    }
    case 4: {
      PrintField(Table, S, {0x04, Form::S, "SocketDesignation", 0, 0, 0});
      if (S.Has(0x05, 1)) {
        SMBIOS_DECODE_VALUE(u"Processor Type: ", kProcessorTypes, S.U8(0x05), Level);
      }
      if (S.Has(0x06, 1)) {
        // The one-byte family uses 0xFE to say that the real value is in the word at 0x28. That
        // word is used only if the version is 2.6 or later, the structure reaches 0x29 and the
        // byte is 0xFE. If one condition fails, the byte itself is decoded.
        const BOOLEAN Wide = SmbiosVersionAbove(Table, 2, 5) && S.Has(0x28, 2) && S.U8(0x06) == 0xFE;
        // The value and the Wide flag must agree, because the flag picks the table. With 0xFE in
        // the byte and 0x0118 in the word, the call gets 0x0118 and TRUE and prints ARM.
        DecodeProcessorFamily(Wide ? S.U16(0x28) : S.U8(0x06), Level, Wide);
      }
      static constexpr FieldRow kRows[] = {{0x07, Form::S, "ProcessorManufacture", 0, 0, 0},
                                           {0x08, Form::Dump, "ProcessorId", 0, 0, 8},
                                           {0x10, Form::S, "ProcessorVersion", 0, 0, 0}};
      PrintFields(Table, S, kRows);
      if (S.Has(0x11, 1)) {
        DecodeProcessorVoltage(S.U8(0x11), Level);
      }
      static constexpr FieldRow kClocks[] = {{0x12, Form::D16, "ExternalClock", 0, 0, 0},
                                             {0x14, Form::D16, "MaxSpeed", 0, 0, 0},
                                             {0x16, Form::D16, "CurrentSpeed", 0, 0, 0}};
      PrintFields(Table, S, kClocks);
      if (S.Has(0x18, 1)) {
        DecodeProcessorStatus(S.U8(0x18), Level);
      }
      if (S.Has(0x19, 1)) {
        SMBIOS_DECODE_VALUE(u"Processor Upgrade: ", kProcessorUpgrades, S.U8(0x19), Level);
      }
      // The gates follow the growth of the structure: the three cache handles have no real version
      // limit, the strings at 0x20 to 0x22 need 2.3, and the core and thread counts need 2.5.
      static constexpr FieldRow kTail[] = {
          {0x1A, Form::X16, "L1CacheHandle", 0, 0, 0}, {0x1C, Form::X16, "L2CacheHandle", 0, 0, 0},
          {0x1E, Form::X16, "L3CacheHandle", 0, 0, 0}, {0x20, Form::S, "SerialNumber", 2, 2, 0},
          {0x21, Form::S, "AssetTag", 2, 2, 0},        {0x22, Form::S, "PartNumber", 2, 2, 0},
          {0x23, Form::D8, "CoreCount", 2, 4, 0},      {0x24, Form::D8, "EnabledCoreCount", 2, 4, 0},
          {0x25, Form::D8, "ThreadCount", 2, 4, 0},
      };
      PrintFields(Table, S, kTail);
      // Tests length and version by hand, as PrintField would do for a row, because this word goes
      // to the bit decoder.
      if (S.Has(0x26, 2) && SmbiosVersionAbove(Table, 2, 4)) {
        SMBIOS_DECODE_BITS(u"Processor Characteristics: ", kProcessorCharacteristics, S.U16(0x26), Level);
      }
      // A minor number of 0xFF cannot be exceeded, so the gate 2, 0xFF admits only a major version
      // of 3 or more: 3.0 passes and 2.8 does not. These words stand beside the one-byte counts
      // above, and both sets are printed when present.
      static constexpr FieldRow kCounts[] = {{0x2A, Form::D16, "CoreCount2", 2, 0xFF, 0},
                                             {0x2C, Form::D16, "EnabledCoreCount2", 2, 0xFF, 0},
                                             {0x2E, Form::D16, "ThreadCount2", 2, 0xFF, 0}};
      PrintFields(Table, S, kCounts);
      break;
    }
    case 7: {
      PrintField(Table, S, {0x04, Form::S, "SocketDesignation", 0, 0, 0});
      if (S.Has(0x05, 2)) {
        DecodeCacheConfiguration(S.U16(0x05), Level);
      }
      // Sizes and SRAM types are printed as the stored words. The size words are not turned into
      // kilobytes, and only the current SRAM type is also decoded into names below.
      static constexpr FieldRow kRows[] = {{0x07, Form::X16, "MaximumCacheSize", 0, 0, 0},
                                           {0x09, Form::X16, "InstalledSize", 0, 0, 0},
                                           {0x0B, Form::X16, "SupportedSRAMType", 0, 0, 0},
                                           {0x0D, Form::X16, "CurrentSRAMType", 0, 0, 0}};
      PrintFields(Table, S, kRows);
      if (S.Has(0x0D, 2)) {
        // kSramTypes names bits 0 to 6, so only the low byte is passed on. The complete word has
        // already been shown in hexadecimal by the row above.
        SMBIOS_DECODE_BITS(u"Cache SRAM Type: ", kSramTypes, S.U16(0x0D) & 0xFF, Level);
      }
      PrintField(Table, S, {0x0F, Form::X8, "CacheSpeed", 0, 0, 0});
      if (S.Has(0x10, 1)) {
        SMBIOS_DECODE_VALUE(u"Cache Error Correcting Type: ", kCacheErrorTypes, S.U8(0x10), Level);
      }
      if (S.Has(0x11, 1)) {
        SMBIOS_DECODE_VALUE(u"Cache System Cache Type:", kCacheTypes, S.U8(0x11), Level);
      }
      if (S.Has(0x12, 1)) {
        SMBIOS_DECODE_VALUE(u"Cache Associativity:", kCacheAssociativity, S.U8(0x12), Level);
      }
      break;
    }
    case 9: {
      PrintField(Table, S, {0x04, Form::S, "SlotDesignation", 0, 0, 0});
      if (S.Has(0x05, 1)) {
        SMBIOS_DECODE_VALUE(u"System Slot Type: ", kSlotTypes, S.U8(0x05), Level);
      }
      if (S.Has(0x06, 1)) {
        SMBIOS_DECODE_VALUE(u"System Slot Data Bus Width: ", kSlotDataBusWidths, S.U8(0x06), Level);
      }
      if (S.Has(0x07, 1)) {
        SMBIOS_DECODE_VALUE(u"System Slot Current Usage: ", kSlotUsages, S.U8(0x07), Level);
      }
      if (S.Has(0x08, 1)) {
        SMBIOS_DECODE_VALUE(u"System Slot Length: ", kSlotLengths, S.U8(0x08), Level);
      }
      if (S.Has(0x09, 2)) {
        // The id is a word at 0x09 and 0x0A. A structure that covers it also covers the slot type
        // at 0x05, so that byte needs no check of its own here.
        DecodeSlotId(S.U16(0x09), S.U8(0x05), Level);
      }
      if (S.Has(0x0B, 1)) {
        SMBIOS_DECODE_BITS(u"Slot characteristics 1: ", kSlotCharacteristics1, S.U8(0x0B), Level);
      }
      if (S.Has(0x0C, 1)) {
        SMBIOS_DECODE_BITS(u"Slot characteristics 2: ", kSlotCharacteristics2, S.U8(0x0C), Level);
      }
      // Segment, bus and device/function need version 2.6 or later. The device/function byte is
      // printed undivided, so 0x1A is not split into device 3 and function 2.
      static constexpr FieldRow kTail[] = {{0x0D, Form::X16, "SegmentGroupNum", 2, 5, 0},
                                           {0x0F, Form::X8, "BusNum", 2, 5, 0},
                                           {0x10, Form::X8, "DevFuncNum", 2, 5, 0}};
      PrintFields(Table, S, kTail);
      break;
    }
    // Both types hold a string count at 0x04 and are printed alike. The heading printed before the
    // switch is what tells them apart.
    case 11:
    case 12:
      PrintStrings(S);
      break;
    case 13: {
      // The 15 reserved bytes run from 0x06 to 0x14, which puts the current language at 0x15. Its
      // string is looked up by number, while the list of installable languages is shown only as a
      // count.
      static constexpr FieldRow kRows[] = {{0x04, Form::D8, "InstallableLanguages", 0, 0, 0},
                                           {0x05, Form::D8, "Flags", 0, 0, 0},
                                           {0x06, Form::Dump, "Reserved", 0, 0, 15},
                                           {0x15, Form::S, "CurrentLanguages", 0, 0, 0}};
      PrintFields(Table, S, kRows);
      break;
    }
    case 15:
      PrintEventLogFields(S, Level);
      // At these levels the log's records follow the structure's fields, and the status of that
      // step becomes the result. This is the only path on which the function can return something
      // other than EFI_SUCCESS.
      if (Level >= SHOW_DETAIL) {
        return SmbiosPrintEventLog(S);
      }
      break;
    case 16: {
      if (S.Has(0x04, 1)) {
        SMBIOS_DECODE_VALUE(u"Physical Memory Array Location: ", kMemoryArrayLocations, S.U8(0x04), Level);
      }
      if (S.Has(0x05, 1)) {
        SMBIOS_DECODE_VALUE(u"Physical Memory Array Use: ", kMemoryArrayUses, S.U8(0x05), Level);
      }
      if (S.Has(0x06, 1)) {
        SMBIOS_DECODE_VALUE(u"Physical Memory Array Error Correction Types: ", kMemoryErrorCorrections, S.U8(0x06),
                            Level);
      }
      // The 64-bit capacity at 0x0F needs version 2.7 or later and is printed next to the 32-bit
      // one. Neither value is chosen over the other, so the reader sees both.
      static constexpr FieldRow kRows[] = {{0x07, Form::X32, "MaximumCapacity", 0, 0, 0},
                                           {0x0B, Form::X16, "MemoryErrorInformationHandle", 0, 0, 0},
                                           {0x0D, Form::X16, "NumberOfMemoryDevices", 0, 0, 0},
                                           {0x0F, Form::X64, "ExtendedMaximumCapacity", 2, 6, 0}};
      PrintFields(Table, S, kRows);
      break;
    }
    case 17: {
      // Widths and size are the stored words in decimal, with no unit added and no special value
      // explained.
      static constexpr FieldRow kHead[] = {
          {0x04, Form::X16, "MemoryArrayHandle", 0, 0, 0},
          {0x06, Form::X16, "MemoryErrorInformationHandle", 0, 0, 0},
          {0x08, Form::D16, "TotalWidth", 0, 0, 0},
          {0x0A, Form::D16, "DataWidth", 0, 0, 0},
          {0x0C, Form::D16, "Size", 0, 0, 0},
      };
      PrintFields(Table, S, kHead);
      if (S.Has(0x0E, 1)) {
        SMBIOS_DECODE_VALUE(u"Memory Device - Form Factor: ", kMemoryFormFactors, S.U8(0x0E), Level);
      }
      static constexpr FieldRow kMiddle[] = {{0x0F, Form::X8, "DeviceSet", 0, 0, 0},
                                             {0x10, Form::S, "DeviceLocator", 0, 0, 0},
                                             {0x11, Form::S, "BankLocator", 0, 0, 0}};
      PrintFields(Table, S, kMiddle);
      if (S.Has(0x12, 1)) {
        SMBIOS_DECODE_VALUE(u"Memory Device - Type: ", kMemoryTypes, S.U8(0x12), Level);
      }
      if (S.Has(0x13, 2)) {
        // Passes the whole word, as kMemoryTypeDetails has keys up to bit 14.
        SMBIOS_DECODE_BITS(u"Memory Device - Type Detail: ", kMemoryTypeDetails, S.U16(0x13), Level);
      }
      // Follows the structure's growth over three versions: the attributes need 2.6, the extended
      // size and configured clock speed 2.7, and the voltages 2.8. ExtendedSize is a separate row
      // and does not replace the Size word printed above.
      static constexpr FieldRow kTail[] = {
          {0x15, Form::X16, "Speed", 0, 0, 0},
          {0x17, Form::S, "Manufacturer", 0, 0, 0},
          {0x18, Form::S, "SerialNumber", 0, 0, 0},
          {0x19, Form::S, "AssetTag", 0, 0, 0},
          {0x1A, Form::S, "PartNumber", 0, 0, 0},
          {0x1B, Form::X8, "Attributes", 2, 5, 0},
          {0x1C, Form::D32, "ExtendedSize", 2, 6, 0},
          {0x20, Form::D16, "ConfiguredMemoryClockSpeed", 2, 6, 0},
          {0x22, Form::D16, "MinimumVoltage", 2, 7, 0},
          {0x24, Form::D16, "MaximumVoltage", 2, 7, 0},
          {0x26, Form::D16, "ConfiguredVoltage", 2, 7, 0},
      };
      PrintFields(Table, S, kTail);
      break;
    }
    case 19: {
      // The 32-bit addresses are printed even when the 64-bit ones at 0x0F and 0x17 are there too.
      // The extended pair needs version 2.7 or later and 8 bytes for each address.
      static constexpr FieldRow kRows[] = {
          {0x04, Form::X32, "StartingAddress", 0, 0, 0},         {0x08, Form::X32, "EndingAddress", 0, 0, 0},
          {0x0C, Form::X16, "MemoryArrayHandle", 0, 0, 0},       {0x0E, Form::X8, "PartitionWidth", 0, 0, 0},
          {0x0F, Form::X64, "ExtendedStartingAddress", 2, 6, 0}, {0x17, Form::X64, "ExtendedEndingAddress", 2, 6, 0},
      };
      PrintFields(Table, S, kRows);
      break;
    }
    case 20: {
      // Differs from type 19 in having two handles and three one-byte position fields, which move
      // the extended addresses to 0x13 and 0x1B. The offsets of the two tables cannot be shared.
      static constexpr FieldRow kRows[] = {
          {0x04, Form::X32, "StartingAddress", 0, 0, 0},
          {0x08, Form::X32, "EndingAddress", 0, 0, 0},
          {0x0C, Form::X16, "MemoryDeviceHandle", 0, 0, 0},
          {0x0E, Form::X16, "MemoryArrayMappedAddressHandle", 0, 0, 0},
          {0x10, Form::X8, "PartitionRowPosition", 0, 0, 0},
          {0x11, Form::X8, "InterleavePosition", 0, 0, 0},
          {0x12, Form::X8, "InterleavedDataDepth", 0, 0, 0},
          {0x13, Form::X64, "ExtendedStartingAddress", 2, 6, 0},
          {0x1B, Form::X64, "ExtendedEndingAddress", 2, 6, 0},
      };
      PrintFields(Table, S, kRows);
      break;
    }
    case 32:
      // The six reserved bytes run from 0x04 to 0x09, so the status starts at 0x0A. Only its first
      // byte is decoded.
      PrintField(Table, S, {0x04, Form::Dump, "Reserved", 0, 0, 6});
      if (S.Has(0x0A, 1)) {
        SMBIOS_DECODE_VALUE(u"System Boot Status: ", kBootStatus, S.U8(0x0A), Level);
      }
      break;
    // Types 126 and 127 carry no fields to print, so a fixed line takes the place of the field
    // output.
    case 126:
      ShellPrintFormat(-1, -1, u"Inactive structure --- Needn't interpret it.\r\n");
      break;
    case 127:
      ShellPrintFormat(-1, -1, u"This structure indicates the End-of-table!\r\n");
      break;
    default:
      // The second printer is called only if the first returns FALSE, and the message appears only
      // if both do. A printer must therefore return TRUE for each type it has printed, or the
      // undefined line would follow its output.
      if (!PrintDeviceTypes(Table, S, Level) && !PrintSystemTypes(Table, S, Level)) {
        ShellPrintFormat(-1, -1, u"Structure Type undefined!\r\n");
      }
      break;
  }
  // An undefined type also ends here, so it is reported in the output and not through the status.
  // A caller going through the whole table is not stopped by it.
  return EFI_SUCCESS;
}
