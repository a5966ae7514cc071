// Disk information (AHCI interface) of a machine disk: the ATA IDENTIFY
// DEVICE data a SATA disk answers, with its model and serial number, so
// that a boot manager can name the disk.
#pragma once

#include <Protocol/DiskInfo.h>

#include <array>
#include <string>

namespace Host::Storage {

class AtaDiskInfo {
 public:
  AtaDiskInfo(const std::string &Model, const std::string &Serial);
  AtaDiskInfo(const AtaDiskInfo &) = delete;
  AtaDiskInfo &operator=(const AtaDiskInfo &) = delete;

  EFI_DISK_INFO_PROTOCOL *Protocol() { return &Interface_.Protocol; }

 private:
  static AtaDiskInfo &From(EFI_DISK_INFO_PROTOCOL *This);
  static EFI_STATUS EFIAPI Inquiry(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size);
  static EFI_STATUS EFIAPI Identify(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size);
  static EFI_STATUS EFIAPI SenseData(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size, UINT8 *Number);
  static EFI_STATUS EFIAPI WhichIde(EFI_DISK_INFO_PROTOCOL *This, UINT32 *Channel, UINT32 *Device);

  struct Interface {
    EFI_DISK_INFO_PROTOCOL Protocol;
    AtaDiskInfo *Self;
  };
  Interface Interface_{};
  std::array<UINT8, 512> IdentifyData_{};
};

// Disk information of a disk that answers SCSI commands (a USB
// mass-storage device, Interface gEfiDiskInfoUsbInterfaceGuid, or a SCSI
// disk): the standard INQUIRY data of a removable direct-access device with
// its vendor and product, which a boot manager uses to name the disk.
class ScsiDiskInfo {
 public:
  static constexpr UINT32 kInquirySize = 36;

  ScsiDiskInfo(const EFI_GUID &Interface, const std::string &Vendor, const std::string &Product);
  ScsiDiskInfo(const ScsiDiskInfo &) = delete;
  ScsiDiskInfo &operator=(const ScsiDiskInfo &) = delete;

  EFI_DISK_INFO_PROTOCOL *Protocol() { return &Interface_.Protocol; }

 private:
  static ScsiDiskInfo &From(EFI_DISK_INFO_PROTOCOL *This);
  static EFI_STATUS EFIAPI Inquiry(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size);
  static EFI_STATUS EFIAPI Identify(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size);
  static EFI_STATUS EFIAPI SenseData(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size, UINT8 *Number);
  static EFI_STATUS EFIAPI WhichIde(EFI_DISK_INFO_PROTOCOL *This, UINT32 *Channel, UINT32 *Device);

  struct Interface {
    EFI_DISK_INFO_PROTOCOL Protocol;
    ScsiDiskInfo *Self;
  };
  Interface Interface_{};
  std::array<UINT8, kInquirySize> InquiryData_{};
};

}  // namespace Host::Storage
