// Pindle's shared declarations: the per-controller record behind each VLAN
// page, the page's GUIDs and the routines the driver binding, the page and
// the configuration access share.
#pragma once

#include <Uefi.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/VlanConfig.h>

#include "PindleForms.h"

using VLAN_NV_DATA = VlanNvData;

constexpr UINTN MAX_VLAN_NUMBER = 100;
constexpr UINT64 VLAN_CONFIG_PRIVATE_DATA_SIGNATURE = SIGNATURE_32('V', 'C', 'P', 'D');

constexpr EFI_FORM_ID FORMID_VLAN_CONFIG = 1;
constexpr EFI_VARSTORE_ID VLAN_CONFIGURATION_VARSTORE_ID = 1;
constexpr EFI_QUESTION_ID VLAN_ADD_QUESTION_ID = 0x1000;
constexpr EFI_QUESTION_ID VLAN_REMOVE_QUESTION_ID = 0x2000;
constexpr EFI_QUESTION_ID VLAN_UPDATE_QUESTION_ID = 0x3000;
constexpr EFI_QUESTION_ID VLAN_LIST_VAR_OFFSET = 3;  // list check box i has question id and offset 3 + i
constexpr UINT16 LABEL_VLAN_LIST = 0x0001;
constexpr UINT16 LABEL_END = 0xFFFF;

inline EFI_GUID gVlanConfigFormSetGuid = {0xd79df6b0, 0xef44, 0x43bd, {0x97, 0x97, 0x43, 0xe9, 0x3b, 0xcf, 0x5f, 0xa8}};
inline EFI_GUID gPindleFileGuid = {0xe4f61863, 0xfe2c, 0x4b56, {0xa8, 0xf4, 0x08, 0x51, 0x9b, 0xc4, 0x39, 0xdf}};
inline CONST CHAR16 *CONST mVlanStorageName = u"VlanNvData";

struct VLAN_CONFIG_PRIVATE_DATA {
  UINTN Signature;
  EFI_HII_CONFIG_ACCESS_PROTOCOL ConfigAccess;
  EFI_HII_HANDLE HiiHandle;
  EFI_HANDLE DriverHandle;
  EFI_DEVICE_PATH_PROTOCOL *ChildDevicePath;
  EFI_HANDLE ControllerHandle;
  EFI_HANDLE ImageHandle;
  EFI_DEVICE_PATH_PROTOCOL *ParentDevicePath;
  EFI_VLAN_CONFIG_PROTOCOL *VlanConfig;
  CHAR16 *MacString;
  UINT16 NumberOfVlan;
  UINT16 VlanId[MAX_VLAN_NUMBER];
};

extern EFI_DRIVER_BINDING_PROTOCOL mVlanConfigDriverBinding;
extern EFI_COMPONENT_NAME_PROTOCOL mVlanConfigComponentName;
extern EFI_COMPONENT_NAME2_PROTOCOL mVlanConfigComponentName2;
extern CONST VLAN_CONFIG_PRIVATE_DATA mVlanConfigPrivateDataTemplate;

EFI_STATUS EFIAPI VlanExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                    OUT EFI_STRING *Progress, OUT EFI_STRING *Results);
EFI_STATUS EFIAPI VlanRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                                  OUT EFI_STRING *Progress);
EFI_STATUS EFIAPI VlanCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                               IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                               OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest);

EFI_STATUS VlanConfigInstallForm(IN OUT VLAN_CONFIG_PRIVATE_DATA *PrivateData);
EFI_STATUS VlanConfigUninstallForm(IN OUT VLAN_CONFIG_PRIVATE_DATA *PrivateData);
VOID VlanConfigUpdateForm(IN OUT VLAN_CONFIG_PRIVATE_DATA *PrivateData);

// The page title for a MAC text: "VLAN Configuration (MAC:" MacString ")",
// cut within Title's Size characters when the text is too long for it.
VOID VlanConfigTitle(IN CONST CHAR16 *MacString, OUT CHAR16 *Title, IN UINTN Size);

// The handle of the VLAN device VlanId below ControllerHandle, NULL when
// there is none.
EFI_HANDLE EFIAPI NetLibGetVlanHandle(IN EFI_HANDLE ControllerHandle, IN UINT16 VlanId);
