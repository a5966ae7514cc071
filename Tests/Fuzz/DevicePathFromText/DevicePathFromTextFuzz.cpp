// Device path from text on arbitrary text: whatever it is, the result is
// NULL or a well-formed path in its own buffer, and nothing outside the text
// is read. The input is read twice, as UCS-2 pairs and byte by byte, so that
// plain keyword texts in the corpus reach the parser.
#include <HostPkg/FuzzMachine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C++" {
#include <Library/DevicePathLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
}

namespace {

// The path must close with an End-Entire node inside the pool buffer the
// machine handed out, every node at least a header long.
void CheckPath(EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) {
    return;
  }
  if (!IsDevicePathValid(Path, 0)) {
    std::abort();
  }
  FreePool(Path);
}

void Convert(std::vector<CHAR16> Text) {
  Text.push_back(0);
  CheckPath(ConvertTextToDevicePath(Text.data()));
  EFI_DEVICE_PATH_PROTOCOL *Node = ConvertTextToDeviceNode(Text.data());
  if (Node != nullptr) {
    if ((Node->Length[0] | (Node->Length[1] << 8)) < 4) {
      std::abort();
    }
    FreePool(Node);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  Host::FuzzTextBothWays(Data, Size, Convert);
  return 0;
}
