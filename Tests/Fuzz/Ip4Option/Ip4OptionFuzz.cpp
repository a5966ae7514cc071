// IPv4 option lists: validation never reads past the list, and the copy
// for a fragment is a whole number of words, at most 40 bytes, holding the
// list's options (all of them for the first fragment, those with the copy
// bit for the others) in order, padded with end-of-list bytes.
#include "Ip4Impl.h"

#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool Condition) {
  if (!Condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  const BOOLEAN Received = (Data[0] & 1) != 0;
  const size_t Length = Size - 1 > 40 ? 40 : Size - 1;
  // An exact-size copy, so that a read past the list is caught.
  std::vector<UINT8> Options(Data + 1, Data + 1 + Length);
  const BOOLEAN Valid = Ip4OptionIsValid(Options.data(), static_cast<UINT32>(Length), Received);
  if (!Valid) {
    return 0;
  }
  for (BOOLEAN First : {TRUE, FALSE}) {
    UINT32 Needed = 0;
    const EFI_STATUS Probe = Ip4CopyOption(Options.data(), static_cast<UINT32>(Length), First, nullptr, &Needed);
    Check(Needed % 4 == 0 && Needed <= 40);
    Check(Needed == 0 ? Probe == EFI_SUCCESS : Probe == EFI_BUFFER_TOO_SMALL);
    std::vector<UINT8> Copy(Needed == 0 ? 1 : Needed);
    UINT32 Given = Needed;
    Check(Ip4CopyOption(Options.data(), static_cast<UINT32>(Length), First, Copy.data(), &Given) == EFI_SUCCESS);
    Check(Given == Needed);
    // The copied options, as the list holds them, then end-of-list bytes.
    size_t Out = 0;
    for (size_t Cur = 0; Cur < Length && Options[Cur] != 0;) {
      const size_t OptLen = Options[Cur] == 1 ? 1 : Options[Cur + 1];
      if (Options[Cur] == 1 || First || (Options[Cur] & 0x80) != 0) {
        Check(Out + OptLen <= Needed && std::memcmp(Copy.data() + Out, Options.data() + Cur, OptLen) == 0);
        Out += OptLen;
      }
      Cur += OptLen;
    }
    for (; Out < Needed; Out++) {
      Check(Copy[Out] == 0);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  auto *Machine = new Host::TestMachine();
  RunLibraryConstructors(Machine->ImageHandle(), Machine->SystemTable());
  return 0;
}
