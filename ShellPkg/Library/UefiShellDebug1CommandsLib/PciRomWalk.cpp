// The option-ROM walk. Every field is read only after its bytes were found
// inside the file, and every image advances the walk by a non-zero length.
#include "PciRomWalk.h"

namespace {

// Steps through the images of an option ROM, one for each call of Next, with the offset, index and
// done flag kept in the walk object between calls. A call checks the ROM header, then the PCI data
// structure it points to, then the image length, and only after that looks for a driver image. A
// step other than PciRomImage ends the walk, and later calls return PciRomEnd.
constexpr UINT16 kRomSignature = 0xAA55;
constexpr UINT32 kEfiSignature = 0x0EF1;
constexpr UINT16 kSubsystemBootServiceDriver = 11;
constexpr UINT16 kSubsystemRuntimeDriver = 12;
constexpr UINT32 kPcirSignature = 0x52494350;  // "PCIR"
constexpr UINT32 kPcirSize = 24;
constexpr UINT8 kCodeTypeEfi = 3;
constexpr UINT8 kLastImage = 0x80;
constexpr UINT64 kBlockSize = 512;

UINT16 Read16(CONST UINT8 *Bytes) {
  return static_cast<UINT16>(Bytes[0] | (Bytes[1] << 8));
}

UINT32 Read32(CONST UINT8 *Bytes) {
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}

}  // namespace

PCI_ROM_STEP PCI_ROM_WALK::Next(PCI_ROM_IMAGE *Image) {
  *Image = {mIndex, NULL, 0, 0};
  if (mDone || mOffset >= mRomSize) {
    mDone = TRUE;
    return PciRomEnd;
  }
  // Set before the checks so that each early return leaves the walk finished; only a good image
  // assigns it again, from its last-image bit.
  mDone = TRUE;
  CONST UINT64 Left = mRomSize - mOffset;
  if (Left < kPciRomHeaderSize) {
    return PciRomTruncated;
  }
  CONST UINT8 *Header = mRom + mOffset;
  if (Read16(Header) != kRomSignature) {
    return PciRomCorrupt;
  }
  CONST UINT16 PcirOffset = Read16(Header + 24);
  if (PcirOffset == 0 || PcirOffset % 4 != 0 || PcirOffset + kPcirSize > Left) {
    return PciRomEnd;
  }
  CONST UINT8 *Pcir = Header + PcirOffset;
  if (Read32(Pcir) != kPcirSignature) {
    return PciRomEnd;
  }
  CONST UINT64 ImageSize = Read16(Pcir + 16) * kBlockSize;
  if (ImageSize == 0) {
    return PciRomNoLength;
  }
  if (ImageSize > Left) {
    return PciRomEnd;
  }
  CONST UINT64 InitSize = Read16(Header + 2) * kBlockSize;
  CONST UINT16 Subsystem = Read16(Header + 8);
  CONST UINT16 EfiOffset = Read16(Header + 22);
  CONST BOOLEAN Candidate = Pcir[20] == kCodeTypeEfi && Read32(Header + 4) == kEfiSignature &&
                            (Subsystem == kSubsystemBootServiceDriver || Subsystem == kSubsystemRuntimeDriver);
  // An image that fails these tests is still a step, with Data left NULL. InitSize and EfiOffset
  // both count from the image's start: 4 blocks and an offset of 0x100 give 2048 - 256 = 1792
  // bytes.
  if (Candidate && InitSize <= ImageSize && EfiOffset < InitSize) {
    Image->Data = Header + EfiOffset;
    Image->DataSize = static_cast<UINT32>(InitSize - EfiOffset);
    Image->Compression = Read16(Header + 12);
  }
  mOffset += ImageSize;
  mIndex++;
  mDone = (Pcir[21] & kLastImage) != 0;
  return PciRomImage;
}
