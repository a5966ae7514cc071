// The records behind the handle database, shared by its source files.
#pragma once

#include <HostPkg/Handles.h>

#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace Host {

inline bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0;
}

// One agent's use of an interface, as OpenProtocolInformation reports it.
struct OpenRecord {
  EFI_HANDLE Agent;
  EFI_HANDLE Controller;
  UINT32 Attributes;
  UINT32 OpenCount;
};

// One GUID the database has seen. Entries live as long as the machine, so
// the GUID pointers ProtocolsPerHandle hands out stay valid.
struct ProtocolEntry {
  EFI_GUID Guid;
};

struct InterfaceRecord {
  ProtocolEntry *Protocol;
  VOID *Interface;
  UINT64 InstallOrder;  // ByProtocol and LocateProtocol report in this order
  UINT64 NotifySerial;  // renewed by every install and reinstall
  std::vector<OpenRecord> Opens;
};

struct HandleRecord {
  EFI_HANDLE Value;
  std::vector<std::unique_ptr<InterfaceRecord>> Interfaces;  // in installation order

  InterfaceRecord *Find(const EFI_GUID &Guid) const {
    for (const auto &Interface : Interfaces) {
      if (SameGuid(Interface->Protocol->Guid, Guid)) {
        return Interface.get();
      }
    }
    return nullptr;
  }
};

// A RegisterProtocolNotify registration; its address is the Registration key.
struct NotifyRecord {
  ProtocolEntry *Protocol;
  EFI_EVENT Event;
  UINT64 LastSerial;  // the newest install this registration has reported
};

struct DriverBindingRef {
  EFI_HANDLE Handle;
  EFI_DRIVER_BINDING_PROTOCOL *Binding;
  bool operator==(const DriverBindingRef &Other) const { return Handle == Other.Handle && Binding == Other.Binding; }
};

struct HandleDatabase::State {
  explicit State(Machine &OwnerMachine);
  ~State();

  HandleRecord *FindHandle(EFI_HANDLE Handle) const;
  InterfaceRecord *FindInterface(EFI_HANDLE Handle, const EFI_GUID &Guid) const;
  ProtocolEntry *Protocol(const EFI_GUID &Guid);
  HandleRecord *NewHandle();
  // Brings back a handle value that an unfinished multiple uninstall freed.
  HandleRecord *ReviveHandle(EFI_HANDLE Handle);
  void DeleteIfEmpty(HandleRecord *Record);
  void SignalNotifies(const ProtocolEntry *Protocol);
  NotifyRecord *FindNotify(const VOID *Registration) const;
  // The oldest install of the registration's protocol it has not reported.
  InterfaceRecord *NextForNotify(const NotifyRecord &Notify, HandleRecord **Owner) const;
  // Interfaces of a protocol in installation order, with their handles.
  using InstanceList = std::vector<std::pair<HandleRecord *, InterfaceRecord *>>;
  InstanceList InstancesOf(const EFI_GUID &Guid) const;

  // Caller holds TPL_NOTIFY.
  EFI_STATUS Install(EFI_HANDLE *Handle, const EFI_GUID &Guid, VOID *Interface);
  // Caller holds nothing: drivers are stopped on the way.
  EFI_STATUS Uninstall(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface);
  // Stops, one at a time, the drivers that have Interface open BY_DRIVER.
  // Fails at the first driver that does not let go; Disconnected tells
  // whether any driver was stopped.
  EFI_STATUS DisconnectUsers(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface, bool &Disconnected);
  // Closes the opens that need no driver's consent; true when none is left.
  static bool DropPassiveOpens(InterfaceRecord &Interface);

  EFI_STATUS LocateDevicePath(const EFI_GUID &Guid, EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device);

  // Driver-model views of the open records.
  std::vector<DriverBindingRef> DriverBindings() const;
  bool HasInterface(EFI_HANDLE Handle, const EFI_GUID &Guid, const VOID *Interface) const;
  std::vector<EFI_HANDLE> ManagingAgents(EFI_HANDLE Controller) const;
  // Child controllers of Controller, of one agent or (NULL) of every agent.
  std::vector<EFI_HANDLE> Children(EFI_HANDLE Controller, EFI_HANDLE Agent) const;

  Machine &Owner;
  UINT8 *Region = nullptr;
  UINTN NextSlot = 1;
  std::map<UINTN, std::unique_ptr<HandleRecord>> Handles;  // by value, which is creation order
  std::vector<std::unique_ptr<ProtocolEntry>> Protocols;
  std::vector<std::unique_ptr<NotifyRecord>> Notifies;
  UINT64 InstallCounter = 0;
  UINT64 NotifyCounter = 0;
  EFI_HANDLE CoreImage = nullptr;
  std::vector<EFI_CONFIGURATION_TABLE> ConfigTables;
};

HandleDatabase::State &DatabaseState();
EFI_BOOT_SERVICES &BootServicesTable();

// Holds TPL_NOTIFY for a scope: the database's lock.
class TplGuard {
 public:
  TplGuard() : Old_(BootServicesTable().RaiseTPL(TPL_NOTIFY)) {}
  ~TplGuard() { BootServicesTable().RestoreTPL(Old_); }
  TplGuard(const TplGuard &) = delete;
  TplGuard &operator=(const TplGuard &) = delete;

 private:
  EFI_TPL Old_;
};

// Pool buffer for data handed to the caller; NULL when there is no memory.
VOID *AllocateCallerBuffer(UINTN Size);

// Size in bytes of a device path up to, not counting, its End-Entire node.
// False for a node shorter than its header or no end node within
// kMaxDevicePathBytes; nothing past that bound is read.
bool MeasureDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN &Size);

// The members of the boot-services table, by source file.
namespace HandleServices {

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType,
                                           VOID *Interface);
EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *OldInterface,
                                             VOID *NewInterface);
EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface);
EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...);
EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...);

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle,
                               EFI_HANDLE ControllerHandle, UINT32 Attributes);
EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                EFI_HANDLE ControllerHandle);
EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer, UINTN *EntryCount);
EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount);

EFI_STATUS EFIAPI RegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration);
EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                               UINTN *BufferSize, EFI_HANDLE *Buffer);
EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                     UINTN *NoHandles, EFI_HANDLE **Buffer);
EFI_STATUS EFIAPI LocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
EFI_STATUS EFIAPI LocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device);

EFI_STATUS EFIAPI ConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                    EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive);
EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                       EFI_HANDLE ChildHandle);

EFI_STATUS EFIAPI InstallConfigurationTable(EFI_GUID *Guid, VOID *Table);

}  // namespace HandleServices

}  // namespace Host
