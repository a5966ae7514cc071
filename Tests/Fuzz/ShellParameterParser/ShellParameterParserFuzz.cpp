// The parameter parser on arbitrary argument vectors. The first byte picks
// whether numbers are allowed; the rest is split at newlines into arguments.
// Whatever the vector, the parse either fails with nothing left allocated
// or gives a package whose items are consistent with the vector, and
// freeing it returns every buffer.
#include <HostPkg/Memory.h>
#include <HostPkg/FuzzMachine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C++" {
#include <Library/BaseLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>

#include "../../../ShellPkg/Library/UefiShellLib/ShellCommandLineParser.h"
}

namespace {

// Each option kind the fuzzer exercises has a row, and the row with a null name and OptionKindEnd
// marks the end of the table, so new rows go above it.
const SHELL_OPTION_ROW kTable[] = {
    {u"-f", OptionFlag},          {u"-v", OptionValue},       {u"-p", OptionPrefix}, {u"-dd", OptionDoubleValue},
    {u"-rest", OptionRestOfLine}, {u"-s", OptionSignedValue}, {u"/x", OptionFlag},   {nullptr, OptionKindEnd},
};

// Counts live pool buffers under both owners, no owner and the image handle, so an allocation
// recorded under either one shows up. Only the number is compared, not the sizes.
size_t PoolBuffers() {
  auto &Memory = Host::FuzzMachine().Machine().Memory();
  return Memory.PoolSizesOwnedBy(nullptr).size() + Memory.PoolSizesOwnedBy(Host::FuzzMachine().ImageHandle()).size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  if (Size == 0) {
    return 0;
  }
  BOOLEAN AllowNumbers = (Data[0] & 1) != 0;
  // Starting with one empty string means the vector is never empty: a one-byte input gives {""},
  // and "a" followed by a newline gives {"a", ""}.
  std::vector<std::u16string> Arguments(1);
  for (size_t Index = 1; Index < Size; Index++) {
    if (Data[Index] == '\n') {
      Arguments.emplace_back();
    } else if (Data[Index] != 0) {
      // Zero bytes are dropped because c_str() would end there for the parser, while the
      // comparisons below use the whole string.
      Arguments.back() += char16_t(Data[Index]);
    }
  }
  std::vector<const CHAR16 *> Argv;
  for (const std::u16string &Argument : Arguments) {
    // These pointers borrow from Arguments, so that vector and its strings must stay unchanged
    // until the last check.
    Argv.push_back(Argument.c_str());
  }

  size_t Before = PoolBuffers();
  LIST_ENTRY *Package = nullptr;
  CHAR16 *Problem = nullptr;
  EFI_STATUS Status =
      InternalShellParamParseArgs(kTable, &Package, &Problem, TRUE, Argv.data(), Argv.size(), AllowNumbers);
  // This is the one failure accepted; any other error status stops at the success check below.
  if (Status == EFI_VOLUME_CORRUPTED) {
    Host::FuzzCheck(Package == nullptr && Problem != nullptr);
    bool Known = false;
    for (const std::u16string &Argument : Arguments) {
      Known = Known || Argument == Problem;
    }
    Host::FuzzCheck(Known);
    // Problem is a pool buffer that the caller owns, so it has to go before the count is compared.
    FreePool(Problem);
    Host::FuzzCheck(PoolBuffers() == Before);
    return 0;
  }
  Host::FuzzCheck(Status == EFI_SUCCESS && Package != nullptr && Problem == nullptr);

  // Positions run 0..n-1 without gaps and each names an argument.
  UINTN Count = ShellParamCountPositional(Package);
  Host::FuzzCheck(Count <= Argv.size());
  for (UINTN Position = 0; Position < Count; Position++) {
    const CHAR16 *Value = ShellParamGetPositional(Package, Position);
    Host::FuzzCheck(Value != nullptr);
    bool Known = false;
    for (const std::u16string &Argument : Arguments) {
      // A leading '^' may have been removed by the parser: "^-f" may come back as "-f". A lone "^"
      // can match only itself.
      Known = Known || Argument == Value || (Argument.size() > 1 && Argument[0] == u'^' && Argument.substr(1) == Value);
    }
    Host::FuzzCheck(Known);
  }
  // The position just past the last must give null; with no positional arguments this asks for
  // position 0.
  Host::FuzzCheck(ShellParamGetPositional(Package, Count) == nullptr);
  for (LIST_ENTRY *Node = GetFirstNode(Package); Node != Package; Node = GetNextNode(Package, Node)) {
    PARSED_PARAM *Item = BASE_CR(Node, PARSED_PARAM, Link);
    // An item is either positional, with no name and a real original position, or a named option
    // whose original position is MAX_UINTN.
    Host::FuzzCheck((Item->Name == nullptr) == (Item->Type == OptionPosition));
    Host::FuzzCheck((Item->Name == nullptr) == (Item->OriginalPosition != MAX_UINTN));
    if (Item->Name != nullptr) {
      Host::FuzzCheck(ShellParamHasFlag(Package, Item->Name));
      // The value is not compared with anything; the lookup only has to complete for every name in
      // the package.
      ShellParamGetValue(Package, Item->Name);
    }
  }
  ShellParamFreePackage(Package);
  Host::FuzzCheck(PoolBuffers() == Before);
  return 0;
}
