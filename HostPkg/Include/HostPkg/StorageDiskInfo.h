// Disk information of the machine's disks: the ATA identify data or SCSI
// inquiry data a disk answers, so that a boot manager can name the disk.
#pragma once

#include <Protocol/DiskInfo.h>

#include <string>
#include <vector>

namespace Host::Storage {

// The disk information protocol of a machine disk: Inquiry and Identify
// answer with the bytes the disk's kind set (EFI_NOT_FOUND for none), and
// no sense data is kept.
class DiskInfoDevice {
 public:
  DiskInfoDevice(const DiskInfoDevice &) = delete;
  DiskInfoDevice &operator=(const DiskInfoDevice &) = delete;

  EFI_DISK_INFO_PROTOCOL *Protocol() { return &Interface_.Protocol; }

 protected:
  explicit DiskInfoDevice(const EFI_GUID &Interface);

  std::vector<UINT8> InquiryData_;
  std::vector<UINT8> IdentifyData_;

 private:
  static DiskInfoDevice &From(EFI_DISK_INFO_PROTOCOL *This);
  static EFI_STATUS Answer(const std::vector<UINT8> &Bytes, VOID *Data, UINT32 *Size);
  static EFI_STATUS EFIAPI Inquiry(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size);
  static EFI_STATUS EFIAPI Identify(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size);
  static EFI_STATUS EFIAPI SenseData(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size, UINT8 *Number);
  static EFI_STATUS EFIAPI WhichIde(EFI_DISK_INFO_PROTOCOL *This, UINT32 *Channel, UINT32 *Device);

  struct Interface {
    EFI_DISK_INFO_PROTOCOL Protocol;
    DiskInfoDevice *Self;
  };
  Interface Interface_{};
};

// A SATA disk (AHCI interface): the ATA IDENTIFY DEVICE data with its
// model and serial number.
class AtaDiskInfo : public DiskInfoDevice {
 public:
  AtaDiskInfo(const std::string &Model, const std::string &Serial);
};

// A disk that answers SCSI commands (a USB mass-storage device, Interface
// gEfiDiskInfoUsbInterfaceGuid, or a SCSI disk): the standard INQUIRY data
// of a removable direct-access device with its vendor and product.
class ScsiDiskInfo : public DiskInfoDevice {
 public:
  static constexpr UINT32 kInquirySize = 36;

  ScsiDiskInfo(const EFI_GUID &Interface, const std::string &Vendor, const std::string &Product);
};

}  // namespace Host::Storage
