// Driver-model helpers: installing a driver binding with its component
// names, protocol-notify events and the test for a child handle.
#include <Library/UefiLib.h>

#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

// Wraps boot services for drivers that follow the UEFI driver model. The installer fills in the
// binding record and publishes it, with the component names that are given and enabled, on one
// handle. The notify helper ties an event to a protocol and signals it once, and the child test
// searches a protocol's open records. The helpers share no state of their own; what they change
// lives in the caller's record and the firmware's database.
EFI_STATUS EFIAPI InstallDriverBindingAndComponentNames(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable,
                                                        IN EFI_DRIVER_BINDING_PROTOCOL *DriverBinding,
                                                        IN EFI_HANDLE DriverBindingHandle,
                                                        IN EFI_COMPONENT_NAME_PROTOCOL *ComponentName OPTIONAL,
                                                        IN EFI_COMPONENT_NAME2_PROTOCOL *ComponentName2 OPTIONAL) {
  ASSERT_NOT_NULL(DriverBinding);
  // Where the assertion above does not stop execution, this still returns before the record is
  // written to.
  if (DriverBinding == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  DriverBinding->ImageHandle = ImageHandle;
  DriverBinding->DriverBindingHandle = DriverBindingHandle;
  // A disabled name is treated as if it had not been given. With both names passed and only this
  // setting on, the ComponentName2 branch below is taken.
  if (PcdGetBool(PcdComponentNameDisable)) {
    ComponentName = NULL;
  }
  if (PcdGetBool(PcdComponentName2Disable)) {
    ComponentName2 = NULL;
  }
  // One call for all of them, so that none is installed when one fails.
  EFI_STATUS Status;
  // The handle is both input and output: when it is NULL, the firmware creates a new handle and
  // stores it straight into the binding record.
  EFI_HANDLE *Handle = &DriverBinding->DriverBindingHandle;
  // The argument list ends at the first NULL GUID, and a NULL interface would still be installed
  // under its GUID. An absent name therefore needs a call that leaves out the whole pair.
  if (ComponentName != NULL && ComponentName2 != NULL) {
    Status = gBS->InstallMultipleProtocolInterfaces(Handle, &gEfiDriverBindingProtocolGuid, DriverBinding,
                                                    &gEfiComponentNameProtocolGuid, ComponentName,
                                                    &gEfiComponentName2ProtocolGuid, ComponentName2, NULL);
  } else if (ComponentName != NULL) {
    Status = gBS->InstallMultipleProtocolInterfaces(Handle, &gEfiDriverBindingProtocolGuid, DriverBinding,
                                                    &gEfiComponentNameProtocolGuid, ComponentName, NULL);
  } else if (ComponentName2 != NULL) {
    Status = gBS->InstallMultipleProtocolInterfaces(Handle, &gEfiDriverBindingProtocolGuid, DriverBinding,
                                                    &gEfiComponentName2ProtocolGuid, ComponentName2, NULL);
  } else {
    Status = gBS->InstallMultipleProtocolInterfaces(Handle, &gEfiDriverBindingProtocolGuid, DriverBinding, NULL);
  }
  ASSERT_EFI_ERROR(Status);
  return Status;
}

EFI_EVENT EFIAPI CreateProtocolNotifyEvent(IN EFI_GUID *ProtocolGuid, IN EFI_TPL NotifyTpl,
                                           IN EFI_EVENT_NOTIFY NotifyFunction, IN VOID *NotifyContext OPTIONAL,
                                           OUT VOID **Registration) {
  ASSERT_NOT_NULL(ProtocolGuid);
  ASSERT_NOT_NULL(NotifyFunction);
  ASSERT_NOT_NULL(Registration);
  EFI_EVENT Event = NULL;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, NotifyTpl, NotifyFunction, NotifyContext, &Event);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return NULL;
  }
  // Registration is filled in before the first signal below, so a notify function that uses it to
  // locate new instances finds it set.
  Status = gBS->RegisterProtocolNotify(ProtocolGuid, Event, Registration);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    // The caller receives only NULL and could not close the event itself.
    gBS->CloseEvent(Event);
    return NULL;
  }
  // Instances installed before the registration are found on this first
  // signal.
  gBS->SignalEvent(Event);
  // The caller now owns the event and closes it. The notify function may already have run by this
  // point, even with no instance installed, so it has to cope with finding none.
  return Event;
}

EFI_STATUS EFIAPI TestChildHandle(IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE ChildHandle,
                                  IN EFI_GUID *ProtocolGuid) {
  ASSERT_NOT_NULL(ProtocolGuid);
  // The firmware allocates the entry array from pool and leaves freeing it to the caller, hence
  // the owning pointer.
  Zel::PoolPtr<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Entries;
  UINTN Count = 0;
  // Any failure, such as the protocol not being on the handle, is reported in the same way as
  // finding no matching child.
  if (EFI_ERROR(gBS->OpenProtocolInformation(ControllerHandle, ProtocolGuid, Entries.Out(), &Count))) {
    return EFI_UNSUPPORTED;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // Attributes is a bit mask, so the bit is tested rather than the whole value. For an open by
    // child controller, the entry's ControllerHandle holds the child, not the controller that was
    // queried.
    if ((Entries[Index].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 &&
        Entries[Index].ControllerHandle == ChildHandle) {
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}
