// zelhost: the emulated UEFI machine as a program.
#include <HostPkg/Machine.h>
#include <HostPkg/Options.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  const std::vector<std::string> Arguments(argv + 1, argv + argc);
  Host::CommandLine Line = Host::ParseCommandLine(Arguments);
  if (!Line.Error.empty()) {
    std::fprintf(stderr, "zelhost: %s\nTry 'zelhost --help'.\n", Line.Error.c_str());
    return Host::kUsageErrorStatus;
  }
  if (Line.Help) {
    std::fputs(Host::UsageText().c_str(), stdout);
    return 0;
  }
  Host::Machine Machine(std::move(Line.Config));
  return Machine.Boot();
}
