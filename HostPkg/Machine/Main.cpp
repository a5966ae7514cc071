// zelhost: the emulated UEFI machine as a program.
#include <HostPkg/Machine.h>
#include <HostPkg/Options.h>
#include <HostPkg/Serial.h>
#include <Protocol/SimpleTextOut.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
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
  // The machine's HII configuration routing is the completion driver's,
  // from this build's images unless the command line names another.
  Line.Config.StandInConfigRouting = false;
  if (Line.Config.CompletionDriver.empty()) {
    std::error_code Error;
    const std::filesystem::path Program = std::filesystem::read_symlink("/proc/self/exe", Error);
    Line.Config.CompletionDriver = (Program.parent_path() / "images" / "HiiCompletionDxe.efi").string();
  }
  const bool ExtraTextMode = Line.Config.TextModeColumns != 0;
  // A machine that cannot be put together (an image that cannot be read,
  // a device it cannot place) is reported, not left to abort the process.
  std::unique_ptr<Host::Machine> Machine;
  try {
    Machine = std::make_unique<Host::Machine>(std::move(Line.Config));
  } catch (const std::exception &Failure) {
    std::fprintf(stderr, "zelhost: %s\n", Failure.what());
    return 1;
  }
  // --text-mode: the machine starts in the mode it adds.
  if (ExtraTextMode) {
    Machine->SystemTable()->ConOut->SetMode(Machine->SystemTable()->ConOut, 2);
  }
  for (const std::unique_ptr<Host::SerialPort> &Port : Machine->Serial().Ports()) {
    std::fprintf(stderr, "zelhost: serial port %u on %s\n", Port->Uid(), Port->TerminalPath().c_str());
  }
  return Machine->Boot();
}
