// zelhost's command line: a stable interface that scripts and tests use.
//
//   zelhost [OPTIONS] [-- BOOT-APPLICATION-ARGUMENTS]
//
// UsageText() lists the options. A command line that cannot be understood
// (an unknown option, a missing value, a stray argument) is reported with a
// message and exit status kUsageErrorStatus.
#pragma once

#include <HostPkg/Machine.h>

#include <string>
#include <vector>

namespace Host {

inline constexpr int kUsageErrorStatus = 1;

struct CommandLine {
  MachineConfig Config;
  bool Help = false;
  std::string Error;  // empty when the command line is fine
};

// Parses the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string> &Arguments);

std::string UsageText();

}  // namespace Host
