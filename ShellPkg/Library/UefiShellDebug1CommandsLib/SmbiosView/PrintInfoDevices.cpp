// The structure printer for the memory controller and module, port
// connector, on-board device and group association types.
#include "PrintFields.h"

namespace SmbiosPrint {

namespace {

// The first column holds the whole byte value, since SMBIOS_DECODE_VALUE matches one code per
// field. The bit tables in this group instead number their rows from bit 0, so the two kinds
// cannot be swapped between the VALUE and BITS macros.
constexpr SMBIOS_TEXT_ROW kErrorDetectMethods[] = {
    {0x01, u"Other"},      {0x02, u"Unknown"},    {0x03, u"None"},        {0x04, u"8-bit Parity"},
    {0x05, u"32-bit ECC"}, {0x06, u"64-bit ECC"}, {0x07, u"128-bit ECC"}, {0x08, u"CRC"},
};
// Keys here are bit positions, not values, because several capabilities can be set at once: a byte
// of 0x18 has bits 3 and 4 set, so it means both single-bit and double-bit correction. PrintType5
// uses this table twice, for the byte at 0x05 and for the one that follows the handle list.
constexpr SMBIOS_TEXT_ROW kErrorCorrectCapabilities[] = {
    {0, u"Other"},
    {1, u"Unknown"},
    {2, u"None"},
    {3, u"Single-Bit Error Correcting"},
    {4, u"Double-Bit Error Correcting"},
    {5, u"Error Scrubbing"},
};
// Keyed by value and shared by the supported and the current interleave bytes of type 5.
constexpr SMBIOS_TEXT_ROW kInterleaves[] = {
    {0x01, u"Other"},
    {0x02, u"Unknown"},
    {0x03, u"One-Way Interleave"},
    {0x04, u"Two-Way Interleave"},
    {0x05, u"Four-Way Interleave"},
    {0x06, u"Eight-Way Interleave"},
    {0x07, u"Sixteen-Way Interleave"},
};
// Bit positions of a 16-bit field. The leading space in each text separates it from the label,
// which ends without a line break, and from its neighbours when several bits are set.
constexpr SMBIOS_TEXT_ROW kMemorySpeeds[] = {
    {0, u" Other"}, {1, u" Unknown"}, {2, u" 70ns"}, {3, u" 60ns"}, {4, u" 50ns"},
};
// Serves two 16-bit fields with the same bit layout: the types a controller supports (type 5,
// offset 0x0B) and the type of one module (type 6, offset 0x07). A change here alters both
// printouts.
constexpr SMBIOS_TEXT_ROW kModuleMemoryTypes[] = {
    {0, u" Other"}, {1, u" Unknown"}, {2, u" Standard"}, {3, u" Fast Page Mode"}, {4, u" EDO"},    {5, u" Parity"},
    {6, u" ECC"},   {7, u" SIMM"},    {8, u" DIMM"},     {9, u" Burst EDO"},      {10, u" SDRAM"},
};
constexpr SMBIOS_TEXT_ROW kModuleVoltages[] = {{0, u" 5V"}, {1, u" 3.3V"}, {2, u" 2.9V"}};
constexpr SMBIOS_TEXT_ROW kModuleErrorStatus[] = {
    {0, u" Uncorrectable errors received"},
    {1, u" Correctable errors received"},
    {2, u" Error Status obtained from event log"},
};
// The codes are not contiguous: they run from 0x00 to 0x22, then jump to 0xA0 and 0xFF. A row's
// position therefore says nothing about its code past 0x22; 0xA0 sits at index 35. Both the
// internal and the external connector of type 8 use this table.
constexpr SMBIOS_TEXT_ROW kConnectorTypes[] = {
    {0x00, u"None"},
    {0x01, u"Centronics"},
    {0x02, u"Mini Centronics"},
    {0x03, u"Proprietary"},
    {0x04, u"DB-25 pin male"},
    {0x05, u"DB-25 pin female"},
    {0x06, u"DB-15 pin male"},
    {0x07, u"DB-15 pin female"},
    {0x08, u"DB-9 pin male"},
    {0x09, u"DB-9 pin female"},
    {0x0A, u"RJ-11"},
    {0x0B, u"RJ-45"},
    {0x0C, u"50 Pin MiniSCSI"},
    {0x0D, u"Mini-DIN"},
    {0x0E, u"Micro-DIN"},
    {0x0F, u"PS/2"},
    {0x10, u"Infrared"},
    {0x11, u"HP-HIL"},
    {0x12, u"Access Bus (USB)"},
    {0x13, u"SSA SCSI"},
    {0x14, u"Circular DIN-8 male"},
    {0x15, u"Circular DIN-8 female"},
    {0x16, u"On Board IDE"},
    {0x17, u"On Board Floppy"},
    {0x18, u"9 Pin Dual Inline (pin 10 cut)"},
    {0x19, u"25 Pin Dual Inline (pin 26 cut)"},
    {0x1A, u"50 Pin Dual Inline"},
    {0x1B, u"68 Pin Dual Inline"},
    {0x1C, u"On Board Sound Input from CD-ROM"},
    {0x1D, u"Mini-Centronics Type-14"},
    {0x1E, u"Mini-Centronics Type-26"},
    {0x1F, u"Mini-jack (headphones)"},
    {0x20, u"BNC"},
    {0x21, u"1394"},
    {0x22, u"SAS/SATA Plug Receptacle"},
    {0xA0, u"PC-98"},
    {0xA1, u"PC-98Hireso"},
    {0xA2, u"PC-H98"},
    {0xA3, u"PC-98Note"},
    {0xA4, u"PC-98Full"},
    {0xFF, u"Other"},
};
// As with the connector codes, there is a gap, here from 0x21 to 0xA0, so each row must carry its
// own key.
constexpr SMBIOS_TEXT_ROW kPortTypes[] = {
    {0x00, u"None"},
    {0x01, u"Parallel Port XT/AT Compatible"},
    {0x02, u"Parallel Port PS/2"},
    {0x03, u"Parallel Port ECP"},
    {0x04, u"Parallel Port EPP"},
    {0x05, u"Parallel Port ECP/EPP"},
    {0x06, u"Serial Port XT/AT Compatible"},
    {0x07, u"Serial Port 16450 Compatible"},
    {0x08, u"Serial Port 16550 Compatible"},
    {0x09, u"Serial Port 16550A Compatible"},
    {0x0A, u"SCSI Port"},
    {0x0B, u"MIDI Port"},
    {0x0C, u"Joy Stick Port"},
    {0x0D, u"Keyboard Port"},
    {0x0E, u"Mouse Port"},
    {0x0F, u"SSA SCSI"},
    {0x10, u"USB"},
    {0x11, u"FireWire (IEEE P1394)"},
    {0x12, u"PCMCIA Type I"},
    {0x13, u"PCMCIA Type II"},
    {0x14, u"PCMCIA Type III"},
    {0x15, u"Cardbus"},
    {0x16, u"Access Bus Port"},
    {0x17, u"SCSI II"},
    {0x18, u"SCSI Wide"},
    {0x19, u"PC-98"},
    {0x1A, u"PC-98-Hireso"},
    {0x1B, u"PC-H98"},
    {0x1C, u"Video Port"},
    {0x1D, u"Audio Port"},
    {0x1E, u"Modem Port"},
    {0x1F, u"Network Port"},
    {0x20, u"SATA Port"},
    {0x21, u"SAS Port"},
    {0xA0, u"8251 Compatible"},
    {0xA1, u"8251 FIFO Compatible"},
    {0xFF, u"Other "},
};
// Keys are the 7-bit device type with the status bit already removed. A raw byte such as 0x83 has
// no row here, while 0x03 is Video.
constexpr SMBIOS_TEXT_ROW kOnboardDeviceTypes[] = {
    {0x01, u"  Other"},           {0x02, u"  Unknown"},        {0x03, u"  Video"}, {0x04, u"  SCSI Controller"},
    {0x05, u"  Ethernet"},        {0x06, u"  Token Ring"},     {0x07, u"  Sound"}, {0x08, u"  Pata Controller"},
    {0x09, u"  Sata Controller"}, {0x0A, u"  Sas Controller"},
};

// Code is an exponent. With Code 5 and 4 slots, the size is 1 << 5 = 32 MB per slot and the total
// 32 * 4 = 128 MB. A shift by 64 or more would be undefined in C++, so such codes print as 0. The
// total appears only at levels above SHOW_NORMAL.
VOID PrintMaxModuleSize(UINT8 Code, UINT8 Slots, UINT8 Level) {
  // 2^n megabytes, in 64 bits: the code is a device's byte.
  const UINT64 Size = Code < 64 ? UINT64{1} << Code : 0;
  ShellPrintFormat(-1, -1, u"The size of the largest memory module supported (per slot): %ld MB\r\n", Size);
  if (Level > SHOW_NORMAL) {
    ShellPrintFormat(-1, -1, u"The maximum amount of memory supported by this controller: %ld * %d = %ld MB\r\n", Size,
                     Slots, Size * Slots);
  }
}

// Value packs two things: bits 6:0 give the size as a power of two in megabytes, and bit 7 gives
// the bank connection. For example, 0x85 prints 32 MB and Double-bank. When SmbiosDecodeLabel
// returns false, neither part is decoded.
VOID PrintModuleSize(UINT8 Value, UINT8 Level) {
  if (!SmbiosDecodeLabel(u"Memory Size:", Value, Level)) {
    return;
  }
  const UINT8 Code = Value & 0x7F;
  // Codes 125 to 127 are markers rather than exponents, so they are tested before the shift. The
  // remaining codes from 64 to 124 are too large to shift and print as 0 MB.
  if (Code == 125) {
    ShellPrintFormat(-1, -1, u" Memory Size Not determinable (Installed Size only)\r\n");
  } else if (Code == 126) {
    ShellPrintFormat(-1, -1, u" Module is installed, but no memory has been enabled\r\n");
  } else if (Code == 127) {
    ShellPrintFormat(-1, -1, u" Not installed\r\n");
  } else {
    ShellPrintFormat(-1, -1, u" Memory Size: %ld MB\r\n", Code < 64 ? UINT64{1} << Code : 0);
  }
  // This runs for the marker codes too, so a module reported as not installed still gets a bank
  // line.
  ShellPrintFormat(-1, -1,
                   (Value & 0x80) != 0 ? u"The memory module has a Double-bank connection\r\n"
                                       : u"The memory module has a Single-bank connection\r\n");
}

// Each nibble names one bank, and 0xF means that nibble is unused. 0xFF prints no banks, 0x1F
// prints bank 1 alone, and 0x23 prints banks 2 and 3.
VOID PrintBankConnections(UINT8 Value, UINT8 Level) {
  if (!SmbiosDecodeLabel(u"Bank Connections:", Value, Level)) {
    return;
  }
  const UINT8 High = Value >> 4;
  const UINT8 Low = Value & 0xF;
  if (High == 0xF && Low == 0xF) {
    ShellPrintFormat(-1, -1, u"No banks connected\r\n");
  } else if (High == 0xF || Low == 0xF) {
    // The branch above has taken the case of two unused nibbles, so exactly one is 0xF here and
    // the other is the connected bank.
    const UINT8 Bank = High == 0xF ? Low : High;
    ShellPrintFormat(-1, -1, u"Bank %d(RAS# %d)\r\n", Bank, Bank);
  } else {
    ShellPrintFormat(-1, -1, u"Banks %d & %d(RAS# %d & %d)\r\n", High, Low, High, Low);
  }
}

VOID PrintType5(CONST SMBIOS_TABLE_VIEW &Table, CONST SMBIOS_STRUCTURE_VIEW &S, UINT8 Level) {
  if (S.Has(0x04, 1)) {
    SMBIOS_DECODE_VALUE(u"Memory Controller Error DetectMethod:", kErrorDetectMethods, S.U8(0x04), Level);
  }
  if (S.Has(0x05, 1)) {
    SMBIOS_DECODE_BITS(u"Memory Controller Error Correct Capability:\r\n", kErrorCorrectCapabilities, S.U8(0x05),
                       Level);
  }
  // The two adjacent bytes share a table and a label, so the loop tells them apart only by the
  // word printed in front.
  static constexpr UINT8 kInterleaveFields[] = {0x06, 0x07};
  for (UINTN Offset : kInterleaveFields) {
    if (S.Has(Offset, 1)) {
      ShellPrintFormat(-1, -1, Offset == 0x06 ? u"Support " : u"Current ");
      SMBIOS_DECODE_VALUE(u"Memory Controller Interleave Support:", kInterleaves, S.U8(Offset), Level);
    }
  }
  // This single check covers the fixed fields from 0x08 to 0x0E that are read below. A structure
  // ending earlier prints none of them, even if some are present, and the slot count is needed to
  // locate everything after them.
  if (!S.Has(0x0E, 1)) {
    return;
  }
  const UINT8 Slots = S.U8(0x0E);
  PrintMaxModuleSize(S.U8(0x08), Slots, Level);
  SMBIOS_DECODE_BITS(u"Memory Controller Memory Speed:", kMemorySpeeds, S.U16(0x09), Level);
  SMBIOS_DECODE_BITS(u"Memory Module Memory Type: ", kModuleMemoryTypes, S.U16(0x0B), Level);
  SMBIOS_DECODE_BITS(u"The required voltages for each memory module sockets:\r\n", kModuleVoltages, S.U8(0x0D), Level);
  ShellPrintFormat(-1, -1, u"AssociatedMemorySlotNum: %d\n", Slots);
  ShellPrintFormat(-1, -1, u"There are %d Handles controlled by this controller\r\n", Slots);
  // The list is printed only if all of it fits: 3 slots need 6 bytes, from 0x0F to 0x14. A
  // truncated list is skipped whole rather than printed in part.
  if (Level > SHOW_NORMAL && Slots != 0 && S.Has(0x0F, 2u * Slots)) {
    ShellPrintFormat(-1, -1, u"Handles' List controlled by this controller:\r\n");
    for (UINTN Index = 0; Index < Slots; Index++) {
      ShellPrintFormat(-1, -1, u"Handle%d: 0x%04x\r\n", Index + 1, S.U16(0x0F + 2 * Index));
    }
  }
  // This byte comes after a variable-length list, so its offset depends on Slots: 0x15 for 3
  // slots, 0x0F for none. It is checked separately because the handle list may have been skipped
  // because of Level.
  if (S.Has(0x0F + 2u * Slots, 1)) {
    SMBIOS_DECODE_BITS(u"Memory Controller Error Correct Capability:\r\n", kErrorCorrectCapabilities,
                       S.U8(0x0F + 2 * Slots), Level);
  }
}

VOID PrintType6(CONST SMBIOS_TABLE_VIEW &Table, CONST SMBIOS_STRUCTURE_VIEW &S, UINT8 Level) {
  PrintField(Table, S, {0x04, Form::S, "SocketDesignation", 0, 0, 0});
  if (S.Has(0x05, 1)) {
    PrintBankConnections(S.U8(0x05), Level);
  }
  PrintField(Table, S, {0x06, Form::D8, "CurrentSpeed", 0, 0, 0});
  if (S.Has(0x07, 2)) {
    SMBIOS_DECODE_BITS(u"Memory Module Memory Type: ", kModuleMemoryTypes, S.U16(0x07), Level);
  }
  if (S.Has(0x09, 1)) {
    // Both size bytes go through PrintModuleSize, which prints the same label each time, so this
    // prefix is what distinguishes the installed size from the enabled one.
    ShellPrintFormat(-1, -1, u"Installed ");
    PrintModuleSize(S.U8(0x09), Level);
  }
  if (S.Has(0x0A, 1)) {
    ShellPrintFormat(-1, -1, u"Enabled ");
    PrintModuleSize(S.U8(0x0A), Level);
  }
  if (S.Has(0x0B, 1)) {
    SMBIOS_DECODE_BITS(u"Memory Module Error Status: ", kModuleErrorStatus, S.U8(0x0B), Level);
  }
}

VOID PrintType8(CONST SMBIOS_TABLE_VIEW &Table, CONST SMBIOS_STRUCTURE_VIEW &S, UINT8 Level) {
  PrintField(Table, S, {0x04, Form::S, "InternalReferenceDesignator", 0, 0, 0});
  if (S.Has(0x05, 1)) {
    ShellPrintFormat(-1, -1, u"Internal ");
    SMBIOS_DECODE_VALUE(u"Port Connector Type: ", kConnectorTypes, S.U8(0x05), Level);
  }
  PrintField(Table, S, {0x06, Form::S, "ExternalReferenceDesignator", 0, 0, 0});
  if (S.Has(0x07, 1)) {
    ShellPrintFormat(-1, -1, u"External ");
    SMBIOS_DECODE_VALUE(u"Port Connector Type: ", kConnectorTypes, S.U8(0x07), Level);
  }
  if (S.Has(0x08, 1)) {
    SMBIOS_DECODE_VALUE(u"Port Type: ", kPortTypes, S.U8(0x08), Level);
  }
}

// The device's status is bit 7 of its type byte: the type is bits 6:0.
VOID PrintType10(CONST SMBIOS_STRUCTURE_VIEW &S, UINT8 Level) {
  // The structure has no device count; two-byte entries of type and string number are read until a
  // full pair no longer fits. Entry 1 is at 0x06 and 0x07.
  for (UINTN Index = 0; S.Has(0x04 + 2 * Index, 2); Index++) {
    const UINT8 Kind = S.U8(0x04 + 2 * Index);
    ShellPrintFormat(-1, -1, (Kind & 0x80) != 0 ? u"Device Enabled\n" : u"Device Disabled\n");
    // The status bit is masked off first, because the table knows only the bare type: 0x83 prints
    // as enabled, then decodes as 0x03.
    DecodeOnboardDeviceType(Kind & 0x7F, Level);
    CONST CHAR8 *Text = SmbiosStringByNumber(S, S.U8(0x05 + 2 * Index));
    // A string number that yields no text gets a placeholder, so NULL never reaches the %a
    // conversion.
    ShellPrintFormat(-1, -1, u"Description String: %a\n", Text != NULL ? Text : "<null string>");
  }
}

VOID PrintType14(CONST SMBIOS_TABLE_VIEW &Table, CONST SMBIOS_STRUCTURE_VIEW &S) {
  PrintField(Table, S, {0x04, Form::S, "GroupName", 0, 0, 0});
  // Entries are three bytes, a type byte and then a 16-bit handle, so entry 1 has its type at 0x08
  // and its handle at 0x09. An incomplete last entry ends the loop unprinted.
  for (UINTN Index = 0; S.Has(0x05 + 3 * Index, 3); Index++) {
    ShellPrintFormat(-1, -1, u"ItemType %d: %d\n", Index + 1, S.U8(0x05 + 3 * Index));
    ShellPrintFormat(-1, -1, u"ItemHandle %d: %d\n", Index + 1, S.U16(0x06 + 3 * Index));
  }
}

}  // namespace

// Defined outside the unnamed namespace, so it can be called from other source files. Callers must
// clear bit 7 themselves, as PrintType10 does.
VOID DecodeOnboardDeviceType(UINT8 Value, UINT8 Level) {
  SMBIOS_DECODE_VALUE(u"Onboard Device Type: ", kOnboardDeviceTypes, Value, Level);
}

// TRUE means the type has a printer here, not that any field was printed: a structure too short
// for its fields still returns TRUE. For any other type nothing is printed and the result is
// FALSE. A new printer needs its own case here.
BOOLEAN PrintDeviceTypes(CONST SMBIOS_TABLE_VIEW &Table, CONST SMBIOS_STRUCTURE_VIEW &S, UINT8 Level) {
  switch (S.Type()) {
    case 5:
      PrintType5(Table, S, Level);
      return TRUE;
    case 6:
      PrintType6(Table, S, Level);
      return TRUE;
    case 8:
      PrintType8(Table, S, Level);
      return TRUE;
    case 10:
      PrintType10(S, Level);
      return TRUE;
    case 14:
      PrintType14(Table, S);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace SmbiosPrint
