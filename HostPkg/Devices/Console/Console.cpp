// The console device: its handles, its key source and the end of the run.
#include <HostPkg/Console.h>

#include <HostPkg/BuiltinDriver.h>
#include <HostPkg/DevicePathBytes.h>

#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextInEx.h>
#include <Protocol/SimpleTextOut.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/ioctl.h>
#include <unistd.h>

namespace Host {

namespace {

// Runs the console on a key script or a real terminal, publishes it as one device handle with
// three child handles, and writes the results out at the end of the run. Start builds input and
// output and then connects the nested driver, which comes back through CreateChildren; taking
// consoles away goes through DestroyChild. Both keep the console handles in the system table, and
// its CRC, in step with the children. Shutdown finishes the output once, whether the shutdown hook
// or the destructor gets there first.
constexpr int kTerminalIn = STDIN_FILENO;
constexpr int kTerminalOut = STDOUT_FILENO;

// Binary mode keeps the bytes as they are. A file that cannot be opened leaves Text unchanged. An
// empty file counts as success: inserting no characters sets the fail bit of Buffer, not of File,
// and only File is tested.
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

// A failure is printed and not returned, so Shutdown goes on to its next file.
void WriteFile(const std::string &Path, const std::string &Text) {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File << Text;
  // Closing flushes the buffered bytes, so an error that appears only then, such as a full disk,
  // is still seen by the test below.
  File.close();
  if (!File) {
    std::fprintf(stderr, "zelhost: cannot write %s: %s\n", Path.c_str(), std::strerror(errno));
  }
}

}  // namespace

// The console device's driver: its children are the three consoles.
class ConsoleDevice::Driver : public BuiltinDriver {
 public:
  static constexpr UINT32 kVersion = 0x10;
  explicit Driver(ConsoleDevice &Owner)
      : BuiltinDriver(Owner.Machine_, "ConsoleDriver", u"Zel Console Driver", kVersion, &gEfiDevicePathProtocolGuid),
        Console_(Owner) {}
  // Remove has to run while this object is still a Driver: it can lead to RemoveChild, and from
  // the base destructor that override would no longer be reached.
  ~Driver() override { Remove(); }

 protected:
  bool Claims(EFI_HANDLE Controller) override { return Controller == Console_.DeviceHandle_; }

  // Claims accepts just the one device handle, so the controller is not passed on. The image
  // handle goes along as the agent that opens the device path for each child.
  EFI_STATUS AddChildren(EFI_HANDLE, VOID *) override { return Console_.CreateChildren(ImageHandle()); }

  EFI_STATUS RemoveChild(EFI_HANDLE, EFI_HANDLE Child) override { return Console_.DestroyChild(ImageHandle(), Child); }

  // Null means no name. Nothing is named while the driver does not manage the device, and a null
  // Child asks for the name of the controller itself.
  const CHAR16 *NameOf(EFI_HANDLE Controller, EFI_HANDLE Child) const override {
    if (Controller != Console_.DeviceHandle_ || !Manages(Controller)) {
      return nullptr;
    }
    // This test must come before the comparisons: the handle of an absent console is null too, and
    // a null Child would match it.
    if (Child == nullptr) {
      return u"Zel Console";
    }
    if (Child == Console_.InputHandle_) {
      return u"Zel Console Input";
    }
    if (Child == Console_.OutputHandle_) {
      return u"Zel Console Output";
    }
    if (Child == Console_.ErrorHandle_) {
      return u"Zel Standard Error";
    }
    return nullptr;
  }

 private:
  ConsoleDevice &Console_;
};

ConsoleDevice::ConsoleDevice(Machine &Owner) : Machine_(Owner) {}

// Null until Start has created the driver.
EFI_HANDLE ConsoleDevice::DriverHandle() const {
  return Driver_ ? Driver_->ImageHandle() : nullptr;
}

// The order matters: the output is finished while everything still exists, then the driver takes
// the children down, and last the device path they had open leaves the device handle.
ConsoleDevice::~ConsoleDevice() {
  Shutdown();
  // The driver's Stop takes the consoles away; it needs Driver_.
  if (Driver_) {
    Driver_->Remove();
  }
  Driver_.reset();
  if (DeviceHandle_ != nullptr) {
    Machine_.BootServices()->UninstallMultipleProtocolInterfaces(DeviceHandle_, &gEfiDevicePathProtocolGuid,
                                                                 DevicePath_.data(), nullptr);
  }
}

// Installs the three consoles in turn, skipping the remaining steps once one has failed, then
// opens the device path once per child. On an error the children made so far go to DestroyChild
// and the first error is returned.
EFI_STATUS ConsoleDevice::CreateChildren(EFI_HANDLE Agent) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  // The handle database keeps the pointers installed below, so the paths are members and their
  // bytes must stay in place while the handles exist.
  InputPath_ = ChildPath(0);
  OutputPath_ = ChildPath(1);
  ErrorPath_ = ChildPath(2);
  EFI_STATUS Status = BootServices->InstallMultipleProtocolInterfaces(
      &InputHandle_, &gEfiSimpleTextInProtocolGuid, Input_->TextIn(), &gEfiSimpleTextInputExProtocolGuid,
      Input_->TextInEx(), &gEfiDevicePathProtocolGuid, InputPath_.data(), nullptr);
  // The pointer protocol goes onto the handle the previous call created, so keyboard and mouse
  // share one handle.
  if (!EFI_ERROR(Status) && Input_->HasPointer()) {
    Status = BootServices->InstallProtocolInterface(&InputHandle_, &gEfiSimplePointerProtocolGuid, EFI_NATIVE_INTERFACE,
                                                    Input_->Pointer());
  }
  if (!EFI_ERROR(Status)) {
    Status = BootServices->InstallMultipleProtocolInterfaces(&OutputHandle_, &gEfiSimpleTextOutProtocolGuid,
                                                             Output_->ConOut(), &gEfiDevicePathProtocolGuid,
                                                             OutputPath_.data(), nullptr);
  }
  if (!EFI_ERROR(Status)) {
    Status = BootServices->InstallMultipleProtocolInterfaces(&ErrorHandle_, &gEfiSimpleTextOutProtocolGuid,
                                                             Output_->StdErr(), &gEfiDevicePathProtocolGuid,
                                                             ErrorPath_.data(), nullptr);
  }
  // Opening by child controller is what records these handles as children of the device. Without
  // it the driver's Stop would not be given them to take down.
  for (EFI_HANDLE Child : {InputHandle_, OutputHandle_, ErrorHandle_}) {
    VOID *Path = nullptr;
    if (!EFI_ERROR(Status) && Child != nullptr) {
      Status = BootServices->OpenProtocol(DeviceHandle_, &gEfiDevicePathProtocolGuid, &Path, Agent, Child,
                                          EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    }
  }
  if (EFI_ERROR(Status)) {
    // Undone in the reverse order of creation. A handle that was never created is null, which
    // DestroyChild accepts.
    for (EFI_HANDLE Child : {ErrorHandle_, OutputHandle_, InputHandle_}) {
      DestroyChild(Agent, Child);
    }
    return Status;
  }

  // A console that someone else put in the system table meanwhile (a
  // shell's console logger) stays there: the new children take only the
  // places that are free.
  EFI_SYSTEM_TABLE *SystemTable = Machine_.SystemTable();
  // The handle alone decides whether a place is free. DestroyChild nulls the handle but leaves the
  // interface, so a reconnect finds the place free and sets both again.
  if (SystemTable->ConsoleInHandle == nullptr) {
    SystemTable->ConsoleInHandle = InputHandle_;
    SystemTable->ConIn = Input_->TextIn();
  }
  if (SystemTable->ConsoleOutHandle == nullptr) {
    SystemTable->ConsoleOutHandle = OutputHandle_;
    SystemTable->ConOut = Output_->ConOut();
  }
  if (SystemTable->StandardErrorHandle == nullptr) {
    SystemTable->StandardErrorHandle = ErrorHandle_;
    SystemTable->StdErr = Output_->StdErr();
  }
  Machine_.UpdateSystemTableCrc();
  return EFI_SUCCESS;
}

// Takes one console off its handle and gives up its place in the system table. A null child is a
// success; a handle that is none of the three ends in EFI_DEVICE_ERROR.
EFI_STATUS ConsoleDevice::DestroyChild(EFI_HANDLE Agent, EFI_HANDLE Child) {
  if (Child == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  EFI_SYSTEM_TABLE *SystemTable = Machine_.SystemTable();
  // The child's open of the device path goes first; if the uninstall then fails, it is opened
  // again below so that the parent still lists the child.
  BootServices->CloseProtocol(DeviceHandle_, &gEfiDevicePathProtocolGuid, Agent, Child);
  // The interfaces stay in the system table: a firmware's consoles keep
  // working while a console device is stopped (a shell that reconnects
  // every controller still prints), only the handles go.
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (Child == InputHandle_) {
    // The pointer was installed by a call of its own and is removed the same way. Left in place,
    // it would keep the handle alive after the other protocols are gone.
    if (Input_->HasPointer()) {
      BootServices->UninstallProtocolInterface(InputHandle_, &gEfiSimplePointerProtocolGuid, Input_->Pointer());
    }
    Status = BootServices->UninstallMultipleProtocolInterfaces(
        InputHandle_, &gEfiSimpleTextInProtocolGuid, Input_->TextIn(), &gEfiSimpleTextInputExProtocolGuid,
        Input_->TextInEx(), &gEfiDevicePathProtocolGuid, InputPath_.data(), nullptr);
    if (!EFI_ERROR(Status)) {
      // Another program may have put its own console here, so the place is cleared only if it
      // still names this child.
      if (SystemTable->ConsoleInHandle == InputHandle_) {
        SystemTable->ConsoleInHandle = nullptr;
      }
      // Null marks the console as absent and makes the next CreateChildren ask for a new handle.
      InputHandle_ = nullptr;
    }
  } else if (Child == OutputHandle_) {
    Status = BootServices->UninstallMultipleProtocolInterfaces(OutputHandle_, &gEfiSimpleTextOutProtocolGuid,
                                                               Output_->ConOut(), &gEfiDevicePathProtocolGuid,
                                                               OutputPath_.data(), nullptr);
    if (!EFI_ERROR(Status)) {
      if (SystemTable->ConsoleOutHandle == OutputHandle_) {
        SystemTable->ConsoleOutHandle = nullptr;
      }
      OutputHandle_ = nullptr;
    }
  } else if (Child == ErrorHandle_) {
    Status = BootServices->UninstallMultipleProtocolInterfaces(ErrorHandle_, &gEfiSimpleTextOutProtocolGuid,
                                                               Output_->StdErr(), &gEfiDevicePathProtocolGuid,
                                                               ErrorPath_.data(), nullptr);
    // The member and the table change only after a successful uninstall; otherwise the handle is
    // still in use and both must keep naming it.
    if (!EFI_ERROR(Status)) {
      if (SystemTable->StandardErrorHandle == ErrorHandle_) {
        SystemTable->StandardErrorHandle = nullptr;
      }
      ErrorHandle_ = nullptr;
    }
  }
  if (EFI_ERROR(Status)) {
    // A console someone will not let go of stays, still the device's child.
    VOID *Path = nullptr;
    BootServices->OpenProtocol(DeviceHandle_, &gEfiDevicePathProtocolGuid, &Path, Agent, Child,
                               EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    return EFI_DEVICE_ERROR;
  }
  Machine_.UpdateSystemTableCrc();
  return EFI_SUCCESS;
}

// Brings up the input, output, key source, poller, events and handles in that order. A failure
// goes to Machine_.Terminate instead of back to the caller.
void ConsoleDevice::Start() {
  const MachineConfig &Config = Machine_.Config();
  // Registered before the terminal is touched, so an early end of the run still restores it. Until
  // Output_ exists, Shutdown returns at once.
  Machine_.AddShutdownHook([this] { Shutdown(); });

  Input_ = std::make_unique<ConsoleInput>(Machine_);
  if (Config.Headless) {
    // Headless leaves the terminal alone: stdout carries only a "-" transcript.
    Output_ =
        std::make_unique<ConsoleOutput>(true, ConsoleOutput::HeadlessModes(Config.TextModeColumns, Config.TextModeRows),
                                        -1, Config.TranscriptFile == "-" ? stdout : nullptr);
    // Without a key file the script stays empty, but UseScript is still called, so a headless run
    // does not turn to the terminal for keys.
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
    // The output must exist by now: the input keeps pointers to its transcript and screen and
    // checks the script's waits against them.
    Input_->UseScript(std::move(Script), Output_->Transcript(), &Output_->Screen());
  } else {
    // Zero stands for an unknown size, for which TerminalModes falls back to the headless modes.
    UINTN Columns = 0, Rows = 0;
    struct winsize Size {};
    if (::isatty(kTerminalOut) && ::ioctl(kTerminalOut, TIOCGWINSZ, &Size) == 0) {
      Columns = Size.ws_col;
      Rows = Size.ws_row;
    }
    // Engaged before the output is built, because the ConsoleOutput constructor already clears the
    // screen through the terminal.
    TerminalGuard::Engage(kTerminalIn, kTerminalOut);
    Output_ =
        std::make_unique<ConsoleOutput>(false, ConsoleOutput::TerminalModes(Columns, Rows), kTerminalOut, nullptr);
    Input_->UseTerminal(kTerminalIn, Output_->Screen());
  }
  Machine_.AddPoller([this](UINT64 MaxWaitNanoseconds) { return Input_->Poll(MaxWaitNanoseconds); });

  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  // The events come before the handles, so the wait events are filled in by the time a client can
  // find the protocols.
  EFI_STATUS Status = Input_->CreateEvents();
  if (!EFI_ERROR(Status)) {
    VENDOR_DEVICE_PATH Vendor{};
    Vendor.Guid = kDeviceGuid;
    AppendNode(DevicePath_, HARDWARE_DEVICE_PATH, HW_VENDOR_DP, Vendor);
    // The end node is four bytes: type, subtype, and the length 4 with its low byte first. The
    // path must be complete before it is installed, since growing the vector later could move it.
    DevicePath_.insert(DevicePath_.end(),
                       {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0});
    Status = BootServices->InstallMultipleProtocolInterfaces(&DeviceHandle_, &gEfiDevicePathProtocolGuid,
                                                             DevicePath_.data(), nullptr);
  }
  if (!EFI_ERROR(Status)) {
    try {
      Driver_ = std::make_unique<Driver>(*this);
      Driver_->Install();
      Status = Driver_->Connect(DeviceHandle_);
    } catch (const std::runtime_error &) {
      Status = EFI_OUT_OF_RESOURCES;
    }
  }
  // A good status is not enough: a null InputHandle_ shows that connecting made no consoles.
  if (EFI_ERROR(Status) || InputHandle_ == nullptr) {
    Machine_.Terminate(1, "the console's handles cannot be installed");
  }
  PublishConsoleVariables();
}

// The flag is set before the work starts, so a second call does nothing. A null Output_ means
// Start has not got far enough to leave anything to finish.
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
    // A "-" transcript went to stdout through the stream handed over in Start, so no file is
    // written for it.
    if (!Config.TranscriptFile.empty() && Config.TranscriptFile != "-") {
      WriteFile(Config.TranscriptFile, Output_->Transcript().Text());
    }
  } else {
    TerminalGuard::Release();
  }
}

}  // namespace Host
