// Children of a service binding on a controller.
#include <Library/NetLib.h>

#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/ServiceBinding.h>

namespace {

// Creates and destroys child handles through the service binding protocol installed on a
// controller. Both entry points assert their pointers, look the protocol up on the controller,
// then pass the child handle to the interface's own CreateChild or DestroyChild. A failed lookup
// returns its status before the interface pointer is used; otherwise the service's own status
// comes back unchanged.
EFI_STATUS InternalOpenServiceBinding(EFI_HANDLE Controller, EFI_HANDLE Image, EFI_GUID *ServiceBindingGuid,
                                      EFI_SERVICE_BINDING_PROTOCOL **Service) {
  // An open with GET_PROTOCOL needs no matching CloseProtocol, which is why neither caller closes
  // the binding after using it.
  return gBS->OpenProtocol(Controller, ServiceBindingGuid, (VOID **)Service, Image, Controller,
                           EFI_OPEN_PROTOCOL_GET_PROTOCOL);
}

}  // namespace

EFI_STATUS EFIAPI NetLibCreateServiceChild(IN EFI_HANDLE Controller, IN EFI_HANDLE Image,
                                           IN EFI_GUID *ServiceBindingGuid, IN OUT EFI_HANDLE *ChildHandle) {
  ASSERT_REPORTING((ServiceBindingGuid != NULL) && (ChildHandle != NULL),
                   "(ServiceBindingGuid != ((void *) 0)) && (ChildHandle != ((void *) 0))");
  EFI_SERVICE_BINDING_PROTOCOL *Service = NULL;
  EFI_STATUS Status = InternalOpenServiceBinding(Controller, Image, ServiceBindingGuid, &Service);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Service->CreateChild(Service, ChildHandle);
}

EFI_STATUS EFIAPI NetLibDestroyServiceChild(IN EFI_HANDLE Controller, IN EFI_HANDLE Image,
                                            IN EFI_GUID *ServiceBindingGuid, IN EFI_HANDLE ChildHandle) {
  ASSERT_NOT_NULL(ServiceBindingGuid);
  EFI_SERVICE_BINDING_PROTOCOL *Service = NULL;
  EFI_STATUS Status = InternalOpenServiceBinding(Controller, Image, ServiceBindingGuid, &Service);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Service->DestroyChild(Service, ChildHandle);
}
