// The stored iSCSI settings of one interface: the session settings and the
// CHAP settings, each one UEFI variable named by the interface's MAC text.
#pragma once

#include <Uefi.h>

// These are the byte layouts of the two stored records, shared by the setup page that writes them
// and the Start path that reads them. Text sizes include the NUL, so a name holds at most 223
// characters, a CHAP name 126 and a secret 16. Readers demand the exact record size, so changing a
// size here makes variables stored earlier unreadable.
#define ISCSI_NAME_MAX_SIZE 224
#define ISCSI_CHAP_NAME_STORAGE 127
#define ISCSI_CHAP_SECRET_STORAGE 17

#define ISCSI_CHAP_NONE 0
#define ISCSI_CHAP_UNI 1
#define ISCSI_CHAP_MUTUAL 2

#pragma pack(push, 1)
// Packed, so no padding appears: TargetName starts at 1+1+4+4+4+1 = 15, TargetIp at 15+224 = 239
// and BootLun at 239+4+2 = 245. Addresses are in network byte order.
struct ISCSI_SESSION_CONFIG_NVDATA {
  BOOLEAN Enabled;
  BOOLEAN InitiatorInfoFromDhcp;
  EFI_IPv4_ADDRESS LocalIp;
  EFI_IPv4_ADDRESS SubnetMask;
  EFI_IPv4_ADDRESS Gateway;
  BOOLEAN TargetInfoFromDhcp;
  CHAR8 TargetName[ISCSI_NAME_MAX_SIZE];
  EFI_IPv4_ADDRESS TargetIp;
  UINT16 TargetPort;
  UINT8 BootLun[8];
  UINT8 IsId[6];
};

// The in-memory settings of a session: the stored ones and what DHCP adds.
struct ISCSI_SESSION_CONFIG_DATA {
  // Only this member is read from the variable.
  ISCSI_SESSION_CONFIG_NVDATA NvData;
  EFI_IPv4_ADDRESS PrimaryDns;
  EFI_IPv4_ADDRESS SecondaryDns;
  EFI_IPv4_ADDRESS DhcpServer;
};

// The reverse pair matters only for ISCSI_CHAP_MUTUAL. Secrets are held as plain text, so copies
// in memory are wiped after use.
struct ISCSI_CHAP_AUTH_CONFIG_NVDATA {
  UINT8 CHAPType;
  CHAR8 CHAPName[ISCSI_CHAP_NAME_STORAGE];
  CHAR8 CHAPSecret[ISCSI_CHAP_SECRET_STORAGE];
  CHAR8 ReverseCHAPName[ISCSI_CHAP_NAME_STORAGE];
  CHAR8 ReverseCHAPSecret[ISCSI_CHAP_SECRET_STORAGE];
};
#pragma pack(pop)
// 253 bytes up to IsId plus its 6 make 259. These checks stop the build when a field is moved or
// resized.
static_assert(sizeof(ISCSI_SESSION_CONFIG_NVDATA) == 259, "ISCSI_SESSION_CONFIG_NVDATA layout");
static_assert(OFFSET_OF(ISCSI_SESSION_CONFIG_NVDATA, TargetName) == 15, "ISCSI_SESSION_CONFIG_NVDATA layout");
static_assert(OFFSET_OF(ISCSI_SESSION_CONFIG_NVDATA, TargetIp) == 239, "ISCSI_SESSION_CONFIG_NVDATA layout");
static_assert(OFFSET_OF(ISCSI_SESSION_CONFIG_NVDATA, BootLun) == 245, "ISCSI_SESSION_CONFIG_NVDATA layout");
static_assert(OFFSET_OF(ISCSI_SESSION_CONFIG_NVDATA, IsId) == 253, "ISCSI_SESSION_CONFIG_NVDATA layout");
static_assert(sizeof(ISCSI_SESSION_CONFIG_DATA) == 271, "ISCSI_SESSION_CONFIG_DATA layout");
static_assert(sizeof(ISCSI_CHAP_AUTH_CONFIG_NVDATA) == 289, "ISCSI_CHAP_AUTH_CONFIG_NVDATA layout");
static_assert(OFFSET_OF(ISCSI_CHAP_AUTH_CONFIG_NVDATA, CHAPSecret) == 128, "ISCSI_CHAP_AUTH_CONFIG_NVDATA layout");
static_assert(OFFSET_OF(ISCSI_CHAP_AUTH_CONFIG_NVDATA, ReverseCHAPName) == 145, "ISCSI_CHAP_AUTH_CONFIG_NVDATA layout");
static_assert(OFFSET_OF(ISCSI_CHAP_AUTH_CONFIG_NVDATA, ReverseCHAPSecret) == 272,
              "ISCSI_CHAP_AUTH_CONFIG_NVDATA layout");
