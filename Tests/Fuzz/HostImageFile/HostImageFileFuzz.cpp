// The host image file reader on arbitrary bytes: it must refuse what is
// malformed, say why, and never read past the file (the sanitizers watch
// every read).
#include <HostPkg/HostImageFile.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::vector<UINT8> File(Data, Data + Size);
  Host::HostImageFile Image;
  std::string Problem;
  const EFI_STATUS Status = Host::ReadHostImageFile(File, &Image, &Problem);
  if (Status != EFI_SUCCESS) {
    if ((Status != EFI_LOAD_ERROR && Status != EFI_UNSUPPORTED) || Problem.empty()) {
      std::abort();  // every refusal says why
    }
    return 0;
  }
  if (Image.Elf.size() > Size) {
    std::abort();  // the section cannot be larger than the file
  }
  return 0;
}
