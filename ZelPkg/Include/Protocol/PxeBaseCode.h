// PXE base code protocol (UEFI): the network boot client. Only starting and
// stopping it are used here; the members that move packets keep their
// places in the table as plain pointers.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiPxeBaseCodeProtocolGuid = {
    0x03c4e603, 0xac28, 0x11d3, {0x9a, 0x2d, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

struct EFI_PXE_BASE_CODE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_PXE_BASE_CODE_START)(IN EFI_PXE_BASE_CODE_PROTOCOL *This, IN BOOLEAN UseIpv6);
typedef EFI_STATUS(EFIAPI *EFI_PXE_BASE_CODE_STOP)(IN EFI_PXE_BASE_CODE_PROTOCOL *This);

struct EFI_PXE_BASE_CODE_PROTOCOL {
  UINT64 Revision;
  EFI_PXE_BASE_CODE_START Start;
  EFI_PXE_BASE_CODE_STOP Stop;
  VOID *Dhcp;
  VOID *Discover;
  VOID *Mtftp;
  VOID *UdpWrite;
  VOID *UdpRead;
  VOID *SetIpFilter;
  VOID *Arp;
  VOID *SetParameters;
  VOID *SetStationIp;
  VOID *SetPackets;
  VOID *Mode;
};
static_assert(OFFSET_OF(EFI_PXE_BASE_CODE_PROTOCOL, Stop) == 16, "EFI_PXE_BASE_CODE_PROTOCOL layout");
static_assert(OFFSET_OF(EFI_PXE_BASE_CODE_PROTOCOL, Mode) == 8 + 12 * sizeof(VOID *),
              "EFI_PXE_BASE_CODE_PROTOCOL layout");
