// What a host program prints, for tests that check the machine against a
// peer tool (dmidecode, lspci, od, stty) run on the same data.
#pragma once

#include <cstdio>
#include <string>

namespace Host {

// The standard output of Command run by the host shell; empty when it
// cannot be started.
inline std::string HostCommandOutput(const std::string &Command) {
  std::string Output;
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    return Output;
  }
  char Buffer[4096];
  for (size_t Got; (Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0;) {
    Output.append(Buffer, Got);
  }
  pclose(Pipe);
  return Output;
}

}  // namespace Host
