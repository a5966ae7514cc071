// The boot flow: the configured drivers in order, then the boot application.
//
// Files named on the command line are host paths. One inside a volume's
// folder is loaded from that volume; one outside every volume gets its
// folder added as a read-only volume, so the image is always read through
// the platform's file system, as firmware reads it. A boot file that is no
// host path names a file on the boot volume (the first volume).
#include <HostPkg/Machine.h>

#include <HostPkg/FirmwareVolume.h>
#include <HostPkg/Images.h>
#include <HostPkg/Storage.h>
#include <HostPkg/Variables.h>

#include <Protocol/DevicePath.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace Host {

namespace {

std::string StatusText(EFI_STATUS Status) {
  static const char *const kErrors[] = {
      "Success",          "Load Error",  "Invalid Parameter", "Unsupported",     "Bad Buffer Size",
      "Buffer Too Small", "Not Ready",   "Device Error",      "Write Protected", "Out of Resources",
      "Volume Corrupt",   "Volume Full", "No Media",          "Media changed",   "Not Found",
      "Access Denied",    "No Response", "No mapping",        "Time out",        "Not started",
      "Already started",  "Aborted",     "ICMP Error",        "TFTP Error",      "Protocol Error"};
  const UINTN Code = Status & ~MAX_BIT;
  if (EFI_ERROR(Status) && Code < sizeof(kErrors) / sizeof(kErrors[0])) {
    return kErrors[Code];
  }
  if (Status == EFI_SUCCESS) {
    return kErrors[0];
  }
  char Text[40];
  std::snprintf(Text, sizeof(Text), "status 0x%llX", static_cast<unsigned long long>(Status));
  return Text;
}

std::u16string Widen(const std::string &Text) {
  std::u16string Result;
  for (std::size_t Index = 0; Index < Text.size();) {
    const unsigned char Lead = static_cast<unsigned char>(Text[Index]);
    const int Length = Lead < 0x80 ? 1 : (Lead >> 5) == 0x6 ? 2 : (Lead >> 4) == 0xE ? 3 : (Lead >> 3) == 0x1E ? 4 : 0;
    if (Length == 0 || Index + Length > Text.size()) {
      Result += u'\uFFFD';
      Index++;
      continue;
    }
    char32_t Code = Length == 1 ? Lead : Lead & (0x7F >> Length);
    for (int Next = 1; Next < Length; Next++) {
      Code = (Code << 6) | (static_cast<unsigned char>(Text[Index + Next]) & 0x3F);
    }
    // UCS-2 has no room for characters beyond the basic plane.
    Result += Code > 0xFFFF ? u'\uFFFD' : static_cast<char16_t>(Code);
    Index += Length;
  }
  return Result;
}

// The load options a shell would pass: the application's name, then each
// argument, blank-separated; an argument with blanks (or none at all) is
// quoted, with ^ before any quote inside it.
std::u16string LoadOptionsText(const std::string &Name, const std::vector<std::string> &Arguments) {
  std::u16string Line = Widen(Name);
  for (const std::string &Argument : Arguments) {
    std::u16string Wide = Widen(Argument);
    const bool Quote = Wide.empty() || Wide.find_first_of(u" \t") != std::u16string::npos;
    Line += u' ';
    if (Quote) {
      Line += u'"';
    }
    for (char16_t Character : Wide) {
      if (Quote && Character == u'"') {
        Line += u'^';
      }
      Line += Character;
    }
    if (Quote) {
      Line += u'"';
    }
  }
  return Line;
}

std::vector<UINT8> DevicePathOf(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (EFI_ERROR(BootServices->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path))) ||
      Path == nullptr) {
    return {};
  }
  std::vector<UINT8> Bytes;
  const UINT8 *Cursor = reinterpret_cast<const UINT8 *>(Path);
  for (;;) {
    const UINTN Length = Cursor[2] | (static_cast<UINTN>(Cursor[3]) << 8);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return {};
    }
    if (Cursor[0] == END_DEVICE_PATH_TYPE && Cursor[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Bytes;
    }
    Bytes.insert(Bytes.end(), Cursor, Cursor + Length);
    Cursor += Length;
  }
}

// Device path of a file on a volume: the volume's path, one file-path node
// and the end node.
std::vector<UINT8> FileDevicePath(std::vector<UINT8> Path, const std::u16string &File) {
  const UINTN NodeSize = sizeof(EFI_DEVICE_PATH_PROTOCOL) + (File.size() + 1) * sizeof(CHAR16);
  const UINTN Start = Path.size();
  Path.resize(Start + NodeSize + END_DEVICE_PATH_LENGTH, 0);
  Path[Start] = MEDIA_DEVICE_PATH;
  Path[Start + 1] = MEDIA_FILEPATH_DP;
  Path[Start + 2] = static_cast<UINT8>(NodeSize);
  Path[Start + 3] = static_cast<UINT8>(NodeSize >> 8);
  std::memcpy(Path.data() + Start + sizeof(EFI_DEVICE_PATH_PROTOCOL), File.data(), File.size() * sizeof(CHAR16));
  Path[Start + NodeSize] = END_DEVICE_PATH_TYPE;
  Path[Start + NodeSize + 1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  Path[Start + NodeSize + 2] = END_DEVICE_PATH_LENGTH;
  return Path;
}

// The boot manager application sits in images/ beside zelhost.
std::filesystem::path BootManagerImage() {
  std::error_code Error;
  const std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Error);
  return Self.parent_path() / "images" / "BootManagerApp.efi";
}

class BootFlow {
 public:
  explicit BootFlow(Machine &Owner) : Machine_(Owner), BootServices_(Owner.BootServices()) {}

  // Loads a file given as a host path; Name receives its file name.
  EFI_STATUS LoadHostFile(EFI_HANDLE Parent, const std::string &HostPath, EFI_HANDLE *Image) {
    std::error_code Error;
    const std::filesystem::path Absolute = std::filesystem::absolute(HostPath, Error);
    if (Error || !std::filesystem::is_regular_file(Absolute, Error)) {
      std::fprintf(stderr, "zelhost: %s: no such file\n", HostPath.c_str());
      return EFI_NOT_FOUND;
    }
    std::u16string InVolume;
    StorageDevices &Storage = Machine_.Storage();
    EFI_HANDLE Volume = Storage.FindVolume(Absolute.string(), &InVolume);
    if (Volume == nullptr) {
      Volume = Storage.AddVolume(Absolute.parent_path().string(), true);
      InVolume = u"\\" + Widen(Absolute.filename().string());
    }
    return LoadFromVolume(Parent, Volume, InVolume, Image);
  }

  // Loads a host file from its bytes, as an image with no device, so that
  // loading it adds no volume to the machine.
  EFI_STATUS LoadHostFileFromMemory(EFI_HANDLE Parent, const std::string &HostPath, EFI_HANDLE *Image) {
    std::ifstream File(HostPath, std::ios::binary);
    if (!File.is_open()) {
      return EFI_NOT_FOUND;
    }
    std::vector<UINT8> Bytes(std::istreambuf_iterator<char>(File), {});
    return BootServices_->LoadImage(FALSE, Parent, nullptr, Bytes.data(), Bytes.size(), Image);
  }

  EFI_STATUS LoadFromVolume(EFI_HANDLE Parent, EFI_HANDLE Volume, const std::u16string &Path, EFI_HANDLE *Image) {
    std::vector<UINT8> VolumePath = DevicePathOf(BootServices_, Volume);
    if (VolumePath.empty()) {
      return EFI_NOT_FOUND;
    }
    std::vector<UINT8> FilePath = FileDevicePath(std::move(VolumePath), Path);
    return BootServices_->LoadImage(FALSE, Parent, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(FilePath.data()),
                                    nullptr, 0, Image);
  }

  // The first volume the storage devices made.
  EFI_HANDLE BootVolume() {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    if (EFI_ERROR(BootServices_->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count,
                                                    &Handles))) {
      return nullptr;
    }
    EFI_HANDLE First = Count != 0 ? Handles[0] : nullptr;
    BootServices_->FreePool(Handles);
    return First;
  }

 private:
  Machine &Machine_;
  EFI_BOOT_SERVICES *BootServices_;
};

}  // namespace

int Machine::Boot() {
  EFI_BOOT_SERVICES *Services = BootServices();
  const EFI_HANDLE Platform = Images().PlatformImage();
  if (Platform == nullptr) {
    std::fprintf(stderr, "zelhost: the machine has no image handle of its own\n");
    return 1;
  }
  BootFlow Flow(*this);

  try {
    // A driver whose entry fails is unloaded by StartImage itself.
    auto StartDriver = [&](const std::string &Driver, EFI_HANDLE Image) {
      EFI_STATUS Status = Services->StartImage(Image, nullptr, nullptr);
      if (EFI_ERROR(Status)) {
        std::fprintf(stderr, "zelhost: driver %s: its entry point failed: %s\n", Driver.c_str(),
                     StatusText(Status).c_str());
      }
    };
    if (!Config_.CompletionDriver.empty()) {
      EFI_HANDLE Image = nullptr;
      EFI_STATUS Status = Flow.LoadHostFileFromMemory(Platform, Config_.CompletionDriver, &Image);
      if (EFI_ERROR(Status)) {
        std::fprintf(stderr, "zelhost: completion driver %s: LoadImage: %s\n", Config_.CompletionDriver.c_str(),
                     StatusText(Status).c_str());
      } else {
        StartDriver(Config_.CompletionDriver, Image);
      }
    }
    for (const std::string &Driver : Config_.VolumeDrivers) {
      EFI_HANDLE Image = nullptr;
      std::string Problem;
      if (EFI_ERROR(LoadVolumeDriver(*this, Driver, Platform, &Image, &Problem))) {
        std::fprintf(stderr, "zelhost: driver %s: %s\n", Driver.c_str(), Problem.c_str());
        continue;
      }
      StartDriver(Driver, Image);
    }
    for (const std::string &Driver : Config_.Drivers) {
      EFI_HANDLE Image = nullptr;
      EFI_STATUS Status = Flow.LoadHostFile(Platform, Driver, &Image);
      if (EFI_ERROR(Status)) {
        std::fprintf(stderr, "zelhost: driver %s: LoadImage: %s\n", Driver.c_str(), StatusText(Status).c_str());
        continue;
      }
      StartDriver(Driver, Image);
    }

    // The drivers have run: the DXE phase ends here, and with it the time
    // in which platform drivers may ask for variables to be locked.
    Variables().InstallLockProtocol();

    EFI_HANDLE Application = nullptr;
    EFI_STATUS Status = EFI_NOT_FOUND;
    std::string Name;
    std::error_code Error;
    if (Config_.BootManager) {
      const std::filesystem::path Manager = BootManagerImage();
      Name = Manager.filename().string();
      Status = Flow.LoadHostFile(Platform, Manager.string(), &Application);
    } else if (!Config_.BootFile.empty() && std::filesystem::exists(Config_.BootFile, Error)) {
      Name = std::filesystem::path(Config_.BootFile).filename().string();
      Status = Flow.LoadHostFile(Platform, Config_.BootFile, &Application);
    } else {
      EFI_HANDLE Volume = Flow.BootVolume();
      if (Volume == nullptr) {
        std::fprintf(stderr, "zelhost: no boot volume (give --volume DIR or --boot FILE)\n");
        return 1;
      }
      std::vector<std::string> Candidates = {"Shell.efi", "Demo.efi"};
      if (!Config_.BootFile.empty()) {
        Candidates = {Config_.BootFile};
      }
      for (const std::string &Candidate : Candidates) {
        std::u16string Path = Widen(Candidate);
        for (char16_t &Character : Path) {
          Character = Character == u'/' ? u'\\' : Character;
        }
        if (Path.front() != u'\\') {
          Path.insert(Path.begin(), u'\\');
        }
        Name = std::filesystem::path(Candidate).filename().string();
        Status = Flow.LoadFromVolume(Platform, Volume, Path, &Application);
        if (Status != EFI_NOT_FOUND) {
          break;
        }
      }
    }
    if (EFI_ERROR(Status)) {
      std::fprintf(stderr, "zelhost: boot application %s: LoadImage: %s\n", Name.empty() ? "(none)" : Name.c_str(),
                   StatusText(Status).c_str());
      return 1;
    }

    std::u16string Options = LoadOptionsText(Name, Config_.BootArguments);
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
    if (!EFI_ERROR(
            Services->HandleProtocol(Application, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)))) {
      Loaded->LoadOptions = Options.data();
      Loaded->LoadOptionsSize = static_cast<UINT32>((Options.size() + 1) * sizeof(CHAR16));
    }
    Status = Services->StartImage(Application, nullptr, nullptr);
    // Only EFI_SUCCESS is success: a warning is reported as a failure too.
    if (Status != EFI_SUCCESS) {
      std::fprintf(stderr, "zelhost: boot application %s returned %s\n", Name.c_str(), StatusText(Status).c_str());
      return 1;
    }
    return 0;
  } catch (const std::runtime_error &Failure) {
    // A folder that cannot become a volume, for one.
    if (dynamic_cast<const MachineTerminated *>(&Failure) != nullptr) {
      throw;
    }
    std::fprintf(stderr, "zelhost: %s\n", Failure.what());
    return 1;
  }
}

}  // namespace Host
