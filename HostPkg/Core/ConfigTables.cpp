// InstallConfigurationTable: the system table's list of vendor tables.
#include "HandlesInternal.h"

#include <algorithm>

namespace Host::HandleServices {

namespace {

VOID EFIAPI IgnoreNotify(EFI_EVENT Event, VOID *Context) {}

// Members of the table's event group learn of the change by a signal to the
// group, given through a short-lived member of our own.
void SignalTableGroup(EFI_GUID *Guid) {
  EFI_BOOT_SERVICES &Bs = BootServicesTable();
  EFI_EVENT Event = nullptr;
  if (!EFI_ERROR(Bs.CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreNotify, nullptr, Guid, &Event))) {
    Bs.SignalEvent(Event);
    Bs.CloseEvent(Event);
  }
}

}  // namespace

EFI_STATUS EFIAPI InstallConfigurationTable(EFI_GUID *Guid, VOID *Table) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleDatabase::State &Db = DatabaseState();
  TplGuard Lock;
  std::vector<EFI_CONFIGURATION_TABLE> &Tables = Db.ConfigTables;
  auto Found = std::find_if(Tables.begin(), Tables.end(),
                            [Guid](const EFI_CONFIGURATION_TABLE &Entry) { return SameGuid(Entry.VendorGuid, *Guid); });
  if (Table == nullptr) {
    if (Found == Tables.end()) {
      return EFI_NOT_FOUND;
    }
    Tables.erase(Found);
  } else if (Found != Tables.end()) {
    Found->VendorTable = Table;
  } else {
    Tables.push_back({*Guid, Table});
  }

  EFI_SYSTEM_TABLE *SystemTable = Db.Owner.SystemTable();
  SystemTable->ConfigurationTable = Tables.empty() ? nullptr : Tables.data();
  SystemTable->NumberOfTableEntries = Tables.size();
  Db.Owner.UpdateSystemTableCrc();
  SignalTableGroup(Guid);
  return EFI_SUCCESS;
}

}  // namespace Host::HandleServices
