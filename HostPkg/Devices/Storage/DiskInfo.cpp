// ATA identify data of the machine's disks (ATA8-ACS IDENTIFY DEVICE):
// strings are blank-padded, two characters per 16-bit word, the first in
// the high byte.
#include <HostPkg/StorageDiskInfo.h>

#include <cstring>

namespace Host::Storage {

namespace {

void PutAtaString(UINT8 *Field, size_t Size, const std::string &Text) {
  for (size_t Index = 0; Index < Size; Index++) {
    Field[Index ^ 1] = Index < Text.size() ? static_cast<UINT8>(Text[Index]) : ' ';
  }
}

}  // namespace

AtaDiskInfo::AtaDiskInfo(const std::string &Model, const std::string &Serial) {
  Interface_.Protocol.Interface = gEfiDiskInfoAhciInterfaceGuid;
  Interface_.Protocol.Inquiry = Inquiry;
  Interface_.Protocol.Identify = Identify;
  Interface_.Protocol.SenseData = SenseData;
  Interface_.Protocol.WhichIde = WhichIde;
  Interface_.Self = this;
  PutAtaString(IdentifyData_.data() + ATA_IDENTIFY_SERIAL_OFFSET, ATA_IDENTIFY_SERIAL_SIZE, Serial);
  PutAtaString(IdentifyData_.data() + ATA_IDENTIFY_MODEL_OFFSET, ATA_IDENTIFY_MODEL_SIZE, Model);
}

AtaDiskInfo &AtaDiskInfo::From(EFI_DISK_INFO_PROTOCOL *This) {
  return *reinterpret_cast<Interface *>(This)->Self;
}

// A SATA disk answers no SCSI inquiry and keeps no sense data.
EFI_STATUS EFIAPI AtaDiskInfo::Inquiry(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *) {
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI AtaDiskInfo::Identify(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size) {
  if (This == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  AtaDiskInfo &Self = From(This);
  if (*Size < Self.IdentifyData_.size() || Data == nullptr) {
    *Size = static_cast<UINT32>(Self.IdentifyData_.size());
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Data, Self.IdentifyData_.data(), Self.IdentifyData_.size());
  *Size = static_cast<UINT32>(Self.IdentifyData_.size());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AtaDiskInfo::SenseData(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *, UINT8 *) {
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI AtaDiskInfo::WhichIde(EFI_DISK_INFO_PROTOCOL *, UINT32 *, UINT32 *) {
  return EFI_UNSUPPORTED;
}

}  // namespace Host::Storage
