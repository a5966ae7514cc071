// Reading an interface's stored settings at Start.
#include "IScsiConfig.h"

#include <Library/BaseMemoryLib.h>
#include <Library/NetLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "IScsiDhcp.h"
#include "IScsiMisc.h"

// Turns the interface's hardware address and VLAN id into the text that names both of its
// variables, so the readers below and the setup page look under the same key. Name must have room
// for ISCSI_MAX_MAC_STRING_LEN characters and is not written when FALSE is returned.
BOOLEAN IScsiConfigVariableName(IN EFI_HANDLE Controller, OUT CHAR16 *Name) {
  EFI_MAC_ADDRESS Mac;
  UINTN MacSize = 0;
  if (EFI_ERROR(NetLibGetMacAddress(Controller, &Mac, &MacSize))) {
    return FALSE;
  }
  IScsiMacAddrToStr(&Mac, (UINT32)MacSize, NetLibGetVlanId(Controller), Name);
  return TRUE;
}

EFI_STATUS IScsiReadConfigVariable(IN CHAR16 *Name, IN EFI_GUID *Vendor, IN UINTN Size, OUT VOID *Data) {
  UINTN Got = Size;
  EFI_STATUS Status = gRT->GetVariable(Name, Vendor, NULL, &Got, Data);
  // Both kinds of size mismatch end here. For a 259-byte record, a 300-byte variable fails with
  // EFI_BUFFER_TOO_SMALL, while a 200-byte one reads successfully but leaves Got at 200. Other
  // errors, such as EFI_NOT_FOUND, pass through unchanged.
  if (Status == EFI_BUFFER_TOO_SMALL || (!EFI_ERROR(Status) && Got != Size)) {
    return EFI_COMPROMISED_DATA;
  }
  return Status;
}

BOOLEAN IScsiDhcpIsConfigured(IN EFI_HANDLE Controller) {
  CHAR16 Name[ISCSI_MAX_MAC_STRING_LEN];
  ISCSI_SESSION_CONFIG_NVDATA NvData;
  // An unknown address or an unreadable record counts as not configured, so NvData is looked at
  // only after a full read.
  if (!IScsiConfigVariableName(Controller, Name) ||
      EFI_ERROR(IScsiReadConfigVariable(Name, &gEfiIScsiInitiatorNameProtocolGuid, sizeof(NvData), &NvData))) {
    return FALSE;
  }
  return NvData.Enabled && NvData.InitiatorInfoFromDhcp;
}

EFI_STATUS IScsiGetConfigData(IN OUT ISCSI_DRIVER_DATA *Private) {
  ISCSI_SESSION *Session = &Private->Session;
  // The length is in and out: it must hold the buffer's capacity before Get.
  Session->InitiatorNameLength = ISCSI_NAME_MAX_SIZE;
  EFI_STATUS Status =
      mIScsiInitiatorName.Get(&mIScsiInitiatorName, &Session->InitiatorNameLength, Session->InitiatorName);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 Name[ISCSI_MAX_MAC_STRING_LEN];
  if (!IScsiConfigVariableName(Private->Controller, Name)) {
    return EFI_DEVICE_ERROR;
  }
  // Clears the DNS and DHCP server addresses too, which the stored record does not cover.
  ZeroMem(&Session->ConfigData, sizeof(Session->ConfigData));
  Status = IScsiReadConfigVariable(Name, &gEfiIScsiInitiatorNameProtocolGuid, sizeof(Session->ConfigData.NvData),
                                   &Session->ConfigData.NvData);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Tested before the CHAP record is read, so a disabled interface gives EFI_ABORTED even when it
  // has no CHAP variable.
  if (!Session->ConfigData.NvData.Enabled) {
    return EFI_ABORTED;
  }
  Status = IScsiReadConfigVariable(Name, &gIScsiConfigVariableGuid, sizeof(Session->AuthData.AuthConfig),
                                   &Session->AuthData.AuthConfig);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Session->ConfigData.NvData.InitiatorInfoFromDhcp) {
    return IScsiDoDhcp(Private->Image, Private->Controller, &Session->ConfigData);
  }
  return EFI_SUCCESS;
}
