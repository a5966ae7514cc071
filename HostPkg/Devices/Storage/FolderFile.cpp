// Open, Close and Delete of a folder volume's files.
#include <HostPkg/StorageFolderVolume.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Host::Storage {

FolderFile::FolderFile(FolderVolume &Volume, int Fd, bool Directory, bool Writable, std::vector<std::string> Path)
    : Volume_(Volume), Fd_(Fd), Directory_(Directory), Writable_(Writable), Path_(std::move(Path)) {
  Interface_.Protocol = {EFI_FILE_PROTOCOL_REVISION2,
                         Open,
                         Close,
                         Delete,
                         Read,
                         Write,
                         GetPosition,
                         SetPosition,
                         GetInfo,
                         SetInfo,
                         Flush,
                         OpenEx,
                         ReadEx,
                         WriteEx,
                         FlushEx};
  Interface_.Self = this;
  Volume_.OpenFiles_.insert(this);
}

FolderFile::~FolderFile() {
  Volume_.OpenFiles_.erase(this);
  close(Fd_);
}

FolderFile &FolderFile::From(EFI_FILE_PROTOCOL *This) {
  return *reinterpret_cast<Interface *>(This)->Self;
}

std::u16string FolderFile::Name() const {
  std::u16string Name;
  if (!Path_.empty() && !Utf8ToUcs2(Path_.back(), Name)) {
    Name.clear();
  }
  return Name;
}

EFI_STATUS FolderFile::CurrentInfo(NodeStat &Node, UINT64 &Attributes) const {
  if (!StatNode(Fd_, "", Node)) {
    return EFI_DEVICE_ERROR;
  }
  // The root has no directory entry to keep attributes in, as on FAT.
  Attributes = Path_.empty() ? EFI_FILE_DIRECTORY : FileAttributes(Node, ReadAttributeRecord(Fd_));
  return EFI_SUCCESS;
}

bool FolderFile::StillAt(int ParentFd) const {
  NodeStat Mine;
  NodeStat There;
  return !Path_.empty() && StatNode(Fd_, "", Mine) && StatNode(ParentFd, Path_.back().c_str(), There) &&
         Mine.Device == There.Device && Mine.Inode == There.Inode;
}

EFI_STATUS EFIAPI FolderFile::Open(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                                   UINT64 OpenMode, UINT64 Attributes) {
  if (This == nullptr || NewHandle == nullptr || FileName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FolderFile *NewFile = nullptr;
  EFI_STATUS Status = From(This).DoOpen(NewFile, FileName, OpenMode, Attributes);
  if (!EFI_ERROR(Status)) {
    *NewHandle = NewFile->Protocol();
  }
  return Status;
}

EFI_STATUS FolderFile::DoOpen(FolderFile *&NewFile, const CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes) {
  constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  if (OpenMode != EFI_FILE_MODE_READ && OpenMode != kReadWrite && OpenMode != (kReadWrite | EFI_FILE_MODE_CREATE)) {
    return EFI_INVALID_PARAMETER;
  }
  bool Write = (OpenMode & EFI_FILE_MODE_WRITE) != 0;
  bool Create = (OpenMode & EFI_FILE_MODE_CREATE) != 0;
  if (Create && (Attributes & ~EFI_FILE_VALID_ATTR) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  ParsedPath Parsed;
  EFI_STATUS Status = ParsePath(FileName, Parsed);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Write && Volume_.ReadOnly_) {
    return EFI_WRITE_PROTECTED;
  }

  std::vector<std::string> Path = Parsed.Absolute ? std::vector<std::string>{} : Path_;
  for (size_t Index = 0; Index < Parsed.Elements.size(); Index++) {
    const std::u16string &Element = Parsed.Elements[Index];
    bool Last = Index + 1 == Parsed.Elements.size();
    NodeStat Node;
    Status = Volume_.Step(Path, Element, Node);
    if (Status == EFI_NOT_FOUND && Create && Last && Element != u"." && Element != u"..") {
      return CreateNode(NewFile, Path, Element, Attributes);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (!Last && !Node.Directory) {
      return EFI_NOT_FOUND;
    }
  }
  return OpenNode(NewFile, std::move(Path), Write);
}

EFI_STATUS FolderFile::OpenNode(FolderFile *&NewFile, std::vector<std::string> Path, bool Write) {
  if (Path.empty()) {
    int Fd = openat(Volume_.RootFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) {
      return StatusFromErrno(errno);
    }
    NewFile = new FolderFile(Volume_, Fd, true, Write, {});
    return EFI_SUCCESS;
  }
  ScopedFd Parent(Volume_.OpenDirectory({Path.begin(), Path.end() - 1}));
  if (!Parent.Valid()) {
    return StatusFromErrno(errno);
  }
  const char *Name = Path.back().c_str();
  NodeStat Node;
  if (!StatNode(Parent.Get(), Name, Node)) {
    return StatusFromErrno(errno);
  }
  if (!S_ISREG(Node.Mode) && !S_ISDIR(Node.Mode)) {
    return EFI_ACCESS_DENIED;
  }
  if (Write && (FileAttributes(Node, std::nullopt) & EFI_FILE_READ_ONLY) != 0) {
    return EFI_ACCESS_DENIED;
  }
  int Flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  Flags |= Node.Directory ? (O_RDONLY | O_DIRECTORY) : (Write ? O_RDWR : O_RDONLY);
  ScopedFd Fd(openat(Parent.Get(), Name, Flags));
  if (!Fd.Valid()) {
    return errno == ELOOP ? EFI_ACCESS_DENIED : StatusFromErrno(errno);
  }
  // The entry may have changed between the look and the open.
  NodeStat Opened;
  if (!StatNode(Fd.Get(), "", Opened) || Opened.Inode != Node.Inode || Opened.Device != Node.Device) {
    return EFI_ACCESS_DENIED;
  }
  NewFile = new FolderFile(Volume_, Fd.Release(), Node.Directory, Write, std::move(Path));
  return EFI_SUCCESS;
}

EFI_STATUS FolderFile::CreateNode(FolderFile *&NewFile, std::vector<std::string> Path, const std::u16string &Name,
                                  UINT64 Attributes) {
  std::string HostName;
  if (!Ucs2ToUtf8(Name, HostName)) {
    return EFI_INVALID_PARAMETER;
  }
  ScopedFd Parent(Volume_.OpenDirectory(Path));
  if (!Parent.Valid()) {
    return StatusFromErrno(errno);
  }
  bool Directory = (Attributes & EFI_FILE_DIRECTORY) != 0;
  int Fd;
  if (Directory) {
    if (mkdirat(Parent.Get(), HostName.c_str(), 0777) != 0) {
      return StatusFromErrno(errno);
    }
    Fd = openat(Parent.Get(), HostName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } else {
    Fd = openat(Parent.Get(), HostName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (Fd < 0) {
    return StatusFromErrno(errno);
  }
  ScopedFd Guard(Fd);
  // A new FAT file carries the archive bit; the record is only written when
  // the caller asked for more than what a file without one shows.
  UINT8 Record = static_cast<UINT8>((Attributes & kRecordedAttributes) | (Directory ? 0 : EFI_FILE_ARCHIVE));
  bool Done = Record == (Directory ? 0 : EFI_FILE_ARCHIVE) || WriteAttributeRecord(Fd, Record);
  NodeStat Node;
  if (Done && (Attributes & EFI_FILE_READ_ONLY) != 0) {
    Done = StatNode(Fd, "", Node) && fchmod(Fd, ModeWithReadOnly(Node.Mode, true)) == 0;
  }
  if (!Done) {
    // Half-made files do not stay behind.
    EFI_STATUS Status = StatusFromErrno(errno);
    unlinkat(Parent.Get(), HostName.c_str(), Directory ? AT_REMOVEDIR : 0);
    return Status;
  }
  Path.push_back(std::move(HostName));
  // The new handle may write even a file created read-only, so that its
  // first contents can be put in.
  NewFile = new FolderFile(Volume_, Guard.Release(), Directory, true, std::move(Path));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FolderFile::Close(EFI_FILE_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  delete &From(This);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FolderFile::Delete(EFI_FILE_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FolderFile &File = From(This);
  EFI_STATUS Status = File.DoDelete();
  // The handle is closed whether or not the file went.
  delete &File;
  return Status;
}

EFI_STATUS FolderFile::DoDelete() {
  NodeStat Node;
  UINT64 Attributes;
  if (!Writable_ || Path_.empty() || EFI_ERROR(CurrentInfo(Node, Attributes)) ||
      (Attributes & EFI_FILE_READ_ONLY) != 0) {
    return EFI_WARN_DELETE_FAILURE;
  }
  ScopedFd Parent(Volume_.OpenDirectory({Path_.begin(), Path_.end() - 1}));
  // Never remove what has taken this file's place since it was opened.
  if (!Parent.Valid() || !StillAt(Parent.Get()) ||
      unlinkat(Parent.Get(), Path_.back().c_str(), Directory_ ? AT_REMOVEDIR : 0) != 0) {
    return EFI_WARN_DELETE_FAILURE;
  }
  return EFI_SUCCESS;
}

}  // namespace Host::Storage
