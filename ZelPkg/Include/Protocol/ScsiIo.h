// SCSI I/O protocol (UEFI specification, section 15.4): one logical unit of
// a SCSI bus, produced by the bus driver for each device it finds.
#pragma once

#include <Uefi.h>

// Gives a driver access to one SCSI device without knowing the host adapter behind it. The driver
// checks GetDeviceType, fills a request packet with a command block and data buffers, and hands it
// to ExecuteScsiCommand, which reports back through the same packet.
inline EFI_GUID gEfiScsiIoProtocolGuid = {0x932f47e6, 0x2362, 0x4002, {0x80, 0x3e, 0x3c, 0xd5, 0x4b, 0x13, 0x8f, 0x85}};

#define EFI_SCSI_IO_TYPE_DISK 0x00
#define EFI_SCSI_IO_TYPE_CDROM 0x05
#define EFI_SCSI_IO_TYPE_WLUN 0x1E
#define EFI_SCSI_IO_TYPE_RESERVED 0x1F

#define EFI_SCSI_IO_DATA_DIRECTION_READ 0
#define EFI_SCSI_IO_DATA_DIRECTION_WRITE 1
#define EFI_SCSI_IO_DATA_DIRECTION_BIDIRECTIONAL 2

// The same fields as the extended pass-thru's request packet.
struct EFI_SCSI_IO_SCSI_REQUEST_PACKET {
  // In units of 100 ns, so one second is 10,000,000; 0 waits without limit.
  UINT64 Timeout;
  VOID *InDataBuffer;
  VOID *OutDataBuffer;
  VOID *SenseData;
  VOID *Cdb;
  UINT32 InTransferLength;
  UINT32 OutTransferLength;
  UINT8 CdbLength;
  UINT8 DataDirection;
  UINT8 HostAdapterStatus;
  UINT8 TargetStatus;
  UINT8 SenseDataLength;
};
// 8 bytes of timeout, four 8-byte pointers and two 4-byte lengths give 8 + 32 + 8 = 48, which
// holds only with 64-bit pointers.
static_assert(OFFSET_OF(EFI_SCSI_IO_SCSI_REQUEST_PACKET, CdbLength) == 48, "EFI_SCSI_IO_SCSI_REQUEST_PACKET layout");

struct EFI_SCSI_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_SCSI_IO_PROTOCOL_GET_DEVICE_TYPE)(IN EFI_SCSI_IO_PROTOCOL *This, OUT UINT8 *DeviceType);
typedef EFI_STATUS(EFIAPI *EFI_SCSI_IO_PROTOCOL_GET_DEVICE_LOCATION)(IN EFI_SCSI_IO_PROTOCOL *This,
                                                                     IN OUT UINT8 **Target, OUT UINT64 *Lun);
typedef EFI_STATUS(EFIAPI *EFI_SCSI_IO_PROTOCOL_RESET_BUS)(IN EFI_SCSI_IO_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_SCSI_IO_PROTOCOL_RESET_DEVICE)(IN EFI_SCSI_IO_PROTOCOL *This);
// With an Event the call may return early, so the packet and its buffers must stay valid until the
// event is signalled.
typedef EFI_STATUS(EFIAPI *EFI_SCSI_IO_PROTOCOL_EXEC_SCSI_COMMAND)(IN EFI_SCSI_IO_PROTOCOL *This,
                                                                   IN OUT EFI_SCSI_IO_SCSI_REQUEST_PACKET *Packet,
                                                                   IN EFI_EVENT Event OPTIONAL);

struct EFI_SCSI_IO_PROTOCOL {
  EFI_SCSI_IO_PROTOCOL_GET_DEVICE_TYPE GetDeviceType;
  EFI_SCSI_IO_PROTOCOL_GET_DEVICE_LOCATION GetDeviceLocation;
  EFI_SCSI_IO_PROTOCOL_RESET_BUS ResetBus;
  EFI_SCSI_IO_PROTOCOL_RESET_DEVICE ResetDevice;
  EFI_SCSI_IO_PROTOCOL_EXEC_SCSI_COMMAND ExecuteScsiCommand;
  // Required buffer alignment in bytes; 0 and 1 both mean none.
  UINT32 IoAlign;
};
