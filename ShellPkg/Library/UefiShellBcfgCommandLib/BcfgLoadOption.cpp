// The stored load-option layout: checked whole before any field is used,
// since Boot#### and Driver#### variables can be written by anyone.
#include "Bcfg.h"

namespace {

// Checks the raw bytes of a stored option and splits them into a view. BcfgParseLoadOption finds
// the end of the description, lets PathIsWellFormed walk the device path and fills View only when
// both pass. The view points into Data, which must outlive it.
constexpr UINTN kSmallestOption = 8;
constexpr UINTN kNodeHeaderSize = 4;
constexpr UINT8 kEndType = 0x7F;
constexpr UINT8 kEndEntireSubType = 0xFF;

// Little-endian, read byte by byte so that alignment does not matter: 0x2C, 0x01 gives 0x012C.
UINT16 ReadUint16(CONST UINT8 *Bytes) {
  return static_cast<UINT16>(Bytes[0] | (Bytes[1] << 8));
}

// Nodes of at least a header each, inside Size, the End-Entire node last.
BOOLEAN PathIsWellFormed(CONST UINT8 *Path, UINTN Size) {
  UINTN Offset = 0;
  while (Size - Offset >= kNodeHeaderSize) {
    UINTN Length = ReadUint16(Path + Offset + 2);
    // A length of 0 would keep the walk in place forever, and one past the rest would make Size -
    // Offset wrap.
    if (Length < kNodeHeaderSize || Length > Size - Offset) {
      return FALSE;
    }
    BOOLEAN EndEntire = Path[Offset] == kEndType && Path[Offset + 1] == kEndEntireSubType;
    Offset += Length;
    if (EndEntire) {
      return Offset == Size;
    }
  }
  return FALSE;
}

}  // namespace

EFI_STATUS BcfgParseLoadOption(IN CONST UINT8 *Data, IN UINTN Size, OUT BCFG_LOAD_OPTION_VIEW *View) {
  if (Data == NULL || Size < kSmallestOption) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINTN PathSize = ReadUint16(Data + 4);
  UINTN Offset = kBcfgLoadOptionHeaderSize;
  for (;;) {
    if (Size - Offset < sizeof(CHAR16)) {
      return EFI_VOLUME_CORRUPTED;
    }
    BOOLEAN Nul = ReadUint16(Data + Offset) == 0;
    Offset += sizeof(CHAR16);
    if (Nul) {
      break;
    }
  }
  if (PathSize > Size - Offset || (PathSize != 0 && !PathIsWellFormed(Data + Offset, PathSize))) {
    return EFI_VOLUME_CORRUPTED;
  }
  View->Attributes = static_cast<UINT32>(ReadUint16(Data) | (static_cast<UINT32>(ReadUint16(Data + 2)) << 16));
  View->Description = reinterpret_cast<CONST CHAR16 *>(Data + kBcfgLoadOptionHeaderSize);
  View->DescriptionSize = Offset - kBcfgLoadOptionHeaderSize;
  View->FilePath = PathSize == 0 ? NULL : reinterpret_cast<CONST EFI_DEVICE_PATH_PROTOCOL *>(Data + Offset);
  View->FilePathSize = PathSize;
  View->OptionalData = Data + Offset + PathSize;
  // With 100 bytes, a description of 22 and a path of 50, Offset is 28 and 22 bytes of optional
  // data remain.
  View->OptionalDataSize = Size - Offset - PathSize;
  return EFI_SUCCESS;
}
