// The network boot client of a card (see HostPkg/NetworkBootRom.h).
#include <HostPkg/NetworkBootRom.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace Host {

// Gives a card's handle a PXE base code protocol and a load file protocol that serves one boot
// file from the host. Install puts both on the handle it is given, and Uninstall takes them off
// again. Start and Stop only switch Mode_.Started, and LoadFile refuses to work while that flag is
// set. The protocol tables lie inside this object, so it must outlive their installation; the
// destructor therefore uninstalls them.
NetworkBootRom::NetworkBootRom(Machine &Owner, std::string BootFile) : Machine_(Owner), BootFile_(std::move(BootFile)) {
  Pxe_.Protocol.Revision = 0x00010000;
  Pxe_.Protocol.Start = Start;
  Pxe_.Protocol.Stop = Stop;
  Pxe_.Protocol.Mode = &Mode_;
  Pxe_.Self = this;
  LoadFile_.Protocol.LoadFile = LoadFile;
  LoadFile_.Self = this;
}

NetworkBootRom::~NetworkBootRom() {
  Uninstall();
}

EFI_STATUS NetworkBootRom::Install(EFI_HANDLE Handle) {
  EFI_STATUS Status = Machine_.BootServices()->InstallMultipleProtocolInterfaces(
      &Handle, &gEfiPxeBaseCodeProtocolGuid, &Pxe_.Protocol, &gEfiLoadFileProtocolGuid, &LoadFile_.Protocol, nullptr);
  if (Status == EFI_SUCCESS) {
    // Recorded only on success, so that Uninstall does not try to remove protocols that were not
    // installed.
    Handle_ = Handle;
  }
  return Status;
}

EFI_STATUS NetworkBootRom::Uninstall() {
  // Nothing is installed, which counts as success; this lets the destructor run after an earlier
  // Uninstall.
  if (Handle_ == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = Machine_.BootServices()->UninstallMultipleProtocolInterfaces(
      Handle_, &gEfiPxeBaseCodeProtocolGuid, &Pxe_.Protocol, &gEfiLoadFileProtocolGuid, &LoadFile_.Protocol, nullptr);
  if (Status == EFI_SUCCESS) {
    Handle_ = nullptr;
  }
  return Status;
}

EFI_STATUS EFIAPI NetworkBootRom::Start(EFI_PXE_BASE_CODE_PROTOCOL *This, BOOLEAN UseIpv6) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The cast works only while Protocol is the first member of PxeInterface.
  NetworkBootRom &Self = *reinterpret_cast<PxeInterface *>(This)->Self;
  if (UseIpv6) {
    return EFI_UNSUPPORTED;
  }
  if (Self.Mode_.Started) {
    return EFI_ALREADY_STARTED;
  }
  Self.Mode_.Started = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NetworkBootRom::Stop(EFI_PXE_BASE_CODE_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NetworkBootRom &Self = *reinterpret_cast<PxeInterface *>(This)->Self;
  if (!Self.Mode_.Started) {
    return EFI_NOT_STARTED;
  }
  Self.Mode_.Started = FALSE;
  return EFI_SUCCESS;
}

// FilePath is only checked for null; the file served is BootFile_ whatever the path says.
EFI_STATUS EFIAPI NetworkBootRom::LoadFile(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                           BOOLEAN BootPolicy, UINTN *BufferSize, VOID *Buffer) {
  if (This == nullptr || FilePath == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NetworkBootRom &Self = *reinterpret_cast<LoadFileInterface *>(This)->Self;
  if (!BootPolicy) {
    return EFI_UNSUPPORTED;  // a boot client fetches its boot file only
  }
  if (Self.Mode_.Started) {
    return EFI_ALREADY_STARTED;
  }
  // The file is read anew on each call. If it grew since the size was asked for, the check below
  // reports the new size and the caller tries again.
  std::ifstream File(Self.BootFile_, std::ios::binary);
  if (!File) {
    return EFI_NOT_FOUND;
  }
  const std::vector<char> Bytes{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
  if (Buffer == nullptr || *BufferSize < Bytes.size()) {
    *BufferSize = Bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Bytes.data(), Bytes.size());
  *BufferSize = Bytes.size();
  return EFI_SUCCESS;
}

}  // namespace Host
