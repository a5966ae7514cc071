// The file form of a host image: a PE32+ file whose ".elf" section holds the
// ELF shared object the machine loads (Tools/WrapHostImage.py writes it).
#pragma once

#include <Uefi.h>

#include <string>
#include <vector>

namespace Host {

struct HostImageFile {
  std::vector<UINT8> Elf;  // the shared object's bytes
  UINT16 Subsystem = 0;    // the PE subsystem: 10 application, 11 and 12 drivers
};

// PE subsystems of UEFI images.
constexpr UINT16 kSubsystemEfiApplication = 10;
constexpr UINT16 kSubsystemEfiBootServiceDriver = 11;
constexpr UINT16 kSubsystemEfiRuntimeDriver = 12;

// Reads the headers of File, checking every offset against its size.
// EFI_UNSUPPORTED for a PE image of another machine, such as a delivered
// AArch64 image; EFI_LOAD_ERROR for anything else that is not a host image
// file. On failure Problem says why, as a phrase that follows the file name.
EFI_STATUS ReadHostImageFile(const std::vector<UINT8> &File, HostImageFile *Image, std::string *Problem);

}  // namespace Host
