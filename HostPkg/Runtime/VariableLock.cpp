// The variable-lock protocol over the machine's variable store.
#include <HostPkg/Variables.h>

#include <Protocol/VariableLock.h>

#include <stdexcept>

namespace Host {

namespace {

// One machine at a time: the member finds the store of the machine running now.
EFI_STATUS EFIAPI LockRequest(IN CONST VARIABLE_LOCK_PROTOCOL *This, IN CONST CHAR16 *VariableName,
                              IN CONST EFI_GUID *VendorGuid) {
  return Machine::Current().Variables().RequestToLock(VariableName, VendorGuid);
}

VARIABLE_LOCK_PROTOCOL gLockProtocol = {LockRequest};

}  // namespace

void VariableStore::InstallLockProtocol() {
  if (LockHandle_ != nullptr) {
    return;
  }
  EFI_HANDLE Handle = nullptr;
  if (Machine_.BootServices()->InstallProtocolInterface(&Handle, &gVariableLockProtocolGuid, EFI_NATIVE_INTERFACE,
                                                        &gLockProtocol) != EFI_SUCCESS) {
    throw std::runtime_error("variables: cannot install the variable-lock protocol");
  }
  LockHandle_ = Handle;
}

void VariableStore::RemoveLockProtocol() {
  if (LockHandle_ != nullptr) {
    Machine_.BootServices()->UninstallProtocolInterface(LockHandle_, &gVariableLockProtocolGuid, &gLockProtocol);
    LockHandle_ = nullptr;
  }
}

}  // namespace Host
