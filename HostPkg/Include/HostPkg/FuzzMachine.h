// What every libFuzzer target over firmware libraries shares: one machine
// for the whole run, with the libraries' constructors run on it (pool
// memory, the debug UART), never torn down because libFuzzer exits from
// inside its loop; and a check that turns a broken property into a crash
// the fuzzer records.
#pragma once

#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>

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

}  // namespace Host
