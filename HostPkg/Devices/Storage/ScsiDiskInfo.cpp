// SCSI INQUIRY data (SPC-4, standard INQUIRY data) of the machine's disks
// that answer SCSI commands: text fields are ASCII, blank-padded.
#include <HostPkg/StorageDiskInfo.h>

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

ScsiDiskInfo::ScsiDiskInfo(const EFI_GUID &Interface, const std::string &Vendor, const std::string &Product)
    : DiskInfoDevice(Interface) {
  InquiryData_.assign(kInquirySize, 0);
  // Byte 0 (peripheral device type 0, direct access) stays zero.
  InquiryData_[1] = kRemovableMedium;
  InquiryData_[2] = kVersionSpc4;
  InquiryData_[3] = kResponseFormat;
  InquiryData_[4] = kInquirySize - 5;  // additional length: the bytes after byte 4
  PutScsiString(InquiryData_.data() + SCSI_INQUIRY_VENDOR_OFFSET, SCSI_INQUIRY_VENDOR_SIZE, Vendor);
  PutScsiString(InquiryData_.data() + SCSI_INQUIRY_PRODUCT_OFFSET, SCSI_INQUIRY_PRODUCT_SIZE, Product);
  PutScsiString(InquiryData_.data() + kRevisionOffset, kInquirySize - kRevisionOffset, "1.0");
}

}  // namespace Host::Storage
