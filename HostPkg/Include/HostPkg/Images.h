// LoadImage, StartImage, Exit and UnloadImage for host images.
//
// A host image is an ELF shared object that exports nothing. Each LoadImage
// makes a fresh, independent instance with its own globals, even of a file
// already loaded: the bytes go into a new memfd and are dlopen'd through
// /proc/self/fd/N with RTLD_LOCAL, and the descriptor stays open while the
// image is loaded so its number (and so glibc's cache of loaded paths) can
// never be shared by two instances. The entry point is the ELF header's
// e_entry plus the object's load base.
//
// An image is an application when its entry symbol is the application entry
// of the build (_ModuleEntryPoint), a boot-service driver when it is the
// driver entry (DriverImageEntryPoint); an image without a symbol table
// counts as an application.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/DevicePath.h>
#include <Protocol/LoadedImage.h>

#include <csetjmp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Host {

class ImageServices {
 public:
  explicit ImageServices(Machine &Owner);
  ~ImageServices();
  ImageServices(const ImageServices &) = delete;
  ImageServices &operator=(const ImageServices &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

  // The members behind the table, for HostPkg code.
  EFI_STATUS LoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                       VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle);
  EFI_STATUS StartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData);
  EFI_STATUS Exit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData);
  // Caller is the code address of the caller: an image may not unload itself
  // while its own code is running.
  EFI_STATUS UnloadImage(EFI_HANDLE ImageHandle, const VOID *Caller = nullptr);

  // An image handle with a loaded-image protocol for code linked into the
  // process (unit tests, HostPkg's own drivers as agents). It cannot be
  // started or unloaded; nullptr when the handle database refused it.
  EFI_HANDLE RegisterBuiltinImage(const std::string &Name);

  // The machine's own image: the parent of the drivers and the boot
  // application the boot flow loads.
  EFI_HANDLE PlatformImage();

  // The innermost image StartImage is running, or nullptr.
  EFI_HANDLE RunningImage() const;
  // The loaded image whose code contains Address, or nullptr.
  EFI_HANDLE ImageOfAddress(const VOID *Address) const;
  bool IsImage(EFI_HANDLE Handle) const { return Find(Handle) != nullptr; }
  // The file name an image was loaded from (or the builtin name).
  std::string NameOf(EFI_HANDLE Handle) const;

 private:
  enum class Kind { Builtin, Application, Driver };
  enum class State { Loaded, Running, Started };
  struct Image {
    EFI_HANDLE Handle = nullptr;
    std::string Name;
    Kind Type = Kind::Application;
    State Phase = State::Loaded;
    EFI_LOADED_IMAGE_PROTOCOL LoadedImage{};
    std::vector<UINT8> FilePath;    // backs LoadedImage.FilePath
    std::vector<UINT8> DevicePath;  // the loaded-image device path; empty installs NULL
    std::vector<UINT8> PeImage;     // the image file, the loaded image's ImageBase
    int MemoryFile = -1;
    VOID *Library = nullptr;
    EFI_IMAGE_ENTRY_POINT Entry = nullptr;
    std::vector<std::pair<UINTN, UINTN>> CodeRanges;  // [start, end) of executable segments
    std::jmp_buf ExitJump;
    EFI_STATUS ExitStatus = EFI_SUCCESS;
    UINTN ExitDataSize = 0;
    CHAR16 *ExitData = nullptr;
  };

  Image *Find(EFI_HANDLE Handle) const;
  EFI_STATUS Instantiate(Image &Record, const std::vector<UINT8> &Bytes);
  EFI_STATUS InstallProtocols(Image &Record);
  void Unload(Image *Record);

  Machine &Machine_;
  std::vector<std::unique_ptr<Image>> Images_;
  std::vector<Image *> Running_;  // StartImage nesting, innermost last
  EFI_HANDLE PlatformImage_ = nullptr;
};

}  // namespace Host
