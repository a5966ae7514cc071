// Pindle's entry and driver binding: every controller with the VLAN
// configuration protocol gets one page record, marked by the driver's file
// GUID on the controller, whose page child is the driver's only child.
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

#include "VlanConfigImpl.h"

namespace {

// Binds the driver to controllers that offer the VLAN configuration protocol and manages the life
// of each one's page record. Supported tries the open that Start will hold; Start builds the
// record and its form and publishes the record on the controller under the driver's file GUID.
// That GUID is both the sign that the controller is started and the way Stop finds the record
// again. Stop is called first for the page child and then with no children, and only the second
// call gives up the record and the protocol.
EFI_UNICODE_STRING_TABLE mVlanConfigDriverNameTable[] = {
    {const_cast<CHAR8 *>("eng;en"), const_cast<CHAR16 *>(u"VLAN Configuration Driver")}, {NULL, NULL}};

EFI_STATUS EFIAPI VlanConfigComponentNameGetDriverName(IN EFI_COMPONENT_NAME_PROTOCOL *This, IN CHAR8 *Language,
                                                       OUT CHAR16 **DriverName) {
  // The last argument picks the language format: three-letter codes such as "eng" for the older
  // protocol, and codes such as "en" for the newer one. It is decided by which protocol instance
  // the call came through.
  return LookupUnicodeStringInTable(Language, This->SupportedLanguages, mVlanConfigDriverNameTable, DriverName,
                                    This == &mVlanConfigComponentName);
}

// No controller gets a name of its own, whatever handle or language is asked for.
EFI_STATUS EFIAPI VlanConfigComponentNameGetControllerName(IN EFI_COMPONENT_NAME_PROTOCOL *This,
                                                           IN EFI_HANDLE ControllerHandle,
                                                           IN EFI_HANDLE ChildHandle OPTIONAL, IN CHAR8 *Language,
                                                           OUT CHAR16 **ControllerName) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI VlanConfigComponentName2GetDriverName(IN EFI_COMPONENT_NAME2_PROTOCOL *This, IN CHAR8 *Language,
                                                        OUT CHAR16 **DriverName) {
  // The cast works because both protocols have the same layout, two function pointers and then the
  // language string. This keeps its address, so the comparison in the called function fails and
  // the newer language format is used.
  return VlanConfigComponentNameGetDriverName(reinterpret_cast<EFI_COMPONENT_NAME_PROTOCOL *>(This), Language,
                                              DriverName);
}

EFI_STATUS EFIAPI VlanConfigComponentName2GetControllerName(IN EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                            IN EFI_HANDLE ControllerHandle,
                                                            IN EFI_HANDLE ChildHandle OPTIONAL, IN CHAR8 *Language,
                                                            OUT CHAR16 **ControllerName) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI VlanConfigDriverBindingSupported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
                                                   IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  Zel::OpenedProtocol<EFI_VLAN_CONFIG_PROTOCOL> VlanConfig;
  // The open is released when VlanConfig goes out of scope, since Keep is not called, so the check
  // leaves the controller as it was. On a controller this driver already manages, the open itself
  // fails.
  return VlanConfig.Open(ControllerHandle, &gEfiVlanConfigProtocolGuid, This->DriverBindingHandle, ControllerHandle,
                         EFI_OPEN_PROTOCOL_BY_DRIVER);
}

// Takes the form down while the record still exists, because the form's configuration access lies
// inside it. It also runs after a failed VlanConfigInstallForm and after Stop has already removed
// the page, so VlanConfigUninstallForm has to cope with a record that has only part of a form or
// none.
VOID FreePrivateData(VLAN_CONFIG_PRIVATE_DATA *PrivateData) {
  VlanConfigUninstallForm(PrivateData);
  FreePool(PrivateData);
}
using PrivateDataOwner = Zel::Owner<VLAN_CONFIG_PRIVATE_DATA *, FreePrivateData>;

EFI_STATUS EFIAPI VlanConfigDriverBindingStart(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
                                               IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  VOID *Marker = NULL;
  // Only looks whether the record is there; a get-protocol open needs no matching close.
  if (!EFI_ERROR(gBS->OpenProtocol(ControllerHandle, &gPindleFileGuid, &Marker, This->DriverBindingHandle,
                                   ControllerHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_ALREADY_STARTED;
  }
  Zel::OpenedProtocol<EFI_VLAN_CONFIG_PROTOCOL> VlanConfig;
  EFI_STATUS Status = VlanConfig.Open(ControllerHandle, &gEfiVlanConfigProtocolGuid, This->DriverBindingHandle,
                                      ControllerHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  Status = gBS->OpenProtocol(ControllerHandle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&DevicePath),
                             This->DriverBindingHandle, ControllerHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The copy brings the signature and the callbacks with it. From here on each early return goes
  // through FreePrivateData, and the owner is destroyed before VlanConfig, so the form is gone
  // before the protocol is closed.
  PrivateDataOwner PrivateData(static_cast<VLAN_CONFIG_PRIVATE_DATA *>(
      AllocateCopyPool(sizeof(VLAN_CONFIG_PRIVATE_DATA), &mVlanConfigPrivateDataTemplate)));
  if (!PrivateData) {
    return EFI_OUT_OF_RESOURCES;
  }
  // These fields must be set before VlanConfigInstallForm, which is given nothing but the record.
  PrivateData->ImageHandle = This->DriverBindingHandle;
  PrivateData->ControllerHandle = ControllerHandle;
  PrivateData->VlanConfig = VlanConfig.Get();
  PrivateData->ParentDevicePath = DevicePath;
  Status = VlanConfigInstallForm(PrivateData.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The record is published last, so Stop can find only one whose form is complete.
  Status = gBS->InstallMultipleProtocolInterfaces(&ControllerHandle, &gPindleFileGuid, PrivateData.Get(), NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Nothing can fail any more, so both owners let go: the protocol stays open by driver and the
  // record lives on until Stop.
  VlanConfig.Keep();
  PrivateData.Take();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI VlanConfigDriverBindingStop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
                                              IN UINTN NumberOfChildren, IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  VLAN_CONFIG_PRIVATE_DATA *PrivateData = NULL;
  EFI_STATUS Status = gBS->OpenProtocol(ControllerHandle, &gPindleFileGuid, reinterpret_cast<VOID **>(&PrivateData),
                                        This->DriverBindingHandle, ControllerHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ASSERT(PrivateData->Signature == VLAN_CONFIG_PRIVATE_DATA_SIGNATURE);
  if (NumberOfChildren != 0) {
    // The page is the only child this driver makes, so any other count or handle is refused before
    // anything is touched.
    if (NumberOfChildren != 1 || ChildHandleBuffer == NULL || ChildHandleBuffer[0] != PrivateData->DriverHandle) {
      return EFI_DEVICE_ERROR;
    }
    // Only the page goes here. The record and the open protocol stay for the call with no children
    // that follows.
    return VlanConfigUninstallForm(PrivateData);
  }
  // The record is withdrawn from the controller first. If that fails, Stop returns with the record
  // and the protocol still in place.
  Status = gBS->UninstallMultipleProtocolInterfaces(ControllerHandle, &gPindleFileGuid, PrivateData, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status =
      gBS->CloseProtocol(ControllerHandle, &gEfiVlanConfigProtocolGuid, This->DriverBindingHandle, ControllerHandle);
  // The page goes with the record even when the driver model did not stop
  // it first.
  FreePrivateData(PrivateData);
  return Status;
}

}  // namespace

// The two null handles at the end are filled in when the binding is installed.
EFI_DRIVER_BINDING_PROTOCOL mVlanConfigDriverBinding = {
    VlanConfigDriverBindingSupported, VlanConfigDriverBindingStart, VlanConfigDriverBindingStop, 0x0A, NULL, NULL};
EFI_COMPONENT_NAME_PROTOCOL mVlanConfigComponentName = {
    VlanConfigComponentNameGetDriverName, VlanConfigComponentNameGetControllerName, const_cast<CHAR8 *>("eng")};
EFI_COMPONENT_NAME2_PROTOCOL mVlanConfigComponentName2 = {
    VlanConfigComponentName2GetDriverName, VlanConfigComponentName2GetControllerName, const_cast<CHAR8 *>("en")};

EFI_STATUS EFIAPI VlanConfigDriverEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // The image handle is passed as the binding handle too, so no new handle is made, and
  // This->DriverBindingHandle in the functions above is the image's own.
  return InstallDriverBindingAndComponentNames(ImageHandle, SystemTable, &mVlanConfigDriverBinding, ImageHandle,
                                               &mVlanConfigComponentName, &mVlanConfigComponentName2);
}
