// Any file checked as the image of each load-option type: the header walk
// must stay inside the file whatever its offsets say.
#include "../../../ZelModulePkg/Library/UefiBootManagerLib/InternalBm.h"

#include <HostPkg/FuzzMachine.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  std::vector<UINT8> Input(Data, Data + Size);
  for (UINT32 Type = 0; Type <= LoadOptionTypeMax; Type++) {
    BmIsImageValidForOptionType(static_cast<EFI_BOOT_MANAGER_LOAD_OPTION_TYPE>(Type), Input.data(), Input.size());
  }
  return 0;
}
