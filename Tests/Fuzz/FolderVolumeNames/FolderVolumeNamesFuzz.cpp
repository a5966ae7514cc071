// Firmware-file folder names on arbitrary text: the input's bytes are the
// UCS-2 characters of a name in an exact-size buffer. A name that reads as a
// GUID must be that GUID written out (in either case), and the reader must
// not look past the terminator.
#include <HostPkg/FuzzMachine.h>
#include <Library/PrintLib.h>

#include "../../../SupportPkg/HiiCompletionDxe/FolderVolume.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

CHAR16 Upper(CHAR16 Character) {
  return Character >= u'a' && Character <= u'z' ? static_cast<CHAR16>(Character - u'a' + u'A') : Character;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  std::vector<CHAR16> Name(Size / sizeof(CHAR16) + 1, 0);
  std::memcpy(Name.data(), Data, Size / sizeof(CHAR16) * sizeof(CHAR16));
  EFI_GUID Guid;
  if (!FolderVolumeGuidFromName(Name.data(), &Guid)) {
    return 0;
  }
  CHAR16 Text[FOLDER_VOLUME_GUID_TEXT_LENGTH + 1];
  UnicodeSPrint(Text, sizeof(Text), u"%g", &Guid);
  for (size_t Index = 0; Index <= FOLDER_VOLUME_GUID_TEXT_LENGTH; Index++) {
    Host::FuzzCheck(Upper(Text[Index]) == Upper(Name[Index]));
  }
  return 0;
}
