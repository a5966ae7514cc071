// The stored load-option check on arbitrary bytes: it must never read
// outside them, and what it accepts must lie inside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Bcfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<UINT8> Copy(Data, Data + Size);
  BCFG_LOAD_OPTION_VIEW View;
  if (!EFI_ERROR(BcfgParseLoadOption(Copy.data(), Copy.size(), &View))) {
    const UINT8 *End = Copy.data() + Copy.size();
    if (View.OptionalData + View.OptionalDataSize != End ||
        reinterpret_cast<const UINT8 *>(View.Description) + View.DescriptionSize > End) {
      abort();
    }
  }
  return 0;
}
