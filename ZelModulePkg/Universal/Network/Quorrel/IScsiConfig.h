// Where each interface's iSCSI settings are stored and how Start reads
// them: the session and CHAP variables named by the interface's MAC text.
#pragma once

#include "IScsiDriver.h"

// {786EC0AC-65AE-4D1B-B137-0D110A483797}: the vendor of the CHAP variables.
inline EFI_GUID gIScsiConfigVariableGuid = {
    0x786ec0ac, 0x65ae, 0x4d1b, {0xb1, 0x37, 0x0d, 0x11, 0x0a, 0x48, 0x37, 0x97}};

// The name of an interface's variables; FALSE when its address is unknown.
BOOLEAN IScsiConfigVariableName(IN EFI_HANDLE Controller, OUT CHAR16 *Name);

// A stored record of exactly Size bytes; a variable of another size is
// refused rather than read in part.
EFI_STATUS IScsiReadConfigVariable(IN CHAR16 *Name, IN EFI_GUID *Vendor, IN UINTN Size, OUT VOID *Data);

// TRUE when the interface's stored settings are enabled and take the
// initiator's address from DHCP.
BOOLEAN IScsiDhcpIsConfigured(IN EFI_HANDLE Controller);

// The initiator name, the stored session and CHAP settings and, when they
// ask for it, the lease of one DHCP exchange. EFI_ABORTED when iSCSI is not
// enabled on the interface.
EFI_STATUS IScsiGetConfigData(IN OUT ISCSI_DRIVER_DATA *Private);
