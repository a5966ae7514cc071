// A device's display name through the shell protocol: the name its drivers
// give it, or the text of its device path.
#include "ShellProtocol.h"

#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HandleParsingLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>

namespace {

// Passed to the handle parsing library to look up the drivers that manage a controller; parent
// lookups use HANDLE_REL_PARENT instead.
constexpr UINTN kManagingDriver = HANDLE_REL_DRIVER_BINDING | HANDLE_REL_DEVICE_DRIVER;

// The older component-name protocol has the same layout as the newer one.
static_assert(sizeof(EFI_COMPONENT_NAME_PROTOCOL) == sizeof(EFI_COMPONENT_NAME2_PROTOCOL));

// Asks one driver what it calls Controller, or Child when that is given. The newer protocol is
// tried first and the older one only if that fails; both are then used through the newer
// structure, which the size check above supports. The returned string is the driver's, so callers
// must not free or change it. NULL means the driver has no name to give.
CHAR16 *ControllerNameFrom(IN EFI_HANDLE Driver, IN EFI_HANDLE Controller, IN EFI_HANDLE Child OPTIONAL,
                           IN CONST CHAR8 *Language OPTIONAL) {
  EFI_COMPONENT_NAME2_PROTOCOL *Names = NULL;
  if (EFI_ERROR(gBS->OpenProtocol(Driver, &gEfiComponentName2ProtocolGuid, (VOID **)&Names, gImageHandle, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
      EFI_ERROR(gBS->OpenProtocol(Driver, &gEfiComponentNameProtocolGuid, (VOID **)&Names, gImageHandle, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  CHAR8 *BestLanguage = HandleParsingGetBestLanguage(Names->SupportedLanguages, Language, FALSE);
  CHAR16 *Name = NULL;
  EFI_STATUS Status = Names->GetControllerName(Names, Controller, Child, BestLanguage, &Name);
  // Only the language string is ours to free, and only after the driver has used it.
  if (BestLanguage != NULL) {
    FreePool(BestLanguage);
  }
  return EFI_ERROR(Status) ? NULL : Name;
}

// The first name a driver managing Controller gives; the driver's string.
CHAR16 *NameFromManagingDrivers(IN EFI_HANDLE Controller, IN EFI_HANDLE Child OPTIONAL,
                                IN CONST CHAR8 *Language OPTIONAL) {
  UINTN Count = 0;
  EFI_HANDLE *Drivers = NULL;
  if (EFI_ERROR(HandleParsingGetManagedHandles(NULL, Controller, kManagingDriver, &Count, &Drivers)) ||
      Drivers == NULL) {
    return NULL;
  }
  CHAR16 *Name = NULL;
  // Stops at the first driver that gives a name, so the order of the handle array decides between
  // several.
  for (UINTN Index = 0; Index < Count && Name == NULL; Index++) {
    Name = ControllerNameFrom(Drivers[Index], Controller, Child, Language);
  }
  FreePool(Drivers);
  return Name;
}

// Asks the device's own drivers first. Failing that, it asks the drivers of each parent, passing
// the device as the child, since a bus driver can name the devices it created even when no driver
// manages them.
CHAR16 *ComponentNameOf(IN EFI_HANDLE Device, IN CONST CHAR8 *Language OPTIONAL) {
  CHAR16 *Name = NameFromManagingDrivers(Device, NULL, Language);
  if (Name != NULL) {
    return Name;
  }
  UINTN Count = 0;
  EFI_HANDLE *Parents = NULL;
  if (EFI_ERROR(HandleParsingGetManagedHandles(NULL, Device, HANDLE_REL_PARENT, &Count, &Parents)) || Parents == NULL) {
    return NULL;
  }
  for (UINTN Index = 0; Index < Count && Name == NULL; Index++) {
    Name = NameFromManagingDrivers(Parents[Index], Device, Language);
  }
  FreePool(Parents);
  return Name;
}

}  // namespace

// With both flags set the component name wins and the device path is only the fallback. The result
// is a pool buffer that the caller frees, and it is NULL on every failure after the parameter
// check.
EFI_STATUS EFIAPI EfiShellGetDeviceName(IN EFI_HANDLE DeviceHandle, IN EFI_SHELL_DEVICE_NAME_FLAGS Flags,
                                        IN CHAR8 *Language, OUT CHAR16 **BestDeviceName) {
  if (DeviceHandle == NULL || BestDeviceName == NULL ||
      (Flags & (EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH)) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  *BestDeviceName = NULL;
  if ((Flags & EFI_DEVICE_NAME_USE_COMPONENT_NAME) != 0) {
    CHAR16 *Name = ComponentNameOf(DeviceHandle, Language);
    // The name belongs to the driver, so the caller gets a copy. Failing to copy it ends the call
    // and does not fall back to the device path.
    if (Name != NULL) {
      *BestDeviceName = (CHAR16 *)AllocateCopyPool(StrSize(Name), Name);
      return *BestDeviceName == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
    }
  }
  // The text is made display-only and with shortcuts allowed, so it is meant for reading and may
  // not convert back into the same path.
  if ((Flags & EFI_DEVICE_NAME_USE_DEVICE_PATH) != 0) {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
    if (EFI_ERROR(gBS->OpenProtocol(DeviceHandle, &gEfiDevicePathProtocolGuid, (VOID **)&DevicePath, gImageHandle, NULL,
                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      return EFI_NOT_FOUND;
    }
    *BestDeviceName = ConvertDevicePathToText(DevicePath, TRUE, TRUE);
    return *BestDeviceName == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
  // Reached only when just the component name was asked for and no driver gave one.
  return EFI_NOT_FOUND;
}
