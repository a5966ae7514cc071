// The VLAN page of one controller: its child handle with the config access,
// its HII packages and title, and the list of configured VLANs rebuilt from
// the VLAN configuration protocol.
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

#include "PindleStrDefs.h"
#include "VlanConfigImpl.h"

namespace {

// The title buffer's size in characters, terminator included.
constexpr UINTN kTitleLength = 91;

using OpCodeHandle = Zel::Owner<VOID *, HiiFreeOpCodeHandle>;

// "  VLAN ID:" with the id right-aligned in four places, ", Priority:" and
// the priority.
VOID VlanEntryText(IN CONST EFI_VLAN_FIND_DATA &Vlan, OUT CHAR16 (&Text)[32]) {
  // The size passed is in bytes, 64 here for 32 characters. Even the widest UINT16 id (5 digits)
  // and UINT8 priority (3 digits) give 10 + 5 + 11 + 3 = 29 characters, so the terminator still
  // fits.
  UnicodeSPrint(Text, sizeof(Text), u"  VLAN ID:%4u, Priority:%u", static_cast<UINT32>(Vlan.VlanId),
                static_cast<UINT32>(Vlan.Priority));
}

}  // namespace

// Builds the page step by step and undoes nothing on failure. The fields filled so far record how
// far it got, and VlanConfigUninstallForm releases just what they name.
EFI_STATUS VlanConfigInstallForm(IN OUT VLAN_CONFIG_PRIVATE_DATA *PrivateData) {
  VENDOR_DEVICE_PATH Node = {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}},
                             gVlanConfigFormSetGuid};
  // AppendDevicePathNode returns a new allocation. The record owns it until
  // VlanConfigUninstallForm frees it, because the installed protocol points at this memory.
  PrivateData->ChildDevicePath = AppendDevicePathNode(PrivateData->ParentDevicePath, &Node.Header);
  if (PrivateData->ChildDevicePath == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(
      &PrivateData->DriverHandle, &gEfiDevicePathProtocolGuid, PrivateData->ChildDevicePath,
      &gEfiHiiConfigAccessProtocolGuid, &PrivateData->ConfigAccess, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Interface = NULL;
  // The open is made for its record, not for Interface, which goes unused: it ties DriverHandle to
  // the controller as its child.
  Status =
      gBS->OpenProtocol(PrivateData->ControllerHandle, &gEfiVlanConfigProtocolGuid, &Interface,
                        PrivateData->ImageHandle, PrivateData->DriverHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PrivateData->HiiHandle =
      HiiAddPackages(&gVlanConfigFormSetGuid, PrivateData->DriverHandle, PindleStrings, PindleForms, NULL);
  if (PrivateData->HiiHandle == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The text is allocated for the record and freed by VlanConfigUninstallForm.
  Status = NetLibGetMacString(PrivateData->ControllerHandle, PrivateData->ImageHandle, &PrivateData->MacString);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 Title[kTitleLength];
  // Prefix and suffix take 25 characters, so a MAC text of up to 91 - 1 - 25 = 65 characters
  // appears whole.
  VlanConfigTitle(PrivateData->MacString, Title, ARRAY_SIZE(Title));
  HiiSetString(PrivateData->HiiHandle, STR_VLAN_FORM_SET_TITLE_HELP, Title, NULL);
  HiiSetString(PrivateData->HiiHandle, STR_VLAN_FORM_HELP, Title, NULL);
  return EFI_SUCCESS;
}

// Works on a partly built page and can be called again: each resource is tested before its release
// and its field cleared after. An early error return keeps all the fields, so a later call can
// retry.
EFI_STATUS VlanConfigUninstallForm(IN OUT VLAN_CONFIG_PRIVATE_DATA *PrivateData) {
  if (PrivateData->DriverHandle != NULL) {
    // The child's open goes first, so a refused uninstall can restore it.
    EFI_STATUS Status = gBS->CloseProtocol(PrivateData->ControllerHandle, &gEfiVlanConfigProtocolGuid,
                                           PrivateData->ImageHandle, PrivateData->DriverHandle);
    // EFI_NOT_FOUND means the child's open was never made, as when VlanConfigInstallForm failed at
    // that step, and must not stop the cleanup.
    if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) {
      return Status;
    }
    Status = gBS->UninstallMultipleProtocolInterfaces(PrivateData->DriverHandle, &gEfiDevicePathProtocolGuid,
                                                      PrivateData->ChildDevicePath, &gEfiHiiConfigAccessProtocolGuid,
                                                      &PrivateData->ConfigAccess, NULL);
    if (EFI_ERROR(Status)) {
      VOID *Interface = NULL;
      gBS->OpenProtocol(PrivateData->ControllerHandle, &gEfiVlanConfigProtocolGuid, &Interface,
                        PrivateData->ImageHandle, PrivateData->DriverHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      return Status;
    }
    PrivateData->DriverHandle = NULL;
  }
  if (PrivateData->ChildDevicePath != NULL) {
    // Freed only after the uninstall succeeded; until then the handle database still refers to
    // this path.
    FreePool(PrivateData->ChildDevicePath);
    PrivateData->ChildDevicePath = NULL;
  }
  if (PrivateData->MacString != NULL) {
    FreePool(PrivateData->MacString);
    PrivateData->MacString = NULL;
  }
  if (PrivateData->HiiHandle != NULL) {
    HiiRemovePackages(PrivateData->HiiHandle);
    PrivateData->HiiHandle = NULL;
  }
  return EFI_SUCCESS;
}

VOID VlanConfigUpdateForm(IN OUT VLAN_CONFIG_PRIVATE_DATA *PrivateData) {
  // A failed Find leaves its outputs as they were: they start as an empty
  // list, so the page then shows no VLANs rather than stale ones.
  UINT16 NumberOfVlan = 0;
  EFI_VLAN_FIND_DATA *Found = NULL;
  // Success without a list also counts as empty, since the loop below would otherwise index a null
  // array.
  if (EFI_ERROR(PrivateData->VlanConfig->Find(PrivateData->VlanConfig, NULL, &NumberOfVlan, &Found)) || Found == NULL) {
    NumberOfVlan = 0;
  }
  Zel::PoolPtr<EFI_VLAN_FIND_DATA> VlanData(Found);
  // VlanId has MAX_VLAN_NUMBER slots, so entries beyond the first 100 are left off the page.
  if (NumberOfVlan > MAX_VLAN_NUMBER) {
    NumberOfVlan = MAX_VLAN_NUMBER;
  }
  PrivateData->NumberOfVlan = NumberOfVlan;

  // HiiUpdateForm finds the place by labels: what stood between LABEL_VLAN_LIST and LABEL_END in
  // the form gives way to the opcodes gathered behind the start label.
  OpCodeHandle StartOpCodeHandle(HiiAllocateOpCodeHandle());
  ASSERT(StartOpCodeHandle.Get() != NULL);
  OpCodeHandle EndOpCodeHandle(HiiAllocateOpCodeHandle());
  ASSERT(EndOpCodeHandle.Get() != NULL);
  HiiCreateLabelOpCode(StartOpCodeHandle.Get(), LABEL_VLAN_LIST);
  HiiCreateLabelOpCode(EndOpCodeHandle.Get(), LABEL_END);

  for (UINT16 Index = 0; Index < NumberOfVlan; Index++) {
    CHAR16 Text[32];
    VlanEntryText(VlanData[Index], Text);
    // String id 0 asks for a new string, and a returned 0 means failure.
    EFI_STRING_ID StringId = HiiSetString(PrivateData->HiiHandle, 0, Text, NULL);
    ASSERT(StringId != 0);
    // Question id and storage offset advance together: entry 2 gets 3 + 2 = 5 for both.
    HiiCreateCheckBoxOpCode(StartOpCodeHandle.Get(), static_cast<EFI_QUESTION_ID>(VLAN_LIST_VAR_OFFSET + Index),
                            VLAN_CONFIGURATION_VARSTORE_ID, static_cast<UINT16>(VLAN_LIST_VAR_OFFSET + Index), StringId,
                            STR_VLAN_VLAN_LIST_HELP, 0, 0, NULL);
    // Keeps the id at the check box's own index, so a ticked box can be traced back to its VLAN.
    PrivateData->VlanId[Index] = VlanData[Index].VlanId;
  }
  HiiUpdateForm(PrivateData->HiiHandle, &gVlanConfigFormSetGuid, FORMID_VLAN_CONFIG, StartOpCodeHandle.Get(),
                EndOpCodeHandle.Get());
}

// Finds the device by its path: the controller's path with a VLAN node appended is what the child
// must carry.
EFI_HANDLE EFIAPI NetLibGetVlanHandle(IN EFI_HANDLE ControllerHandle, IN UINT16 VlanId) {
  EFI_DEVICE_PATH_PROTOCOL *ParentPath = NULL;
  if (EFI_ERROR(
          gBS->HandleProtocol(ControllerHandle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&ParentPath))) ||
      ParentPath == NULL) {
    return NULL;
  }
  VLAN_DEVICE_PATH Node = {{MESSAGING_DEVICE_PATH, MSG_VLAN_DP, {sizeof(VLAN_DEVICE_PATH), 0}}, VlanId};
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> VlanPath(AppendDevicePathNode(ParentPath, &Node.Header));
  if (!VlanPath) {
    return NULL;
  }
  // LocateDevicePath advances the pointer it is given, so it gets a copy and VlanPath keeps the
  // address to free.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = VlanPath.Get();
  EFI_HANDLE Handle = NULL;
  // LocateDevicePath accepts the closest match, which may be the controller itself with the VLAN
  // node left over. Only a path used up to its end node proves that the handle is the VLAN device.
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle)) ||
      !IsDevicePathEnd(Remaining)) {
    return NULL;
  }
  return Handle;
}
