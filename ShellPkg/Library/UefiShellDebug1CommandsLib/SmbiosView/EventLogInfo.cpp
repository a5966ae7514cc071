// The system event log of a type-15 structure: its header and records,
// read in place from a memory-mapped log area and never changed.
#include "SmbiosView.h"

namespace {

// Prints the event log that a type-15 structure describes. SmbiosPrintEventLog accepts only the
// 32-bit memory-mapped access method, turns the stored address and offsets into pointers, and
// prints the header if it is of type 1. PrintRecords then steps through the rest of the area by
// the length each record gives, and hands whatever follows a record's fixed header to
// PrintVariableData. The area length from the structure bounds both header and records.
constexpr UINT8 kMemoryMapped32 = 3;
constexpr UINT8 kEndOfLog = 0xFF;
constexpr UINTN kRecordHeader = 8;

// Reads up to Header[15], so the caller must have found 16 bytes inside the area.
VOID PrintHeaderType1(CONST UINT8 *Header) {
  ShellPrintFormat(-1, -1, u"System Event Log Header Type1 Format:\r\n");
  ShellPrintFormat(-1, -1, u"OEM Reserved:\r\n0x%x 0x%x 0x%x 0x%x 0x%x\r\n", Header[0], Header[1], Header[2], Header[3],
                   Header[4]);
  ShellPrintFormat(-1, -1, u"Multiple Event Time Window: 0x%x\r\n", Header[5]);
  ShellPrintFormat(-1, -1, u"Multiple Event Count Increment: 0x%x\r\n", Header[6]);
  ShellPrintFormat(-1, -1, u"Pre-boot Event Log Reset - CMOS Address: 0x%x\r\n", Header[7]);
  ShellPrintFormat(-1, -1, u"Pre-boot Event Log Reset - CMOS Bit Index: 0x%x\r\n", Header[8]);
  ShellPrintFormat(-1, -1, u"CMOS Checksum - Starting Offset: 0x%x\r\n", Header[9]);
  ShellPrintFormat(-1, -1, u"CMOS Checksum - Byte Count: 0x%x\r\n", Header[10]);
  ShellPrintFormat(-1, -1, u"Reserved: 0x%x 0x%x 0x%x\r\n", Header[12], Header[13], Header[14]);
  ShellPrintFormat(-1, -1, u"HeaderRevision: 0x%x\r\n", Header[15]);
}

UINT32 Read32(CONST UINT8 *Bytes) {
  // Assembled byte by byte, so the value may lie at an odd address. The top byte is widened to
  // unsigned before its shift, as it could otherwise reach the sign bit of an int.
  return static_cast<UINT32>(Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16) | static_cast<UINT32>(Bytes[3]) << 24;
}

// The variable data after a record's header: Size bytes at Data, whose
// first byte names its format. Values past Size are not read.
VOID PrintVariableData(CONST UINT8 *Data, UINTN Size) {
  const UINT8 Format = Data[0];
  SmbiosDecodeEventLogDataFormat(Format, SHOW_DETAIL);
  CONST UINT8 *Value = Data + 1;
  // Size must be at least 1 for the format byte, or this would wrap; PrintRecords calls only when
  // bytes remain after the record header.
  const UINTN Left = Size - 1;
  switch (Format) {
    case 0:
      ShellPrintFormat(-1, -1, u"No standard format data is available\r\n");
      break;
    case 1:
    case 3:
      if (Left >= 2) {
        ShellPrintFormat(-1, -1, u"SMBIOS structure associated with the hardware element that failed\r\n");
        ShellPrintFormat(-1, -1, u"Structure handle = 0x%x\r\n", Value[0] | Value[1] << 8);
      }
      // Format 3 is a 2-byte handle followed by a 4-byte counter, hence 6. With 4 bytes left the
      // handle is printed and the counter is not.
      if (Format == 3 && Left >= 6) {
        ShellPrintFormat(-1, -1, u"multiple-event counter: 0x%x\r\n", Read32(Value + 2));
      }
      break;
    case 2:
      if (Left >= 4) {
        ShellPrintFormat(-1, -1, u"multiple-event counter: 0x%x\r\n", Read32(Value));
      }
      break;
    case 4:
      if (Left >= 8) {
        SmbiosDecodePostResults1(Read32(Value), SHOW_DETAIL);
        SmbiosDecodePostResults2(Read32(Value + 4), SHOW_DETAIL);
      }
      break;
    case 5:
    case 6:
      if (Left >= 4) {
        SmbiosDecodeSystemManagementType(Read32(Value), SHOW_DETAIL);
      }
      // The counter follows the 4-byte management type, so it needs 8 bytes in all.
      if (Format == 6 && Left >= 8) {
        ShellPrintFormat(-1, -1, u"multiple-event counter: 0x%x\r\n", Read32(Value + 4));
      }
      break;
    default:
      ShellPrintFormat(-1, -1,
                       Format < 0x80 ? u"Unused, available for assignment by this specification\r\n"
                                     : u"Available for system- and OEM-specific assignments\r\n");
      break;
  }
}

// The records of Size bytes at Data. A record shorter than its own header
// or running past the area ends the walk, as does the end-of-log record.
VOID PrintRecords(CONST UINT8 *Data, UINTN Size) {
  ShellPrintFormat(-1, -1, u"\r\nSystem Event Log records:\r\n");
  // Two bytes, type and length, must lie in the area before a record is looked at. This also keeps
  // Size - Offset below from wrapping.
  for (UINTN Offset = 0; Offset + 2 <= Size;) {
    CONST UINT8 *Record = Data + Offset;
    if (Record[0] == kEndOfLog) {
      return;
    }
    // The top bit of the length byte is a flag and not part of the length: 0x8A gives 10.
    const UINTN Length = Record[1] & 0x7F;
    // The lower limit keeps the walk moving and guarantees the date and time in bytes 2 to 7; the
    // upper one keeps the whole record inside the area.
    if (Length < kRecordHeader || Length > Size - Offset) {
      ShellPrintFormat(-1, -1, u"Record at offset 0x%x has length %d; the log ends here.\r\n", Offset, Length);
      return;
    }
    SmbiosDecodeEventLogType(Record[0], SHOW_DETAIL);
    ShellPrintFormat(-1, -1, u"Log Header Len: ");
    ShellPrintFormat(-1, -1, u" %d\r\n", Length);
    ShellPrintFormat(-1, -1,
                     (Record[1] & 0x80) != 0 ? u"This record has been read\r\n" : u"This record has not been read\r\n");
    // Advanced before the date is checked, because the continue for a bad year would otherwise
    // meet the same record again without end. Record still points at the current one.
    Offset += Length;
    ShellPrintFormat(-1, -1, u"Date/Time: ");
    // The year is two BCD digits: 80 to 99 are of the 1900s.
    const UINT8 Year = Record[2];
    if ((Year >> 4) > 9 || (Year & 0xF) > 9) {
      ShellPrintFormat(-1, -1, u"error\r\n");
      continue;
    }
    // BCD digits compare like the number they show: 0x99 prints as 1999 and 0x05 as 2005.
    ShellPrintFormat(-1, -1, Year >= 0x80 ? u"19" : u"20");
    ShellPrintFormat(-1, -1, u"%02x/%02x/%02x, %x:%x:%x\r\n", Year, Record[3], Record[4], Record[5], Record[6],
                     Record[7]);
    // A length of 8 is a bare header. A length of 10 passes on 2 bytes: the format and one byte of
    // value.
    if (Length > kRecordHeader) {
      PrintVariableData(Record + kRecordHeader, Length - kRecordHeader);
    }
  }
}

}  // namespace

EFI_STATUS SmbiosPrintEventLog(IN CONST SMBIOS_STRUCTURE_VIEW &S) {
  // A structure without the log address or the header format byte prints nothing and still counts
  // as success.
  if (!S.Has(0x10, 4) || !S.Has(0x14, 1)) {
    return EFI_SUCCESS;
  }
  const UINT8 Method = S.U8(0x0A);
  if (Method != kMemoryMapped32) {
    ShellPrintFormat(-1, -1, u"Access Method %d has not supported\r\n", Method);
    return EFI_UNSUPPORTED;
  }
  CONST UINT8 *Base = reinterpret_cast<CONST UINT8 *>(static_cast<UINTN>(S.U32(0x10)));
  const UINTN AreaLength = S.U16(0x04);
  const UINTN HeaderStart = S.U16(0x06);
  const UINTN DataStart = S.U16(0x08);
  const UINT8 Format = S.U8(0x14);
  ShellPrintFormat(-1, -1, u"\r\nLog Header: ");
  if (Format == 0) {
    ShellPrintFormat(-1, -1, u"No Header\r\n");
  } else if (Format == 1) {
    ShellPrintFormat(-1, -1, u"Type 1 log header\r\n");
    // A type 1 header that would run past the area is left out, but the records are still tried.
    if (HeaderStart + 16 <= AreaLength) {
      PrintHeaderType1(Base + HeaderStart);
    }
  } else {
    ShellPrintFormat(-1, -1,
                     (Format & 0x80) != 0 ? u"BIOS Vendor/OEM-specific format\r\n"
                                          : u"Available for future assignment via this specification\r\n");
  }
  // Without this test a data start past the area's end would make the size wrap to a huge value.
  if (DataStart < AreaLength) {
    PrintRecords(Base + DataStart, AreaLength - DataStart);
  }
  return EFI_SUCCESS;
}
