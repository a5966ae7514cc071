// The value decoders: a field's label, then by level its raw value or its
// meaning from the SMBIOS specification's tables.
#include "SmbiosView.h"

namespace {

// Size in CHAR16 units of the buffer that SmbiosDecodeValue copies a text into, terminator
// included.
constexpr UINTN kInfoLength = 66;

// The row for Key: a row whose high byte exceeds its low byte is a range.
CONST SMBIOS_TEXT_ROW *Lookup(CONST SMBIOS_TEXT_ROW *Table, UINTN Rows, UINT32 Key) {
  // Rows are tried in table order and the first match wins, so where a single value and a range
  // overlap, the earlier row decides.
  for (UINTN Index = 0; Index < Rows; Index++) {
    // The low byte is the start of a possible range and the high byte its end. A single-value key
    // has a high byte of zero, which can't exceed the low byte, so it is left to the equality
    // test.
    const UINT8 Low = static_cast<UINT8>(Table[Index].Key);
    const UINT8 High = static_cast<UINT8>(Table[Index].Key >> 8);
    // Key 0x2720 covers 0x20 to 0x27, so a value of 0x25 matches it, while key 0x10 matches only
    // 0x10. The whole 32-bit value is compared, so 0x110 is not mistaken for 0x10.
    if ((High > Low && Low <= Key && Key <= High) || Table[Index].Key == Key) {
      return &Table[Index];
    }
  }
  // Callers must handle this result; the ones here print "Undefined Value" for it.
  return NULL;
}

// Keys are in decimal, as structure types are usually quoted. Types 43 to 125 and those above 127
// have no row.
constexpr SMBIOS_TEXT_ROW kStructureTypes[] = {
    {0, u" BIOS Information"},
    {1, u" System Information"},
    {2, u" Base Board Information"},
    {3, u" System Enclosure"},
    {4, u" Processor Information"},
    {5, u" Memory Controller Information"},
    {6, u" Memory Module Information"},
    {7, u" Cache Information"},
    {8, u" Port Connector Information"},
    {9, u" System Slots"},
    {10, u" On Board Devices Information"},
    {11, u" OEM Strings"},
    {12, u" System Configuration Options"},
    {13, u" BIOS Language Information"},
    {14, u" Group Associations"},
    {15, u" System Event Log"},
    {16, u" Physical Memory Array"},
    {17, u" Memory Device"},
    {18, u" 32-bit Memory Error Information"},
    {19, u" Memory Array Mapped Address"},
    {20, u" Memory Device Mapped Address"},
    {21, u" Built-in Pointing Device"},
    {22, u" Portable Battery"},
    {23, u" System Reset"},
    {24, u" Hardware Security"},
    {25, u" System Power Controls"},
    {26, u" Voltage Probe"},
    {27, u" Cooling Device"},
    {28, u" Temperature Probe"},
    {29, u" Electrical Current Probe"},
    {30, u" Out-of-Band Remote Access"},
    {31, u" Boot Integrity Services (BIS) Entry Point"},
    {32, u" System Boot Information"},
    {33, u" 64-bit Memory Error Information"},
    {34, u" Management Device"},
    {35, u" Management Device Component"},
    {36, u" Management Device Threshold Data"},
    {37, u" Memory Channel"},
    {38, u" IPMI Device Information"},
    {39, u" System Power Supply"},
    {40, u" Additional Information"},
    {41, u" Onboard Devices Extended Information"},
    {42, u" Management Controller Host Interface"},
    {126, u" Inactive"},
    {127, u" End-of-Table "},
};

// Two rows are ranges: 0x7F18 covers 0x18 to 0x7F and 0xFE80 covers 0x80 to 0xFE. The end marker
// 0xFF stays outside the second one and keeps its own row.
constexpr SMBIOS_TEXT_ROW kEventLogTypes[] = {
    {0x00, u" Reserved."},
    {0x01, u" Single-bit ECC memory error"},
    {0x02, u" Multi-bit ECC memory error"},
    {0x03, u" Parity memory error"},
    {0x04, u" Bus time-out"},
    {0x05, u" I/O Channel Check"},
    {0x06, u" Software NMI"},
    {0x07, u" POST Memory Resize"},
    {0x08, u" POST Error"},
    {0x09, u" PCI Parity Error"},
    {0x0A, u" PCI System Error"},
    {0x0B, u" CPU Failure"},
    {0x0C, u" EISA FailSafe Timer time-out"},
    {0x0D, u" Correctable memory log disabled"},
    {0x0E, u" Logging disabled for a specific Event Type"},
    {0x0F, u" Reserved"},
    {0x10, u" System Limit Exceeded"},
    {0x11, u" Asynchronous hardware timer expired and issued a system reset"},
    {0x12, u" System configuration information"},
    {0x13, u" Hard-disk information"},
    {0x14, u" System reconfigured"},
    {0x15, u" Uncorrectable CPU-complex error"},
    {0x16, u" Log Area Reset/Cleared"},
    {0x17, u" System boot"},
    {0x7F18, u" Unused by SMBIOS specification"},
    {0xFE80, u" System and OEM specified"},
    {0xFF, u" End-of-log"},
};

// The last two rows are the ranges 0x07 to 0x7F and 0x80 to 0xFF, so every byte value finds a
// text.
constexpr SMBIOS_TEXT_ROW kEventLogDataFormats[] = {
    {0x00, u" None "},
    {0x01, u" Handle "},
    {0x02, u" Multiple-Event "},
    {0x03, u" Multiple-Event Handle "},
    {0x04, u" POST Results Bitmap "},
    {0x05, u" System Management Type"},
    {0x06, u" Multiple-Event System Management Type "},
    {0x7F07, u" Unused "},
    {0xFF80, u" OEM assigned "},
};

// Keys are bit numbers, not values: SmbiosDecodeBits shifts 1 by them. All 32 bits have a row, so
// no bit is left over as unnamed. Bit 24 is merely printed; it does not trigger decoding of the
// second DWORD.
constexpr SMBIOS_TEXT_ROW kPostResults1[] = {
    {0, u" Channel 2 Timer error "},
    {1, u" Master PIC (8259 #1) error "},
    {2, u" Slave PIC (8259 #2) error "},
    {3, u" CMOS Battery Failure "},
    {4, u" CMOS System Options Not Set "},
    {5, u" CMOS Checksum Error "},
    {6, u" CMOS Configuration Error "},
    {7, u" Mouse and Keyboard Swapped "},
    {8, u" Keyboard Locked "},
    {9, u" Keyboard Not Functional "},
    {10, u" Keyboard Controller Not Functional "},
    {11, u" CMOS Memory Size Different "},
    {12, u" Memory Decreased in Size "},
    {13, u" Cache Memory Error "},
    {14, u" Floppy Drive 0 Error "},
    {15, u" Floppy Drive 1 Error "},
    {16, u" Floppy Controller Failure "},
    {17, u" Number of ATA Drives Reduced Error "},
    {18, u" CMOS Time Not Set "},
    {19, u" DDC Monitor Configuration Change "},
    {20, u" Reserved, set to 0 "},
    {21, u" Reserved, set to 0 "},
    {22, u" Reserved, set to 0 "},
    {23, u" Reserved, set to 0 "},
    {24, u" Second DWORD has valid data "},
    {25, u" Reserved, set to 0 "},
    {26, u" Reserved, set to 0 "},
    {27, u" Reserved, set to 0 "},
    {28, u" Normally 0; available for OEM assignment "},
    {29, u" Normally 0; available for OEM assignment "},
    {30, u" Normally 0; available for OEM assignment "},
    {31, u" Normally 0; available for OEM assignment "},
};

// Bit numbers again, for the second DWORD, with all 32 listed.
constexpr SMBIOS_TEXT_ROW kPostResults2[] = {
    {0, u" Normally 0; available for OEM assignment "},
    {1, u" Normally 0; available for OEM assignment "},
    {2, u" Normally 0; available for OEM assignment "},
    {3, u" Normally 0; available for OEM assignment "},
    {4, u" Normally 0; available for OEM assignment "},
    {5, u" Normally 0; available for OEM assignment "},
    {6, u" Normally 0; available for OEM assignment "},
    {7, u" PCI Memory Conflict "},
    {8, u" PCI I/O Conflict "},
    {9, u" PCI IRQ Conflict "},
    {10, u" PNP Memory Conflict "},
    {11, u" PNP 32 bit Memory Conflict "},
    {12, u" PNP I/O Conflict "},
    {13, u" PNP IRQ Conflict "},
    {14, u" PNP DMA Conflict "},
    {15, u" Bad PNP Serial ID Checksum "},
    {16, u" Bad PNP Resource Data Checksum "},
    {17, u" Static Resource Conflict "},
    {18, u" NVRAM Checksum Error, NVRAM Cleared "},
    {19, u" System Board Device Resource Conflict "},
    {20, u" Primary Output Device Not Found "},
    {21, u" Primary Input Device Not Found "},
    {22, u" Primary Boot Device Not Found "},
    {23, u" NVRAM Cleared By Jumper "},
    {24, u" NVRAM Data Invalid, NVRAM Cleared "},
    {25, u" FDC Resource Conflict "},
    {26, u" Primary ATA Controller Resource Conflict "},
    {27, u" Secondary ATA Controller Resource Conflict "},
    {28, u" Parallel Port Resource Conflict "},
    {29, u" Serial Port 1 Resource Conflict "},
    {30, u" Serial Port 2 Resource Conflict "},
    {31, u" Audio Resource Conflict "},
};

// Single values and ranges together cover 0x00 to 0x30 without a gap; 0x0F07, for instance, stands
// for 0x07 to 0x0F. Larger values are sorted out by SmbiosDecodeSystemManagementType before this
// table is used.
constexpr SMBIOS_TEXT_ROW kSystemManagementTypes[] = {
    {0x00, u" +2.5V Out of range, #2 "},
    {0x01, u" +3.3V Out of range "},
    {0x02, u" +5V Out of range "},
    {0x03, u" -5V Out of range "},
    {0x04, u" +12V Out of range "},
    {0x05, u" -12V Out of range "},
    {0x06, u" Reserved for future out-of-range voltage levels "},
    {0x0F07, u" Reserved for future out-of-range voltage levels "},
    {0x10, u" System board temperature out of range "},
    {0x11, u" Processor #1 temperature out of range "},
    {0x12, u" Processor #2 temperature out of range "},
    {0x13, u" Processor #3 temperature out of range "},
    {0x14, u" Processor #4 temperature out of range "},
    {0x1F15, u" Reserved for future out-of-range temperatures"},
    {0x2720, u" Fan n (n = 0 to 7) Out of range "},
    {0x2F28, u" Reserved for future assignment via this specification "},
    {0x30, u" Chassis secure switch activated "},
};

}  // namespace

// The common gate of the decoders: it prints the label at every level and returns TRUE only when
// the caller should go on to print the meaning. On FALSE the caller must return without further
// output.
BOOLEAN SmbiosDecodeLabel(IN CONST CHAR16 *Text, IN UINT64 Raw, IN UINT8 Level) {
  ShellPrintFormat(-1, -1, u"%s", Text);
  // Must come before the range test below, which would otherwise print the raw value if SHOW_NONE
  // is the lower level.
  if (Level == SHOW_NONE) {
    return FALSE;
  }
  // Raw is 64 bits wide, hence the %lx; narrower fields are widened when they are passed in.
  if (Level <= SHOW_NORMAL) {
    ShellPrintFormat(-1, -1, u"0x%lx\n", Raw);
    return FALSE;
  }
  return TRUE;
}

// Prints one text for the whole value, whereas SmbiosDecodeBits treats each set bit as a separate
// entry. Rows must be the length of Table, since nothing else bounds the search.
VOID SmbiosDecodeValue(IN CONST CHAR16 *LabelText, IN CONST SMBIOS_TEXT_ROW *Table, IN UINTN Rows, IN UINT32 Value,
                       IN UINT8 Level) {
  if (!SmbiosDecodeLabel(LabelText, Value, Level)) {
    return;
  }
  CONST SMBIOS_TEXT_ROW *Row = Lookup(Table, Rows, Value);
  CHAR16 Info[kInfoLength] = {};
  // At most 64 characters are copied, leaving room for the terminator in the 66-unit buffer; a
  // longer text is cut, not rejected.
  StrnCpyS(Info, kInfoLength, Row != NULL ? Row->Text : u"Undefined Value", kInfoLength - 2);
  ShellPrintFormat(-1, -1, u"%s\n", Info);
}

// Prints the text of every set bit that has a row, then reports whatever remains. With the first
// POST table, 0x9 has bits 0 and 3 set and prints the channel 2 timer error and the CMOS battery
// failure.
VOID SmbiosDecodeBits(IN CONST CHAR16 *LabelText, IN CONST SMBIOS_TEXT_ROW *Table, IN UINTN Rows, IN UINT32 Value,
                      IN UINT8 Level) {
  if (!SmbiosDecodeLabel(LabelText, Value, Level)) {
    return;
  }
  // Holds the set bits not yet named; Value stays intact for the zero test after the loop.
  UINT32 Left = Value;
  for (UINTN Index = 0; Index < Rows; Index++) {
    // Keys must be below 32, as shifting a 32-bit value by its full width or more is undefined.
    // Range keys therefore have no place in a bit table.
    const UINT32 Bit = 1u << Table[Index].Key;
    if ((Left & Bit) != 0) {
      ShellPrintFormat(-1, -1, u"%s | ", Table[Index].Text);
      // Clearing the bit keeps it out of the reserved report, and a second row with the same key
      // would print nothing.
      Left &= ~Bit;
    }
  }
  // Tests the original value: Left is also zero when every set bit had a name.
  if (Value == 0) {
    ShellPrintFormat(-1, -1, u"No Info");
  }
  if (Left != 0) {
    ShellPrintFormat(-1, -1, u"\r\nIt also has reserved bits set 1 --- reserved bits: 0x%x", Left);
  }
  ShellPrintFormat(-1, -1, u"\n");
}

VOID SmbiosDisplayStructureType(IN UINT8 Type, IN UINT8 Level) {
  SMBIOS_DECODE_VALUE(u"Structure Type:", kStructureTypes, Type, Level);
}

VOID SmbiosDecodeEventLogType(IN UINT8 Value, IN UINT8 Level) {
  SMBIOS_DECODE_VALUE(u"System Event Log Type: ", kEventLogTypes, Value, Level);
}

VOID SmbiosDecodeEventLogDataFormat(IN UINT8 Value, IN UINT8 Level) {
  SMBIOS_DECODE_VALUE(u"Event Log Variable Data Format Types: ", kEventLogDataFormats, Value, Level);
}

VOID SmbiosDecodePostResults1(IN UINT32 Value, IN UINT8 Level) {
  SMBIOS_DECODE_BITS(u"POST Results Bitmap - First DWORD:\r\n", kPostResults1, Value, Level);
}

VOID SmbiosDecodePostResults2(IN UINT32 Value, IN UINT8 Level) {
  SMBIOS_DECODE_BITS(u"POST Results Bitmap - Second DWORD:\r\n", kPostResults2, Value, Level);
}

// Classifies the value by size before any table search, since most of the 32-bit space is
// described by wide blocks that two-byte range keys can't express. The order of the tests matters,
// as each one relies on the larger values being gone.
VOID SmbiosDecodeSystemManagementType(IN UINT32 Value, IN UINT8 Level) {
  if (!SmbiosDecodeLabel(u"System Management Types: ", Value, Level)) {
    return;
  }
  // Tested first because any value with bit 31 set is also above 0x1FFFF and would be reported as
  // reserved.
  if ((Value & 0x80000000) != 0) {
    ShellPrintFormat(-1, -1, u"OEM assigned\r\n");
  } else if (Value > 0x1FFFF) {
    ShellPrintFormat(-1, -1, u"Reserved for future assignment via this specification\r\n");
  } else if (Value >= 0x10000) {
    // Covers 0x10000 to 0x1FFFF, so 0x10005 is reported as a probe or cooling device.
    ShellPrintFormat(-1, -1, u"A system-management probe or cooling device is out-of-range\r\n");
  } else if (Value > 0x30) {
    // What is left here is 0x31 to 0xFFFF, between the last table key and the probe block.
    ShellPrintFormat(-1, -1, u"Reserved for future assignment via this specification\r\n");
  } else {
    // Only 0x00 to 0x30 get this far: 0x12 finds processor #2, and 0x25 finds the fan range.
    CONST SMBIOS_TEXT_ROW *Row = Lookup(kSystemManagementTypes, ARRAY_SIZE(kSystemManagementTypes), Value);
    ShellPrintFormat(-1, -1, u"%s\n", Row != NULL ? Row->Text : u"Undefined Value");
  }
}
