// The decoder on arbitrary bytes: it refuses or decodes, and never reads
// past the stream nor writes past the size the header claims (the output
// buffer is exactly that size, so the sanitizers see any overrun).
#include <HostPkg/FuzzMachine.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C++" {
#include "Compress.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  // Exactly the input, so a read past it is seen.
  std::vector<UINT8> Stream(Data, Data + Size);
  UINT32 Claimed = 0;
  if (EFI_ERROR(DecompressGetInfo(Stream.data(), Stream.size(), &Claimed))) {
    return 0;
  }
  // Keep the fuzzer's memory bounded; the decoder itself has no limit.
  if (Claimed > (1u << 22)) {
    return 0;
  }
  std::vector<UINT8> Output(Claimed);
  Decompress(Stream.data(), Stream.size(), Output.data(), Claimed);
  return 0;
}
