// Option strings, read only within the bytes given.
#include "Mtftp4Option.h"

#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// The end of the NUL-terminated string at Bytes[Offset] within Length; 0
// when there is no terminator.
UINT32 StringEnd(CONST UINT8 *Bytes, UINT32 Offset, UINT32 Length) {
  for (UINT32 At = Offset; At < Length; At++) {
    if (Bytes[At] == 0) {
      // One past the terminator, so at least 1, which leaves 0 free to mean not found.
      return At + 1;
    }
  }
  return 0;
}

UINT8 Lower(UINT8 Char) {
  return Char >= 'A' && Char <= 'Z' ? static_cast<UINT8>(Char - 'A' + 'a') : Char;
}

}  // namespace

// Only Name is lowered, so Known must be given in lower case: "BLKSIZE" matches "blksize". A
// shorter Name differs at its terminator, so nothing past it is read.
BOOLEAN Mtftp4NameIs(CONST UINT8 *Name, CONST CHAR8 *Known) {
  UINTN Index = 0;
  for (; Known[Index] != 0; Index++) {
    if (Lower(Name[Index]) != static_cast<UINT8>(Known[Index])) {
      return FALSE;
    }
  }
  return Name[Index] == 0;
}

// Callers run this twice, first with Room 0 to count, then with an array of that size. For the 8
// bytes "tsize", NUL, "0", NUL, NameEnd is 6 and ValueEnd is 8, giving one pair. Count is written
// only on success.
EFI_STATUS Mtftp4SplitOptions(CONST UINT8 *Bytes, UINT32 Length, UINT32 *Count, EFI_MTFTP4_OPTION *List, UINT32 Room) {
  UINT32 Pairs = 0;
  UINT32 Offset = 0;
  while (Offset < Length) {
    const UINT32 NameEnd = StringEnd(Bytes, Offset, Length);
    if (NameEnd == 0 || NameEnd == Offset + 1) {
      return EFI_PROTOCOL_ERROR;
    }
    const UINT32 ValueEnd = StringEnd(Bytes, NameEnd, Length);
    // An empty value is accepted, unlike an empty name; only a missing terminator fails.
    if (ValueEnd == 0) {
      return EFI_PROTOCOL_ERROR;
    }
    if (Pairs < Room) {
      List[Pairs].OptionStr = const_cast<UINT8 *>(Bytes + Offset);
      List[Pairs].ValueStr = const_cast<UINT8 *>(Bytes + NameEnd);
    }
    Pairs++;
    Offset = ValueEnd;
  }
  *Count = Pairs;
  return EFI_SUCCESS;
}

EFI_STATUS Mtftp4ParseOptionsPacket(UINT32 PacketLen, CONST EFI_MTFTP4_PACKET *Packet, UINT32 *OptionCount,
                                    EFI_MTFTP4_OPTION **OptionList) {
  // Two bytes are needed before the opcode can be read, and they keep PacketLen - 2 from wrapping
  // below.
  if (Packet == nullptr || OptionCount == nullptr || PacketLen < 2 ||
      Packet->OpCode != SwapBytes16(EFI_MTFTP4_OPCODE_OACK)) {
    return EFI_INVALID_PARAMETER;
  }
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(Packet) + 2;
  UINT32 Count = 0;
  EFI_STATUS Status = Mtftp4SplitOptions(Bytes, PacketLen - 2, &Count, nullptr, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *OptionCount = Count;
  // OptionCount is already 0 here, and OptionList is left untouched.
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  if (OptionList == nullptr) {
    return EFI_SUCCESS;
  }
  *OptionList = static_cast<EFI_MTFTP4_OPTION *>(AllocatePool(Count * sizeof(EFI_MTFTP4_OPTION)));
  if (*OptionList == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The pairs point into Packet, so it must outlive the array; freeing the array does not free the
  // strings.
  return Mtftp4SplitOptions(Bytes, PacketLen - 2, &Count, *OptionList, Count);
}

BOOLEAN Mtftp4ParseDecimal(CONST UINT8 *Text, UINT64 *Value) {
  if (Text[0] == 0) {
    return FALSE;
  }
  UINT64 Result = 0;
  for (UINTN Index = 0; Text[Index] != 0; Index++) {
    if (Text[Index] < '0' || Text[Index] > '9') {
      return FALSE;
    }
    const UINT64 Digit = Text[Index] - '0';
    // Tests before multiplying, so Result cannot wrap. At 1844674407370955161 a final 5 still
    // fits, giving the largest UINT64; with a final 6 the limit drops to 1844674407370955160 and
    // the text is refused.
    if (Result > (~0ULL - Digit) / 10) {
      return FALSE;
    }
    Result = Result * 10 + Digit;
  }
  *Value = Result;
  return TRUE;
}

EFI_STATUS Mtftp4ReadOptions(CONST EFI_MTFTP4_OPTION *List, UINT32 Count, BOOLEAN Request, MTFTP4_OPTION *Out) {
  *Out = {};
  const EFI_STATUS BadValue = Request ? EFI_INVALID_PARAMETER : EFI_PROTOCOL_ERROR;
  // If an option is repeated, the later value wins. On an error Out may already hold the earlier
  // options.
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (List[Index].OptionStr == nullptr || List[Index].ValueStr == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    UINT64 Value = 0;
    const BOOLEAN Number = Mtftp4ParseDecimal(List[Index].ValueStr, &Value);
    if (Mtftp4NameIs(List[Index].OptionStr, "blksize")) {
      if (!Number || Value < MTFTP4_MIN_BLKSIZE || Value > MTFTP4_MAX_BLKSIZE) {
        return BadValue;
      }
      Out->BlkSize = static_cast<UINT32>(Value);
      Out->Exist |= MTFTP4_BLKSIZE_EXIST;
    } else if (Mtftp4NameIs(List[Index].OptionStr, "timeout")) {
      if (!Number || Value < MTFTP4_MIN_TIMEOUT || Value > MTFTP4_MAX_TIMEOUT) {
        return BadValue;
      }
      Out->Timeout = static_cast<UINT32>(Value);
      Out->Exist |= MTFTP4_TIMEOUT_EXIST;
    } else if (Mtftp4NameIs(List[Index].OptionStr, "tsize")) {
      // Zero is a valid size here: a read request sends tsize 0 to ask for the file's length (RFC
      // 2349).
      if (!Number) {
        return BadValue;
      }
      Out->Tsize = Value;
      Out->Exist |= MTFTP4_TSIZE_EXIST;
    } else if (Request) {
      return EFI_UNSUPPORTED;
    }
  }
  return EFI_SUCCESS;
}
