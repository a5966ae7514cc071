// The option-ROM walk on arbitrary files: it ends, and every driver image
// it hands out lies inside the file (the file is an exact-size copy, so the
// sanitizers see a read past it).
#include <HostPkg/FuzzMachine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C++" {
#include "PciRomWalk.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  std::vector<UINT8> Rom(Data, Data + Size);
  PCI_ROM_WALK Walk(Rom.data(), Rom.size());
  PCI_ROM_IMAGE Image;
  UINT32 Images = 0;
  while (Walk.Next(&Image) == PciRomImage) {
    // Each image takes at least one 512-byte block of the file.
    if (++Images > Size / 512 || Image.Index + 1 != Images) {
      std::abort();
    }
    if (Image.Data != nullptr) {
      volatile UINT8 Sum = 0;
      for (UINT32 Offset = 0; Offset < Image.DataSize; Offset++) {
        Sum = Sum + Image.Data[Offset];
      }
    }
  }
  return 0;
}
