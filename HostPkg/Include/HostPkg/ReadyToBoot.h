// What the machine does when a boot manager signals the ready-to-boot
// event group: it counts the signal and publishes the memory type
// information configuration table, the pages of each type the HOB list's
// memory type information names that are in use now, as a DXE core keeps
// it, so that a boot manager can adjust the "MemoryTypeInformation"
// variable for the next boot.
#pragma once

#include <HostPkg/Machine.h>

#include <Guid/MemoryTypeInformation.h>

#include <vector>

namespace Host {

class ReadyToBootListener {
 public:
  explicit ReadyToBootListener(Machine &Owner);
  ~ReadyToBootListener();
  ReadyToBootListener(const ReadyToBootListener &) = delete;
  ReadyToBootListener &operator=(const ReadyToBootListener &) = delete;

  // Joins the event group; throws std::runtime_error when it cannot.
  void Start();

  UINTN Signals() const { return Signals_; }
  // The table as last published, end entry included; empty before.
  const std::vector<EFI_MEMORY_TYPE_INFORMATION> &Usage() const { return Usage_; }

 private:
  static VOID EFIAPI Notify(EFI_EVENT Event, VOID *Context);
  void Publish();

  Machine &Machine_;
  EFI_EVENT Event_ = nullptr;
  UINTN Signals_ = 0;
  std::vector<EFI_MEMORY_TYPE_INFORMATION> Usage_;
};

}  // namespace Host
