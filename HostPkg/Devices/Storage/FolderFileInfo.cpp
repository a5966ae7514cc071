// GetInfo and SetInfo of a folder volume's files: file information, file
// system information and the volume label.
#include <HostPkg/StorageFolderVolume.h>
#include <HostPkg/StorageFolderWalk.h>

#include <Guid/FileSystemInfo.h>
#include <Guid/FileSystemVolumeLabelInfo.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Host::Storage {

namespace {

// Answers and applies the information records of an open file, chosen by GUID. DoGetInfo builds a
// record as bytes, a fixed part followed by a terminated UCS-2 string, and passes it to
// ReturnRecord with the caller's buffer. DoSetInfo checks the sizes, the string and the volume's
// read-only state, in that order, before SetFileInfo or the volume's SetLabel changes anything.
// SetFileInfo compares the request with the file's current state and applies just the differences;
// a new name goes through Rename, which also updates the handle's path.
bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) {
  return std::memcmp(&Left, &Right, sizeof(EFI_GUID)) == 0;
}

// A terminated UCS-2 string at Offset of a caller's record of Size bytes;
// false when no terminator lies inside.
bool TerminatedString(const VOID *Record, UINTN Offset, UINTN Size, std::u16string &Out) {
  Out.clear();
  const UINT8 *Bytes = static_cast<const UINT8 *>(Record);
  // With Offset 80 and Size 84, characters are read at 80 and 82. An odd byte at the end is left
  // alone.
  for (UINTN At = Offset; At + sizeof(CHAR16) <= Size; At += sizeof(CHAR16)) {
    CHAR16 Character;
    // The record may lie at an odd address, so the character is copied out instead of being read
    // through a CHAR16 pointer.
    std::memcpy(&Character, Bytes + At, sizeof(Character));
    if (Character == 0) {
      return true;
    }
    Out.push_back(Character);
  }
  return false;
}

std::vector<UINT8> StringRecord(size_t FixedSize, std::u16string_view Text) {
  // One extra character is counted, and the zero fill makes it the terminator. A fixed part of 36
  // bytes and a text of 4 characters give 36 + 5 * 2 = 46 bytes. The fixed part stays zero for the
  // caller to fill.
  std::vector<UINT8> Record(FixedSize + (Text.size() + 1) * sizeof(CHAR16), 0);
  std::memcpy(Record.data() + FixedSize, Text.data(), Text.size() * sizeof(CHAR16));
  return Record;
}

bool IsZeroTime(const EFI_TIME &Time) {
  static constexpr EFI_TIME kZero{};
  // All bytes must be zero; a time with a single field set counts as a request.
  return std::memcmp(&Time, &kZero, sizeof(EFI_TIME)) == 0;
}

}  // namespace

EFI_STATUS EFIAPI FolderFile::GetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize,
                                      VOID *Buffer) {
  if (This == nullptr || InformationType == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return From(This).DoGetInfo(*InformationType, BufferSize, Buffer);
}

EFI_STATUS FolderFile::DoGetInfo(const EFI_GUID &Type, UINTN *BufferSize, VOID *Buffer) {
  if (SameGuid(Type, gEfiFileInfoGuid)) {
    NodeStat Node;
    UINT64 Attributes;
    EFI_STATUS Status = CurrentInfo(Node, Attributes);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    return ReturnRecord(BuildFileInfo(Node, Attributes, Name()), BufferSize, Buffer);
  }
  if (SameGuid(Type, gEfiFileSystemInfoGuid)) {
    struct statvfs Host {};
    // The host is asked through this file's own descriptor, so the figures are those of the host
    // file system it lies on.
    if (fstatvfs(Fd_, &Host) != 0) {
      return EFI_DEVICE_ERROR;
    }
    std::vector<UINT8> Record = StringRecord(SIZE_OF_EFI_FILE_SYSTEM_INFO, Volume_.Label());
    EFI_FILE_SYSTEM_INFO Info{};
    // Size covers the label and its terminator, not just the fixed part.
    Info.Size = Record.size();
    Info.ReadOnly = Volume_.ReadOnly_ ? TRUE : FALSE;
    // f_blocks counts units of f_frsize, not of f_bsize: 1000 blocks of 4096 give 4096000 bytes.
    // The cast makes the product 64 bits wide.
    Info.VolumeSize = static_cast<UINT64>(Host.f_blocks) * Host.f_frsize;
    // f_bavail leaves out the blocks that the host reserves for privileged users.
    Info.FreeSpace = static_cast<UINT64>(Host.f_bavail) * Host.f_frsize;
    Info.BlockSize = static_cast<UINT32>(Host.f_bsize);
    // Only the fixed part is copied, since the label already stands behind it in Record and the
    // full structure could reach into it.
    std::memcpy(Record.data(), &Info, SIZE_OF_EFI_FILE_SYSTEM_INFO);
    return ReturnRecord(Record, BufferSize, Buffer);
  }
  if (SameGuid(Type, gEfiFileSystemVolumeLabelInfoIdGuid)) {
    return ReturnRecord(StringRecord(SIZE_OF_EFI_FILE_SYSTEM_VOLUME_LABEL, Volume_.Label()), BufferSize, Buffer);
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FolderFile::SetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN BufferSize,
                                      VOID *Buffer) {
  if (This == nullptr || InformationType == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return From(This).DoSetInfo(*InformationType, BufferSize, Buffer);
}

EFI_STATUS FolderFile::DoSetInfo(const EFI_GUID &Type, UINTN BufferSize, const VOID *Buffer) {
  std::u16string Text;
  if (SameGuid(Type, gEfiFileInfoGuid)) {
    // The smallest record is the fixed part and the terminator of an empty name.
    if (BufferSize < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16)) {
      return EFI_BAD_BUFFER_SIZE;
    }
    // The caller's record may sit at any address: copy its fixed part out.
    EFI_FILE_INFO Info;
    std::memcpy(&Info, Buffer, SIZE_OF_EFI_FILE_INFO);
    // The record's own Size may be less than the buffer but not more. With a buffer of 200 bytes
    // and a Size of 100, the name has to end within the first 100.
    if (Info.Size < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16) || Info.Size > BufferSize) {
      return EFI_BAD_BUFFER_SIZE;
    }
    if (!TerminatedString(Buffer, SIZE_OF_EFI_FILE_INFO, Info.Size, Text) ||
        (Info.Attribute & ~EFI_FILE_VALID_ATTR) != 0) {
      return EFI_INVALID_PARAMETER;
    }
    if (Volume_.ReadOnly_) {
      return EFI_WRITE_PROTECTED;
    }
    return SetFileInfo(Info, Text);
  }
  // The two remaining records differ only in where the label starts, so they share the code below
  // once the offset is known.
  UINTN LabelOffset;
  if (SameGuid(Type, gEfiFileSystemInfoGuid)) {
    LabelOffset = SIZE_OF_EFI_FILE_SYSTEM_INFO;
  } else if (SameGuid(Type, gEfiFileSystemVolumeLabelInfoIdGuid)) {
    LabelOffset = SIZE_OF_EFI_FILE_SYSTEM_VOLUME_LABEL;
  } else {
    return EFI_UNSUPPORTED;
  }
  // Of the file system information only the label can change.
  if (BufferSize < LabelOffset + sizeof(CHAR16)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // The search is bounded by BufferSize; a Size field in the record is not read here.
  if (!TerminatedString(Buffer, LabelOffset, BufferSize, Text)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Volume_.ReadOnly_) {
    return EFI_WRITE_PROTECTED;
  }
  // SetLabel leaves its reason in errno, also when the label cannot be converted.
  return Volume_.SetLabel(Text) ? EFI_SUCCESS : StatusFromErrno(errno);
}

// Everything that differs is worked out and checked against the handle's rights before the first
// change. Name, size, times and attributes are then applied in that order, and a failure leaves
// the earlier ones in place.
EFI_STATUS FolderFile::SetFileInfo(const EFI_FILE_INFO &Info, std::u16string_view NewName) {
  NodeStat Node;
  UINT64 Current;
  EFI_STATUS Status = CurrentInfo(Node, Current);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The directory bit is not among these: it can never change and has its own test below.
  constexpr UINT64 kChangeable = EFI_FILE_READ_ONLY | kRecordedAttributes;
  // The comparison is exact, so a change of case counts. So does a path that leads back to this
  // very file; Rename finds that out and returns success.
  bool NameChange = NewName != Name();
  // For a directory, zero is the one size that means no change; Node.Size is not consulted.
  bool SizeChange = Directory_ ? Info.FileSize != 0 : Info.FileSize != Node.Size;
  bool AttributeChange = (Info.Attribute & kChangeable) != (Current & kChangeable);
  if (((Info.Attribute ^ Current) & EFI_FILE_DIRECTORY) != 0 || (Directory_ && SizeChange)) {
    return EFI_ACCESS_DENIED;
  }

  // A time equal to the one reported, or left zero, is no change.
  timespec Times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  const EFI_TIME *Requested[2] = {&Info.LastAccessTime, &Info.ModificationTime};
  const timespec *Now[2] = {&Node.AccessTime, &Node.ModificationTime};
  bool TimeChange = false;
  for (int Index = 0; Index < 2; Index++) {
    // The comparison is made in EFI form, so a caller can read a record, change one field and send
    // it back without setting the times.
    EFI_TIME Reported = EfiTimeFromHost(*Now[Index]);
    if (IsZeroTime(*Requested[Index]) || std::memcmp(Requested[Index], &Reported, sizeof(EFI_TIME)) == 0) {
      continue;
    }
    if (!HostTimeFromEfi(*Requested[Index], Times[Index])) {
      return EFI_INVALID_PARAMETER;
    }
    TimeChange = true;
  }

  bool ContentChange = NameChange || SizeChange || TimeChange;
  if (Path_.empty() && (ContentChange || AttributeChange)) {
    return EFI_ACCESS_DENIED;  // the root has no directory entry to change
  }
  // A handle opened for reading may change attributes only.
  if (ContentChange && !Writable_) {
    return EFI_ACCESS_DENIED;
  }
  if (NameChange) {
    Status = Rename(NewName);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (SizeChange) {
    // off_t is signed: a larger size would turn negative in the cast.
    if (Info.FileSize > static_cast<UINT64>(INT64_MAX)) {
      return EFI_VOLUME_FULL;
    }
    // This shrinks or grows the file; bytes gained read as zeros.
    if (ftruncate(Fd_, static_cast<off_t>(Info.FileSize)) != 0) {
      return StatusFromErrno(errno);
    }
    MarkArchive();
  }
  // The times follow the size, because ftruncate sets the modification time itself and would undo
  // the one asked for.
  if (TimeChange && futimens(Fd_, Times) != 0) {
    return StatusFromErrno(errno);
  }
  if (AttributeChange) {
    bool ReadOnly = (Info.Attribute & EFI_FILE_READ_ONLY) != 0;
    // The read-only bit lives in the host's file mode and the other changeable bits in the record,
    // so each part is touched only if it differs.
    bool ModeChange = ReadOnly != ((Current & EFI_FILE_READ_ONLY) != 0);
    bool RecordChange = (Info.Attribute & kRecordedAttributes) != (Current & kRecordedAttributes);
    // The record is written while the file is still writable by its mode.
    if (ModeChange && !ReadOnly && fchmod(Fd_, ModeWithReadOnly(Node.Mode, false)) != 0) {
      return StatusFromErrno(errno);
    }
    if (RecordChange && !WriteAttributeRecord(Fd_, static_cast<UINT8>(Info.Attribute))) {
      return StatusFromErrno(errno);
    }
    // Setting read-only comes last and clearing it first, so the record is written in between
    // while the mode allows it.
    if (ModeChange && ReadOnly && fchmod(Fd_, ModeWithReadOnly(Node.Mode, true)) != 0) {
      return StatusFromErrno(errno);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS FolderFile::Rename(std::u16string_view NewName) {
  // The new name may carry a path: from the root with a leading "\",
  // otherwise from the file's own directory. It never leaves the volume.
  std::u16string Text(NewName);
  ParsedPath Target;
  // The last element has to be a real name, as it becomes the file's new one. SetFileInfo has
  // already turned the root away, so Path_ has a last element to drop below.
  if (EFI_ERROR(ParsePath(Text.c_str(), Target)) || Target.Elements.empty() || Target.Elements.back() == u"." ||
      Target.Elements.back() == u"..") {
    return EFI_INVALID_PARAMETER;
  }
  FolderWalk Walk(
      Volume_, Target.Absolute ? std::vector<std::string>{} : std::vector<std::string>(Path_.begin(), Path_.end() - 1),
      Target.Absolute ? Volume_.RootFd_ : -1);
  // The last element is left out: for \a\b\new the walk steps through a and b, and new is the name
  // to give.
  for (size_t Index = 0; Index + 1 < Target.Elements.size(); Index++) {
    EFI_STATUS Status = Walk.Step(Target.Elements[Index]);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // The target's parent itself is needed as a descriptor, so the walk must enter what the last
  // step reached.
  EFI_STATUS Status = Walk.Enter();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  int TargetDirectory = Walk.Directory();
  std::string HostName;
  if (!Ucs2ToUtf8(Target.Elements.back(), HostName)) {
    return EFI_INVALID_PARAMETER;
  }

  NodeStat Mine;
  NodeStat Existing;
  std::string ExistingName;
  if (!StatNode(Fd_, "", Mine)) {
    return EFI_DEVICE_ERROR;
  }
  Status = Volume_.Lookup(TargetDirectory, Target.Elements.back(), ExistingName, Existing);
  // Lookup ignores case, so renaming readme to README can find the file itself; that is not a name
  // taken by another.
  bool SameFile = !EFI_ERROR(Status) && Existing.Device == Mine.Device && Existing.Inode == Mine.Inode;
  // A look-up that fails for a reason other than "not found" is refused too, as the name may be in
  // use.
  if (Status != EFI_NOT_FOUND && !SameFile) {
    return EFI_ACCESS_DENIED;  // the name is taken
  }
  if (SameFile && ExistingName == HostName) {
    return EFI_SUCCESS;
  }

  ScopedFd Parent(Volume_.OpenDirectory({Path_.begin(), Path_.end() - 1}));
  // If the host has put another file under the old name, that one must not be moved instead.
  if (!Parent.Valid() || !StillAt(Parent.Get())) {
    return EFI_ACCESS_DENIED;
  }
  // A change of case only renames the file onto a name the host does not
  // have yet; nothing else may be replaced.
  if (renameat2(Parent.Get(), Path_.back().c_str(), TargetDirectory, HostName.c_str(), RENAME_NOREPLACE) != 0) {
    // EINVAL: a directory moved into itself.
    return (errno == EEXIST || errno == EINVAL) ? EFI_ACCESS_DENIED : StatusFromErrno(errno);
  }
  Walk.Path().push_back(std::move(HostName));
  // StillAt, DoDelete and later renames find the file through Path_, so it must name the new
  // place.
  Path_ = std::move(Walk.Path());
  return EFI_SUCCESS;
}

}  // namespace Host::Storage
