// The structure printer for the memory error, pointing device, battery,
// reset, security, power, probe, cooling, remote access, management,
// memory channel, IPMI, power supply, additional information, on-board
// device and host interface types.
#include "PrintFields.h"

namespace SmbiosPrint {

namespace {

// Keys here follow the convention that Lookup in QueryTable.cpp applies: with a zero high byte, a
// key matches exactly one value. Values without a row, such as 0x00 or 0x0F, are shown as
// undefined rather than skipped. The leading spaces in the texts are part of the printed output.
constexpr SMBIOS_TEXT_ROW kMemoryErrorTypes[] = {
    {0x01, u"  Other"},
    {0x02, u"  Unknown"},
    {0x03, u"  OK"},
    {0x04, u"  Bad read"},
    {0x05, u"  Parity error"},
    {0x06, u"  Single-bit error"},
    {0x07, u"  Double-bit error"},
    {0x08, u"  Multi-bit error"},
    {0x09, u"  Nibble error"},
    {0x0A, u"  Checksum error"},
    {0x0B, u"  CRC error"},
    {0x0C, u"  Corrected single-bit error"},
    {0x0D, u"  Corrected error"},
    {0x0E, u"  Uncorrectable error"},
};
constexpr SMBIOS_TEXT_ROW kMemoryErrorGranularities[] = {
    {0x01, u"  Other"},
    {0x02, u"  Unknown"},
    {0x03, u"  Device level"},
    {0x04, u"  Memory partition level"},
};
constexpr SMBIOS_TEXT_ROW kMemoryErrorOperations[] = {
    {0x01, u"  Other"}, {0x02, u"  Unknown"}, {0x03, u"  Read"}, {0x04, u"  Write"}, {0x05, u"  Partial Write"},
};
constexpr SMBIOS_TEXT_ROW kPointingDeviceTypes[] = {
    {0x01, u"  Other"},       {0x02, u"  Unknown"},     {0x03, u"  Mouse"},     {0x04, u"  Track Ball"},
    {0x05, u"  Track Point"}, {0x06, u"  Glide Point"}, {0x07, u"  Touch Pad"},
};
// The keys jump from 0x08 to 0xA0, so the table has to be searched by key and can't be indexed by
// the interface byte. Anything in the gap has no row.
constexpr SMBIOS_TEXT_ROW kPointingDeviceInterfaces[] = {
    {0x01, u" Other"},
    {0x02, u" Unknown"},
    {0x03, u" Serial"},
    {0x04, u" PS/2"},
    {0x05, u" Infrared"},
    {0x06, u" HP-HIL"},
    {0x07, u" Bus mouse"},
    {0x08, u" ADB(Apple Desktop Bus"},
    {0xA0, u" Bus mouse DB-9"},
    {0xA1, u" Bus mouse mirco-DIN"},
    {0xA2, u" USB"},
};
constexpr SMBIOS_TEXT_ROW kBatteryChemistries[] = {
    {0x01, u" Other"},
    {0x02, u" Unknown"},
    {0x03, u" Lead Acid"},
    {0x04, u" Nickel Cadmium"},
    {0x05, u" Nickel metal hydride"},
    {0x06, u" Lithium-ion"},
    {0x07, u" Zinc air"},
    {0x08, u" Lithium Polymer"},
};
// Shared by the probes and the cooling device, whose status is a three-bit field. Of its eight
// possible values, 0 and 7 have no row here.
constexpr SMBIOS_TEXT_ROW kStatuses[] = {
    {0x01, u" Other"},        {0x02, u" Unknown"},  {0x03, u" OK"},
    {0x04, u" Non-critical"}, {0x05, u" Critical"}, {0x06, u" Non-recoverable"},
};
// Matched against a five-bit field, so a new key must not exceed 0x1F or it could never be found.
// Values from 0x0C up have no row at present.
constexpr SMBIOS_TEXT_ROW kProbeLocations[] = {
    {0x01, u" Other"},       {0x02, u" Unknown"},        {0x03, u" Processor"},
    {0x04, u" Disk"},        {0x05, u" Peripheral Bay"}, {0x06, u" System Management Module"},
    {0x07, u" Motherboard"}, {0x08, u" Memory Module"},  {0x09, u" Processor Module"},
    {0x0A, u" Power Unit"},  {0x0B, u" Add-in Card"},
};
// After 0x09 the next key is 0x10, not 0x0A: the keys are hexadecimal and 0x0A to 0x0F have no
// row. PrintStatusAndLocation uses this table in place of a location table, because a cooling
// device keeps its type in the same five low bits.
constexpr SMBIOS_TEXT_ROW kCoolingDeviceTypes[] = {
    {0x01, u" Other"},
    {0x02, u" Unknown"},
    {0x03, u" Fan"},
    {0x04, u" Centrifugal Blower"},
    {0x05, u" Chip Fan"},
    {0x06, u" Cabinet Fan"},
    {0x07, u" Power Supply Fan"},
    {0x08, u" Heat Pipe"},
    {0x09, u" Integrated Refrigeration"},
    {0x10, u" Active Cooling"},
    {0x11, u" Passive Cooling"},
};
constexpr SMBIOS_TEXT_ROW kManagementDeviceTypes[] = {
    {0x01, u" Other"},
    {0x02, u" Unknown"},
    {0x03, u" National Semiconductor LM75"},
    {0x04, u" National Semiconductor LM78"},
    {0x05, u" National Semiconductor LM79"},
    {0x06, u" National Semiconductor LM80"},
    {0x07, u" National Semiconductor LM81"},
    {0x08, u" Analog Devices ADM9240"},
    {0x09, u" Dallas Semiconductor DS1780"},
    {0x0A, u" Maxim 1617"},
    {0x0B, u" Genesys GL518SM"},
    {0x0C, u" Winbond W83781D"},
    {0x0D, u" Holtek HT82H791"},
};
constexpr SMBIOS_TEXT_ROW kManagementAddressTypes[] = {
    {0x01, u" Other"}, {0x02, u" Unknown"}, {0x03, u" I/O Port"}, {0x04, u" Memory"}, {0x05, u" SM Bus"},
};
constexpr SMBIOS_TEXT_ROW kMemoryChannelTypes[] = {
    {0x01, u" Other"},
    {0x02, u" Unknown"},
    {0x03, u" RamBus"},
    {0x04, u" SyncLink"},
};
// The last row is a range: its high byte 0xFF exceeds its low byte 0x04, so every value from 0x04
// to 0xFF gets the reserved text. The four rows before it match single values.
constexpr SMBIOS_TEXT_ROW kBmcInterfaceTypes[] = {
    {0x00, u" Unknown"},
    {0x01, u" KCS: Keyboard Controller Style"},
    {0x02, u" SMIC: Server Management Interface Chip"},
    {0x03, u" BT: Block Transfer"},
    {0xFF04, u" Reserved for future assignment by this specification "},
};

// Serves both the 32-bit and the 64-bit memory error structures, whose layouts agree at offsets
// 0x04 to 0x06 and part ways later, where the addresses differ in width. Each byte has its own Has
// check, so a structure that ends early still prints the fields it holds.
VOID PrintMemoryError(CONST SMBIOS_STRUCTURE_VIEW &S, UINT8 Level) {
  if (S.Has(0x04, 1)) {
    SMBIOS_DECODE_VALUE(u"32-bit Memory Error Information - Type: ", kMemoryErrorTypes, S.U8(0x04), Level);
  }
  if (S.Has(0x05, 1)) {
    SMBIOS_DECODE_VALUE(u"Memory Error - Error granularity: ", kMemoryErrorGranularities, S.U8(0x05), Level);
  }
  if (S.Has(0x06, 1)) {
    SMBIOS_DECODE_VALUE(u"Memory Error - Error Operation: ", kMemoryErrorOperations, S.U8(0x06), Level);
  }
}

// The date is a packed 16-bit word: day in bits 4:0, month in bits 8:5, and years since 1980 in
// bits 15:9. It is unpacked only when SmbiosDecodeLabel returns TRUE; otherwise the label, and at
// some levels the raw word, is already out.
VOID PrintSbdsDate(UINT16 Value, UINT8 Level) {
  if (SmbiosDecodeLabel(u"SBDS Manufacture Date: ", Value, Level)) {
    // For example, 0x2841 gives day 1, month 2 and year 20 + 1980, printed as 01/02/2000 with the
    // day first.
    ShellPrintFormat(-1, -1, u"%02d/%02d/%4d\r\n", Value & 0x1F, (Value >> 5) & 0xF, (Value >> 9) + 1980);
  }
}

// Takes one byte apart from the top: reserved bits 7:6, watchdog bit 5, the action on limit in
// bits 4:3, the boot option in bits 2:1 and the enable flag in bit 0. The value 0x2D reports a
// watchdog, "Operating system" on limit, "System utilities" as boot option, and reset enabled.
VOID PrintResetCapabilities(UINT8 Value, UINT8 Level) {
  if (!SmbiosDecodeLabel(u"System Reset Capabilities: ", Value, Level)) {
    return;
  }
  // Entries of this table and the next are passed as the format string itself, so a percent sign
  // in one would be taken as a conversion. Each table needs exactly four entries, one for each
  // value of its two-bit index.
  static constexpr CONST CHAR16 *kLimits[] = {u"Reserved\r\n", u"Operating system\r\n", u"System utilities\r\n",
                                              u"Do not reboot Bits\r\n"};
  static constexpr CONST CHAR16 *kOptions[] = {u"Reserved\r\n", u"Operating system\r\n", u"System utilities\r\n",
                                               u"Do not reboot\r\n"};
  // Set reserved bits only add a remark. Decoding goes on, since the masks below ignore them.
  if ((Value & 0xC0) != 0) {
    ShellPrintFormat(-1, -1, u"Bits 7:6 are reserved bits, must be zero\r\n");
  }
  ShellPrintFormat(
      -1, -1,
      (Value & 0x20) != 0 ? u"System contains a watchdog timer\r\n" : u"System does not contain a watchdog timer\r\n");
  ShellPrintFormat(-1, -1, u"Boot Option on Limit: ");
  ShellPrintFormat(-1, -1, kLimits[(Value >> 3) & 3]);
  ShellPrintFormat(-1, -1, u"Boot Option :");
  ShellPrintFormat(-1, -1, kOptions[(Value >> 1) & 3]);
  ShellPrintFormat(
      -1, -1,
      (Value & 1) != 0 ? u"The system reset is enabled by the user\n" : u"The system reset is disabled by the user\n");
}

// Packs four two-bit settings into one byte, all read through the same kSettings table. As with
// the other packed fields, a FALSE from SmbiosDecodeLabel ends the output here.
VOID PrintHardwareSecurity(UINT8 Value, UINT8 Level) {
  if (!SmbiosDecodeLabel(u"Hardware Security Settings: \r\n", Value, Level)) {
    return;
  }
  static constexpr CONST CHAR16 *kSettings[] = {u"Disabled\r\n", u"Enabled\r\n", u"Not Implemented\r\n",
                                                u"Unknown\r\n"};
  static constexpr CONST CHAR16 *kLabels[] = {u"Power-on Password Status: ", u"Keyboard Password Status: ",
                                              u"Administrator Password Status: ", u"Front Panel Reset Status: "};
  // The shift runs 6, 4, 2, 0, so kLabels must stay in order from the highest bit pair to the
  // lowest. With 0x49 the pairs are 1, 0, 2, 1: power-on password enabled, keyboard password
  // disabled, administrator password not implemented, front panel reset enabled.
  for (UINTN Index = 0; Index < 4; Index++) {
    ShellPrintFormat(-1, -1, kLabels[Index]);
    ShellPrintFormat(-1, -1, kSettings[(Value >> (6 - 2 * Index)) & 3]);
  }
}

// Only bits 1 and 0 carry meaning, outbound and inbound. A value of 0x05 prints the reserved-bits
// remark, then outbound disabled and inbound enabled.
VOID PrintRemoteAccess(UINT8 Value, UINT8 Level) {
  if (!SmbiosDecodeLabel(u"Connections: ", Value, Level)) {
    return;
  }
  if ((Value & 0xFC) != 0) {
    ShellPrintFormat(-1, -1, u"Bits 7:2 are reserved bits, must be zero\r\n");
  }
  ShellPrintFormat(-1, -1, (Value & 2) != 0 ? u"Outbound Connection Enabled\r\n" : u"Outbound Connection Disabled\r\n");
  ShellPrintFormat(-1, -1, (Value & 1) != 0 ? u"Inbound Connection Enabled\r\n" : u"Inbound Connection Disabled\r\n");
}

// Splits a 16-bit word into type (bits 13:10), status (9:7), voltage range switching (6:3) and
// three single-bit flags. For 0x11A2 these are type 4 "Switching", status 3 "OK" and range 4
// "Auto-switch", with the supply plugged in, present and not hot replaceable.
VOID PrintPowerSupplyCharacteristics(UINT16 Value, UINT8 Level) {
  if (!SmbiosDecodeLabel(u"Power Supply Characteristics: \r\n", Value, Level)) {
    return;
  }
  if ((Value & 0xC000) != 0) {
    ShellPrintFormat(-1, -1, u"Bits 15:14 are reserved bits, must be zero\r\n");
  }
  static constexpr CONST CHAR16 *kTypes[] = {u" Reserved \r\n", u" Other\r\n",     u"Unknown\r\n",
                                             u" Linear\r\n",    u" Switching\r\n", u" Battery\r\n",
                                             u" UPS\r\n",       u" Converter\r\n", u" Regulator\r\n"};
  static constexpr CONST CHAR16 *kStatus[] = {
      u" Undefined \r\n", u" Other\r\n",        u"Unknown\r\n",
      u" OK\r\n",         u" Non-critical\r\n", u" Critical, power supply has failed and has been taken off-line\r\n"};
  static constexpr CONST CHAR16 *kRanges[] = {u" Reserved  \r\n",    u" Other\r\n",       u"Unknown\r\n",
                                              u" Manual\r\n",        u" Auto-switch\r\n", u" Wide range\r\n",
                                              u" Not applicable\r\n"};
  // The three fields can hold more values than their tables have entries: type and range reach 15
  // and status reaches 7, against 9, 7 and 6 entries. The raw index must therefore be compared
  // with the table size before use.
  const UINTN Type = (Value >> 10) & 0xF;
  const UINTN Status = (Value >> 7) & 7;
  const UINTN Range = (Value >> 3) & 0xF;
  ShellPrintFormat(-1, -1, u"Type - ");
  // Types 9 to 15 fall back to entry 0, the reserved text, instead of reading past the array.
  // Status and range are handled the same way below, so entry 0 of each table must remain the
  // catch-all.
  ShellPrintFormat(-1, -1, Type < ARRAY_SIZE(kTypes) ? kTypes[Type] : kTypes[0]);
  ShellPrintFormat(-1, -1, u" Status - ");
  ShellPrintFormat(-1, -1, Status < ARRAY_SIZE(kStatus) ? kStatus[Status] : kStatus[0]);
  ShellPrintFormat(-1, -1, u"Input Voltage Range Switching - ");
  ShellPrintFormat(-1, -1, Range < ARRAY_SIZE(kRanges) ? kRanges[Range] : kRanges[0]);
  // Bit 2 is set when the supply is unplugged, so a clear bit is the plugged-in case. The two
  // flags after it read the usual way round.
  ShellPrintFormat(
      -1, -1,
      (Value & 4) != 0 ? u"Power supply is unplugged from the wall\r\n" : u"Power supply is plugged from the wall\r\n");
  ShellPrintFormat(-1, -1, (Value & 2) != 0 ? u"Power supply is present\r\n" : u"Power supply is not present\r\n");
  ShellPrintFormat(
      -1, -1, (Value & 1) != 0 ? u"Power supply is hot replaceable\r\n" : u"Power supply is not hot replaceable\r\n");
}

// A probe's or cooling device's location-and-status byte.
VOID PrintStatusAndLocation(CONST SMBIOS_STRUCTURE_VIEW &S, CONST CHAR16 *StatusLabel, CONST CHAR16 *LocationLabel,
                            CONST SMBIOS_TEXT_ROW *Locations, UINTN Rows, UINTN Offset, UINT8 Level) {
  // Both halves come from the same byte, so one check covers them, and neither label is printed
  // when the structure ends before it.
  if (!S.Has(Offset, 1)) {
    return;
  }
  const UINT8 Value = S.U8(Offset);
  // The top three bits are the status and the low five the location or device type. For a probe,
  // 0x67 splits into status 3, "OK", and location 7, "Motherboard".
  SmbiosDecodeValue(StatusLabel, kStatuses, ARRAY_SIZE(kStatuses), Value >> 5, Level);
  // Locations arrives as a pointer, from which ARRAY_SIZE could not work out a length, so the
  // caller has to pass the matching row count in Rows.
  SmbiosDecodeValue(LocationLabel, Locations, Rows, Value & 0x1F, Level);
}

// The voltage, temperature and current probes share one layout, so they differ only in the labels
// passed in. Output follows the offsets: the description, the packed byte at 0x05, then the
// numeric tail.
VOID PrintProbe(CONST SMBIOS_TABLE_VIEW &Table, CONST SMBIOS_STRUCTURE_VIEW &S, CONST CHAR16 *StatusLabel,
                CONST CHAR16 *LocationLabel, UINT8 Level) {
  PrintField(Table, S, {0x04, Form::S, "Description", 0, 0, 0});
  PrintStatusAndLocation(S, StatusLabel, LocationLabel, kProbeLocations, ARRAY_SIZE(kProbeLocations), 0x05, Level);
  // The offsets rise by two for the 16-bit fields and by four over the 32-bit one at 0x10, which
  // puts the last row at 0x14.
  static constexpr FieldRow kTail[] = {
      {0x06, Form::X16, "MaximumValue", 0, 0, 0}, {0x08, Form::X16, "MinimumValue", 0, 0, 0},
      {0x0A, Form::X16, "Resolution", 0, 0, 0},   {0x0C, Form::X16, "Tolerance", 0, 0, 0},
      {0x0E, Form::X16, "Accuracy", 0, 0, 0},     {0x10, Form::X32, "OEMDefined", 0, 0, 0},
      {0x14, Form::X16, "NominalValue", 0, 0, 0},
  };
  PrintFields(Table, S, kTail);
}

// Walks a list of variable-length entries that starts at offset 0x05, right after the count byte.
// An entry is a length byte, a two-byte handle, an offset byte, a string number and then the value
// bytes.
VOID PrintAdditionalInformation(CONST SMBIOS_TABLE_VIEW &Table, CONST SMBIOS_STRUCTURE_VIEW &S) {
  PrintField(Table, S, {0x04, Form::X8, "NumberOfAdditionalInformationEntries", 0, 0, 0});
  // The loop below reads the count byte on each pass, so it must be known to exist first.
  if (!S.Has(0x04, 1)) {
    return;
  }
  // Each entry says its own length; one shorter than its 5-byte head, or
  // past the formatted area, ends the list.
  UINTN At = 0x05;
  // The walk is bounded twice, by the declared count and by the bytes really present, so a count
  // larger than the data ends the list early. The five bytes are checked before the entry's length
  // is read from the first of them.
  for (UINTN Index = 0; Index < S.U8(0x04) && S.Has(At, 5); Index++) {
    const UINTN Length = S.U8(At);
    // A length under 5 would make the unsigned Length - 5 below wrap to a huge dump size, and a
    // length of 0 would leave At on the same entry. The second test keeps the dump inside the
    // structure.
    if (Length < 5 || !S.Has(At, Length)) {
      break;
    }
    ShellPrintFormat(-1, -1, u"Entry Length: 0x%x\r\n", Length);
    ShellPrintFormat(-1, -1, u"Referenced Handle: 0x%x\r\n", S.U16(At + 1));
    ShellPrintFormat(-1, -1, u"Referenced Offset: 0x%x\r\n", S.U8(At + 3));
    // The entry stores a string number, not the text. A NULL result is replaced with an empty
    // string before it reaches the %a conversion, which prints CHAR8 text where %s would expect
    // CHAR16.
    CONST CHAR8 *Text = SmbiosStringByNumber(S, S.U8(At + 4));
    ShellPrintFormat(-1, -1, u"String: %a\n", Text != NULL ? Text : "");
    ShellPrintFormat(-1, -1, u"Dump Value\r\nsize=%d:\r\n", Length - 5);
    // Only the value after the five-byte head is dumped. An entry at 0x05 of length 7 dumps the
    // two bytes at 0x0A and 0x0B, and the next entry starts at 0x0C; a length of exactly 5 has no
    // value bytes.
    ShellCommandPrintHexDump(0, 0, Length - 5, S.Bytes + At + 5);
    At += Length;
  }
}

}  // namespace

// Picks the printer by structure type and returns TRUE for a type it knows, even if the structure
// is too short to show every field; FALSE means nothing was printed. Level reaches only the
// decoded fields: PrintField and PrintFields are not given it. Reads made directly through S.U8 or
// S.U16 must be preceded by a Has check for the same offset and width.
BOOLEAN PrintSystemTypes(CONST SMBIOS_TABLE_VIEW &Table, CONST SMBIOS_STRUCTURE_VIEW &S, UINT8 Level) {
  switch (S.Type()) {
    case 18: {
      PrintMemoryError(S, Level);
      // Both addresses are four bytes wide here, which places the resolution at 0x13. Type 33 has
      // the same fields with eight-byte addresses, so the two row tables can't be merged.
      static constexpr FieldRow kRows[] = {{0x07, Form::X32, "VendorSyndrome", 0, 0, 0},
                                           {0x0B, Form::X32, "MemoryArrayErrorAddress", 0, 0, 0},
                                           {0x0F, Form::X32, "DeviceErrorAddress", 0, 0, 0},
                                           {0x13, Form::X32, "ErrorResolution", 0, 0, 0}};
      PrintFields(Table, S, kRows);
      return TRUE;
    }
    case 21:
      if (S.Has(0x04, 1)) {
        SMBIOS_DECODE_VALUE(u"Pointing Device - Type: ", kPointingDeviceTypes, S.U8(0x04), Level);
      }
      if (S.Has(0x05, 1)) {
        SMBIOS_DECODE_VALUE(u"Pointing Device - Interface:", kPointingDeviceInterfaces, S.U8(0x05), Level);
      }
      PrintField(Table, S, {0x06, Form::D8, "NumberOfButtons", 0, 0, 0});
      return TRUE;
    case 22: {
      // The battery fields are split into three tables so that the decoded chemistry at 0x09 and
      // the packed date at 0x12 appear between their neighbours in offset order.
      static constexpr FieldRow kHead[] = {
          {0x04, Form::S, "Location", 0, 0, 0},        {0x05, Form::S, "Manufacturer", 0, 0, 0},
          {0x06, Form::S, "ManufactureDate", 0, 0, 0}, {0x07, Form::S, "SerialNumber", 0, 0, 0},
          {0x08, Form::S, "DeviceName", 0, 0, 0},
      };
      PrintFields(Table, S, kHead);
      if (S.Has(0x09, 1)) {
        SMBIOS_DECODE_VALUE(u"Portable Battery - Device Chemistry:", kBatteryChemistries, S.U8(0x09), Level);
      }
      static constexpr FieldRow kMiddle[] = {
          {0x0A, Form::X16, "DeviceCapacity", 0, 0, 0},   {0x0C, Form::X16, "DesignVoltage", 0, 0, 0},
          {0x0E, Form::S, "SBDSVersionNumber", 0, 0, 0},  {0x0F, Form::X8, "MaximumErrorInBatteryData", 0, 0, 0},
          {0x10, Form::X16, "SBDSSerialNumber", 0, 0, 0},
      };
      PrintFields(Table, S, kMiddle);
      // The date is a word, so two bytes must be present; one alone would not do.
      if (S.Has(0x12, 2)) {
        PrintSbdsDate(S.U16(0x12), Level);
      }
      static constexpr FieldRow kTail[] = {{0x14, Form::S, "SBDSDeviceChemistry", 0, 0, 0},
                                           {0x15, Form::X8, "DesignCapacityMultiplier", 0, 0, 0},
                                           {0x16, Form::X32, "OEMSpecific", 0, 0, 0}};
      PrintFields(Table, S, kTail);
      return TRUE;
    }
    case 23: {
      if (S.Has(0x04, 1)) {
        PrintResetCapabilities(S.U8(0x04), Level);
      }
      static constexpr FieldRow kRows[] = {{0x05, Form::X16, "ResetCount", 0, 0, 0},
                                           {0x07, Form::X16, "ResetLimit", 0, 0, 0},
                                           {0x09, Form::X16, "TimerInterval", 0, 0, 0},
                                           {0x0B, Form::X16, "Timeout", 0, 0, 0}};
      PrintFields(Table, S, kRows);
      return TRUE;
    }
    case 24:
      if (S.Has(0x04, 1)) {
        PrintHardwareSecurity(S.U8(0x04), Level);
      }
      return TRUE;
    case 25: {
      // The SMBIOS standard stores these five values as BCD, so a byte of 0x12 means 12, not 18.
      static constexpr FieldRow kRows[] = {{0x04, Form::X8, "NextScheduledPowerOnMonth", 0, 0, 0},
                                           {0x05, Form::X8, "NextScheduledPowerOnDayOfMonth", 0, 0, 0},
                                           {0x06, Form::X8, "NextScheduledPowerOnHour", 0, 0, 0},
                                           {0x07, Form::X8, "NextScheduledPowerOnMinute", 0, 0, 0},
                                           {0x08, Form::X8, "NextScheduledPowerOnSecond", 0, 0, 0}};
      PrintFields(Table, S, kRows);
      return TRUE;
    }
    case 26:
      PrintProbe(Table, S, u"Voltage Probe - Status:", u"Voltage Probe - Location:", Level);
      return TRUE;
    case 27: {
      PrintField(Table, S, {0x04, Form::X16, "TemperatureProbeHandle", 0, 0, 0});
      // The packed byte sits at 0x06 here, one further than in a probe, because a two-byte probe
      // handle comes first. For example, 0x63 is status 3, "OK", and type 3, "Fan".
      PrintStatusAndLocation(S, u"Cooling Device - Status: ", u"Cooling Device - Type: ", kCoolingDeviceTypes,
                             ARRAY_SIZE(kCoolingDeviceTypes), 0x06, Level);
      static constexpr FieldRow kRows[] = {{0x07, Form::X8, "CoolingUnitGroup", 0, 0, 0},
                                           {0x08, Form::X32, "OEMDefined", 0, 0, 0},
                                           {0x0C, Form::X16, "NominalSpeed", 0, 0, 0},
                                           {0x0E, Form::S, "Description", 2, 6, 0}};
      PrintFields(Table, S, kRows);
      return TRUE;
    }
    case 28:
      PrintProbe(Table, S, u"Temperature Probe - Status:", u"Voltage Probe - Location:", Level);
      return TRUE;
    case 29:
      PrintProbe(Table, S, u"Electrical Current Probe - Status:", u"Electrical Current Probe - Location:", Level);
      return TRUE;
    case 30:
      PrintField(Table, S, {0x04, Form::S, "ManufacturerName", 0, 0, 0});
      if (S.Has(0x05, 1)) {
        PrintRemoteAccess(S.U8(0x05), Level);
      }
      return TRUE;
    case 31:
      // Only this notice is printed; no field of the structure is read.
      ShellPrintFormat(-1, -1, u"This structure is Type31, reserved by BIS (Boot Integrity Services)\r\n");
      return TRUE;
    case 33: {
      PrintMemoryError(S, Level);
      // The eight-byte addresses at 0x0B and 0x13 push the resolution to 0x1B, against 0x13 in
      // type 18. The bytes before 0x0B match that type.
      static constexpr FieldRow kRows[] = {{0x07, Form::X32, "VendorSyndrome", 0, 0, 0},
                                           {0x0B, Form::X64, "MemoryArrayErrorAddress", 0, 0, 0},
                                           {0x13, Form::X64, "DeviceErrorAddress", 0, 0, 0},
                                           {0x1B, Form::X32, "ErrorResolution", 0, 0, 0}};
      PrintFields(Table, S, kRows);
      return TRUE;
    }
    case 34:
      PrintField(Table, S, {0x04, Form::S, "Description", 0, 0, 0});
      if (S.Has(0x05, 1)) {
        SMBIOS_DECODE_VALUE(u"Management Device Type:", kManagementDeviceTypes, S.U8(0x05), Level);
      }
      PrintField(Table, S, {0x06, Form::X32, "Address", 0, 0, 0});
      // This byte follows the four-byte address and says which kind of address it is, so the
      // number printed just before can only be interpreted together with it.
      if (S.Has(0x0A, 1)) {
        SMBIOS_DECODE_VALUE(u"Management Device - Address Type:", kManagementAddressTypes, S.U8(0x0A), Level);
      }
      return TRUE;
    case 35: {
      static constexpr FieldRow kRows[] = {{0x04, Form::S, "Description", 0, 0, 0},
                                           {0x05, Form::X16, "ManagementDeviceHandle", 0, 0, 0},
                                           {0x07, Form::X16, "ComponentHandle", 0, 0, 0},
                                           {0x09, Form::X16, "ThresholdHandle", 0, 0, 0}};
      PrintFields(Table, S, kRows);
      return TRUE;
    }
    case 36: {
      static constexpr FieldRow kRows[] = {{0x04, Form::X16, "LowerThresholdNonCritical", 0, 0, 0},
                                           {0x06, Form::X16, "UpperThresholdNonCritical", 0, 0, 0},
                                           {0x08, Form::X16, "LowerThresholdCritical", 0, 0, 0},
                                           {0x0A, Form::X16, "UpperThresholdCritical", 0, 0, 0},
                                           {0x0C, Form::X16, "LowerThresholdNonRecoverable", 0, 0, 0},
                                           {0x0E, Form::X16, "UpperThresholdNonRecoverable", 0, 0, 0}};
      PrintFields(Table, S, kRows);
      return TRUE;
    }
    case 37: {
      if (S.Has(0x04, 1)) {
        SMBIOS_DECODE_VALUE(u"Memory Channel Type:", kMemoryChannelTypes, S.U8(0x04), Level);
      }
      PrintField(Table, S, {0x05, Form::X8, "MaximumChannelLoad", 0, 0, 0});
      PrintField(Table, S, {0x06, Form::X8, "MemoryDeviceCount", 0, 0, 0});
      // Each device takes three bytes, a load byte and a two-byte handle, starting at 0x07.
      // Has(0x06, 1) comes first so that short-circuiting protects the read of the count, and the
      // last test stops at an incomplete entry. The second device, Index 1, has its load at 0x0A
      // and its handle at 0x0B.
      for (UINTN Index = 0; S.Has(0x06, 1) && Index < S.U8(0x06) && S.Has(0x07 + 3 * Index, 3); Index++) {
        ShellPrintFormat(-1, -1, u"Memory Device %d:\r\n", Index + 1);
        ShellPrintFormat(-1, -1, u"Device Load: 0x%02x,", S.U8(0x07 + 3 * Index));
        ShellPrintFormat(-1, -1, u"Device Handle: 0x%04x\r\n", S.U16(0x08 + 3 * Index));
      }
      return TRUE;
    }
    case 38: {
      if (S.Has(0x04, 1)) {
        SMBIOS_DECODE_VALUE(u"BMC Interface Type:", kBmcInterfaceTypes, S.U8(0x04), Level);
      }
      static constexpr FieldRow kRows[] = {{0x05, Form::X8, "IPMISpecificationRevision", 0, 0, 0},
                                           {0x06, Form::X8, "I2CSlaveAddress", 0, 0, 0},
                                           {0x07, Form::X8, "NVStorageDeviceAddress", 0, 0, 0},
                                           {0x08, Form::X64, "BaseAddress", 0, 0, 0}};
      PrintFields(Table, S, kRows);
      return TRUE;
    }
    case 39: {
      static constexpr FieldRow kHead[] = {
          {0x04, Form::X8, "PowerUnitGroup", 0, 0, 0},    {0x05, Form::S, "Location", 0, 0, 0},
          {0x06, Form::S, "DeviceName", 0, 0, 0},         {0x07, Form::S, "Manufacturer", 0, 0, 0},
          {0x08, Form::S, "SerialNumber", 0, 0, 0},       {0x09, Form::S, "AssetTagNumber", 0, 0, 0},
          {0x0A, Form::S, "ModelPartNumber", 0, 0, 0},    {0x0B, Form::S, "RevisionLevel", 0, 0, 0},
          {0x0C, Form::X16, "MaxPowerCapacity", 0, 0, 0},
      };
      PrintFields(Table, S, kHead);
      // The characteristics word is decoded between the two tables to keep the output in offset
      // order, and needs both of its bytes.
      if (S.Has(0x0E, 2)) {
        PrintPowerSupplyCharacteristics(S.U16(0x0E), Level);
      }
      static constexpr FieldRow kTail[] = {{0x10, Form::X16, "InputVoltageProbeHandle", 0, 0, 0},
                                           {0x12, Form::X16, "CoolingDeviceHandle", 0, 0, 0},
                                           {0x14, Form::X16, "InputCurrentProbeHandle", 0, 0, 0}};
      PrintFields(Table, S, kTail);
      return TRUE;
    }
    case 40:
      PrintAdditionalInformation(Table, S);
      return TRUE;
    case 41: {
      PrintField(Table, S, {0x04, Form::S, "ReferenceDesignation", 0, 0, 0});
      if (S.Has(0x05, 1)) {
        // Bit 7 is the enabled flag and the low seven bits are the device type, so 0x85 is an
        // enabled device of type 5. The flag line is printed whatever the Level.
        ShellPrintFormat(-1, -1, (S.U8(0x05) & 0x80) != 0 ? u"Device Enabled\n" : u"Device Disabled\n");
        // The flag has to be masked off, or an enabled device would be looked up under a type 0x80
        // too high.
        DecodeOnboardDeviceType(S.U8(0x05) & 0x7F, Level);
      }
      static constexpr FieldRow kRows[] = {{0x06, Form::X8, "DeviceTypeInstance", 0, 0, 0},
                                           {0x07, Form::X16, "SegmentGroupNum", 0, 0, 0},
                                           {0x09, Form::X8, "BusNum", 0, 0, 0},
                                           {0x0A, Form::X8, "DevFuncNum", 0, 0, 0}};
      PrintFields(Table, S, kRows);
      return TRUE;
    }
    case 42:
      // Only the interface type is shown, as a number without a text; nothing after it is printed.
      PrintField(Table, S, {0x04, Form::X8, "InterfaceType", 0, 0, 0});
      return TRUE;
    // Types without a case, for example 32, end here with no output.
    default:
      return FALSE;
  }
}

}  // namespace SmbiosPrint
