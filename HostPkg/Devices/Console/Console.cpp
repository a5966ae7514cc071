// The console device: its handles, its key source and the end of the run.
#include <HostPkg/Console.h>

#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextInEx.h>
#include <Protocol/SimpleTextOut.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/ioctl.h>
#include <unistd.h>

namespace Host {

namespace {

constexpr int kTerminalIn = STDIN_FILENO;
constexpr int kTerminalOut = STDOUT_FILENO;

bool ReadFile(const std::string &Path, std::string &Text) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    return false;
  }
  std::ostringstream Buffer;
  Buffer << File.rdbuf();
  Text = Buffer.str();
  return !File.bad();
}

void WriteFile(const std::string &Path, const std::string &Text) {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File << Text;
  File.close();
  if (!File) {
    std::fprintf(stderr, "zelhost: cannot write %s: %s\n", Path.c_str(), std::strerror(errno));
  }
}

}  // namespace

ConsoleDevice::ConsoleDevice(Machine &Owner) : Machine_(Owner) {}

ConsoleDevice::~ConsoleDevice() {
  Shutdown();
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  EFI_SYSTEM_TABLE *SystemTable = Machine_.SystemTable();
  if (InputHandle_ != nullptr) {
    BootServices->UninstallMultipleProtocolInterfaces(InputHandle_, &gEfiSimpleTextInProtocolGuid, Input_->TextIn(),
                                                      &gEfiSimpleTextInputExProtocolGuid, Input_->TextInEx(), nullptr);
  }
  if (OutputHandle_ != nullptr) {
    BootServices->UninstallMultipleProtocolInterfaces(OutputHandle_, &gEfiSimpleTextOutProtocolGuid, Output_->ConOut(),
                                                      nullptr);
  }
  if (ErrorHandle_ != nullptr) {
    BootServices->UninstallMultipleProtocolInterfaces(ErrorHandle_, &gEfiSimpleTextOutProtocolGuid, Output_->StdErr(),
                                                      nullptr);
  }
  if (InputHandle_ != nullptr) {
    SystemTable->ConsoleInHandle = nullptr;
    SystemTable->ConIn = nullptr;
    SystemTable->ConsoleOutHandle = nullptr;
    SystemTable->ConOut = nullptr;
    SystemTable->StandardErrorHandle = nullptr;
    SystemTable->StdErr = nullptr;
    Machine_.UpdateSystemTableCrc();
  }
}

void ConsoleDevice::Start() {
  const MachineConfig &Config = Machine_.Config();
  Machine_.AddShutdownHook([this] { Shutdown(); });

  Input_ = std::make_unique<ConsoleInput>(Machine_);
  if (Config.Headless) {
    // Headless leaves the terminal alone: stdout carries only a "-" transcript.
    Output_ = std::make_unique<ConsoleOutput>(true, ConsoleOutput::HeadlessModes(), -1,
                                              Config.TranscriptFile == "-" ? stdout : nullptr);
    std::vector<KeyScriptItem> Script;
    if (!Config.KeysFile.empty()) {
      std::string Text;
      if (!ReadFile(Config.KeysFile, Text)) {
        Machine_.Terminate(1, "cannot read the key script " + Config.KeysFile + ": " + std::strerror(errno));
      }
      try {
        Script = ParseKeyScript(Text);
      } catch (const KeyScriptError &Error) {
        Machine_.Terminate(1, "key script " + Config.KeysFile + ": " + Error.what());
      }
    }
    Input_->UseScript(std::move(Script), Output_->Transcript());
  } else {
    UINTN Columns = 0, Rows = 0;
    struct winsize Size {};
    if (::isatty(kTerminalOut) && ::ioctl(kTerminalOut, TIOCGWINSZ, &Size) == 0) {
      Columns = Size.ws_col;
      Rows = Size.ws_row;
    }
    TerminalGuard::Engage(kTerminalIn, kTerminalOut);
    Output_ =
        std::make_unique<ConsoleOutput>(false, ConsoleOutput::TerminalModes(Columns, Rows), kTerminalOut, nullptr);
    Input_->UseTerminal(kTerminalIn);
  }
  Machine_.AddPoller([this](UINT64 MaxWaitNanoseconds) { return Input_->Poll(MaxWaitNanoseconds); });

  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  EFI_STATUS Status = Input_->CreateEvents();
  if (!EFI_ERROR(Status)) {
    Status = BootServices->InstallMultipleProtocolInterfaces(&InputHandle_, &gEfiSimpleTextInProtocolGuid,
                                                             Input_->TextIn(), &gEfiSimpleTextInputExProtocolGuid,
                                                             Input_->TextInEx(), nullptr);
  }
  if (!EFI_ERROR(Status)) {
    Status = BootServices->InstallMultipleProtocolInterfaces(&OutputHandle_, &gEfiSimpleTextOutProtocolGuid,
                                                             Output_->ConOut(), nullptr);
  }
  if (!EFI_ERROR(Status)) {
    Status = BootServices->InstallMultipleProtocolInterfaces(&ErrorHandle_, &gEfiSimpleTextOutProtocolGuid,
                                                             Output_->StdErr(), nullptr);
  }
  if (EFI_ERROR(Status)) {
    Machine_.Terminate(1, "the console's handles cannot be installed");
  }

  EFI_SYSTEM_TABLE *SystemTable = Machine_.SystemTable();
  SystemTable->ConsoleInHandle = InputHandle_;
  SystemTable->ConIn = Input_->TextIn();
  SystemTable->ConsoleOutHandle = OutputHandle_;
  SystemTable->ConOut = Output_->ConOut();
  SystemTable->StandardErrorHandle = ErrorHandle_;
  SystemTable->StdErr = Output_->StdErr();
  Machine_.UpdateSystemTableCrc();
}

void ConsoleDevice::Shutdown() {
  if (ShutDown_ || !Output_) {
    return;
  }
  ShutDown_ = true;
  Output_->Finish();
  const MachineConfig &Config = Machine_.Config();
  if (Config.Headless) {
    if (!Config.ScreenFile.empty()) {
      WriteFile(Config.ScreenFile, Output_->Screen().Text());
    }
    if (!Config.TranscriptFile.empty() && Config.TranscriptFile != "-") {
      WriteFile(Config.TranscriptFile, Output_->Transcript().Text());
    }
  } else {
    TerminalGuard::Release();
  }
}

}  // namespace Host
