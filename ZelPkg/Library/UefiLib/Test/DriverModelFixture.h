// A driver's binding and component-name records, and what the machine has
// installed on the binding's handle.
#pragma once

#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

struct TestDriver {
  EFI_DRIVER_BINDING_PROTOCOL Binding{};
  EFI_COMPONENT_NAME_PROTOCOL Name{};
  EFI_COMPONENT_NAME2_PROTOCOL Name2{};

  // The interface of Guid on the binding's handle; NULL when there is none.
  VOID *Find(EFI_GUID *Guid) {
    VOID *Interface = nullptr;
    if (gBS->HandleProtocol(Binding.DriverBindingHandle, Guid, &Interface) != EFI_SUCCESS) {
      return nullptr;
    }
    return Interface;
  }
};
