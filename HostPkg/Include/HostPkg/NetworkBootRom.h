// The network boot client of a card whose link names a boot file (zelhost
// --nic slirp,tftp=DIR,bootfile=NAME): the PXE base code and load file
// protocols on the card's interface handle, as a card's boot ROM adds them.
// LoadFile answers with the boot file, read from the host folder slirp's
// TFTP server serves; it refuses with EFI_ALREADY_STARTED while another
// user has started the PXE client, as a real client's LoadFile does. Of
// the PXE members only Start and Stop are there; the mode holds Started.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/LoadFile.h>
#include <Protocol/PxeBaseCode.h>

#include <string>

namespace Host {

class NetworkBootRom {
 public:
  NetworkBootRom(Machine &Owner, std::string BootFile);
  ~NetworkBootRom();
  NetworkBootRom(const NetworkBootRom &) = delete;
  NetworkBootRom &operator=(const NetworkBootRom &) = delete;

  // Puts both protocols on Handle, or takes them away again.
  EFI_STATUS Install(EFI_HANDLE Handle);
  EFI_STATUS Uninstall();

 private:
  static EFI_STATUS EFIAPI Start(EFI_PXE_BASE_CODE_PROTOCOL *This, BOOLEAN UseIpv6);
  static EFI_STATUS EFIAPI Stop(EFI_PXE_BASE_CODE_PROTOCOL *This);
  static EFI_STATUS EFIAPI LoadFile(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                    BOOLEAN BootPolicy, UINTN *BufferSize, VOID *Buffer);

  // The protocols first, so that a member's This finds the ROM.
  struct PxeInterface {
    EFI_PXE_BASE_CODE_PROTOCOL Protocol;
    NetworkBootRom *Self;
  };
  struct LoadFileInterface {
    EFI_LOAD_FILE_PROTOCOL Protocol;
    NetworkBootRom *Self;
  };
  // The leading Started flag of the PXE mode; the rest is zero.
  struct Mode {
    BOOLEAN Started;
    UINT8 Rest[1023];
  };

  Machine &Machine_;
  std::string BootFile_;
  PxeInterface Pxe_{};
  LoadFileInterface LoadFile_{};
  Mode Mode_{};
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace Host
