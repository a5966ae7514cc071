// SCSI INQUIRY data (SPC-4, standard INQUIRY data) of the machine's disks
// that answer SCSI commands: text fields are ASCII, blank-padded.
#include <HostPkg/StorageDiskInfo.h>

#include <cstring>

namespace Host::Storage {

namespace {

constexpr UINT8 kRemovableMedium = 0x80;
constexpr UINT8 kVersionSpc4 = 0x06;
constexpr UINT8 kResponseFormat = 0x02;
constexpr UINTN kRevisionOffset = 32;

void PutScsiString(UINT8 *Field, size_t Size, const std::string &Text) {
  for (size_t Index = 0; Index < Size; Index++) {
    Field[Index] = Index < Text.size() ? static_cast<UINT8>(Text[Index]) : ' ';
  }
}

}  // namespace

ScsiDiskInfo::ScsiDiskInfo(const EFI_GUID &Interface, const std::string &Vendor, const std::string &Product) {
  Interface_.Protocol.Interface = Interface;
  Interface_.Protocol.Inquiry = Inquiry;
  Interface_.Protocol.Identify = Identify;
  Interface_.Protocol.SenseData = SenseData;
  Interface_.Protocol.WhichIde = WhichIde;
  Interface_.Self = this;
  // Byte 0 (peripheral device type 0, direct access) stays zero.
  InquiryData_[1] = kRemovableMedium;
  InquiryData_[2] = kVersionSpc4;
  InquiryData_[3] = kResponseFormat;
  InquiryData_[4] = kInquirySize - 5;  // additional length: the bytes after byte 4
  PutScsiString(InquiryData_.data() + SCSI_INQUIRY_VENDOR_OFFSET, SCSI_INQUIRY_VENDOR_SIZE, Vendor);
  PutScsiString(InquiryData_.data() + SCSI_INQUIRY_PRODUCT_OFFSET, SCSI_INQUIRY_PRODUCT_SIZE, Product);
  PutScsiString(InquiryData_.data() + kRevisionOffset, kInquirySize - kRevisionOffset, "1.0");
}

ScsiDiskInfo &ScsiDiskInfo::From(EFI_DISK_INFO_PROTOCOL *This) {
  return *reinterpret_cast<Interface *>(This)->Self;
}

EFI_STATUS EFIAPI ScsiDiskInfo::Inquiry(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size) {
  if (This == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ScsiDiskInfo &Self = From(This);
  if (*Size < Self.InquiryData_.size() || Data == nullptr) {
    *Size = static_cast<UINT32>(Self.InquiryData_.size());
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Data, Self.InquiryData_.data(), Self.InquiryData_.size());
  *Size = static_cast<UINT32>(Self.InquiryData_.size());
  return EFI_SUCCESS;
}

// A SCSI disk answers no ATA identify and keeps no sense data.
EFI_STATUS EFIAPI ScsiDiskInfo::Identify(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *) {
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI ScsiDiskInfo::SenseData(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *, UINT8 *) {
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI ScsiDiskInfo::WhichIde(EFI_DISK_INFO_PROTOCOL *, UINT32 *, UINT32 *) {
  return EFI_UNSUPPORTED;
}

}  // namespace Host::Storage
