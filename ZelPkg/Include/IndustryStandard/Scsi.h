// SCSI commands, status and sense data used by the SCSI bus and disk drivers
// (SPC-4 and SBC-3). Multi-byte CDB and data fields are big-endian.
#pragma once

#include <Base.h>

#define EFI_SCSI_OP_TEST_UNIT_READY 0x00
#define EFI_SCSI_OP_REQUEST_SENSE 0x03
#define EFI_SCSI_OP_INQUIRY 0x12
#define EFI_SCSI_OP_READ_CAPACITY 0x25
#define EFI_SCSI_OP_READ10 0x28
#define EFI_SCSI_OP_WRITE10 0x2A
#define EFI_SCSI_OP_READ16 0x88
#define EFI_SCSI_OP_WRITE16 0x8A
#define EFI_SCSI_OP_READ_CAPACITY16 0x9E  // with service action 0x10
#define EFI_SCSI_SA_READ_CAPACITY16 0x10

#define EFI_SCSI_STATUS_GOOD 0x00
#define EFI_SCSI_STATUS_CHECK_CONDITION 0x02
#define EFI_SCSI_STATUS_BUSY 0x08

// Peripheral qualifier (bits 7-5 of INQUIRY byte 0): 3 means no device.
#define EFI_SCSI_PERIPHERAL_QUALIFIER_NOT_CONNECTED 3

#define EFI_SCSI_SK_NO_SENSE 0x0
#define EFI_SCSI_SK_RECOVERED_ERROR 0x1
#define EFI_SCSI_SK_NOT_READY 0x2
#define EFI_SCSI_SK_MEDIUM_ERROR 0x3
#define EFI_SCSI_SK_HARDWARE_ERROR 0x4
#define EFI_SCSI_SK_ILLEGAL_REQUEST 0x5
#define EFI_SCSI_SK_UNIT_ATTENTION 0x6
#define EFI_SCSI_SK_DATA_PROTECT 0x7

#define EFI_SCSI_ASC_NO_MEDIA 0x3A

#pragma pack(push, 1)
// Standard INQUIRY data, the first 36 bytes.
struct EFI_SCSI_INQUIRY_DATA {
  UINT8 PeripheralTypeAndQualifier;  // type in bits 4-0, qualifier in 7-5
  UINT8 Removable;                   // bit 7 RMB
  UINT8 Version;
  UINT8 ResponseDataFormat;
  UINT8 AdditionalLength;
  UINT8 Flags[3];
  UINT8 VendorId[8];
  UINT8 ProductId[16];
  UINT8 ProductRevision[4];
};

// Fixed-format sense data (response codes 0x70 and 0x71).
struct EFI_SCSI_SENSE_DATA {
  UINT8 ResponseCode;  // bits 6-0
  UINT8 Obsolete;
  UINT8 SenseKey;  // bits 3-0
  UINT8 Information[4];
  UINT8 AdditionalLength;
  UINT8 CommandSpecific[4];
  UINT8 AdditionalSenseCode;
  UINT8 AdditionalSenseCodeQualifier;
  UINT8 FieldReplaceableUnit;
  UINT8 SenseKeySpecific[3];
};

// READ CAPACITY (10): the last LBA and the block length.
struct EFI_SCSI_DISK_CAPACITY_DATA {
  UINT8 LastLba[4];
  UINT8 BlockLength[4];
};

// READ CAPACITY (16): the first 32 bytes.
struct EFI_SCSI_DISK_CAPACITY_DATA16 {
  UINT8 LastLba[8];
  UINT8 BlockLength[4];
  UINT8 Protection;
  UINT8 LogicalPerPhysical;  // bits 3-0: exponent of logical blocks per physical block
  UINT8 LowestAlignedLba[2];
  UINT8 Reserved[16];
};
#pragma pack(pop)
static_assert(sizeof(EFI_SCSI_INQUIRY_DATA) == 36, "INQUIRY data layout");
static_assert(OFFSET_OF(EFI_SCSI_INQUIRY_DATA, VendorId) == 8, "INQUIRY data layout");
static_assert(sizeof(EFI_SCSI_SENSE_DATA) == 18, "sense data layout");
static_assert(OFFSET_OF(EFI_SCSI_SENSE_DATA, AdditionalSenseCode) == 12, "sense data layout");
static_assert(sizeof(EFI_SCSI_DISK_CAPACITY_DATA) == 8, "READ CAPACITY (10) data layout");
static_assert(sizeof(EFI_SCSI_DISK_CAPACITY_DATA16) == 32, "READ CAPACITY (16) data layout");
