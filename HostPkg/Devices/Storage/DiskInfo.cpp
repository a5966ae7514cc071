// The disk information protocol of the machine's disks, and the ATA identify
// data of its SATA disks (ATA8-ACS IDENTIFY DEVICE):
// strings are blank-padded, two characters per 16-bit word, the first in
// the high byte.
#include <HostPkg/StorageDiskInfo.h>

#include <cstring>

namespace Host::Storage {

namespace {

// Answers disk information requests from byte vectors that a device holds, and builds the identify
// sector of a SATA disk. The base class wires up the protocol and finds its object through the
// Self pointer, and Answer gives inquiry and identify the same size handling. A derived class
// supplies the data by filling the vectors in its constructor. Text goes into the sector with each
// pair of characters swapped, so "AB12" is stored as "BA21", cut or blank-padded to the field,
// whose size must be even.
void PutAtaString(UINT8 *Field, size_t Size, const std::string &Text) {
  for (size_t Index = 0; Index < Size; Index++) {
    Field[Index ^ 1] = Index < Text.size() ? static_cast<UINT8>(Text[Index]) : ' ';
  }
}

}  // namespace

DiskInfoDevice::DiskInfoDevice(const EFI_GUID &Interface) {
  Interface_.Protocol.Interface = Interface;
  Interface_.Protocol.Inquiry = Inquiry;
  Interface_.Protocol.Identify = Identify;
  Interface_.Protocol.SenseData = SenseData;
  Interface_.Protocol.WhichIde = WhichIde;
  Interface_.Self = this;
}

// Relies on Protocol being the first member of Interface and on a non-null This, which the callers
// check.
DiskInfoDevice &DiskInfoDevice::From(EFI_DISK_INFO_PROTOCOL *This) {
  return *reinterpret_cast<Interface *>(This)->Self;
}

// An empty vector means the disk has no such data. Otherwise *Size receives the full length on
// both paths, so a caller can pass 0, learn that 512 bytes are needed and call again.
EFI_STATUS DiskInfoDevice::Answer(const std::vector<UINT8> &Bytes, VOID *Data, UINT32 *Size) {
  if (Bytes.empty()) {
    return EFI_NOT_FOUND;
  }
  if (*Size < Bytes.size() || Data == nullptr) {
    *Size = static_cast<UINT32>(Bytes.size());
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Data, Bytes.data(), Bytes.size());
  *Size = static_cast<UINT32>(Bytes.size());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DiskInfoDevice::Inquiry(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size) {
  if (This == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Answer(From(This).InquiryData_, Data, Size);
}

EFI_STATUS EFIAPI DiskInfoDevice::Identify(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size) {
  if (This == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Answer(From(This).IdentifyData_, Data, Size);
}

// No sense data is kept, so the answer is the same for any arguments and the outputs stay
// untouched.
EFI_STATUS EFIAPI DiskInfoDevice::SenseData(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *, UINT8 *) {
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DiskInfoDevice::WhichIde(EFI_DISK_INFO_PROTOCOL *, UINT32 *, UINT32 *) {
  return EFI_UNSUPPORTED;
}

AtaDiskInfo::AtaDiskInfo(const std::string &Model, const std::string &Serial)
    : DiskInfoDevice(gEfiDiskInfoAhciInterfaceGuid) {
  // The zero fill must come first: it gives the sector its full length, and words other than the
  // two strings stay 0.
  IdentifyData_.assign(512, 0);
  PutAtaString(IdentifyData_.data() + ATA_IDENTIFY_SERIAL_OFFSET, ATA_IDENTIFY_SERIAL_SIZE, Serial);
  PutAtaString(IdentifyData_.data() + ATA_IDENTIFY_MODEL_OFFSET, ATA_IDENTIFY_MODEL_SIZE, Model);
}

}  // namespace Host::Storage
