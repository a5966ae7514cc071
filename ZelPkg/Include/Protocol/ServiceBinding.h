// Service binding protocol (UEFI specification, section 11.6): the generic
// form every network service's binding GUID names.
#pragma once

#include <Uefi.h>

struct EFI_SERVICE_BINDING_PROTOCOL;

// ChildHandle in: NULL makes a new handle, otherwise the child protocol goes
// onto the given handle.
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_CREATE_CHILD)(IN EFI_SERVICE_BINDING_PROTOCOL *This,
                                                             IN OUT EFI_HANDLE *ChildHandle);
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_DESTROY_CHILD)(IN EFI_SERVICE_BINDING_PROTOCOL *This,
                                                              IN EFI_HANDLE ChildHandle);

struct EFI_SERVICE_BINDING_PROTOCOL {
  EFI_SERVICE_BINDING_CREATE_CHILD CreateChild;
  EFI_SERVICE_BINDING_DESTROY_CHILD DestroyChild;
};
static_assert(OFFSET_OF(EFI_SERVICE_BINDING_PROTOCOL, DestroyChild) == sizeof(VOID *),
              "EFI_SERVICE_BINDING_PROTOCOL layout");
static_assert(sizeof(EFI_SERVICE_BINDING_PROTOCOL) == 2 * sizeof(VOID *), "EFI_SERVICE_BINDING_PROTOCOL layout");
