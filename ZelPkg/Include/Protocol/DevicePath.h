// Device path protocol and node layouts (UEFI, device path protocol chapter).
//
// Nodes are packed byte streams: every node structure here is packed and its
// multi-byte fields may sit at any address, so code reads them with the
// unaligned helpers or by copying, never through a cast pointer to a wider
// type.
#pragma once

#include <Uefi.h>

// Defines the byte layout of device paths, which describe where a device or file sits as a chain
// of variable-length nodes. A reader looks at the common header, uses Type and SubType together to
// choose one of the structures below, and adds Length to the node's address to reach the next,
// until it meets the end node. The packing that starts below covers every structure, and the size
// and offset checks hold each one to its exact byte form.
inline EFI_GUID gEfiDevicePathProtocolGuid = {
    0x09576e91, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

#pragma pack(push, 1)

// The header that opens every node, and the only part that can be read before the node's kind is
// known.
struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  // Low byte first, counting the whole node with this header: {0x0C, 0x00} is a 12-byte node. A
  // walker must refuse values below 4, because a length of 0 would keep it on the same node for
  // ever.
  UINT8 Length[2];
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "device path node header");

#define HARDWARE_DEVICE_PATH 0x01
#define ACPI_DEVICE_PATH 0x02
#define MESSAGING_DEVICE_PATH 0x03
#define MEDIA_DEVICE_PATH 0x04
#define BBS_DEVICE_PATH 0x05
#define END_DEVICE_PATH_TYPE 0x7f

// 0xFF closes the whole path, while 0x01 closes one instance and another follows. Code that stops
// at the type 0x7f alone sees just the first instance of a multi-instance path.
#define END_ENTIRE_DEVICE_PATH_SUBTYPE 0xFF
#define END_INSTANCE_DEVICE_PATH_SUBTYPE 0x01
// An end node is a bare header, so its Length is 4.
#define END_DEVICE_PATH_LENGTH (sizeof(EFI_DEVICE_PATH_PROTOCOL))

// Hardware nodes.
#define HW_PCI_DP 0x01
// Subtype numbers repeat from type to type: 0x01 is PCI here, ATAPI among the messaging nodes and
// a hard drive among the media nodes. Test Type before SubType.
#define HW_PCCARD_DP 0x02
#define HW_MEMMAP_DP 0x03
#define HW_VENDOR_DP 0x04
#define HW_CONTROLLER_DP 0x05
#define HW_BMC_DP 0x06

// Function is stored before Device, the reverse of the usual notation: device 0x1F, function 2 is
// stored as 02 1F.
struct PCI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Function;
  UINT8 Device;
};
static_assert(sizeof(PCI_DEVICE_PATH) == 6, "PCI_DEVICE_PATH layout");

struct PCCARD_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 FunctionNumber;
};
static_assert(sizeof(PCCARD_DEVICE_PATH) == 5, "PCCARD_DEVICE_PATH layout");

struct MEMMAP_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 MemoryType;
  EFI_PHYSICAL_ADDRESS StartingAddress;
  EFI_PHYSICAL_ADDRESS EndingAddress;
};
static_assert(sizeof(MEMMAP_DEVICE_PATH) == 24, "MEMMAP_DEVICE_PATH layout");
static_assert(OFFSET_OF(MEMMAP_DEVICE_PATH, StartingAddress) == 8, "MEMMAP_DEVICE_PATH layout");

// Serves the hardware, messaging and media vendor subtypes alike. Data defined by the GUID's owner
// may follow, and its size is Length minus 20.
struct VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
};
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20, "VENDOR_DEVICE_PATH layout");

struct CONTROLLER_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ControllerNumber;
};
static_assert(sizeof(CONTROLLER_DEVICE_PATH) == 8, "CONTROLLER_DEVICE_PATH layout");

#define BMC_INTERFACE_TYPE_UNKNOWN 0x00
#define BMC_INTERFACE_TYPE_KCS 0x01
#define BMC_INTERFACE_TYPE_SMIC 0x02
#define BMC_INTERFACE_TYPE_BT 0x03

struct BMC_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 InterfaceType;
  UINT8 BaseAddress[8];  // a UINT64 at an odd offset
};
static_assert(sizeof(BMC_DEVICE_PATH) == 13, "BMC_DEVICE_PATH layout");
static_assert(OFFSET_OF(BMC_DEVICE_PATH, BaseAddress) == 5, "BMC_DEVICE_PATH layout");

// ACPI nodes.
#define ACPI_DP 0x01
#define ACPI_EXTENDED_DP 0x02
#define ACPI_ADR_DP 0x03

#define PNP_EISA_ID_CONST 0x41d0
// Puts the vendor code in the low 16 bits and the product number in the high 16:
// EISA_PNP_ID(0x0A03), a PCI root bridge, gives 0x0A0341D0.
#define EISA_ID(Name, Num) ((UINT32)((Name) | (Num) << 16))
#define EISA_PNP_ID(PNPId) (EISA_ID(PNP_EISA_ID_CONST, (PNPId)))

struct ACPI_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A compressed ID as EISA_ID builds it, not text. UID tells apart devices that share the same
  // HID.
  UINT32 HID;
  UINT32 UID;
};
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12, "ACPI_HID_DEVICE_PATH layout");

// Followed by three NUL-terminated 8-bit strings: HIDSTR, UIDSTR, CIDSTR.
struct ACPI_EXTENDED_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
  UINT32 CID;
};
// Covers the fixed part only. Even empty strings keep their terminators, so the shortest complete
// node has 16 + 3 = 19 bytes.
static_assert(sizeof(ACPI_EXTENDED_HID_DEVICE_PATH) == 16, "ACPI_EXTENDED_HID_DEVICE_PATH layout");

// Further UINT32 _ADR values may follow up to the node's length.
struct ACPI_ADR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The first of (Length - 4) / 4 values; a 16-byte node carries three.
  UINT32 ADR;
};
static_assert(sizeof(ACPI_ADR_DEVICE_PATH) == 8, "ACPI_ADR_DEVICE_PATH layout");

// Messaging nodes.
#define MSG_ATAPI_DP 0x01
#define MSG_SCSI_DP 0x02
#define MSG_FIBRECHANNEL_DP 0x03
#define MSG_1394_DP 0x04
#define MSG_USB_DP 0x05
#define MSG_I2O_DP 0x06
// The numbering jumps from 0x06 to 0x09, so a table indexed by subtype needs entries for the gap.
#define MSG_INFINIBAND_DP 0x09
#define MSG_VENDOR_DP 0x0a
#define MSG_MAC_ADDR_DP 0x0b
#define MSG_IPv4_DP 0x0c
#define MSG_IPv6_DP 0x0d
#define MSG_UART_DP 0x0e
#define MSG_USB_CLASS_DP 0x0f
#define MSG_USB_WWID_DP 0x10
#define MSG_DEVICE_LOGICAL_UNIT_DP 0x11
#define MSG_SATA_DP 0x12
#define MSG_ISCSI_DP 0x13
#define MSG_VLAN_DP 0x14
#define MSG_FIBRECHANNELEX_DP 0x15
#define MSG_SASEX_DP 0x16
#define MSG_NVME_NAMESPACE_DP 0x17
#define MSG_URI_DP 0x18
#define MSG_UFS_DP 0x19
#define MSG_SD_DP 0x1a
#define MSG_BLUETOOTH_DP 0x1b
#define MSG_WIFI_DP 0x1c
#define MSG_EMMC_DP 0x1d

// PrimarySecondary is 0 for the primary channel, and SlaveMaster is 0 for the master, despite the
// order of the words in its name.
struct ATAPI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 PrimarySecondary;
  UINT8 SlaveMaster;
  UINT16 Lun;
};
static_assert(sizeof(ATAPI_DEVICE_PATH) == 8, "ATAPI_DEVICE_PATH layout");

struct SCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 Pun;
  UINT16 Lun;
};
static_assert(sizeof(SCSI_DEVICE_PATH) == 8, "SCSI_DEVICE_PATH layout");

struct FIBRECHANNEL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // These four bytes put WWN at offset 8; they are part of the node and count towards its Length.
  UINT32 Reserved;
  UINT64 WWN;
  UINT64 Lun;
};
static_assert(sizeof(FIBRECHANNEL_DEVICE_PATH) == 24, "FIBRECHANNEL_DEVICE_PATH layout");
static_assert(OFFSET_OF(FIBRECHANNEL_DEVICE_PATH, WWN) == 8, "FIBRECHANNEL_DEVICE_PATH layout");

// Same size and offsets as FIBRECHANNEL_DEVICE_PATH, but WWN and Lun are byte arrays, so no
// integer byte order applies to them.
struct FIBRECHANNELEX_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  UINT8 WWN[8];
  UINT8 Lun[8];
};
static_assert(sizeof(FIBRECHANNELEX_DEVICE_PATH) == 24, "FIBRECHANNELEX_DEVICE_PATH layout");
static_assert(OFFSET_OF(FIBRECHANNELEX_DEVICE_PATH, Lun) == 16, "FIBRECHANNELEX_DEVICE_PATH layout");

// Has no reserved field, so SasAddress begins directly after the header at offset 4.
// SAS_DEVICE_PATH carries similar data in a vendor node with other offsets and UINT64 fields; the
// two can't be cast to each other.
struct SASEX_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SasAddress[8];
  UINT8 Lun[8];
  UINT16 DeviceTopology;
  UINT16 RelativeTargetPort;
};
static_assert(sizeof(SASEX_DEVICE_PATH) == 24, "SASEX_DEVICE_PATH layout");
static_assert(OFFSET_OF(SASEX_DEVICE_PATH, DeviceTopology) == 20, "SASEX_DEVICE_PATH layout");

struct NVME_NAMESPACE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 NamespaceId;
  UINT64 NamespaceUuid;  // the IEEE EUI-64
};
static_assert(sizeof(NVME_NAMESPACE_DEVICE_PATH) == 16, "NVME_NAMESPACE_DEVICE_PATH layout");
static_assert(OFFSET_OF(NVME_NAMESPACE_DEVICE_PATH, NamespaceUuid) == 8, "NVME_NAMESPACE_DEVICE_PATH layout");

struct UFS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Pun;
  UINT8 Lun;
};
static_assert(sizeof(UFS_DEVICE_PATH) == 6, "UFS_DEVICE_PATH layout");

struct SD_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SlotNumber;
};
static_assert(sizeof(SD_DEVICE_PATH) == 5, "SD_DEVICE_PATH layout");

// Identical in layout to SD_DEVICE_PATH; only the subtype, 0x1d against 0x1a, tells the two apart.
struct EMMC_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SlotNumber;
};
static_assert(sizeof(EMMC_DEVICE_PATH) == 5, "EMMC_DEVICE_PATH layout");

struct F1394_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  UINT64 Guid;
};
static_assert(sizeof(F1394_DEVICE_PATH) == 16, "F1394_DEVICE_PATH layout");
static_assert(OFFSET_OF(F1394_DEVICE_PATH, Guid) == 8, "F1394_DEVICE_PATH layout");

// A device behind hubs is described by several of these nodes in a row, one for each port on the
// way.
struct USB_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 ParentPortNumber;
  UINT8 InterfaceNumber;
};
static_assert(sizeof(USB_DEVICE_PATH) == 6, "USB_DEVICE_PATH layout");

// Followed by the UCS-2 serial number up to the node's length.
struct USB_WWID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 InterfaceNumber;
  UINT16 VendorId;
  UINT16 ProductId;
};
// The serial number has (Length - 10) / 2 characters, so a 20-byte node carries five. Take the end
// from Length rather than from a terminator.
static_assert(sizeof(USB_WWID_DEVICE_PATH) == 10, "USB_WWID_DEVICE_PATH layout");

struct DEVICE_LOGICAL_UNIT_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Lun;
};
static_assert(sizeof(DEVICE_LOGICAL_UNIT_DEVICE_PATH) == 5, "DEVICE_LOGICAL_UNIT_DEVICE_PATH layout");

// A pattern rather than one device: 0xFFFF in VendorId or ProductId, and 0xFF in the three class
// bytes, match any value.
struct USB_CLASS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 VendorId;
  UINT16 ProductId;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
};
static_assert(sizeof(USB_CLASS_DEVICE_PATH) == 11, "USB_CLASS_DEVICE_PATH layout");

struct I2O_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Tid;
};
static_assert(sizeof(I2O_DEVICE_PATH) == 8, "I2O_DEVICE_PATH layout");

struct SATA_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 HBAPortNumber;
  // 0xFFFF means that the device is attached directly to the HBA port, with no port multiplier
  // between.
  UINT16 PortMultiplierPortNumber;
  UINT16 Lun;
};
static_assert(sizeof(SATA_DEVICE_PATH) == 10, "SATA_DEVICE_PATH layout");

struct MAC_ADDR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_MAC_ADDRESS MacAddress;
  // Gives the network interface type, and with it how many of the 32 address bytes count: 6 for
  // Ethernet. Being one byte, it makes the node 4 + 32 + 1 = 37 bytes long.
  UINT8 IfType;
};
static_assert(sizeof(MAC_ADDR_DEVICE_PATH) == 37, "MAC_ADDR_DEVICE_PATH layout");

// The older 19-byte form ends after StaticIpAddress.
struct IPv4_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv4_ADDRESS LocalIpAddress;
  EFI_IPv4_ADDRESS RemoteIpAddress;
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  BOOLEAN StaticIpAddress;
  // Offset 19 is where the older form stops, so check that Length is 27 before reading this field
  // or SubnetMask; otherwise the bytes belong to the next node.
  EFI_IPv4_ADDRESS GatewayIpAddress;
  EFI_IPv4_ADDRESS SubnetMask;
};
static_assert(sizeof(IPv4_DEVICE_PATH) == 27, "IPv4_DEVICE_PATH layout");
static_assert(OFFSET_OF(IPv4_DEVICE_PATH, StaticIpAddress) == 18, "IPv4_DEVICE_PATH layout");
static_assert(OFFSET_OF(IPv4_DEVICE_PATH, GatewayIpAddress) == 19, "IPv4_DEVICE_PATH layout");

// The older 43-byte form ends after IpAddressOrigin.
struct IPv6_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv6_ADDRESS LocalIpAddress;
  EFI_IPv6_ADDRESS RemoteIpAddress;
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  UINT8 IpAddressOrigin;
  // Offset 43 is the end of the older form. This field and GatewayIpAddress exist only when Length
  // is 60.
  UINT8 PrefixLength;
  EFI_IPv6_ADDRESS GatewayIpAddress;
};
static_assert(sizeof(IPv6_DEVICE_PATH) == 60, "IPv6_DEVICE_PATH layout");
static_assert(OFFSET_OF(IPv6_DEVICE_PATH, IpAddressOrigin) == 42, "IPv6_DEVICE_PATH layout");
static_assert(OFFSET_OF(IPv6_DEVICE_PATH, GatewayIpAddress) == 44, "IPv6_DEVICE_PATH layout");

// When this bit is clear the node names an I/O controller, when it is set a service. The flags are
// separate bits that combine in ResourceFlags.
#define INFINIBAND_RESOURCE_FLAG_IOC_SERVICE 0x01
#define INFINIBAND_RESOURCE_FLAG_EXTENDED_BOOT_ENVIRONMENT 0x02
#define INFINIBAND_RESOURCE_FLAG_CONSOLE_PROTOCOL 0x04
#define INFINIBAND_RESOURCE_FLAG_STORAGE_PROTOCOL 0x08
#define INFINIBAND_RESOURCE_FLAG_NETWORK_PROTOCOL 0x10

struct INFINIBAND_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ResourceFlags;
  UINT8 PortGid[16];
  UINT64 ServiceId;
  UINT64 TargetPortId;
  UINT64 DeviceId;
};
// The 16-byte PortGid follows ResourceFlags at offset 8, and three 64-bit IDs complete the node:
// 24 + 3 * 8 = 48.
static_assert(sizeof(INFINIBAND_DEVICE_PATH) == 48, "INFINIBAND_DEVICE_PATH layout");
static_assert(OFFSET_OF(INFINIBAND_DEVICE_PATH, ServiceId) == 24, "INFINIBAND_DEVICE_PATH layout");

struct UART_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  // 0 stands for the default rate, as 0 in the three fields after it stands for their defaults.
  UINT64 BaudRate;
  UINT8 DataBits;
  UINT8 Parity;
  UINT8 StopBits;
};
static_assert(sizeof(UART_DEVICE_PATH) == 19, "UART_DEVICE_PATH layout");
static_assert(OFFSET_OF(UART_DEVICE_PATH, DataBits) == 16, "UART_DEVICE_PATH layout");

// Messaging vendor nodes with a defined meaning.
inline EFI_GUID gEfiUartDevicePathGuid = {0x37499a9d, 0x542f, 0x4c89, {0xa0, 0x26, 0x35, 0xda, 0x14, 0x20, 0x94, 0xe4}};
inline EFI_GUID gEfiSasDevicePathGuid = {0xd487ddb4, 0x008b, 0x11d9, {0xaf, 0xdc, 0x00, 0x10, 0x83, 0xff, 0xca, 0x4d}};

#define UART_FLOW_CONTROL_HARDWARE 0x00000001
#define UART_FLOW_CONTROL_XON_XOFF 0x00000002

// A messaging vendor node whose first 20 bytes match VENDOR_DEVICE_PATH. Check for MSG_VENDOR_DP,
// gEfiUartDevicePathGuid in Guid and a Length of 24 before reading FlowControlMap.
struct UART_FLOW_CONTROL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  UINT32 FlowControlMap;
};
static_assert(sizeof(UART_FLOW_CONTROL_DEVICE_PATH) == 24, "UART_FLOW_CONTROL_DEVICE_PATH layout");

// Also a messaging vendor node, recognised by gEfiSasDevicePathGuid in Guid. Reserved fills
// offsets 20 to 23 so that SasAddress starts at 24.
struct SAS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  UINT32 Reserved;
  UINT64 SasAddress;
  UINT64 Lun;
  UINT16 DeviceTopology;
  UINT16 RelativeTargetPort;
};
static_assert(sizeof(SAS_DEVICE_PATH) == 44, "SAS_DEVICE_PATH layout");
static_assert(OFFSET_OF(SAS_DEVICE_PATH, SasAddress) == 24, "SAS_DEVICE_PATH layout");
static_assert(OFFSET_OF(SAS_DEVICE_PATH, DeviceTopology) == 40, "SAS_DEVICE_PATH layout");

// Options with the value 0 are the absence of a bit and can't be tested with a bitwise AND. For
// example, 0x080A asks for CRC32C on header and data (0x0002 and 0x0008) and no authentication
// (0x0800).
#define ISCSI_LOGIN_OPTION_NO_HEADER_DIGEST 0x0000
#define ISCSI_LOGIN_OPTION_HEADER_DIGEST_USING_CRC32C 0x0002
#define ISCSI_LOGIN_OPTION_NO_DATA_DIGEST 0x0000
#define ISCSI_LOGIN_OPTION_DATA_DIGEST_USING_CRC32C 0x0008
#define ISCSI_LOGIN_OPTION_AUTHMETHOD_CHAP 0x0000
#define ISCSI_LOGIN_OPTION_AUTHMETHOD_NON 0x0800
#define ISCSI_LOGIN_OPTION_CHAP_BI 0x0000
#define ISCSI_LOGIN_OPTION_CHAP_UNI 0x1000

// Followed by the 8-bit target name up to the node's length.
struct ISCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 NetworkProtocol;
  UINT16 LoginOption;
  UINT64 Lun;
  UINT16 TargetPortalGroupTag;
};
// The target name takes the remaining Length - 18 bytes, so its size comes from the header.
static_assert(sizeof(ISCSI_DEVICE_PATH) == 18, "ISCSI_DEVICE_PATH layout");
static_assert(OFFSET_OF(ISCSI_DEVICE_PATH, Lun) == 8, "ISCSI_DEVICE_PATH layout");

struct VLAN_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 VlanId;
};
static_assert(sizeof(VLAN_DEVICE_PATH) == 6, "VLAN_DEVICE_PATH layout");

// Followed by the URI bytes (not terminated) up to the node's length.
struct URI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
};
// Only the header is fixed. The URI has Length - 4 bytes, and a Length of 4 means an empty one;
// copy it and add a terminator before using string functions.
static_assert(sizeof(URI_DEVICE_PATH) == 4, "URI_DEVICE_PATH layout");

struct BLUETOOTH_ADDRESS {
  UINT8 Address[6];
};

struct BLUETOOTH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  BLUETOOTH_ADDRESS BD_ADDR;
};
static_assert(sizeof(BLUETOOTH_DEVICE_PATH) == 10, "BLUETOOTH_DEVICE_PATH layout");

struct WIFI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A full 32-byte SSID leaves no room for a terminator, so limit any string read to 32 bytes.
  UINT8 SSId[32];
};
static_assert(sizeof(WIFI_DEVICE_PATH) == 36, "WIFI_DEVICE_PATH layout");

// Media nodes.
#define MEDIA_HARDDRIVE_DP 0x01
#define MEDIA_CDROM_DP 0x02
#define MEDIA_VENDOR_DP 0x03
#define MEDIA_FILEPATH_DP 0x04
#define MEDIA_PROTOCOL_DP 0x05
#define MEDIA_PIWG_FW_FILE_DP 0x06
#define MEDIA_PIWG_FW_VOL_DP 0x07
#define MEDIA_RELATIVE_OFFSET_RANGE_DP 0x08
#define MEDIA_RAM_DISK_DP 0x09

#define MBR_TYPE_PCAT 0x01
#define MBR_TYPE_EFI_PARTITION_TABLE_HEADER 0x02
#define NO_DISK_SIGNATURE 0x00
#define SIGNATURE_TYPE_MBR 0x01
#define SIGNATURE_TYPE_GUID 0x02

// PartitionStart and PartitionSize count blocks, not bytes. SignatureType decides how Signature is
// read: a GUID fills all 16 bytes, while an MBR signature uses just the first four. MBRType
// separately tells the partition table format.
struct HARDDRIVE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 PartitionNumber;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
  UINT8 Signature[16];
  UINT8 MBRType;
  UINT8 SignatureType;
};
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42, "HARDDRIVE_DEVICE_PATH layout");
static_assert(OFFSET_OF(HARDDRIVE_DEVICE_PATH, Signature) == 24, "HARDDRIVE_DEVICE_PATH layout");

struct CDROM_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The entry's number in the disc's boot catalog. The start and size after it are in blocks.
  UINT32 BootEntry;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
};
static_assert(sizeof(CDROM_DEVICE_PATH) == 24, "CDROM_DEVICE_PATH layout");
static_assert(OFFSET_OF(CDROM_DEVICE_PATH, PartitionStart) == 8, "CDROM_DEVICE_PATH layout");

struct FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Marks where the NUL-terminated name begins; the real string runs on past the declared single
  // element.
  CHAR16 PathName[1];
};
// The fixed part without the placeholder character, which sizeof would count, giving 6. A node for
// a one-letter name needs 4 + 2 * 2 = 8 bytes, terminator included.
#define SIZE_OF_FILEPATH_DEVICE_PATH OFFSET_OF(FILEPATH_DEVICE_PATH, PathName)
static_assert(SIZE_OF_FILEPATH_DEVICE_PATH == 4, "FILEPATH_DEVICE_PATH layout");

struct MEDIA_PROTOCOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Protocol;
};
static_assert(sizeof(MEDIA_PROTOCOL_DEVICE_PATH) == 20, "MEDIA_PROTOCOL_DEVICE_PATH layout");

// A file inside a firmware volume, named by its file GUID.
struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvFileName;
};
static_assert(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20, "MEDIA_FW_VOL_FILEPATH_DEVICE_PATH layout");

// Names the volume, and a file node usually follows it to name a file inside. Both share the
// 20-byte layout of the protocol node, so SubType alone tells these three apart.
struct MEDIA_FW_VOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvName;
};
static_assert(sizeof(MEDIA_FW_VOL_DEVICE_PATH) == 20, "MEDIA_FW_VOL_DEVICE_PATH layout");

struct MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Keeps StartingOffset at offset 8.
  UINT32 Reserved;
  UINT64 StartingOffset;
  UINT64 EndingOffset;
};
static_assert(sizeof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH) == 24, "MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH layout");
static_assert(OFFSET_OF(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH, StartingOffset) == 8,
              "MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH layout");

// RAM disk types.
inline EFI_GUID gEfiVirtualDiskGuid = {0x77ab535a, 0x45fc, 0x624b, {0x55, 0x60, 0xf7, 0xb2, 0x81, 0xd1, 0xf9, 0x6e}};
// These GUIDs go into TypeGuid of the RAM disk node and separate disk from CD images, and
// persistent from volatile ones.
inline EFI_GUID gEfiVirtualCdGuid = {0x3d5abd30, 0x4175, 0x87ce, {0x6d, 0x64, 0xd2, 0xad, 0xe5, 0x23, 0xc4, 0xbb}};
inline EFI_GUID gEfiPersistentVirtualDiskGuid = {
    0x5cea02c9, 0x4d07, 0x69d3, {0x26, 0x9f, 0x44, 0x96, 0xfb, 0xe0, 0x96, 0xf9}};
inline EFI_GUID gEfiPersistentVirtualCdGuid = {
    0x08018188, 0x42cd, 0xbb48, {0x10, 0x0f, 0x53, 0x87, 0xd5, 0x3d, 0xed, 0x3d}};

// The addresses are two 32-bit halves each, low half first, so the node
// needs no 8-byte alignment.
struct MEDIA_RAM_DISK_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // To rebuild an address, shift element 1 left by 32 as a UINT64 and OR in element 0:
  // {0x80000000, 0x1} is 0x180000000.
  UINT32 StartingAddr[2];
  UINT32 EndingAddr[2];
  EFI_GUID TypeGuid;
  UINT16 Instance;
};
static_assert(sizeof(MEDIA_RAM_DISK_DEVICE_PATH) == 38, "MEDIA_RAM_DISK_DEVICE_PATH layout");
static_assert(OFFSET_OF(MEDIA_RAM_DISK_DEVICE_PATH, TypeGuid) == 20, "MEDIA_RAM_DISK_DEVICE_PATH layout");
static_assert(OFFSET_OF(MEDIA_RAM_DISK_DEVICE_PATH, Instance) == 36, "MEDIA_RAM_DISK_DEVICE_PATH layout");

// Legacy BIOS boot (BBS) nodes.
#define BBS_BBS_DP 0x01

// The values aren't contiguous: after 0x06 come 0x80 and 0xFF, so don't index an array by
// DeviceType without a range check.
#define BBS_TYPE_FLOPPY 0x01
#define BBS_TYPE_HARDDRIVE 0x02
#define BBS_TYPE_CDROM 0x03
#define BBS_TYPE_PCMCIA 0x04
#define BBS_TYPE_USB 0x05
#define BBS_TYPE_EMBEDDED_NETWORK 0x06
#define BBS_TYPE_BEV 0x80
#define BBS_TYPE_UNKNOWN 0xFF

// String is the first byte of the NUL-terminated 8-bit description.
struct BBS_BBS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 DeviceType;
  UINT16 StatusFlag;
  CHAR8 String[1];
};
// The size includes one character, so 9 bytes is a node with an empty description; "USB" with its
// terminator makes it 8 + 4 = 12.
static_assert(sizeof(BBS_BBS_DEVICE_PATH) == 9, "BBS_BBS_DEVICE_PATH layout");
static_assert(OFFSET_OF(BBS_BBS_DEVICE_PATH, String) == 8, "BBS_BBS_DEVICE_PATH layout");

#pragma pack(pop)
