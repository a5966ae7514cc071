// The machine's string-package reader on arbitrary bytes, as a package array
// and as a single package: it must refuse what is malformed without reading
// past the input.
#include <HostPkg/HiiStringPackage.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // An exact-size copy, so any read past the input is a sanitizer report.
  std::vector<UINT8> Input(Data, Data + Size);
  Host::ParseHiiPackageArray(Input.data(), Input.size());
  Host::ParseHiiStringPackage(Input.data(), Input.size());
  return 0;
}
