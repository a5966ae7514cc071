// Firmware volumes of the machine: read-only volumes held in memory, each on
// a handle of its own with the firmware-volume-2 protocol and a device path
// naming the volume, from which drivers are loaded as a DXE dispatcher
// loads them: the driver's loaded image names the volume as its device, so
// the driver can read the other sections of its own file.
//
// A file's sections are given as (type, data); ReadFile and GetNextFile
// report a file in the PI section layout (a 4-byte header of 24-bit size and
// type before each section, every section starting on 4 bytes).
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/FirmwareVolume2.h>

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Host {

struct FirmwareFile {
  EFI_GUID Name;
  EFI_FV_FILETYPE Type;
  std::vector<std::pair<EFI_SECTION_TYPE, std::vector<UINT8>>> Sections;
};

class FirmwareVolumes {
 public:
  explicit FirmwareVolumes(Machine &Owner);
  ~FirmwareVolumes();
  FirmwareVolumes(const FirmwareVolumes &) = delete;
  FirmwareVolumes &operator=(const FirmwareVolumes &) = delete;

  // Installs a volume holding Files; returns its handle. Throws
  // std::invalid_argument for a section of 16 MiB or more, which the
  // section layout cannot describe.
  EFI_HANDLE AddVolume(std::vector<FirmwareFile> Files);

  // Loads the image in the PE32 section of file Name of Volume, with the
  // volume's path and a file node as the image's device path.
  EFI_STATUS LoadImage(EFI_HANDLE Parent, EFI_HANDLE Volume, const EFI_GUID &Name, EFI_HANDLE *Image);

  // For drivers linked into a test program: makes Volume the device that
  // Image (the program's builtin image) was loaded from.
  void SetImageDevice(EFI_HANDLE Image, EFI_HANDLE Volume);

 private:
  struct Volume;
  Volume *Find(EFI_HANDLE Handle);

  Machine &Machine_;
  std::list<std::unique_ptr<Volume>> Volumes_;
};

// A driver given as "GUID:IMAGE:RAW-FILE" (zelhost's --fv-driver): a new
// volume holding one driver file named GUID, with the host file IMAGE as its
// PE32 section and the host file RAW-FILE as its raw section, and the image
// loaded from it. Problem receives what went wrong when the result is an error.
EFI_STATUS LoadVolumeDriver(Machine &Owner, const std::string &Spec, EFI_HANDLE Parent, EFI_HANDLE *Image,
                            std::string *Problem);

}  // namespace Host
