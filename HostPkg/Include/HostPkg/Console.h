// Console input and output: the terminal, or the headless screen model with a key script and a transcript.
//
// Start puts three handles into the handle database: console in (simple
// text input and input-ex), console out and standard error (simple text
// output each, one screen behind both), and makes them the system table's
// consoles. On a terminal, standard input goes raw until the run ends;
// headless, keys come from MachineConfig.KeysFile and the screen and
// transcript files are written at shutdown. KeyScript.cpp describes the key
// script language.
#pragma once

#include <HostPkg/ConsoleInput.h>
#include <HostPkg/ConsoleKeys.h>
#include <HostPkg/ConsoleOutput.h>
#include <HostPkg/ConsoleScreen.h>
#include <HostPkg/Machine.h>

#include <memory>
#include <string>

namespace Host {

class ConsoleDevice {
 public:
  explicit ConsoleDevice(Machine &Owner);
  ~ConsoleDevice();
  ConsoleDevice(const ConsoleDevice &) = delete;
  ConsoleDevice &operator=(const ConsoleDevice &) = delete;

  // Creates the device handles once the core services exist.
  void Start();

  EFI_HANDLE InputHandle() const { return InputHandle_; }
  EFI_HANDLE OutputHandle() const { return OutputHandle_; }
  EFI_HANDLE ErrorHandle() const { return ErrorHandle_; }

  // What the console shows: the screen model (kept on a terminal too) and,
  // headless, the transcript so far.
  const ConsoleScreen &Screen() const { return Output_->Screen(); }
  const std::string &Transcript() const { return Output_->Transcript().Text(); }

  // A key arrives as if typed: it is queued and its notifications are due.
  void PushKey(const ConsoleKey &Key) { Input_->PushKey(Key); }
  std::size_t QueuedKeys() const { return Input_->QueuedKeys(); }

 private:
  // The end of the run, once: files written, terminal restored.
  void Shutdown();

  Machine &Machine_;
  std::unique_ptr<ConsoleOutput> Output_;
  std::unique_ptr<ConsoleInput> Input_;
  EFI_HANDLE InputHandle_ = nullptr;
  EFI_HANDLE OutputHandle_ = nullptr;
  EFI_HANDLE ErrorHandle_ = nullptr;
  bool ShutDown_ = false;
};

}  // namespace Host
