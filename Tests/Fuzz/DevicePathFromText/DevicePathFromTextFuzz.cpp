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
  std::vector<CHAR16> Wide;
  for (size_t Index = 0; Index + 1 < Size; Index += 2) {
    CHAR16 Char = CHAR16(Data[Index] | (Data[Index + 1] << 8));
    if (Char == 0) {
      break;
    }
    Wide.push_back(Char);
  }
  Convert(Wide);
  std::vector<CHAR16> Narrow;
  for (size_t Index = 0; Index < Size && Data[Index] != 0; Index++) {
    Narrow.push_back(Data[Index]);
  }
  Convert(Narrow);
  return 0;
}
