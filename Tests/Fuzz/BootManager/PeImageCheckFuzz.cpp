// Any file checked as the image of each load-option type, and searched for
// its debug file name: the header walks must stay inside the file whatever
// its offsets say, and a name found must end inside it.
#include "../../../ZelModulePkg/Library/UefiBootManagerLib/InternalBm.h"

#include <HostPkg/FuzzMachine.h>
#include <Library/BaseLib.h>
#include <Library/PeCoffGetEntryPointLib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  std::vector<UINT8> Input(Data, Data + Size);
  for (UINT32 Type = 0; Type <= LoadOptionTypeMax; Type++) {
    BmIsImageValidForOptionType(static_cast<EFI_BOOT_MANAGER_LOAD_OPTION_TYPE>(Type), Input.data(), Input.size());
  }
  CHAR8 *Name = PeCoffGetDebugFileName(Input.data(), Input.size());
  if (Name != nullptr) {
    UINT8 *At = reinterpret_cast<UINT8 *>(Name);
    Host::FuzzCheck(At >= Input.data() && At < Input.data() + Size);
    Host::FuzzCheck(AsciiStrnLenS(Name, Input.data() + Size - At) < size_t(Input.data() + Size - At));
  }
  return 0;
}
