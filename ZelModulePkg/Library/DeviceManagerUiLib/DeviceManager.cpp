// The device manager page: registered when Brindle starts, reached from the
// front page, it lists the driver pages of the platform-setup class. The
// device list is built again each time it opens, so pages that drivers
// publish after the front page connected every device are listed too.
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/HiiConfigAccess.h>

#include "DeviceManager.h"
#include "DeviceManagerUiLibForms.h"
#include "DeviceManagerUiLibStrDefs.h"

EFI_HII_HANDLE gDeviceManagerHiiHandle = NULL;

namespace {

// The hidden action of the device list, through which the browser calls
// back when the list opens.
constexpr EFI_QUESTION_ID kDeviceListOpenQuestion = 0x1001;

constinit HII_VENDOR_DEVICE_PATH mDeviceManagerDevicePath =
    HiiVendorDevicePath({0x102579a0, 0x3686, 0x466e, {0xac, 0xd8, 0x80, 0xc0, 0x87, 0x04, 0x4f, 0x4a}});

EFI_HANDLE mDriverHandle = NULL;

EFI_STATUS EFIAPI DeviceManagerExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                             OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DeviceManagerRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                           IN CONST EFI_STRING Configuration, OUT EFI_STRING *Progress) {
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DeviceManagerCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                                        IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                        OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN) {
    if (QuestionId == kDeviceListOpenQuestion) {
      CreateDeviceManagerForm(DEVICE_MANAGER_FORM_ID);
    }
    return EFI_SUCCESS;
  }
  if (Action != EFI_BROWSER_ACTION_CHANGING) {
    return EFI_UNSUPPORTED;
  }
  if (Value == NULL || ActionRequest == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (QuestionId >= DEVICE_MANAGER_KEY_DRIVER_BASE && QuestionId <= DEVICE_MANAGER_KEY_MAC_LIMIT) {
    if (SelectMacDevice(QuestionId)) {
      CreateDeviceManagerForm(NETWORK_DEVICE_FORM_ID);
    }
  } else if (QuestionId == QUESTION_NETWORK_DEVICE_ID) {
    CreateDeviceManagerForm(NETWORK_DEVICE_LIST_FORM_ID);
  }
  return EFI_SUCCESS;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL mConfigAccess = {DeviceManagerExtractConfig, DeviceManagerRouteConfig,
                                                DeviceManagerCallback};

}  // namespace

EFI_STATUS EFIAPI DeviceManagerLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&mDriverHandle, &gEfiDevicePathProtocolGuid, &mDeviceManagerDevicePath,
                                             &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
  ASSERT_EFI_ERROR(Status);
  gDeviceManagerHiiHandle = HiiAddPackages(&gDeviceManagerFormSetGuid, mDriverHandle, DeviceManagerUiLibForms,
                                           DeviceManagerUiLibStrings, NULL);
  if (gDeviceManagerHiiHandle == NULL) {
    // A database that refuses the page leaves the image without it: the
    // front page lists no device manager then.
    DEBUG((DEBUG_ERROR, "DeviceManagerUiLib: the HII database refused the device manager page\n"));
    gBS->UninstallMultipleProtocolInterfaces(mDriverHandle, &gEfiDevicePathProtocolGuid, &mDeviceManagerDevicePath,
                                             &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
    mDriverHandle = NULL;
    return EFI_SUCCESS;
  }
  CreateDeviceManagerForm(DEVICE_MANAGER_FORM_ID);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DeviceManagerLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (mDriverHandle == NULL) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status =
      gBS->UninstallMultipleProtocolInterfaces(mDriverHandle, &gEfiDevicePathProtocolGuid, &mDeviceManagerDevicePath,
                                               &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
  ASSERT_EFI_ERROR(Status);
  HiiRemovePackages(gDeviceManagerHiiHandle);
  gDeviceManagerHiiHandle = NULL;
  FreeMacDeviceList();
  return EFI_SUCCESS;
}
