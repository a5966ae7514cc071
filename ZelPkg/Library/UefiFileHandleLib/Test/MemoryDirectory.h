// A directory held in memory, for what a folder volume cannot show: names
// longer than FAT allows, and a file object that cannot open itself (the
// shell's own file objects are such). Its Read follows the file protocol's
// rules for directories: one entry per call, EFI_BUFFER_TOO_SMALL with the
// size needed when the entry does not fit, size 0 at the end.
#pragma once

#include <Guid/FileInfo.h>
#include <Protocol/SimpleFileSystem.h>

#include <cstring>
#include <string>
#include <vector>

class MemoryDirectory {
 public:
  explicit MemoryDirectory(std::vector<std::u16string> Names, EFI_STATUS OpenAnswer = EFI_NOT_FOUND)
      : Names_(std::move(Names)), OpenAnswer_(OpenAnswer) {
    Interface_.Protocol = {EFI_FILE_PROTOCOL_REVISION,
                           Open,
                           Unsupported,
                           Unsupported,
                           Read,
                           Write,
                           GetPosition,
                           SetPosition,
                           GetInfo,
                           SetInfo,
                           Unsupported};
    Interface_.Self = this;
  }
  MemoryDirectory(const MemoryDirectory &) = delete;
  MemoryDirectory &operator=(const MemoryDirectory &) = delete;

  EFI_FILE_PROTOCOL *Protocol() { return &Interface_.Protocol; }

 private:
  struct Interface {
    EFI_FILE_PROTOCOL Protocol;
    MemoryDirectory *Self;
  };
  static MemoryDirectory &From(EFI_FILE_PROTOCOL *This) { return *reinterpret_cast<Interface *>(This)->Self; }

  // A record for Name with the given attribute, or EFI_BUFFER_TOO_SMALL.
  static EFI_STATUS Record(const std::u16string &Name, UINT64 Attribute, UINTN *BufferSize, VOID *Buffer) {
    UINTN Needed = SIZE_OF_EFI_FILE_INFO + (Name.size() + 1) * sizeof(CHAR16);
    if (*BufferSize < Needed) {
      *BufferSize = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    EFI_FILE_INFO Fixed{};
    Fixed.Size = Needed;
    Fixed.Attribute = Attribute;
    std::memcpy(Buffer, &Fixed, SIZE_OF_EFI_FILE_INFO);
    std::memcpy(static_cast<UINT8 *>(Buffer) + SIZE_OF_EFI_FILE_INFO, Name.c_str(), (Name.size() + 1) * sizeof(CHAR16));
    *BufferSize = Needed;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **, CHAR16 *, UINT64, UINT64) {
    return From(This).OpenAnswer_;
  }
  static EFI_STATUS EFIAPI Unsupported(EFI_FILE_PROTOCOL *) { return EFI_UNSUPPORTED; }
  static EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
    MemoryDirectory &Self = From(This);
    if (Self.Position_ == Self.Names_.size()) {
      *BufferSize = 0;
      return EFI_SUCCESS;
    }
    EFI_STATUS Status = Record(Self.Names_[Self.Position_], EFI_FILE_ARCHIVE, BufferSize, Buffer);
    if (!EFI_ERROR(Status)) {
      Self.Position_++;
    }
    return Status;
  }
  static EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL *, UINTN *, VOID *) { return EFI_UNSUPPORTED; }
  static EFI_STATUS EFIAPI GetPosition(EFI_FILE_PROTOCOL *, UINT64 *) { return EFI_UNSUPPORTED; }
  // A directory can only be set back to its start.
  static EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
    if (Position != 0) {
      return EFI_UNSUPPORTED;
    }
    From(This).Position_ = 0;
    return EFI_SUCCESS;
  }
  // It describes itself as a directory with no name, like a volume root.
  static EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL *, EFI_GUID *Type, UINTN *BufferSize, VOID *Buffer) {
    if (std::memcmp(Type, &gEfiFileInfoGuid, sizeof(EFI_GUID)) != 0) {
      return EFI_UNSUPPORTED;
    }
    return Record(u"", EFI_FILE_DIRECTORY, BufferSize, Buffer);
  }
  static EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL *, EFI_GUID *, UINTN, VOID *) { return EFI_UNSUPPORTED; }

  Interface Interface_{};
  std::vector<std::u16string> Names_;
  EFI_STATUS OpenAnswer_;
  size_t Position_ = 0;
};
