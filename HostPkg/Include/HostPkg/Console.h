// Console input and output: the terminal, or the headless screen model with a key script and a transcript.
//
// Start makes the console device, a handle with the device path
// VenHw(kDeviceGuid), and connects the builtin driver "ConsoleDriver" to it
// (the device path opened BY_DRIVER). The driver's children are console in
// (simple text input and input-ex), console out and standard error (simple
// text output each, one screen behind both), each holding the device's path
// BY_CHILD_CONTROLLER, with the device's path and a controller node (0 in,
// 1 out, 2 standard error) as its own; the driver makes them the system
// table's consoles. Start then writes those paths into the console
// variables a boot manager reads: ConIn, ConOut and ErrOut when they are
// absent (the user's choice stays) and ConInDev, ConOutDev and ErrOutDev.
// When it stops, the handles leave the system table but the interfaces stay,
// so that output still works while the device is disconnected. On a terminal, standard input goes raw until the run
// ends; headless, keys come from MachineConfig.KeysFile and the screen and transcript files are written at shutdown.
// KeyScript.cpp describes the key script language.
#pragma once

#include <HostPkg/ConsoleInput.h>
#include <HostPkg/ConsoleKeys.h>
#include <HostPkg/ConsoleOutput.h>
#include <HostPkg/ConsoleScreen.h>
#include <HostPkg/Machine.h>

#include <memory>
#include <string>
#include <vector>

namespace Host {

class ConsoleDevice {
 public:
  // The vendor GUID of the console device's hardware node.
  static constexpr EFI_GUID kDeviceGuid = {
      0x5a454c43, 0x6f6e, 0x4465, {0x76, 0x69, 0x63, 0x65, 0x00, 0x00, 0x00, 0x01}};

  explicit ConsoleDevice(Machine &Owner);
  ~ConsoleDevice();
  ConsoleDevice(const ConsoleDevice &) = delete;
  ConsoleDevice &operator=(const ConsoleDevice &) = delete;

  // Creates the device handles once the core services exist.
  void Start();

  EFI_HANDLE InputHandle() const { return InputHandle_; }
  EFI_HANDLE OutputHandle() const { return OutputHandle_; }
  EFI_HANDLE ErrorHandle() const { return ErrorHandle_; }
  // The console device and its driver's image.
  EFI_HANDLE DeviceHandle() const { return DeviceHandle_; }
  EFI_HANDLE DriverHandle() const;

  // What the console shows: the screen model (kept on a terminal too) and,
  // headless, the transcript so far.
  const ConsoleScreen &Screen() const { return Output_->Screen(); }
  const std::string &Transcript() const { return Output_->Transcript().Text(); }

  // A key arrives as if typed: it is queued and its notifications are due.
  void PushKey(const ConsoleKey &Key) { Input_->PushKey(Key); }
  std::size_t QueuedKeys() const { return Input_->QueuedKeys(); }
  // See ConsoleInput::PolledInVainFor.
  bool PolledInVainFor(UINT64 Now, UINT64 Stretch) const { return Input_->PolledInVainFor(Now, Stretch); }

 private:
  class Driver;
  // The end of the run, once: files written, terminal restored.
  void Shutdown();
  // The children and the system table's consoles, made and taken away by
  // the driver.
  EFI_STATUS CreateChildren(EFI_HANDLE Agent);
  EFI_STATUS DestroyChild(EFI_HANDLE Agent, EFI_HANDLE Child);
  // The device's path with the controller node of one child.
  std::vector<UINT8> ChildPath(UINT32 Controller) const;
  void PublishConsoleVariables();

  Machine &Machine_;
  std::unique_ptr<ConsoleOutput> Output_;
  std::unique_ptr<ConsoleInput> Input_;
  EFI_HANDLE InputHandle_ = nullptr;
  EFI_HANDLE OutputHandle_ = nullptr;
  EFI_HANDLE ErrorHandle_ = nullptr;
  EFI_HANDLE DeviceHandle_ = nullptr;
  std::vector<UINT8> DevicePath_;
  std::vector<UINT8> InputPath_;
  std::vector<UINT8> OutputPath_;
  std::vector<UINT8> ErrorPath_;
  std::unique_ptr<Driver> Driver_;
  bool ShutDown_ = false;
};

}  // namespace Host
