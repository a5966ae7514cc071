// What every libFuzzer target over firmware libraries shares: one machine
// for the whole run, with the libraries' constructors run on it (pool
// memory, the debug UART), never torn down because libFuzzer exits from
// inside its loop; and a check that turns a broken property into a crash
// the fuzzer records.
#pragma once

#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Host {

inline TestMachine &FuzzMachine() {
  static TestMachine *Made = [] {
    auto *Machine = new TestMachine();
    RunLibraryConstructors(Machine->ImageHandle(), Machine->SystemTable());
    return Machine;
  }();
  return *Made;
}

inline void FuzzCheck(bool Condition) {
  if (!Condition) {
    __builtin_trap();
  }
}

// Hands the input to Run twice, as UCS-2 text (byte pairs, low byte first)
// and as 8-bit text widened, each up to its first 0, so that plain text
// corpus files reach a UCS-2 parser too. Run takes the characters without a
// terminator.
template <typename RunText>
void FuzzTextBothWays(const uint8_t *Data, size_t Size, RunText Run) {
  std::vector<CHAR16> Wide;
  for (size_t Index = 0; Index + 1 < Size; Index += 2) {
    const CHAR16 Char = static_cast<CHAR16>(Data[Index] | (Data[Index + 1] << 8));
    if (Char == 0) {
      break;
    }
    Wide.push_back(Char);
  }
  Run(Wide);
  std::vector<CHAR16> Narrow;
  for (size_t Index = 0; Index < Size && Data[Index] != 0; Index++) {
    Narrow.push_back(Data[Index]);
  }
  Run(Narrow);
}

}  // namespace Host
