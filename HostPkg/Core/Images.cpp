// LoadImage, StartImage, Exit and UnloadImage for host images.
#include <HostPkg/Images.h>

#include <HostPkg/Handles.h>
#include <HostPkg/HostImageFile.h>
#include <HostPkg/Memory.h>
#include <HostPkg/Misc.h>

#include <Guid/FileInfo.h>
#include <Protocol/SimpleFileSystem.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Host {

namespace {

#if defined(__x86_64__)
// The machine the wrapped ELF object must be built for. It is separate from the PE header's
// machine, which ReadHostImageFile requires to be x64 on either host.
constexpr UINT16 kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr UINT16 kHostMachine = EM_AARCH64;
#else
#error "unknown host machine"
#endif

// Longest device path taken from a caller: the walk must end somewhere even
// when the end node is missing.
constexpr UINTN kMaxDevicePathSize = 64 * 1024;

// The service-table functions below get no context argument, so they reach the services through
// the current machine.
ImageServices &Images() {
  return Machine::Current().Images();
}

EFI_STATUS EFIAPI TableLoadImage(IN BOOLEAN BootPolicy, IN EFI_HANDLE ParentImageHandle,
                                 IN EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL, IN VOID *SourceBuffer OPTIONAL,
                                 IN UINTN SourceSize, OUT EFI_HANDLE *ImageHandle) {
  return Images().LoadImage(BootPolicy, ParentImageHandle, DevicePath, SourceBuffer, SourceSize, ImageHandle);
}

EFI_STATUS EFIAPI TableStartImage(IN EFI_HANDLE ImageHandle, OUT UINTN *ExitDataSize, OUT CHAR16 **ExitData OPTIONAL) {
  return Images().StartImage(ImageHandle, ExitDataSize, ExitData);
}

EFI_STATUS EFIAPI TableExit(IN EFI_HANDLE ImageHandle, IN EFI_STATUS ExitStatus, IN UINTN ExitDataSize,
                            IN CHAR16 *ExitData OPTIONAL) {
  return Images().Exit(ImageHandle, ExitStatus, ExitDataSize, ExitData);
}

EFI_STATUS EFIAPI TableUnloadImage(IN EFI_HANDLE ImageHandle) {
  // The return address has to be taken here, in the function the image calls directly. UnloadImage
  // uses it to refuse an image that tries to unload itself.
  return Images().UnloadImage(ImageHandle, __builtin_return_address(0));
}

// Size of a device path up to and including its end node, or 0 when it is
// malformed: a node shorter than its header, or no end within bounds.
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN Offset = 0;
  // A node's four header bytes are read only when they fit below the limit.
  while (Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= kMaxDevicePathSize) {
    const UINT8 Type = Bytes[Offset];
    const UINT8 SubType = Bytes[Offset + 1];
    const UINTN Length = Bytes[Offset + 2] | (static_cast<UINTN>(Bytes[Offset + 3]) << 8);
    // A length under four would not even step over the header, and a length of 0 would keep the
    // walk on the same node forever.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Offset + Length > kMaxDevicePathSize) {
      return 0;
    }
    Offset += Length;
    // Only the end of the entire path stops the walk. An end-of-instance node is stepped over like
    // other nodes, so a multi-instance path is measured whole.
    if (Type == END_DEVICE_PATH_TYPE && SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Offset;
    }
  }
  return 0;
}

// A malformed path has size 0 and so gives an empty vector, which LoadImage turns into an
// invalid-parameter error. The path must not be null, as its bytes are read at once.
std::vector<UINT8> CopyDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINTN Size = DevicePathSize(Path);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  return std::vector<UINT8>(Bytes, Bytes + Size);
}

// Encodes each 16-bit unit as one to three UTF-8 bytes. U+00E9 becomes C3 A9, and U+20AC becomes
// E2 82 AC.
std::string Narrow(const std::u16string &Text) {
  std::string Result;
  for (char16_t Character : Text) {
    if (Character < 0x80) {
      Result += static_cast<char>(Character);
    } else if (Character < 0x800) {
      Result += static_cast<char>(0xC0 | (Character >> 6));
      Result += static_cast<char>(0x80 | (Character & 0x3F));
    } else {
      Result += static_cast<char>(0xE0 | (Character >> 12));
      Result += static_cast<char>(0x80 | ((Character >> 6) & 0x3F));
      Result += static_cast<char>(0x80 | (Character & 0x3F));
    }
  }
  return Result;
}

// The file path a run of file-path nodes spells, "\"-separated; false when
// another kind of node is in the way.
bool FilePathText(const std::vector<UINT8> &Path, std::u16string *Text) {
  // Node lengths are not checked again here: Path must come from CopyDevicePath, which has
  // validated them. An empty vector skips the loop and gives false.
  Text->clear();
  UINTN Offset = 0;
  while (Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= Path.size()) {
    const UINT8 Type = Path[Offset];
    const UINT8 SubType = Path[Offset + 1];
    const UINTN Length = Path[Offset + 2] | (static_cast<UINTN>(Path[Offset + 3]) << 8);
    if (Type == END_DEVICE_PATH_TYPE) {
      // An end node with no text before it means that the path named just a device, not a file.
      return !Text->empty();
    }
    if (Type != MEDIA_DEVICE_PATH || SubType != MEDIA_FILEPATH_DP) {
      return false;
    }
    std::u16string Part;
    // The text ends at a null character or at the end of the node, whichever comes first. Testing
    // At + 1 ignores an odd last byte.
    for (UINTN At = Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL); At + 1 < Offset + Length; At += 2) {
      const char16_t Character = static_cast<char16_t>(Path[At] | (Path[At + 1] << 8));
      if (Character == 0) {
        break;
      }
      Part += Character;
    }
    // A separator is added only when neither side brings one: "\EFI" and "BOOT.EFI" give
    // "\EFI\BOOT.EFI", while "\EFI\" and "BOOT.EFI" join as they are.
    if (!Text->empty() && Text->back() != u'\\' && (Part.empty() || Part.front() != u'\\')) {
      *Text += u'\\';
    }
    *Text += Part;
    Offset += Length;
  }
  return false;
}

// Takes what follows the last slash of either kind, or the whole text when there is none. The
// result serves for messages and as the image's name.
std::string BaseName(const std::u16string &Path) {
  const std::size_t Slash = Path.find_last_of(u"\\/");
  return Narrow(Slash == std::u16string::npos ? Path : Path.substr(Slash + 1));
}

// Reads a whole file through the simple file system, as a firmware's image
// loader does.
EFI_STATUS ReadThroughFileSystem(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE Device, const std::u16string &Path,
                                 std::vector<UINT8> *Bytes) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  EFI_STATUS Status =
      BootServices->HandleProtocol(Device, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem));
  // A device without a file system counts as "not found", whatever error the lookup gave.
  if (EFI_ERROR(Status)) {
    return EFI_NOT_FOUND;
  }
  EFI_FILE_PROTOCOL *Root = nullptr;
  Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  // Open takes a pointer to non-const text, so it gets a private copy.
  std::u16string Name = Path;
  Status = Root->Open(Root, &File, Name.data(), EFI_FILE_MODE_READ, 0);
  // The root is closed before the status is looked at, so it is released on both outcomes. The
  // opened file stays usable without it.
  Root->Close(Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // The file's name follows the fixed fields, so the size varies. 512 bytes are set aside for it,
  // and one retry uses the size GetInfo reports if that is too little.
  std::vector<UINT8> InfoBuffer(SIZE_OF_EFI_FILE_INFO + 512);
  UINTN InfoSize = InfoBuffer.size();
  Status = File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, InfoBuffer.data());
  if (Status == EFI_BUFFER_TOO_SMALL) {
    InfoBuffer.resize(InfoSize);
    Status = File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, InfoBuffer.data());
  }
  if (!EFI_ERROR(Status)) {
    // Only the fixed part is copied, into an aligned structure; the name that follows it is not
    // needed.
    EFI_FILE_INFO Info;
    std::memcpy(&Info, InfoBuffer.data(), SIZE_OF_EFI_FILE_INFO);
    // A directory opens like a file but holds no image, so it is reported as not found.
    if ((Info.Attribute & EFI_FILE_DIRECTORY) != 0) {
      Status = EFI_NOT_FOUND;
    } else {
      Bytes->resize(Info.FileSize);
      // Read replaces Size with the count it delivered. Trimming to that count keeps a short read
      // from leaving zero bytes at the end, and a failed read leaves Bytes empty.
      UINTN Size = Bytes->size();
      Status = File->Read(File, &Size, Bytes->data());
      Bytes->resize(EFI_ERROR(Status) ? 0 : Size);
    }
  }
  // Reached on success and on failure alike once the file is open, which is why the steps above
  // set Status instead of returning.
  File->Close(File);
  return Status;
}

// What InspectImage learns for LoadImage. Entry is the ELF file's own entry address, before the
// load base is added.
struct ElfFacts {
  bool Driver = false;
  UINTN Entry = 0;
};

bool InBounds(const std::vector<UINT8> &Bytes, UINT64 Offset, UINT64 Size) {
  return Offset <= Bytes.size() && Size <= Bytes.size() - Offset;
}

// Checks that the wrapped object is a host image, and takes the image's kind
// from the PE subsystem as a firmware loader does.
EFI_STATUS InspectImage(const HostImageFile &File, const std::string &Name, ElfFacts *Facts) {
  Elf64_Ehdr Header{};
  const std::vector<UINT8> &Bytes = File.Elf;
  // A file too short for the header leaves it zeroed, and the size test below then rejects it
  // before a field is used.
  if (Bytes.size() >= sizeof(Header)) {
    std::memcpy(&Header, Bytes.data(), sizeof(Header));
  }
  // The object must be a 64-bit little-endian shared object, the kind dlopen can load, and must
  // have an entry point. A zero e_entry means that there is none to call.
  if (Bytes.size() < sizeof(Header) || std::memcmp(Header.e_ident, ELFMAG, SELFMAG) != 0 ||
      Header.e_ident[EI_CLASS] != ELFCLASS64 || Header.e_ident[EI_DATA] != ELFDATA2LSB || Header.e_type != ET_DYN ||
      Header.e_machine != kHostMachine || Header.e_entry == 0) {
    std::fprintf(stderr,
                 "zelhost: LoadImage: %s is not a host image (an ELF shared object for this machine): "
                 "Load Error\n",
                 Name.c_str());
    return EFI_LOAD_ERROR;
  }
  // The kind decides the memory types that InstallProtocols reports, and whether StartImage
  // unloads the image after a successful run.
  switch (File.Subsystem) {
    case kSubsystemEfiApplication:
      Facts->Driver = false;
      break;
    case kSubsystemEfiBootServiceDriver:
    case kSubsystemEfiRuntimeDriver:
      Facts->Driver = true;
      break;
    default:
      std::fprintf(stderr, "zelhost: LoadImage: %s has subsystem %u, not a UEFI image: Unsupported\n", Name.c_str(),
                   File.Subsystem);
      return EFI_UNSUPPORTED;
  }
  Facts->Entry = Header.e_entry;
  return EFI_SUCCESS;
}

}  // namespace

// Lets the memory services charge a pool buffer to an image. The code range holding the caller's
// address decides first. When the address lies in no image, for instance in a host library called
// by one, the running image is charged.
ImageServices::ImageServices(Machine &Owner) : Machine_(Owner) {
  Machine_.Memory().SetOwnerResolver([this](const VOID *Caller) {
    EFI_HANDLE Owner = ImageOfAddress(Caller);
    return Owner != nullptr ? Owner : RunningImage();
  });
}

ImageServices::~ImageServices() {
  // The resolver holds this object's address, so it has to go before the object does.
  Machine_.Memory().SetOwnerResolver(nullptr);
  // The machine is switched off: no unload routines, just the host side.
  for (std::unique_ptr<Image> &Record : Images_) {
    if (Record->Library != nullptr) {
      dlclose(Record->Library);
    }
    if (Record->MemoryFile >= 0) {
      close(Record->MemoryFile);
    }
  }
}

void ImageServices::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {
  BootServices.LoadImage = TableLoadImage;
  BootServices.StartImage = TableStartImage;
  BootServices.Exit = TableExit;
  BootServices.UnloadImage = TableUnloadImage;
}

// Returns null for an unknown handle as well as a null one. The callers rely on this to reject
// stale handles, since an unloaded image's record is gone from Images_.
ImageServices::Image *ImageServices::Find(EFI_HANDLE Handle) const {
  if (Handle == nullptr) {
    return nullptr;
  }
  for (const std::unique_ptr<Image> &Record : Images_) {
    if (Record->Handle == Handle) {
      return Record.get();
    }
  }
  return nullptr;
}

// The top of the nesting stack is the image started last. Null means that no image is running, as
// when the host itself makes a call.
EFI_HANDLE ImageServices::RunningImage() const {
  return Running_.empty() ? nullptr : Running_.back()->Handle;
}

// Ranges are half-open, so an address equal to End belongs to the next range. Builtin images have
// no code ranges and are not found this way.
EFI_HANDLE ImageServices::ImageOfAddress(const VOID *Address) const {
  const UINTN Value = reinterpret_cast<UINTN>(Address);
  for (const std::unique_ptr<Image> &Record : Images_) {
    for (const auto &[Start, End] : Record->CodeRanges) {
      if (Value >= Start && Value < End) {
        return Record->Handle;
      }
    }
  }
  return nullptr;
}

std::string ImageServices::NameOf(EFI_HANDLE Handle) const {
  const Image *Record = Find(Handle);
  return Record != nullptr ? Record->Name : std::string();
}

// The protocol database is given pointers into the record itself, so the record must stay where it
// is until Unload. Images_ therefore holds unique_ptrs: when the vector grows, the pointers move
// and the records do not.
EFI_STATUS ImageServices::InstallProtocols(Image &Record) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  Record.LoadedImage.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Record.LoadedImage.SystemTable = Machine_.SystemTable();
  // Points into the vector's storage, so FilePath must not be resized once this is set.
  Record.LoadedImage.FilePath =
      Record.FilePath.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Record.FilePath.data());
  // Builtin code is part of the platform, like a boot-service driver.
  const bool Application = Record.Type == Kind::Application;
  Record.LoadedImage.ImageCodeType = Application ? EfiLoaderCode : EfiBootServicesCode;
  Record.LoadedImage.ImageDataType = Application ? EfiLoaderData : EfiBootServicesData;
  // For an image loaded from a buffer without a path, the protocol is still installed, with a null
  // interface. Unload works out the same value, as both calls must name the same pair.
  VOID *DevicePath = Record.DevicePath.empty() ? nullptr : Record.DevicePath.data();
  // A null handle asks for a new one to be created.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status =
      BootServices->InstallMultipleProtocolInterfaces(&Handle, &gEfiLoadedImageProtocolGuid, &Record.LoadedImage,
                                                      &gEfiLoadedImageDevicePathProtocolGuid, DevicePath, nullptr);
  if (!EFI_ERROR(Status)) {
    Record.Handle = Handle;
  }
  return Status;
}

EFI_HANDLE ImageServices::RegisterBuiltinImage(const std::string &Name) {
  auto Record = std::make_unique<Image>();
  Record->Name = Name;
  Record->Type = Kind::Builtin;
  // Builtin code counts as already started, so its phase too keeps StartImage from running it; it
  // has no entry point.
  Record->Phase = State::Started;
  // A file-path node with the name, so tools that show an image's path show
  // something to recognise it by.
  std::u16string Text(Name.begin(), Name.end());
  // The node holds a four-byte header, the text and its terminator. For the seven letters of
  // "zelhost" that is 4 + 8 * 2 = 20 bytes, and 24 with the end node.
  const UINTN NodeSize = sizeof(EFI_DEVICE_PATH_PROTOCOL) + (Text.size() + 1) * sizeof(CHAR16);
  // Filling with zeros supplies the text's terminator and the high byte of the end node's length,
  // neither of which is written below.
  Record->FilePath.assign(NodeSize + END_DEVICE_PATH_LENGTH, 0);
  Record->FilePath[0] = MEDIA_DEVICE_PATH;
  Record->FilePath[1] = MEDIA_FILEPATH_DP;
  // A node's length is stored low byte first.
  Record->FilePath[2] = static_cast<UINT8>(NodeSize);
  Record->FilePath[3] = static_cast<UINT8>(NodeSize >> 8);
  std::memcpy(Record->FilePath.data() + sizeof(EFI_DEVICE_PATH_PROTOCOL), Text.data(), Text.size() * sizeof(CHAR16));
  Record->FilePath[NodeSize] = END_DEVICE_PATH_TYPE;
  Record->FilePath[NodeSize + 1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  Record->FilePath[NodeSize + 2] = END_DEVICE_PATH_LENGTH;
  // On failure the record is simply dropped, before Images_ knows it.
  EFI_STATUS Status = InstallProtocols(*Record);
  if (EFI_ERROR(Status)) {
    return nullptr;
  }
  EFI_HANDLE Handle = Record->Handle;
  Images_.push_back(std::move(Record));
  return Handle;
}

// The image is made on first use and shared afterwards. If registration fails, the member stays
// null and the next call tries again.
EFI_HANDLE ImageServices::PlatformImage() {
  if (PlatformImage_ == nullptr) {
    PlatformImage_ = RegisterBuiltinImage("zelhost");
    Machine_.Handles().SetCoreImageHandle(PlatformImage_);
  }
  return PlatformImage_;
}

// Turns the ELF bytes into mapped, relocated code by writing them to a memory file and giving that
// to dlopen. Failures release what was opened here, and Library, MemoryFile and Entry are set only
// at the end, so the caller has nothing to clean up after an error.
EFI_STATUS ImageServices::Instantiate(Image &Record, const std::vector<UINT8> &Bytes) {
  // A fresh file for each load gives an image loaded twice two separate copies of its code and
  // data, where dlopen on one shared file would return the same library again.
  const int File = memfd_create(Record.Name.c_str(), MFD_CLOEXEC);
  if (File < 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Written = 0;
  // A write may take fewer bytes than asked for, so it is repeated from where it stopped. An error
  // or a count of 0 ends the load.
  while (Written < Bytes.size()) {
    const ssize_t Count = write(File, Bytes.data() + Written, Bytes.size() - Written);
    if (Count <= 0) {
      close(File);
      return EFI_OUT_OF_RESOURCES;
    }
    Written += static_cast<UINTN>(Count);
  }
  // The descriptor stays open as long as the library is loaded. Otherwise a later image could get
  // the same number, and dlopen could take the equal path for the library it already has.
  const std::string Path = "/proc/self/fd/" + std::to_string(File);
  // RTLD_NOW makes an unresolved symbol fail here, as a load error, instead of in the middle of a
  // run. RTLD_LOCAL keeps one image's symbols from satisfying another's.
  VOID *Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (Library == nullptr) {
    const char *Why = dlerror();
    std::fprintf(stderr, "zelhost: LoadImage: %s cannot be loaded: %s\n", Record.Name.c_str(),
                 Why != nullptr ? Why : "unknown error");
    close(File);
    return EFI_LOAD_ERROR;
  }
  link_map *Map = nullptr;
  if (dlinfo(Library, RTLD_DI_LINKMAP, &Map) != 0 || Map == nullptr) {
    dlclose(Library);
    close(File);
    return EFI_LOAD_ERROR;
  }
  // The difference between the addresses in the ELF file and those in memory. With a base of
  // 0x7F0000000000, an entry of 0x1200 is called at 0x7F0000001200.
  const UINTN Base = Map->l_addr;

  Elf64_Ehdr Header;
  // InspectImage has already made sure that the bytes hold a full header.
  std::memcpy(&Header, Bytes.data(), sizeof(Header));
  // If the program headers cannot be read, the image still loads but has no code ranges, and its
  // pool buffers are charged to whichever image is running.
  if (Header.e_phentsize == sizeof(Elf64_Phdr) &&
      InBounds(Bytes, Header.e_phoff, static_cast<UINT64>(Header.e_phnum) * sizeof(Elf64_Phdr))) {
    for (UINT16 Index = 0; Index < Header.e_phnum; Index++) {
      Elf64_Phdr Segment;
      std::memcpy(&Segment, Bytes.data() + Header.e_phoff + Index * sizeof(Elf64_Phdr), sizeof(Segment));
      if (Segment.p_type != PT_LOAD) {
        continue;
      }
      // Only executable segments matter, because the ranges are compared with return addresses.
      if ((Segment.p_flags & PF_X) != 0) {
        Record.CodeRanges.emplace_back(Base + Segment.p_vaddr, Base + Segment.p_vaddr + Segment.p_memsz);
      }
    }
  }
  Record.MemoryFile = File;
  Record.Library = Library;
  Record.Entry = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Base + Header.e_entry);
  return EFI_SUCCESS;
}

EFI_STATUS ImageServices::LoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                    EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer, UINTN SourceSize,
                                    EFI_HANDLE *ImageHandle) {
  // Find gives null for a null handle, so a missing parent is refused along with an unknown one.
  if (ImageHandle == nullptr || Find(ParentImageHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (DevicePath == nullptr && SourceBuffer == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  auto Record = std::make_unique<Image>();
  std::vector<UINT8> Bytes;
  EFI_HANDLE Device = nullptr;
  std::u16string PathText;

  if (DevicePath != nullptr) {
    // The record keeps its own copy, so the caller may free or change its path after the call.
    Record->DevicePath = CopyDevicePath(DevicePath);
    if (Record->DevicePath.empty()) {
      return EFI_INVALID_PARAMETER;
    }
    // The device is the longest prefix with a file system (or, for a
    // buffer, any device path); the rest is the image's file path.
    EFI_DEVICE_PATH_PROTOCOL *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Record->DevicePath.data());
    EFI_GUID *Protocol = SourceBuffer != nullptr ? &gEfiDevicePathProtocolGuid : &gEfiSimpleFileSystemProtocolGuid;
    // On success Remaining has moved past the nodes that matched the device. It points into the
    // record's copy, not into the caller's path.
    EFI_STATUS Status = BootServices->LocateDevicePath(Protocol, &Remaining, &Device);
    // Without a device there is no file to read, but a buffer needs none: its device stays null
    // and the whole path is kept as its file path.
    if (EFI_ERROR(Status)) {
      if (SourceBuffer == nullptr) {
        return EFI_NOT_FOUND;
      }
      Device = nullptr;
      Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Record->DevicePath.data());
    }
    Record->FilePath = CopyDevicePath(Remaining);
    // For a buffer the text merely supplies a name, so a path that is not made of file nodes is no
    // error there.
    const bool HasFilePath = FilePathText(Record->FilePath, &PathText);
    if (SourceBuffer == nullptr) {
      if (!HasFilePath) {
        return EFI_NOT_FOUND;
      }
      Status = ReadThroughFileSystem(BootServices, Device, PathText, &Bytes);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  // When both a path and a buffer are given, the bytes come from the buffer and the file is not
  // read.
  if (SourceBuffer != nullptr) {
    const UINT8 *Source = static_cast<const UINT8 *>(SourceBuffer);
    Bytes.assign(Source, Source + SourceSize);
  }
  Record->Name = PathText.empty() ? std::string("image from a buffer") : BaseName(PathText);

  HostImageFile File;
  std::string Problem;
  // Problem is worded to follow the image's name in the message, as in "a.efi is not a host image
  // file (no PE signature)".
  EFI_STATUS Status = ReadHostImageFile(Bytes, &File, &Problem);
  if (EFI_ERROR(Status)) {
    std::fprintf(stderr, "zelhost: LoadImage: %s %s: %s\n", Record->Name.c_str(), Problem.c_str(),
                 Status == EFI_UNSUPPORTED ? "Unsupported" : "Load Error");
    return Status;
  }
  ElfFacts Facts;
  Status = InspectImage(File, Record->Name, &Facts);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Record->Type = Facts.Driver ? Kind::Driver : Kind::Application;
  // Past this point the record holds an open library and descriptor, which a later failure must
  // release.
  Status = Instantiate(*Record, File.Elf);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The file is laid out as the image is in memory (equal alignments), so
  // its bytes serve as the loaded image that tools read PE headers from.
  Record->PeImage = std::move(Bytes);
  // Taken after the move, since it must point to the record's own storage. These bytes are for
  // reading headers; the code that runs is the copy dlopen mapped, at another address.
  Record->LoadedImage.ImageBase = Record->PeImage.data();
  Record->LoadedImage.ImageSize = Record->PeImage.size();
  Record->LoadedImage.ParentHandle = ParentImageHandle;
  Record->LoadedImage.DeviceHandle = Device;
  // LoadedImage has to be complete by now, because installing the protocol makes it visible to
  // others.
  Status = InstallProtocols(*Record);
  if (EFI_ERROR(Status)) {
    // The record is not in Images_ yet, so neither Unload nor the destructor would release these.
    dlclose(Record->Library);
    close(Record->MemoryFile);
    return Status;
  }
  *ImageHandle = Record->Handle;
  Images_.push_back(std::move(Record));
  return EFI_SUCCESS;
}

EFI_STATUS ImageServices::StartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData) {
  Image *Record = Find(ImageHandle);
  // An image starts once: the phase goes from loaded to running to started and does not return. A
  // driver that stays resident is therefore refused a second start.
  if (Record == nullptr || Record->Type == Kind::Builtin || Record->Phase != State::Loaded) {
    return EFI_INVALID_PARAMETER;
  }
  // Read before the push below, while the top of the stack is still the image that asked for the
  // start.
  const EFI_HANDLE Caller = RunningImage();
  Record->Phase = State::Running;
  Running_.push_back(Record);
  // Leaves the nesting straight even when a test's Terminate unwinds through.
  struct Nesting {
    std::vector<Image *> &Running;
    Image *Record;
    ~Nesting() {
      // After a normal end the image is already off the stack, so this does nothing. Record may
      // have been freed by Unload by then, which is why it is merely compared until the match is
      // certain.
      if (!Running.empty() && Running.back() == Record) {
        Running.pop_back();
        Record->Phase = State::Started;
      }
    }
  } Guard{Running_, Record};

  // Exit comes back here through longjmp, as it returns to StartImage on a
  // real machine; nothing with a destructor lives between the two.
  if (setjmp(Record->ExitJump) == 0) {
    const EFI_STATUS Returned = Record->Entry(ImageHandle, Machine_.SystemTable());
    Record->ExitStatus = Returned;
    Record->ExitDataSize = 0;
    Record->ExitData = nullptr;
  }
  // The image must be off the stack before Unload can free it, or Running_ would keep a dangling
  // pointer.
  Running_.pop_back();
  Record->Phase = State::Started;
  // Copied now because Unload destroys the record.
  const EFI_STATUS Status = Record->ExitStatus;

  MemoryServices &Memory = Machine_.Memory();
  if (Record->ExitData != nullptr) {
    if (ExitData != nullptr) {
      // The exit data now belongs to whoever started the image.
      Memory.SetPoolOwner(Record->ExitData, Caller);
      *ExitData = Record->ExitData;
      if (ExitDataSize != nullptr) {
        *ExitDataSize = Record->ExitDataSize;
      }
    } else {
      // The starter did not ask for the data, so nobody else would free it.
      Memory.FreePool(Record->ExitData);
    }
    Record->ExitData = nullptr;
  }
  // Unloading works through boot services, so once those have ended the image stays mapped with
  // its protocols in place.
  if (Machine_.Misc().BootServicesExited()) {
    return Status;
  }
  // An application goes when it ends, a driver only when it failed.
  if (Record->Type == Kind::Application || EFI_ERROR(Status)) {
    Unload(Record);
  }
  return Status;
}

// Ends a running image by jumping back into its StartImage, so on success it does not return to
// the caller. For an image that was loaded but not started it acts as an unload and does return.
EFI_STATUS ImageServices::Exit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData) {
  Image *Record = Find(ImageHandle);
  if (Record == nullptr || Record->Type == Kind::Builtin) {
    return EFI_INVALID_PARAMETER;
  }
  if (Record->Phase == State::Loaded) {
    Unload(Record);
    return EFI_SUCCESS;
  }
  // Only the innermost image may leave. Jumping out of an outer one would skip the StartImage
  // calls nested inside it and leave their images on the stack.
  if (Running_.empty() || Running_.back() != Record) {
    return EFI_INVALID_PARAMETER;
  }
  Record->ExitStatus = ExitStatus;
  // With a size of 0 the pointer is ignored, so StartImage neither passes it on nor frees it.
  Record->ExitData = ExitDataSize != 0 ? ExitData : nullptr;
  Record->ExitDataSize = Record->ExitData != nullptr ? ExitDataSize : 0;
  std::longjmp(Record->ExitJump, 1);
}

EFI_STATUS ImageServices::UnloadImage(EFI_HANDLE ImageHandle, const VOID *Caller) {
  Image *Record = Find(ImageHandle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Record->Type == Kind::Builtin) {
    return EFI_UNSUPPORTED;
  }
  // No code of the image has run yet, so it has nothing to undo and its unload routine is not
  // asked.
  if (Record->Phase == State::Loaded) {
    Unload(Record);
    return EFI_SUCCESS;
  }
  // Unmapping code that is still running would crash the machine.
  if (Record->Phase == State::Running || (Caller != nullptr && ImageOfAddress(Caller) == ImageHandle)) {
    // The phase alone would miss a resident driver: it counts as started, yet its own callback may
    // be what is calling. The caller's address catches that case.
    return EFI_ACCESS_DENIED;
  }
  // A started image without an unload routine cannot undo its work, so it stays loaded.
  if (Record->LoadedImage.Unload == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // The routine may refuse by returning an error, which leaves the image loaded and its record
  // unchanged.
  const EFI_STATUS Status = Record->LoadedImage.Unload(ImageHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The unload routine may have unloaded other images; look again.
  Record = Find(ImageHandle);
  if (Record != nullptr) {
    Unload(Record);
  }
  return EFI_SUCCESS;
}

// Takes an image out of the machine and destroys its record, so the pointer passed in is dead
// afterwards. The order matters: the protocols go while the memory they point to still exists, and
// the name is used before the record is erased.
void ImageServices::Unload(Image *Record) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  // Kept as the key for the leak report, which comes after the handle has lost its protocols.
  const EFI_HANDLE Handle = Record->Handle;

  // Close everything the image still holds open as an agent.
  Machine_.Handles().CloseOpensByAgent(Handle);

  VOID *DevicePath = Record->DevicePath.empty() ? nullptr : Record->DevicePath.data();
  EFI_STATUS Status =
      BootServices->UninstallMultipleProtocolInterfaces(Handle, &gEfiLoadedImageProtocolGuid, &Record->LoadedImage,
                                                        &gEfiLoadedImageDevicePathProtocolGuid, DevicePath, nullptr);
  // A failure is reported but does not stop the unload.
  if (EFI_ERROR(Status)) {
    std::fprintf(stderr, "zelhost: %s: the loaded-image protocols could not be removed\n", Record->Name.c_str());
  }
  Machine_.Memory().ReportLeaks(Handle, Record->Name);
  // Code and data are unmapped here, so no pointer into the image may be used from now on.
  if (Record->Library != nullptr) {
    dlclose(Record->Library);
  }
  if (Record->MemoryFile >= 0) {
    close(Record->MemoryFile);
  }
  // Frees the record together with LoadedImage, the device paths and the PE bytes they refer to.
  Images_.erase(std::find_if(Images_.begin(), Images_.end(),
                             [Record](const std::unique_ptr<Image> &Entry) { return Entry.get() == Record; }));
}

}  // namespace Host
