// The address parsers on arbitrary text: no read past the terminator, no
// assertion, and the UCS-2 entry points agree with the 8-bit ones on the
// same text widened.
#include <Library/NetLib.h>

#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The UCS-2 parsers take pool memory: one machine for the whole run.
Host::TestMachine *gMachine = nullptr;

template <typename Address, typename Narrow, typename Wide>
void Check(const std::vector<CHAR8> &Text, const std::vector<CHAR16> &Widened, Narrow ParseNarrow, Wide ParseWide) {
  Address FromNarrow;
  Address FromWide;
  std::memset(&FromNarrow, 0x5A, sizeof(Address));
  std::memset(&FromWide, 0x5A, sizeof(Address));
  EFI_STATUS NarrowStatus = ParseNarrow(Text.data(), &FromNarrow);
  EFI_STATUS WideStatus = ParseWide(Widened.data(), &FromWide);
  // A refusal may come at different points (the UCS-2 form refuses
  // characters above 0x7F before parsing), so only results are compared.
  if (NarrowStatus != WideStatus ||
      (NarrowStatus == EFI_SUCCESS && std::memcmp(&FromNarrow, &FromWide, sizeof(Address)) != 0)) {
    std::abort();
  }
  if (NarrowStatus != EFI_SUCCESS && NarrowStatus != EFI_INVALID_PARAMETER) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gMachine = new Host::TestMachine();
  RunLibraryConstructors(gMachine->ImageHandle(), gMachine->SystemTable());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // Exact-size terminated copies, so a read past the end is a sanitizer report.
  std::vector<CHAR8> Text(Data, Data + Size);
  Text.push_back('\0');
  std::vector<CHAR16> Widened;
  for (size_t Index = 0; Index < Size && Data[Index] != 0; Index++) {
    Widened.push_back(Data[Index]);
  }
  Widened.push_back(0);
  Check<EFI_IPv4_ADDRESS>(Text, Widened, NetLibAsciiStrToIp4, NetLibStrToIp4);
  Check<EFI_IPv6_ADDRESS>(Text, Widened, NetLibAsciiStrToIp6, NetLibStrToIp6);

  // The same bytes as UCS-2 text, characters above 0x7F included.
  std::vector<CHAR16> Wide;
  for (size_t Index = 0; Index + 1 < Size; Index += 2) {
    Wide.push_back(static_cast<CHAR16>(Data[Index] | (Data[Index + 1] << 8)));
  }
  Wide.push_back(0);
  EFI_IPv4_ADDRESS Ip4;
  EFI_IPv6_ADDRESS Ip6;
  NetLibStrToIp4(Wide.data(), &Ip4);
  NetLibStrToIp6(Wide.data(), &Ip6);
  return 0;
}
