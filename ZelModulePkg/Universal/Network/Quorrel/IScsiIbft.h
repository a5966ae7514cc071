// The iSCSI Boot Firmware Table (ACPI signature "iBFT", iBFT format
// version 1): which interfaces, addresses and targets the firmware logged
// in with, so that the operating system can log in again by itself.
#pragma once

#include <Uefi.h>
#include <IndustryStandard/Acpi.h>

#include "IScsiDriver.h"

#define IBFT_SIGNATURE SIGNATURE_32('i', 'B', 'F', 'T')
#define IBFT_TABLE_SIZE 2048
#define IBFT_HEAP_OFFSET IBFT_TABLE_SIZE

#define IBFT_STRUCTURE_VERSION 1
#define IBFT_CONTROL_ID 1
#define IBFT_INITIATOR_ID 2
#define IBFT_NIC_ID 3
#define IBFT_TARGET_ID 4

#define IBFT_CONTROL_BASE_LENGTH 18  // room for two interfaces
#define IBFT_ORIGIN_MANUAL 1
#define IBFT_ORIGIN_DHCP 3

#pragma pack(push, 1)
struct IBFT_TABLE_HEADER {
  UINT32 Signature;
  UINT32 Length;
  UINT8 Revision;
  UINT8 Checksum;
  UINT8 OemId[6];
  UINT8 OemTableId[8];
  UINT8 Reserved[24];
};

struct IBFT_STRUCTURE_HEADER {
  UINT8 Id;
  UINT8 Version;
  UINT16 Length;
  UINT8 Index;
  UINT8 Flags;
};

struct IBFT_CONTROL_STRUCTURE {
  IBFT_STRUCTURE_HEADER Header;
  UINT16 Extensions;
  UINT16 InitiatorOffset;
  UINT16 NicAndTargetOffsets[4];  // two pairs; more follow for more interfaces
};

struct IBFT_INITIATOR_STRUCTURE {
  IBFT_STRUCTURE_HEADER Header;
  UINT8 ISnsServer[16];
  UINT8 SlpServer[16];
  UINT8 PrimaryRadiusServer[16];
  UINT8 SecondaryRadiusServer[16];
  UINT16 InitiatorNameLength;
  UINT16 InitiatorNameOffset;
};

struct IBFT_NIC_STRUCTURE {
  IBFT_STRUCTURE_HEADER Header;
  UINT8 IpAddress[16];
  UINT8 SubnetMaskPrefix;
  UINT8 Origin;
  UINT8 Gateway[16];
  UINT8 PrimaryDns[16];
  UINT8 SecondaryDns[16];
  UINT8 DhcpServer[16];
  UINT16 Vlan;
  UINT8 Mac[6];
  UINT16 PciLocation;
  UINT16 HostNameLength;
  UINT16 HostNameOffset;
};

struct IBFT_TARGET_STRUCTURE {
  IBFT_STRUCTURE_HEADER Header;
  UINT8 IpAddress[16];
  UINT16 Port;
  UINT8 BootLun[8];
  UINT8 ChapType;
  UINT8 NicIndex;
  UINT16 TargetNameLength;
  UINT16 TargetNameOffset;
  UINT16 ChapNameLength;
  UINT16 ChapNameOffset;
  UINT16 ChapSecretLength;
  UINT16 ChapSecretOffset;
  UINT16 ReverseChapNameLength;
  UINT16 ReverseChapNameOffset;
  UINT16 ReverseChapSecretLength;
  UINT16 ReverseChapSecretOffset;
};
#pragma pack(pop)
static_assert(sizeof(IBFT_TABLE_HEADER) == 48, "iBFT header layout");
static_assert(OFFSET_OF(IBFT_TABLE_HEADER, OemTableId) == 16, "iBFT header layout");
static_assert(sizeof(IBFT_STRUCTURE_HEADER) == 6, "iBFT structure header layout");
static_assert(sizeof(IBFT_CONTROL_STRUCTURE) == IBFT_CONTROL_BASE_LENGTH, "iBFT control layout");
static_assert(sizeof(IBFT_INITIATOR_STRUCTURE) == 74, "iBFT initiator layout");
static_assert(sizeof(IBFT_NIC_STRUCTURE) == 102, "iBFT NIC layout");
static_assert(OFFSET_OF(IBFT_NIC_STRUCTURE, Vlan) == 88, "iBFT NIC layout");
static_assert(sizeof(IBFT_TARGET_STRUCTURE) == 54, "iBFT target layout");
static_assert(OFFSET_OF(IBFT_TARGET_STRUCTURE, ChapType) == 32, "iBFT target layout");

// What the table says about one interface besides its session.
struct ISCSI_IBFT_INTERFACE {
  CONST ISCSI_SESSION *Session;
  UINT8 Mac[6];
  UINT16 Vlan;
  UINT16 PciLocation;
};

// Builds the table into the zero-filled IBFT_TABLE_SIZE bytes of Table from
// the first interfaces that fit; returns how many were placed (0: no table).
UINTN IScsiBuildIbft(OUT UINT8 *Table, IN CONST UINT8 *OemId, IN CONST UINT8 *OemTableId,
                     IN CONST ISCSI_IBFT_INTERFACE *Interfaces, IN UINTN Count);

// Removes the table installed before and installs one for every interface
// whose session is logged in; best effort, nothing is reported.
VOID IScsiPublishIbft(VOID);

UINT8 CalculateSum8(IN CONST UINT8 *Buffer, IN UINTN Length);
UINT8 CalculateCheckSum8(IN CONST UINT8 *Buffer, IN UINTN Length);
