// The machine's in-memory firmware volumes and their firmware-volume-2
// protocol.
#include <HostPkg/FirmwareVolume.h>

#include <HostPkg/DevicePathBytes.h>

#include <Protocol/LoadedImage.h>

#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// The largest section the 24-bit size of a section header can describe.
constexpr size_t kSectionHeaderSize = 4;
// The size field counts the header too, so the data of one section can be at most 0xFFFFFB bytes.
constexpr size_t kMaximumSectionSize = 0xFFFFFF;

// Each volume is named by this GUID with its last byte counting the volumes.
constexpr EFI_GUID kVolumeNameBase = {0x5d0e2a71, 0x84c3, 0x4f19, {0xb6, 0x2d, 0x93, 0x1a, 0x7c, 0x40, 0xe5, 0x00}};

// A bytewise comparison is enough because the 16 bytes of an EFI_GUID have no padding.
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0;
}

// The file as the PI section layout stores it.
std::vector<UINT8> FileImage(const FirmwareFile &File) {
  std::vector<UINT8> Image;
  for (const auto &[Type, Data] : File.Sections) {
    // Each section starts on a 4-byte boundary, and the padding belongs to neither section's size.
    // Sections with 5 and 3 data bytes take offsets 0 to 8 and 12 to 18, so the file is 19 bytes;
    // nothing is padded after the last one.
    Image.resize((Image.size() + 3) & ~size_t{3}, 0);
    const size_t Size = kSectionHeaderSize + Data.size();
    // Size goes in as 24 bits, lowest byte first, so 9 is stored as 09 00 00. AddVolume refuses
    // sections whose size would lose its upper bits here.
    const UINT8 Header[kSectionHeaderSize] = {static_cast<UINT8>(Size), static_cast<UINT8>(Size >> 8),
                                              static_cast<UINT8>(Size >> 16), Type};
    Image.insert(Image.end(), Header, Header + kSectionHeaderSize);
    Image.insert(Image.end(), Data.begin(), Data.end());
  }
  return Image;
}

// Hands Data over as the protocol's readers do: into a new pool buffer when
// *Buffer is NULL, else into the caller's, cut to its size with a warning.
EFI_STATUS HandOver(Machine &Owner, const std::vector<UINT8> &Data, VOID **Buffer, UINTN *BufferSize) {
  if (*Buffer == nullptr) {
    // An empty section still gets one byte, so success hands back a real buffer that the caller
    // can free like the others.
    if (Owner.BootServices()->AllocatePool(EfiBootServicesData, Data.size() != 0 ? Data.size() : 1, Buffer) !=
        EFI_SUCCESS) {
      return EFI_OUT_OF_RESOURCES;
    }
    std::memcpy(*Buffer, Data.data(), Data.size());
    *BufferSize = Data.size();
    return EFI_SUCCESS;
  }
  // On a short buffer *BufferSize ends up as the number of bytes copied, not the number needed:
  // with 100 bytes of data and room for 40, the caller gets 40 bytes, a size of 40 and the
  // warning.
  const bool Fits = *BufferSize >= Data.size();
  const size_t Copied = Fits ? Data.size() : *BufferSize;
  std::memcpy(*Buffer, Data.data(), Copied);
  *BufferSize = Copied;
  return Fits ? EFI_SUCCESS : EFI_WARN_BUFFER_TOO_SMALL;
}

}  // namespace

// One volume with everything its protocol calls need. The boot services hold pointers to Protocol
// and to the bytes of DevicePath, so an installed volume must not move and its path must not grow;
// Volumes_ therefore holds each one through a unique_ptr.
struct FirmwareVolumes::Volume {
  EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol;  // first, so This leads to the volume
  Machine *Owner;
  EFI_HANDLE Handle = nullptr;
  std::vector<UINT8> DevicePath;
  std::vector<FirmwareFile> Files;

  // Does not test This, so the methods check it for null before they come here.
  static Volume &Of(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This) {
    return *reinterpret_cast<Volume *>(const_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(This));
  }
  // Finds a file by name. If two files share a name the first one wins, and the later one can only
  // be seen through GetNextFile.
  const FirmwareFile *File(const EFI_GUID *Name) const {
    for (const FirmwareFile &Candidate : Files) {
      if (SameGuid(Candidate.Name, *Name)) {
        return &Candidate;
      }
    }
    return nullptr;
  }

  // The answer is the same for each volume, so This is not looked at.
  static EFI_STATUS EFIAPI GetAttributes(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                         OUT EFI_FV_ATTRIBUTES *Attributes) {
    if (Attributes == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *Attributes = EFI_FV2_READ_STATUS;
    return EFI_SUCCESS;
  }

  // The volumes are read-only: attributes, files and information stay.
  static EFI_STATUS EFIAPI SetAttributes(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                         IN OUT EFI_FV_ATTRIBUTES *Attributes) {
    return EFI_ACCESS_DENIED;
  }
  static EFI_STATUS EFIAPI WriteFile(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN UINT32 NumberOfFiles,
                                     IN EFI_FV_WRITE_POLICY WritePolicy, IN EFI_FV_WRITE_FILE_DATA *FileData) {
    return EFI_WRITE_PROTECTED;
  }
  static EFI_STATUS EFIAPI SetInfo(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *InformationType,
                                   IN UINTN BufferSize, IN CONST VOID *Buffer) {
    return EFI_WRITE_PROTECTED;
  }
  // The machine's volumes offer no information types.
  static EFI_STATUS EFIAPI GetInfo(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *InformationType,
                                   IN OUT UINTN *BufferSize, OUT VOID *Buffer) {
    return EFI_UNSUPPORTED;
  }

  // Returns the whole file in section layout, headers and padding included. Buffer itself may be
  // null here, unlike in ReadSection.
  static EFI_STATUS EFIAPI ReadFile(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *NameGuid,
                                    IN OUT VOID **Buffer, IN OUT UINTN *BufferSize, OUT EFI_FV_FILETYPE *FoundType,
                                    OUT EFI_FV_FILE_ATTRIBUTES *FileAttributes, OUT UINT32 *AuthenticationStatus) {
    if (This == nullptr || NameGuid == nullptr || BufferSize == nullptr || FoundType == nullptr ||
        FileAttributes == nullptr || AuthenticationStatus == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    const FirmwareFile *File = Of(This).File(NameGuid);
    if (File == nullptr) {
      return EFI_NOT_FOUND;
    }
    *FoundType = File->Type;
    *FileAttributes = 0;
    *AuthenticationStatus = 0;
    // Built anew on each call, since the volume keeps only the separate sections.
    const std::vector<UINT8> Image = FileImage(*File);
    // No buffer at all asks for the size alone.
    if (Buffer == nullptr) {
      *BufferSize = Image.size();
      return EFI_SUCCESS;
    }
    return HandOver(*Of(This).Owner, Image, Buffer, BufferSize);
  }

  // Returns the data of one section without its header.
  static EFI_STATUS EFIAPI ReadSection(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *NameGuid,
                                       IN EFI_SECTION_TYPE SectionType, IN UINTN SectionInstance, IN OUT VOID **Buffer,
                                       IN OUT UINTN *BufferSize, OUT UINT32 *AuthenticationStatus) {
    if (This == nullptr || NameGuid == nullptr || Buffer == nullptr || BufferSize == nullptr ||
        AuthenticationStatus == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    const FirmwareFile *File = Of(This).File(NameGuid);
    if (File == nullptr) {
      return EFI_NOT_FOUND;
    }
    for (const auto &[Type, Data] : File->Sections) {
      // The count goes down only on sections of the wanted type, because && skips the decrement
      // otherwise. For PE32, RAW, RAW and instance 1 of RAW, the first RAW takes the count from 1
      // to 0 and the second one matches.
      if (Type == SectionType && SectionInstance-- == 0) {
        *AuthenticationStatus = 0;
        return HandOver(*Of(This).Owner, Data, Buffer, BufferSize);
      }
    }
    return EFI_NOT_FOUND;
  }

  // Key: the index of the next file to look at, starting from 0.
  static EFI_STATUS EFIAPI GetNextFile(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN OUT VOID *Key,
                                       IN OUT EFI_FV_FILETYPE *FileType, OUT EFI_GUID *NameGuid,
                                       OUT EFI_FV_FILE_ATTRIBUTES *Attributes, OUT UINTN *Size) {
    if (This == nullptr || Key == nullptr || FileType == nullptr || NameGuid == nullptr || Attributes == nullptr ||
        Size == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    const std::vector<FirmwareFile> &Files = Of(This).Files;
    UINTN Index;
    // Key is an untyped buffer of the KeySize bytes the protocol announces, perhaps unaligned, so
    // the index is copied in and out.
    std::memcpy(&Index, Key, sizeof(Index));
    constexpr EFI_FV_FILETYPE kAllTypes = 0;
    for (; Index < Files.size(); Index++) {
      // FileType is overwritten with the type found. A caller that walks all files must set it
      // back to 0 before each call, or the next call looks only for files of the last type.
      if (*FileType == kAllTypes || Files[Index].Type == *FileType) {
        *FileType = Files[Index].Type;
        *NameGuid = Files[Index].Name;
        *Attributes = 0;
        *Size = FileImage(Files[Index]).size();
        // The key moves past the file just returned. With driver, raw, driver and a search for
        // drivers, the calls return files 0 and 2, leave keys 1 and 3, and then report
        // EFI_NOT_FOUND.
        Index++;
        std::memcpy(Key, &Index, sizeof(Index));
        return EFI_SUCCESS;
      }
    }
    // Stores the end position, so further calls with this key keep reporting EFI_NOT_FOUND.
    std::memcpy(Key, &Index, sizeof(Index));
    return EFI_NOT_FOUND;
  }
};

FirmwareVolumes::FirmwareVolumes(Machine &Owner) : Machine_(Owner) {}

// The protocols must be off their handles before Volumes_ frees the memory they lie in, which
// happens right after this body. The machine's boot services still have to work at this point.
FirmwareVolumes::~FirmwareVolumes() {
  for (const std::unique_ptr<Volume> &Entry : Volumes_) {
    Machine_.BootServices()->UninstallMultipleProtocolInterfaces(Entry->Handle, &gEfiFirmwareVolume2ProtocolGuid,
                                                                 &Entry->Protocol, &gEfiDevicePathProtocolGuid,
                                                                 Entry->DevicePath.data(), nullptr);
  }
}

// Makes a new handle with the volume protocol and a device path. Throws std::invalid_argument for
// a section that is too large and std::runtime_error when the install fails; either way Volumes_
// is unchanged.
EFI_HANDLE FirmwareVolumes::AddVolume(std::vector<FirmwareFile> Files) {
  for (const FirmwareFile &File : Files) {
    for (const auto &Section : File.Sections) {
      // Checked for all files before anything is built, since FileImage relies on it when it
      // writes the 24-bit sizes.
      if (Section.second.size() > kMaximumSectionSize - kSectionHeaderSize) {
        throw std::invalid_argument("firmware volume: a section too large for its header");
      }
    }
  }
  auto Entry = std::make_unique<Volume>();
  // The values go by position and must follow the member order of the protocol. sizeof(UINTN) is
  // the key size and has to match the index type in GetNextFile; the null is the parent handle.
  Entry->Protocol = {Volume::GetAttributes, Volume::SetAttributes, Volume::ReadFile, Volume::ReadSection,
                     Volume::WriteFile,     Volume::GetNextFile,   sizeof(UINTN),    nullptr,
                     Volume::GetInfo,       Volume::SetInfo};
  Entry->Owner = &Machine_;
  Entry->Files = std::move(Files);
  MEDIA_FW_VOL_DEVICE_PATH Node{};
  Node.FvName = kVolumeNameBase;
  // The first volume gets 0, the second 1. The count has one byte, so it gives 256 different
  // names, and with them different device paths.
  Node.FvName.Data4[7] = static_cast<UINT8>(Volumes_.size());
  AppendNode(Entry->DevicePath, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, Node);
  AppendEnd(Entry->DevicePath);
  // Entry->Handle is still null, which makes the boot services create a new handle for the two
  // protocols.
  if (Machine_.BootServices()->InstallMultipleProtocolInterfaces(&Entry->Handle, &gEfiFirmwareVolume2ProtocolGuid,
                                                                 &Entry->Protocol, &gEfiDevicePathProtocolGuid,
                                                                 Entry->DevicePath.data(), nullptr) != EFI_SUCCESS) {
    throw std::runtime_error("firmware volume: cannot install the protocols");
  }
  // Moving the unique_ptr leaves the Volume at its address, so the installed pointers stay good,
  // also when the vector grows later.
  Volumes_.push_back(std::move(Entry));
  return Volumes_.back()->Handle;
}

// Returns null for a handle that AddVolume did not make here, even if it carries a volume protocol
// from elsewhere.
FirmwareVolumes::Volume *FirmwareVolumes::Find(EFI_HANDLE Handle) {
  for (const std::unique_ptr<Volume> &Entry : Volumes_) {
    if (Entry->Handle == Handle) {
      return Entry.get();
    }
  }
  return nullptr;
}

// Loads the first PE32 section of the named file. The image is only loaded, not started.
EFI_STATUS FirmwareVolumes::LoadImage(EFI_HANDLE Parent, EFI_HANDLE VolumeHandle, const EFI_GUID &Name,
                                      EFI_HANDLE *Image) {
  Volume *Found = Find(VolumeHandle);
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  VOID *Bytes = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  // Bytes is null, so ReadSection allocates the buffer and cannot cut the data short. On an error
  // there is no buffer to free.
  EFI_STATUS Status = Volume::ReadSection(&Found->Protocol, &Name, EFI_SECTION_PE32, 0, &Bytes, &Size, &Authentication);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The volume's path without its end node, the file's node, the end.
  std::vector<UINT8> Path(Found->DevicePath.begin(), Found->DevicePath.end() - END_DEVICE_PATH_LENGTH);
  // The file node after the volume's nodes tells which file of which volume the image came from,
  // although the bytes are passed in memory.
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH FileNode{};
  FileNode.FvFileName = Name;
  AppendNode(Path, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, FileNode);
  AppendEnd(Path);
  Status = Machine_.BootServices()->LoadImage(FALSE, Parent, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                                              Bytes, Size, Image);
  // Freed whether or not the load worked, which is why the status is kept and returned afterwards.
  Machine_.BootServices()->FreePool(Bytes);
  return Status;
}

// Rewrites the device handle in the image's loaded-image protocol, so code in the image that reads
// it finds Volume. To have an effect on the entry point it must run before the image is started.
void FirmwareVolumes::SetImageDevice(EFI_HANDLE Image, EFI_HANDLE Volume) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (Machine_.BootServices()->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid,
                                              reinterpret_cast<VOID **>(&Loaded)) != EFI_SUCCESS) {
    throw std::invalid_argument("firmware volume: no loaded image on the handle");
  }
  Loaded->DeviceHandle = Volume;
}

}  // namespace Host
