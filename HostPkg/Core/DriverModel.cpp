// The driver model: ConnectController and DisconnectController.
//
// Everything here works on snapshots: a driver's Supported, Start or Stop
// may change the database in any way, so no record is held across a call
// and every handle is checked again afterwards.
#include "HandlesInternal.h"

#include <Protocol/BusSpecificDriverOverride.h>
#include <Protocol/PlatformDriverOverride.h>

#include <algorithm>

namespace Host {

namespace {

template <typename T>
bool Contains(const std::vector<T> &List, const T &Value) {
  return std::find(List.begin(), List.end(), Value) != List.end();
}

}  // namespace

std::vector<DriverBindingRef> HandleDatabase::State::DriverBindings() const {
  std::vector<DriverBindingRef> Result;
  for (const auto &Entry : Handles) {
    InterfaceRecord *Interface = Entry.second->Find(gEfiDriverBindingProtocolGuid);
    if (Interface != nullptr && Interface->Interface != nullptr) {
      Result.push_back({Entry.second->Value, static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(Interface->Interface)});
    }
  }
  return Result;
}

bool HandleDatabase::State::HasInterface(EFI_HANDLE Handle, const EFI_GUID &Guid, const VOID *Interface) const {
  InterfaceRecord *Record = FindInterface(Handle, Guid);
  return Record != nullptr && Record->Interface == Interface;
}

std::vector<EFI_HANDLE> HandleDatabase::State::ManagingAgents(EFI_HANDLE Controller) const {
  std::vector<EFI_HANDLE> Agents;
  if (HandleRecord *Record = FindHandle(Controller)) {
    for (const auto &Interface : Record->Interfaces) {
      for (const OpenRecord &Open : Interface->Opens) {
        if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 && !Contains(Agents, Open.Agent)) {
          Agents.push_back(Open.Agent);
        }
      }
    }
  }
  return Agents;
}

std::vector<EFI_HANDLE> HandleDatabase::State::Children(EFI_HANDLE Controller, EFI_HANDLE Agent) const {
  std::vector<EFI_HANDLE> Result;
  if (HandleRecord *Record = FindHandle(Controller)) {
    for (const auto &Interface : Record->Interfaces) {
      for (const OpenRecord &Open : Interface->Opens) {
        if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 &&
            (Agent == nullptr || Open.Agent == Agent) && !Contains(Result, Open.Controller)) {
          Result.push_back(Open.Controller);
        }
      }
    }
  }
  return Result;
}

namespace HandleServices {

namespace {

// The drivers to try on a controller, best first: the caller's list, the
// platform's override, the bus's override, then every other driver by
// binding Version, highest first (database order among equals).
std::vector<DriverBindingRef> DriverOrder(HandleDatabase::State &Db, EFI_HANDLE Controller,
                                          EFI_HANDLE *DriverImageHandle) {
  std::vector<DriverBindingRef> All;
  {
    TplGuard Lock;
    All = Db.DriverBindings();
  }
  std::vector<DriverBindingRef> Order;
  // An override names an image; every binding that image produced counts,
  // and a binding's own handle names just that binding.
  auto AddDriver = [&](EFI_HANDLE Driver) {
    if (Driver == nullptr || Db.FindHandle(Driver) == nullptr) {
      return;
    }
    for (const DriverBindingRef &Ref : All) {
      if ((Ref.Handle == Driver || Ref.Binding->ImageHandle == Driver) && !Contains(Order, Ref)) {
        Order.push_back(Ref);
      }
    }
  };

  if (DriverImageHandle != nullptr) {
    for (UINTN Index = 0; DriverImageHandle[Index] != nullptr; Index++) {
      AddDriver(DriverImageHandle[Index]);
    }
  }

  VOID *Found = nullptr;
  if (!EFI_ERROR(LocateProtocol(&gEfiPlatformDriverOverrideProtocolGuid, nullptr, &Found)) && Found != nullptr) {
    auto *Platform = static_cast<EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *>(Found);
    EFI_HANDLE Driver = nullptr;
    while (!EFI_ERROR(Platform->GetDriver(Platform, Controller, &Driver))) {
      AddDriver(Driver);
    }
  }

  EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *Bus = nullptr;
  {
    TplGuard Lock;
    if (InterfaceRecord *Record = Db.FindInterface(Controller, gEfiBusSpecificDriverOverrideProtocolGuid)) {
      Bus = static_cast<EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *>(Record->Interface);
    }
  }
  if (Bus != nullptr) {
    EFI_HANDLE Driver = nullptr;
    while (!EFI_ERROR(Bus->GetDriver(Bus, &Driver))) {
      AddDriver(Driver);
    }
  }

  std::vector<DriverBindingRef> Rest;
  for (const DriverBindingRef &Ref : All) {
    if (!Contains(Order, Ref)) {
      Rest.push_back(Ref);
    }
  }
  std::stable_sort(Rest.begin(), Rest.end(), [](const DriverBindingRef &A, const DriverBindingRef &B) {
    return A.Binding->Version > B.Binding->Version;
  });
  Order.insert(Order.end(), Rest.begin(), Rest.end());
  return Order;
}

EFI_STATUS ConnectSingle(HandleDatabase::State &Db, EFI_HANDLE Controller, EFI_HANDLE *DriverImageHandle,
                         EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  std::vector<DriverBindingRef> Order = DriverOrder(Db, Controller, DriverImageHandle);
  if (Order.empty()) {
    return EFI_NOT_FOUND;
  }
  // After each start the search begins again from the best driver, so a
  // driver started on a controller's first protocol cannot hide a better
  // one; each driver is started at most once.
  std::vector<bool> Used(Order.size(), false);
  bool Started = false;
  bool Found = true;
  while (Found) {
    Found = false;
    for (std::size_t Index = 0; Index < Order.size() && !Found; Index++) {
      if (Used[Index]) {
        continue;
      }
      const DriverBindingRef &Ref = Order[Index];
      {
        TplGuard Lock;
        if (Db.FindHandle(Controller) == nullptr) {
          return Started ? EFI_SUCCESS : EFI_NOT_FOUND;
        }
        if (!Db.HasInterface(Ref.Handle, gEfiDriverBindingProtocolGuid, Ref.Binding)) {
          Used[Index] = true;
          continue;
        }
      }
      if (EFI_ERROR(Ref.Binding->Supported(Ref.Binding, Controller, RemainingDevicePath))) {
        continue;
      }
      Used[Index] = true;
      Found = true;
      if (!EFI_ERROR(Ref.Binding->Start(Ref.Binding, Controller, RemainingDevicePath))) {
        Started = true;
      }
    }
  }
  if (Started) {
    return EFI_SUCCESS;
  }
  // An end node asks drivers to start without children; none needing to is
  // not a failure.
  if (RemainingDevicePath != nullptr && RemainingDevicePath->Type == END_DEVICE_PATH_TYPE &&
      RemainingDevicePath->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS EFIAPI ConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                    EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive) {
  HandleDatabase::State &Db = DatabaseState();
  {
    TplGuard Lock;
    if (Db.FindHandle(ControllerHandle) == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  EFI_STATUS Status = ConnectSingle(Db, ControllerHandle, DriverImageHandle, RemainingDevicePath);
  if (Recursive) {
    std::vector<EFI_HANDLE> Children;
    {
      TplGuard Lock;
      Children = Db.Children(ControllerHandle, nullptr);
    }
    for (EFI_HANDLE Child : Children) {
      if (Db.FindHandle(Child) != nullptr) {
        ConnectController(Child, nullptr, nullptr, TRUE);
      }
    }
  }
  return Status;
}

EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                       EFI_HANDLE ChildHandle) {
  HandleDatabase::State &Db = DatabaseState();
  std::vector<EFI_HANDLE> Drivers;
  {
    TplGuard Lock;
    if (Db.FindHandle(ControllerHandle) == nullptr ||
        (DriverImageHandle != nullptr && Db.FindHandle(DriverImageHandle) == nullptr) ||
        (ChildHandle != nullptr && Db.FindHandle(ChildHandle) == nullptr)) {
      return EFI_INVALID_PARAMETER;
    }
    Drivers = Db.ManagingAgents(ControllerHandle);
    if (DriverImageHandle != nullptr) {
      // A driver that does not manage the controller has nothing to stop.
      if (!Contains(Drivers, DriverImageHandle)) {
        return EFI_SUCCESS;
      }
      if (Db.FindInterface(DriverImageHandle, gEfiDriverBindingProtocolGuid) == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      Drivers = {DriverImageHandle};
    }
  }
  if (Drivers.empty()) {
    return EFI_SUCCESS;
  }

  UINTN Stopped = 0;
  bool Failed = false;
  for (EFI_HANDLE Driver : Drivers) {
    EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
    std::vector<EFI_HANDLE> Children;
    {
      TplGuard Lock;
      if (Db.FindHandle(ControllerHandle) == nullptr) {
        break;
      }
      InterfaceRecord *Record = Db.FindInterface(Driver, gEfiDriverBindingProtocolGuid);
      if (Record == nullptr || Record->Interface == nullptr) {
        // An agent holding the controller BY_DRIVER without being a driver
        // cannot be asked to stop.
        Failed = true;
        continue;
      }
      Binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(Record->Interface);
      Children = Db.Children(ControllerHandle, Driver);
    }

    EFI_STATUS Status = EFI_SUCCESS;
    if (ChildHandle != nullptr) {
      if (!Contains(Children, ChildHandle)) {
        continue;
      }
      Status = Binding->Stop(Binding, ControllerHandle, 1, &ChildHandle);
      // A driver left with no child lets go of the controller too.
      if (!EFI_ERROR(Status) && Children.size() == 1) {
        Status = Binding->Stop(Binding, ControllerHandle, 0, nullptr);
      }
    } else {
      if (!Children.empty()) {
        Status = Binding->Stop(Binding, ControllerHandle, Children.size(), Children.data());
      }
      if (!EFI_ERROR(Status)) {
        Status = Binding->Stop(Binding, ControllerHandle, 0, nullptr);
      }
    }
    if (EFI_ERROR(Status)) {
      Failed = true;
    } else {
      Stopped++;
    }
  }
  if (Stopped > 0) {
    return EFI_SUCCESS;
  }
  if (Failed) {
    return EFI_DEVICE_ERROR;
  }
  // Only a ChildHandle that is no child of the drivers asked gets here.
  return EFI_NOT_FOUND;
}

}  // namespace HandleServices

}  // namespace Host
