// Any input, padded to a whole header and placed at an aligned address:
// FdtLib and libfdt must read it the same way.
#include "FdtReference.h"

#include <HostPkg/FuzzMachine.h>

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<uint64_t> Storage((std::max<size_t>(Size, 40) + 7) / 8);
  memcpy(Storage.data(), Data, Size);
  const uint8_t *Blob = reinterpret_cast<const uint8_t *>(Storage.data());
  size_t Readable = Storage.size() * 8;
  Host::FuzzCheck(FdtDiff::ReadWithFdtLib(Blob, Readable) == FdtDiff::ReadWithLibfdt(Blob, Readable));
  return 0;
}
