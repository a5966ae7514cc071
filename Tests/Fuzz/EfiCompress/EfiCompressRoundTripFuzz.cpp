// The encoder on arbitrary inputs: the size query gives the exact size, and
// the stream decodes back to the input.
#include <HostPkg/FuzzMachine.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C++" {
#include "Compress.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  UINT64 Needed = 0;
  Host::FuzzCheck(Compress(Data, Size, nullptr, &Needed) == EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> Stream(Needed);
  UINT64 Filled = Needed;
  Host::FuzzCheck(Compress(Data, Size, Stream.data(), &Filled) == EFI_SUCCESS && Filled == Needed);
  UINT32 Original = 0;
  Host::FuzzCheck(DecompressGetInfo(Stream.data(), Stream.size(), &Original) == EFI_SUCCESS && Original == Size);
  std::vector<UINT8> Output(Size + 1);
  Host::FuzzCheck(Decompress(Stream.data(), Stream.size(), Output.data(), Original) == EFI_SUCCESS);
  Host::FuzzCheck(Size == 0 || std::memcmp(Output.data(), Data, Size) == 0);
  return 0;
}
