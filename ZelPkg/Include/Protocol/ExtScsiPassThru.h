// Extended SCSI pass-thru protocol (UEFI specification, section 15.7).
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>

// Defines the interface for sending raw SCSI commands to a target and logical unit behind one
// adapter channel. A caller enumerates targets with GetNextTargetLun or GetNextTarget, fills a
// request packet and hands it to PassThru, which writes results back into the same packet.
// BuildDevicePath and GetTargetLun translate between an address and a device path node, and the
// two resets recover a channel or a single unit.
inline EFI_GUID gEfiExtScsiPassThruProtocolGuid = {
    0x143b7632, 0xb81b, 0x4cb7, {0xab, 0xd3, 0xb6, 0x25, 0xa5, 0xb9, 0xbf, 0xfe}};

// A target id is 16 bytes; all 0xFF starts an enumeration.
#define TARGET_MAX_BYTES 0x10

// These are bits and can be combined: a channel that is both physical and logical has 0x0003.
#define EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_PHYSICAL 0x0001
#define EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_LOGICAL 0x0002
#define EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_NONBLOCKIO 0x0004

#define EFI_EXT_SCSI_DATA_DIRECTION_READ 0
#define EFI_EXT_SCSI_DATA_DIRECTION_WRITE 1
#define EFI_EXT_SCSI_DATA_DIRECTION_BIDIRECTIONAL 2

// Adapter and target report separately and both use 0 for success, so each must be compared with
// its own field. A check condition means the sense data tells more.
#define EFI_EXT_SCSI_STATUS_HOST_ADAPTER_OK 0x00
#define EFI_EXT_SCSI_STATUS_TARGET_GOOD 0x00
#define EFI_EXT_SCSI_STATUS_TARGET_CHECK_CONDITION 0x02

struct EFI_EXT_SCSI_PASS_THRU_MODE {
  UINT32 AdapterId;
  UINT32 Attributes;
  // Required alignment of the data buffers in bytes, a power of two; 0 and 1 both allow any
  // address.
  UINT32 IoAlign;
};
static_assert(sizeof(EFI_EXT_SCSI_PASS_THRU_MODE) == 12, "EFI_EXT_SCSI_PASS_THRU_MODE layout");

// Both input and output: the lengths and status bytes are overwritten, so set them again before
// reusing a packet. With a non-NULL Event, the packet and its buffers must stay in place until the
// event is signalled.
struct EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET {
  UINT64 Timeout;  // 100-ns units; 0 waits without end
  VOID *InDataBuffer;
  VOID *OutDataBuffer;
  VOID *SenseData;
  VOID *Cdb;
  // Goes in as the buffer size and comes back as the bytes moved, which can be fewer.
  UINT32 InTransferLength;
  UINT32 OutTransferLength;
  UINT8 CdbLength;
  UINT8 DataDirection;
  UINT8 HostAdapterStatus;
  UINT8 TargetStatus;
  // Goes in as the capacity of SenseData and comes back as the bytes written there.
  UINT8 SenseDataLength;
};
// Timeout and four 8-byte pointers make 40, so this check holds only for 64-bit builds; two 4-byte
// lengths then bring CdbLength to 48.
static_assert(OFFSET_OF(EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET, InTransferLength) == 40, "request packet layout");
static_assert(OFFSET_OF(EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET, CdbLength) == 48, "request packet layout");
static_assert(OFFSET_OF(EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET, SenseDataLength) == 52, "request packet layout");

struct EFI_EXT_SCSI_PASS_THRU_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_EXT_SCSI_PASS_THRU_PASSTHRU)(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, IN UINT8 *Target,
                                                            IN UINT64 Lun,
                                                            IN OUT EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet,
                                                            IN EFI_EVENT Event OPTIONAL);
// Target and Lun hold the previous result on entry and the next one on return, so pass them back
// unchanged until EFI_NOT_FOUND ends the walk.
typedef EFI_STATUS(EFIAPI *EFI_EXT_SCSI_PASS_THRU_GET_NEXT_TARGET_LUN)(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This,
                                                                       IN OUT UINT8 **Target, IN OUT UINT64 *Lun);
typedef EFI_STATUS(EFIAPI *EFI_EXT_SCSI_PASS_THRU_BUILD_DEVICE_PATH)(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This,
                                                                     IN UINT8 *Target, IN UINT64 Lun,
                                                                     OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath);
typedef EFI_STATUS(EFIAPI *EFI_EXT_SCSI_PASS_THRU_GET_TARGET_LUN)(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This,
                                                                  IN EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                                  OUT UINT8 **Target, OUT UINT64 *Lun);
typedef EFI_STATUS(EFIAPI *EFI_EXT_SCSI_PASS_THRU_RESET_CHANNEL)(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_EXT_SCSI_PASS_THRU_RESET_TARGET_LUN)(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This,
                                                                    IN UINT8 *Target, IN UINT64 Lun);
typedef EFI_STATUS(EFIAPI *EFI_EXT_SCSI_PASS_THRU_GET_NEXT_TARGET)(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This,
                                                                   IN OUT UINT8 **Target);

struct EFI_EXT_SCSI_PASS_THRU_PROTOCOL {
  EFI_EXT_SCSI_PASS_THRU_MODE *Mode;
  EFI_EXT_SCSI_PASS_THRU_PASSTHRU PassThru;
  EFI_EXT_SCSI_PASS_THRU_GET_NEXT_TARGET_LUN GetNextTargetLun;
  EFI_EXT_SCSI_PASS_THRU_BUILD_DEVICE_PATH BuildDevicePath;
  EFI_EXT_SCSI_PASS_THRU_GET_TARGET_LUN GetTargetLun;
  EFI_EXT_SCSI_PASS_THRU_RESET_CHANNEL ResetChannel;
  EFI_EXT_SCSI_PASS_THRU_RESET_TARGET_LUN ResetTargetLun;
  EFI_EXT_SCSI_PASS_THRU_GET_NEXT_TARGET GetNextTarget;
};
