// Component name 2 protocol (UEFI specification, driver model chapter):
// the same members as the older form, languages as RFC 4646 codes.
#pragma once

#include <Uefi.h>

// Offers the same two name lookups under a GUID of its own, which is how a caller knows the
// language format to expect. It picks a code from SupportedLanguages and passes it as Language to
// either function.
inline EFI_GUID gEfiComponentName2ProtocolGuid = {
    0x6a7a5cff, 0xe8d9, 0x4f70, {0xba, 0xda, 0x75, 0xab, 0x30, 0x25, 0xce, 0x14}};

struct EFI_COMPONENT_NAME2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_DRIVER_NAME)(IN EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                                IN CHAR8 *Language, OUT CHAR16 **DriverName);
typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME)(IN EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                                    IN EFI_HANDLE ControllerHandle,
                                                                    IN EFI_HANDLE ChildHandle OPTIONAL,
                                                                    IN CHAR8 *Language, OUT CHAR16 **ControllerName);

struct EFI_COMPONENT_NAME2_PROTOCOL {
  EFI_COMPONENT_NAME2_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME GetControllerName;
  // The codes differ in length, so semicolons separate them: "en;fr-CA" holds two. Stepping by
  // three characters, as for the older form, would split them wrongly.
  CHAR8 *SupportedLanguages;
};
static_assert(sizeof(EFI_COMPONENT_NAME2_PROTOCOL) == 3 * sizeof(VOID *), "EFI_COMPONENT_NAME2_PROTOCOL layout");
