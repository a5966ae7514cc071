// The handle and protocol database, protocol notifies, the driver model and
// configuration tables.
//
// Handles are opaque: each is a fresh address inside a reserved range that
// is never mapped, so a handle is never reused during a machine's life, a
// stale or random handle is told apart from a live one by a lookup, and
// code that dereferences a handle faults at once. Handles are kept in
// creation order, the order LocateHandle(AllHandles) reports and the shell
// numbers them by.
//
// Database changes run at TPL_NOTIFY; protocol notifies are signalled there
// and run when the caller's TPL comes back. Driver binding members are
// called at the caller's TPL with no database state held across the call.
#pragma once

#include <HostPkg/Machine.h>

#include <memory>
#include <vector>

namespace Host {

class HandleDatabase {
 public:
  explicit HandleDatabase(Machine &Owner);
  ~HandleDatabase();
  HandleDatabase(const HandleDatabase &) = delete;
  HandleDatabase &operator=(const HandleDatabase &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

  // True while Handle names a live handle of the database.
  bool IsHandle(EFI_HANDLE Handle) const;

  // Every live handle, in creation order.
  std::vector<EFI_HANDLE> AllHandles() const;

  // The agent HandleProtocol records its opens under: the platform's own
  // image handle once the image services have made one (NULL before).
  void SetCoreImageHandle(EFI_HANDLE ImageHandle);

  // Drops every protocol notify registered with Event. CloseEvent calls this
  // so that a closed event is never signalled by a later install.
  void ForgetNotifyEvent(EFI_EVENT Event);

  // Removes every open-protocol record whose agent is Agent, on all handles.
  // UnloadImage calls this for the image it frees.
  void CloseOpensByAgent(EFI_HANDLE Agent);

  // Longest device path, in bytes, that LocateDevicePath and the duplicate
  // check of InstallMultipleProtocolInterfaces walk looking for the end
  // node; a path that has none within it is refused.
  static constexpr UINTN kMaxDevicePathBytes = 0x100000;

  struct State;

 private:
  friend State &DatabaseState();

  Machine &Machine_;
  std::unique_ptr<State> State_;
};

}  // namespace Host
