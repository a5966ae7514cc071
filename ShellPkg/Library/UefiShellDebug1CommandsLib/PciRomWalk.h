// The walk over a PCI option-ROM file: images laid end to end, each with its
// ROM header and PCI data structure, the UEFI ones carrying a driver image.
#pragma once

#include <Uefi.h>

// Bytes of the ROM header up to and including the PCI data structure offset.
constexpr UINT32 kPciRomHeaderSize = 26;

enum PCI_ROM_STEP {
  PciRomImage,      // an image was found; the walk goes on after it
  PciRomEnd,        // the last image was passed, or a structure ended the file
  PciRomCorrupt,    // a wrong ROM signature
  PciRomTruncated,  // too few bytes remain for a ROM header
  PciRomNoLength,   // an image of length 0, which would never advance
};

struct PCI_ROM_IMAGE {
  UINT32 Index;  // counted from 0 over every image of the file
  // The UEFI driver image, NULL when the image is none or cannot be used.
  CONST UINT8 *Data;
  UINT32 DataSize;
  UINT16 Compression;  // 0 plain, 1 compressed, others unknown
};

class PCI_ROM_WALK {
 public:
  PCI_ROM_WALK(CONST UINT8 *Rom, UINT64 RomSize) : mRom(Rom), mRomSize(RomSize) {}

  // The next image in *Image (also its index for the other steps).
  PCI_ROM_STEP Next(PCI_ROM_IMAGE *Image);

 private:
  CONST UINT8 *mRom;
  UINT64 mRomSize;
  UINT64 mOffset = 0;
  UINT32 mIndex = 0;
  BOOLEAN mDone = FALSE;
};
