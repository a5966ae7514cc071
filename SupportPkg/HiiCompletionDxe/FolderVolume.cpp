// The firmware-volume-2 protocol over a folder (see FolderVolume.h). File
// sizes come from the file system: a section that the PI section layout
// could not describe (16 MiB or more) makes its file corrupt.
#include "FolderVolume.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/CppSupportLib.h>
#include <Library/DebugLib.h>
#include <Library/FileHandleLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Guid/FileInfo.h>
#include <Protocol/FirmwareVolume2.h>

namespace {

// Presents a folder of a file system as a firmware volume whose files are GUID-named subfolders
// and whose sections are the files inside them. Installation checks that the folder is there and
// publishes a record holding the protocol and its file system. Each read service recovers that
// record from the protocol pointer and opens the folder anew, so no file handle or cached listing
// survives between calls. Whole files are assembled by one layout routine, run once to measure and
// again to fill a buffer of that size. Enumeration keeps its position in the caller's key alone.
constexpr CHAR16 kVolumeFolder[] = u"\\EFI\\Zel\\FirmwareVolume";
constexpr UINTN kSectionHeaderSize = 4;
// The 24-bit size field counts the header too, so the data may take 0xFFFFFF - 4 = 16777211 bytes
// at most.
constexpr UINT64 kMaximumSectionData = 0xFFFFFF - kSectionHeaderSize;
// "<GUID>\<section>.<instance>" and its terminator.
constexpr UINTN kSectionPathLength = FOLDER_VOLUME_GUID_TEXT_LENGTH + 32;
// FAT and Linux names have at most 255 characters.
constexpr UINTN kEntrySize = SIZE_OF_EFI_FILE_INFO + 256 * sizeof(CHAR16);
// As the requested type in FolderGetNextFile, this value switches the type filter off.
constexpr EFI_FV_FILETYPE kAllFileTypes = 0;

// Ties a section type to the file name that stores it. Image marks the kinds whose presence turns
// the whole file into a driver.
struct SECTION_KIND {
  EFI_SECTION_TYPE Type;
  CONST CHAR16 *Name;
  BOOLEAN Image;
};
// The table's order is the order of sections in an assembled file: every PE32 instance, then TE,
// then RAW. A type without a row is ignored by FileLayout and not found by FolderReadSection.
constexpr SECTION_KIND kSectionKinds[] = {
    {EFI_SECTION_PE32, u"PE32", TRUE},
    {EFI_SECTION_TE, u"TE", TRUE},
    {EFI_SECTION_RAW, u"RAW", FALSE},
};

#define FOLDER_VOLUME_SIGNATURE SIGNATURE_32('Z', 'F', 'V', 'F')
// Protocol is embedded because callers hand back only its address; the containing record, and with
// it FileSystem, is found from there and checked by Signature. FileSystem is borrowed from the
// handle the volume is installed on. Once published, the record stays allocated.
struct FOLDER_VOLUME {
  UINT32 Signature;
  EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem;
};

// A volume that cannot be opened returns its own status, while a folder that cannot be opened, or
// a plain file of that name, becomes EFI_NOT_FOUND. Root is needed only to reach the folder.
EFI_STATUS OpenVolumeFolder(IN EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem, OUT Zel::FileHandle *Folder) {
  Zel::FileHandle Root;
  EFI_STATUS Status = FileSystem->OpenVolume(FileSystem, Root.Out());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Root->Open(Root.Get(), Folder->Out(), const_cast<CHAR16 *>(kVolumeFolder), EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(Status)) {
    return EFI_NOT_FOUND;
  }
  return FileHandleIsDirectory(Folder->Get()) == EFI_SUCCESS ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS OpenVolumeFolder(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, OUT Zel::FileHandle *Folder) {
  FOLDER_VOLUME *Volume = Zel::SignedRecord<&FOLDER_VOLUME::Protocol>(This, FOLDER_VOLUME_SIGNATURE);
  return OpenVolumeFolder(Volume->FileSystem, Folder);
}

// Instance 0 has no suffix and later ones are numbered from 1, so the PE32 sections of a file are
// PE32, PE32.1, PE32.2 and so on.
EFI_STATUS OpenSection(IN EFI_FILE_PROTOCOL *Folder, IN CONST EFI_GUID *Name, IN CONST SECTION_KIND &Kind,
                       IN UINTN Instance, OUT Zel::FileHandle *Section) {
  CHAR16 Path[kSectionPathLength];
  if (Instance == 0) {
    UnicodeSPrint(Path, sizeof(Path), u"%g\\%s", Name, Kind.Name);
  } else {
    UnicodeSPrint(Path, sizeof(Path), u"%g\\%s.%Lu", Name, Kind.Name, (UINT64)Instance);
  }
  EFI_STATUS Status = Folder->Open(Folder, Section->Out(), Path, EFI_FILE_MODE_READ, 0);
  // A directory with a section's name does not count as a section. The handle is reset so that
  // Section is empty after a failure. FileLayout takes any failure here as the end of that kind's
  // instances.
  if (EFI_ERROR(Status) || FileHandleIsDirectory(Section->Get()) == EFI_SUCCESS) {
    Section->Reset();
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

// Refusing larger files here keeps the size with its header within 24 bits, and lets the 64-bit
// file size be narrowed to UINTN without loss.
EFI_STATUS SectionSize(IN EFI_FILE_PROTOCOL *Section, OUT UINTN *Size) {
  UINT64 FileSize = 0;
  EFI_STATUS Status = FileHandleGetSize(Section, &FileSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (FileSize > kMaximumSectionData) {
    return EFI_VOLUME_CORRUPTED;
  }
  *Size = (UINTN)FileSize;
  return EFI_SUCCESS;
}

// Reads the whole section, Size bytes, to Data.
EFI_STATUS ReadSectionData(IN EFI_FILE_PROTOCOL *Section, IN UINTN Size, OUT UINT8 *Data) {
  // The read replaces the requested count with the count delivered. A short read is no error to
  // the file system, hence the separate comparison below.
  UINTN Read = Size;
  EFI_STATUS Status = FileHandleRead(Section, &Read, Data);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Read == Size ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
}

// The file's sections in the PI section layout (a header of 24-bit size and
// type before each, every one starting on 4 bytes), written to Image up to
// Capacity bytes; *Size receives the whole layout's size. With no Image it
// only measures.
EFI_STATUS FileLayout(IN EFI_FILE_PROTOCOL *Folder, IN CONST EFI_GUID *Name, OUT UINT8 *Image, IN UINTN Capacity,
                      OUT UINTN *Size, OUT EFI_FV_FILETYPE *Type) {
  // Used is the end of the last section, without padding after it. With PE32 data of 5 bytes and
  // RAW data of 2, the first section covers 0 to 8 and Used is 9; the second starts at 12, takes 6
  // bytes, and the total is 18.
  UINTN Used = 0;
  *Type = EFI_FV_FILETYPE_FREEFORM;
  for (CONST SECTION_KIND &Kind : kSectionKinds) {
    // Instances must be numbered without gaps: with PE32 and PE32.2 but no PE32.1, the loop stops
    // after the first and PE32.2 stays out of the layout.
    for (UINTN Instance = 0;; Instance++) {
      Zel::FileHandle Section;
      if (EFI_ERROR(OpenSection(Folder, Name, Kind, Instance, &Section))) {
        break;
      }
      UINTN DataSize = 0;
      EFI_STATUS Status = SectionSize(Section.Get(), &DataSize);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // One PE32 or TE section is enough to report a driver; a file with only RAW sections, or
      // none, stays freeform.
      if (Kind.Image) {
        *Type = EFI_FV_FILETYPE_DRIVER;
      }
      const UINTN Start = ALIGN_VALUE(Used, 4);
      const UINTN SectionSize = kSectionHeaderSize + DataSize;
      // A section that does not fit is left unwritten but still counted. Used then exceeds
      // Capacity, so nothing later is written either, and the caller can tell from the size.
      if (Image != NULL && Start + SectionSize <= Capacity) {
        // Clears the alignment gap, which would otherwise hand stale pool contents to the caller.
        ZeroMem(Image + Used, Start - Used);
        // The size is stored low byte first and includes the header: 5 data bytes give 9, stored
        // as 09 00 00.
        Image[Start] = (UINT8)SectionSize;
        Image[Start + 1] = (UINT8)(SectionSize >> 8);
        Image[Start + 2] = (UINT8)(SectionSize >> 16);
        Image[Start + 3] = Kind.Type;
        Status = ReadSectionData(Section.Get(), DataSize, Image + Start + kSectionHeaderSize);
        if (EFI_ERROR(Status)) {
          return Status;
        }
      }
      Used = Start + SectionSize;
    }
  }
  *Size = Used;
  return EFI_SUCCESS;
}

// FileLayout succeeds with size 0 for a name that has no folder, so FolderReadFile needs this test
// to tell a missing file from an empty one.
BOOLEAN FileExists(IN EFI_FILE_PROTOCOL *Folder, IN CONST EFI_GUID *Name) {
  CHAR16 Path[kSectionPathLength];
  UnicodeSPrint(Path, sizeof(Path), u"%g", Name);
  Zel::FileHandle File;
  return !EFI_ERROR(Folder->Open(Folder, File.Out(), Path, EFI_FILE_MODE_READ, 0)) &&
         FileHandleIsDirectory(File.Get()) == EFI_SUCCESS;
}

// Hands Size bytes of Data over as the protocol's readers do: into a new
// pool buffer when *Buffer is NULL, else into the caller's, cut to its size
// with a warning.
EFI_STATUS HandOver(IN Zel::PoolPtr<UINT8> Data, IN UINTN Size, IN OUT VOID **Buffer, IN OUT UINTN *BufferSize) {
  // Data arrives by value, so this function owns it: Take passes the allocation to the caller, who
  // must free it, and on the other path it is freed on return.
  if (*Buffer == NULL) {
    *Buffer = Data.Take();
    *BufferSize = Size;
    return EFI_SUCCESS;
  }
  const BOOLEAN Fits = *BufferSize >= Size;
  const UINTN Copied = Fits ? Size : *BufferSize;
  CopyMem(*Buffer, Data.Get(), Copied);
  *BufferSize = Copied;
  // The warning is not an error to EFI_ERROR, so a caller has to compare for it to notice
  // truncated data.
  return Fits ? EFI_SUCCESS : EFI_WARN_BUFFER_TOO_SMALL;
}

EFI_STATUS EFIAPI FolderGetAttributes(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, OUT EFI_FV_ATTRIBUTES *Attributes) {
  if (This == NULL || Attributes == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Attributes = EFI_FV2_READ_STATUS;
  return EFI_SUCCESS;
}

// The volume is read-only: its attributes, files and information stay.
EFI_STATUS EFIAPI FolderSetAttributes(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                      IN OUT EFI_FV_ATTRIBUTES *Attributes) {
  return EFI_ACCESS_DENIED;
}
EFI_STATUS EFIAPI FolderWriteFile(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN UINT32 NumberOfFiles,
                                  IN EFI_FV_WRITE_POLICY WritePolicy, IN EFI_FV_WRITE_FILE_DATA *FileData) {
  return EFI_WRITE_PROTECTED;
}
EFI_STATUS EFIAPI FolderSetInfo(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *InformationType,
                                IN UINTN BufferSize, IN CONST VOID *Buffer) {
  return EFI_WRITE_PROTECTED;
}
// The volume offers no information types.
EFI_STATUS EFIAPI FolderGetInfo(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *InformationType,
                                IN OUT UINTN *BufferSize, OUT VOID *Buffer) {
  return EFI_UNSUPPORTED;
}

// A NULL Buffer only measures, a NULL *Buffer asks for a new allocation, and anything else is the
// caller's own memory of *BufferSize bytes.
EFI_STATUS EFIAPI FolderReadFile(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *NameGuid,
                                 IN OUT VOID **Buffer, IN OUT UINTN *BufferSize, OUT EFI_FV_FILETYPE *FoundType,
                                 OUT EFI_FV_FILE_ATTRIBUTES *FileAttributes, OUT UINT32 *AuthenticationStatus) {
  if (This == NULL || NameGuid == NULL || BufferSize == NULL || FoundType == NULL || FileAttributes == NULL ||
      AuthenticationStatus == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  Zel::FileHandle Folder;
  EFI_STATUS Status = OpenVolumeFolder(This, &Folder);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!FileExists(Folder.Get(), NameGuid)) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = 0;
  // The measuring pass also settles FoundType, so a size-only request gets the type as well.
  Status = FileLayout(Folder.Get(), NameGuid, NULL, 0, &Size, FoundType);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *FileAttributes = 0;
  *AuthenticationStatus = 0;
  // No buffer at all asks for the size alone.
  if (Buffer == NULL) {
    *BufferSize = Size;
    return EFI_SUCCESS;
  }
  // A file without sections has size 0; asking for one byte then keeps a NULL result meaning only
  // that memory ran out.
  Zel::PoolPtr<UINT8> Image(static_cast<UINT8 *>(AllocatePool(Size != 0 ? Size : 1)));
  if (!Image) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Written = 0;
  // Capacity is the measured size, so a file that has grown since cannot write past the buffer;
  // the growth shows up in Written instead.
  Status = FileLayout(Folder.Get(), NameGuid, Image.Get(), Size, &Written, FoundType);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The folder changed between measuring and reading.
  if (Written != Size) {
    return EFI_DEVICE_ERROR;
  }
  return HandOver(Zel::Move(Image), Size, Buffer, BufferSize);
}

// Returns the section's bare data, without the 4-byte header that FolderReadFile puts before it. A
// missing file needs no test of its own, since opening its section fails with EFI_NOT_FOUND.
EFI_STATUS EFIAPI FolderReadSection(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *NameGuid,
                                    IN EFI_SECTION_TYPE SectionType, IN UINTN SectionInstance, IN OUT VOID **Buffer,
                                    IN OUT UINTN *BufferSize, OUT UINT32 *AuthenticationStatus) {
  if (This == NULL || NameGuid == NULL || Buffer == NULL || BufferSize == NULL || AuthenticationStatus == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  Zel::FileHandle Folder;
  EFI_STATUS Status = OpenVolumeFolder(This, &Folder);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (CONST SECTION_KIND &Kind : kSectionKinds) {
    if (Kind.Type != SectionType) {
      continue;
    }
    Zel::FileHandle Section;
    if (EFI_ERROR(OpenSection(Folder.Get(), NameGuid, Kind, SectionInstance, &Section))) {
      return EFI_NOT_FOUND;
    }
    UINTN Size = 0;
    Status = SectionSize(Section.Get(), &Size);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Zel::PoolPtr<UINT8> Data(static_cast<UINT8 *>(AllocatePool(Size != 0 ? Size : 1)));
    if (!Data) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = ReadSectionData(Section.Get(), Size, Data.Get());
    if (EFI_ERROR(Status)) {
      return Status;
    }
    *AuthenticationStatus = 0;
    return HandOver(Zel::Move(Data), Size, Buffer, BufferSize);
  }
  return EFI_NOT_FOUND;
}

// Key: how many firmware files of the folder come before the next one to
// look at, starting from 0.
EFI_STATUS EFIAPI FolderGetNextFile(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN OUT VOID *Key,
                                    IN OUT EFI_FV_FILETYPE *FileType, OUT EFI_GUID *NameGuid,
                                    OUT EFI_FV_FILE_ATTRIBUTES *Attributes, OUT UINTN *Size) {
  if (This == NULL || Key == NULL || FileType == NULL || NameGuid == NULL || Attributes == NULL || Size == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  Zel::FileHandle Folder;
  EFI_STATUS Status = OpenVolumeFolder(This, &Folder);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Key is an untyped caller buffer, so it is copied in and out rather than dereferenced, which
  // would need it to be aligned.
  UINTN Skip = 0;
  CopyMem(&Skip, Key, sizeof(Skip));
  // UINT64 elements give the entry the alignment EFI_FILE_INFO needs; the extra element makes up
  // for the division rounding down.
  UINT64 EntryStorage[kEntrySize / sizeof(UINT64) + 1];
  EFI_FILE_INFO *Entry = reinterpret_cast<EFI_FILE_INFO *>(EntryStorage);
  // The folder was just opened, so every call lists it from the beginning and passes over the
  // files already reported. The position therefore holds only while the folder's contents and
  // listing order stay the same.
  for (UINTN Seen = 0;;) {
    UINTN EntrySize = sizeof(EntryStorage);
    Status = Folder->Read(Folder.Get(), &EntrySize, Entry);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (EntrySize == 0) {
      // The key now equals the number of files, so a further call on an unchanged folder ends here
      // again.
      CopyMem(Key, &Seen, sizeof(Seen));
      return EFI_NOT_FOUND;
    }
    // The name must end inside what was read.
    const UINTN NameSpace = (EntrySize - SIZE_OF_EFI_FILE_INFO) / sizeof(CHAR16);
    EFI_GUID Name;
    // The size test must come before StrnLenS: for an entry shorter than the fixed part, NameSpace
    // has wrapped round to a huge value. Entries rejected here are not counted in Seen, so stray
    // files do not shift the key.
    if ((Entry->Attribute & EFI_FILE_DIRECTORY) == 0 || EntrySize <= SIZE_OF_EFI_FILE_INFO ||
        StrnLenS(Entry->FileName, NameSpace) == NameSpace || !FolderVolumeGuidFromName(Entry->FileName, &Name)) {
      continue;
    }
    // With Skip 2, the files seen at counts 0 and 1 are passed over, and the third is examined and
    // leaves Seen at 3, the key for the next call.
    if (Seen++ < Skip) {
      continue;
    }
    EFI_FV_FILETYPE Type = 0;
    UINTN FileSize = 0;
    Status = FileLayout(Folder.Get(), &Name, NULL, 0, &FileSize, &Type);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // A file of another type has already been counted, so the stored key moves past it as well.
    if (*FileType != kAllFileTypes && *FileType != Type) {
      continue;
    }
    *FileType = Type;
    *NameGuid = Name;
    *Attributes = 0;
    *Size = FileSize;
    CopyMem(Key, &Seen, sizeof(Seen));
    return EFI_SUCCESS;
  }
}

}  // namespace

EFI_STATUS FolderVolumeInstall(IN EFI_HANDLE Handle) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
  EFI_STATUS Status =
      gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Opened only to prove that the volume has the folder; without it nothing is allocated or
  // installed.
  Zel::FileHandle Folder;
  Status = OpenVolumeFolder(FileSystem, &Folder);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Zel::PoolPtr<FOLDER_VOLUME> Volume(static_cast<FOLDER_VOLUME *>(AllocateZeroPool(sizeof(FOLDER_VOLUME))));
  if (!Volume) {
    return EFI_OUT_OF_RESOURCES;
  }
  Volume->Signature = FOLDER_VOLUME_SIGNATURE;
  // The key size given here must match the UINTN that FolderGetNextFile copies, since callers
  // allocate the key from it. The NULL is the parent handle: this volume lies in no other.
  Volume->Protocol = {FolderGetAttributes, FolderSetAttributes, FolderReadFile, FolderReadSection, FolderWriteFile,
                      FolderGetNextFile,   sizeof(UINTN),       NULL,           FolderGetInfo,     FolderSetInfo};
  Volume->FileSystem = FileSystem;
  // The protocol goes on the handle that already carries the file system. The record must be
  // complete by now, because it can be called as soon as it is installed.
  Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiFirmwareVolume2ProtocolGuid, &Volume->Protocol, NULL);
  if (!EFI_ERROR(Status)) {
    // The published interface lies inside the record, so ownership is given up to keep it alive;
    // after a failed install the pointer frees it.
    Volume.Take();
  }
  return Status;
}
