// Open, Close and Delete of a folder volume's files.
#include <HostPkg/StorageFolderVolume.h>
#include <HostPkg/StorageFolderWalk.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Host::Storage {

// Opens, creates, closes and deletes the files of a host folder behind the EFI file protocol. Open
// and Delete check their pointers, recover the object with From and leave the work to a Do method.
// DoOpen parses the name, walks it element by element, and lets OpenEntry, OpenNode or CreateNode
// build the new handle. A handle holds a descriptor and its path from the root as a list of host
// names; an empty path means the root. It stays registered in the volume's OpenFiles_ until it is
// destroyed.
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
  // The volume deletes what is left in this set when it goes, so a handle that is never closed
  // does not outlive it.
  Volume_.OpenFiles_.insert(this);
}

FolderFile::~FolderFile() {
  Volume_.OpenFiles_.erase(this);
  // Root handles borrow the volume's own descriptor. Closing it here would take it away from the
  // volume and its other root handles.
  if (Fd_ != Volume_.RootFd_) {
    close(Fd_);
  }
}

FolderFile &FolderFile::From(EFI_FILE_PROTOCOL *This) {
  // The cast needs the protocol table to sit at the very start of Interface, so that a pointer to
  // the table is also one to the whole.
  return *reinterpret_cast<Interface *>(This)->Self;
}

std::u16string FolderFile::Name() const {
  std::u16string Name;
  // The root, and a host name with no UCS-2 form, give an empty name.
  if (!Path_.empty() && !Utf8ToUcs2(Path_.back(), Name)) {
    Name.clear();
  }
  return Name;
}

EFI_STATUS FolderFile::CurrentInfo(NodeStat &Node, UINT64 &Attributes) const {
  // An empty name asks about the descriptor itself, so the answer holds even if the host has moved
  // the file since.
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
  // Device and inode together identify a file. A failed look at either side counts as "no longer
  // there".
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
  // The caller's pointer is written on success only.
  if (!EFI_ERROR(Status)) {
    *NewHandle = NewFile->Protocol();
  }
  return Status;
}

EFI_STATUS FolderFile::DoOpen(FolderFile *&NewFile, const CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes) {
  constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  // Read, read with write, and both with create are the three modes let through; write alone or
  // create without write is refused.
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

  // A relative path starts at this handle's own descriptor.
  FolderWalk Walk(Volume_, Parsed.Absolute ? std::vector<std::string>{} : Path_,
                  Parsed.Absolute ? Volume_.RootFd_ : Fd_);
  for (size_t Index = 0; Index < Parsed.Elements.size(); Index++) {
    const std::u16string &Element = Parsed.Elements[Index];
    Status = Walk.Step(Element);
    // Only a missing last element is created. With three elements and the second one missing,
    // Index + 1 is 2, not 3, so the walk's error is returned. A last element that exists is opened
    // as it is, and Attributes has no effect.
    if (Create && Walk.Missing() && Index + 1 == Parsed.Elements.size()) {
      return CreateNode(NewFile, Walk.Directory(), std::move(Walk.Path()), Element, Attributes);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // At an entry the walk already has its parent and its stat result; otherwise only the path is
  // known and OpenNode looks it up from the root.
  if (Walk.AtEntry()) {
    return OpenEntry(NewFile, Walk.Directory(), std::move(Walk.Path()), Walk.Entry(), Write);
  }
  return OpenNode(NewFile, std::move(Walk.Path()), Write);
}

EFI_STATUS FolderFile::OpenNode(FolderFile *&NewFile, std::vector<std::string> Path, bool Write) {
  if (Path.empty()) {
    NewFile = new FolderFile(Volume_, Volume_.RootFd_, true, Write, {});
    return EFI_SUCCESS;
  }
  // For a path of a, b, c this opens a/b, and c is then looked up in it. The empty path was dealt
  // with above, so end() - 1 is valid.
  ScopedFd Parent(Volume_.OpenDirectory({Path.begin(), Path.end() - 1}));
  if (!Parent.Valid()) {
    return StatusFromErrno(errno);
  }
  NodeStat Node;
  if (!StatNode(Parent.Get(), Path.back().c_str(), Node)) {
    return StatusFromErrno(errno);
  }
  return OpenEntry(NewFile, Parent.Get(), std::move(Path), Node, Write);
}

EFI_STATUS FolderFile::OpenEntry(FolderFile *&NewFile, int ParentFd, std::vector<std::string> Path,
                                 const NodeStat &Node, bool Write) {
  // Links, pipes, sockets and devices are turned away before the open, which could block or have
  // effects of its own.
  if (!S_ISREG(Node.Mode) && !S_ISDIR(Node.Mode)) {
    return EFI_ACCESS_DENIED;
  }
  // The read-only bit follows from Node alone, so no attribute record has to be read for this
  // test.
  if (Write && (FileAttributes(Node, std::nullopt) & EFI_FILE_READ_ONLY) != 0) {
    return EFI_ACCESS_DENIED;
  }
  // O_NOFOLLOW refuses a link that took the name after the look-up, and O_NONBLOCK keeps the open
  // from hanging if a pipe did.
  int Flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  // The host opens directories for reading only. Write is still kept in the handle, since DoDelete
  // asks for it.
  Flags |= Node.Directory ? (O_RDONLY | O_DIRECTORY) : (Write ? O_RDWR : O_RDONLY);
  ScopedFd Fd(openat(ParentFd, Path.back().c_str(), Flags));
  if (!Fd.Valid()) {
    return StatusFromErrno(errno);
  }
  // The entry may have changed between the look and the open.
  NodeStat Opened;
  if (!StatNode(Fd.Get(), "", Opened) || Opened.Inode != Node.Inode || Opened.Device != Node.Device) {
    return EFI_ACCESS_DENIED;
  }
  // Release passes the descriptor to the new handle, whose destructor closes it.
  NewFile = new FolderFile(Volume_, Fd.Release(), Node.Directory, Write, std::move(Path));
  return EFI_SUCCESS;
}

EFI_STATUS FolderFile::CreateNode(FolderFile *&NewFile, int ParentFd, std::vector<std::string> Path,
                                  const std::u16string &Name, UINT64 Attributes) {
  std::string HostName;
  if (!Ucs2ToUtf8(Name, HostName)) {
    return EFI_INVALID_PARAMETER;
  }
  bool Directory = (Attributes & EFI_FILE_DIRECTORY) != 0;
  int Fd;
  if (Directory) {
    if (mkdirat(ParentFd, HostName.c_str(), 0777) != 0) {
      return StatusFromErrno(errno);
    }
    Fd = openat(ParentFd, HostName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } else {
    // O_EXCL makes the call fail if the name has appeared since the walk, so an existing file is
    // not mistaken for a new one.
    Fd = openat(ParentFd, HostName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (Fd < 0) {
    return StatusFromErrno(errno);
  }
  ScopedFd Guard(Fd);
  // A new FAT file carries the archive bit; the record is only written when
  // the caller asked for more than what a file without one shows.
  UINT8 Record = static_cast<UINT8>((Attributes & kRecordedAttributes) | (Directory ? 0 : EFI_FILE_ARCHIVE));
  // A file created with Attributes 0 gets just the archive bit, which is also what a file without
  // a record shows, so nothing is written.
  bool Done = Record == (Directory ? 0 : EFI_FILE_ARCHIVE) || WriteAttributeRecord(Fd, Record);
  NodeStat Node;
  if (Done && (Attributes & EFI_FILE_READ_ONLY) != 0) {
    // The mode turns read-only after the record is written, because the host may refuse a record
    // on a file that its mode protects.
    Done = StatNode(Fd, "", Node) && fchmod(Fd, ModeWithReadOnly(Node.Mode, true)) == 0;
  }
  if (!Done) {
    // Half-made files do not stay behind.
    EFI_STATUS Status = StatusFromErrno(errno);
    unlinkat(ParentFd, HostName.c_str(), Directory ? AT_REMOVEDIR : 0);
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
  // The destructor unregisters the handle and closes its descriptor; This must not be used
  // afterwards.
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
  // The order counts: CurrentInfo fills Attributes before the bit is tested, and a path that is
  // not empty makes end() - 1 valid below.
  if (!Writable_ || Path_.empty() || EFI_ERROR(CurrentInfo(Node, Attributes)) ||
      (Attributes & EFI_FILE_READ_ONLY) != 0) {
    return EFI_WARN_DELETE_FAILURE;
  }
  ScopedFd Parent(Volume_.OpenDirectory({Path_.begin(), Path_.end() - 1}));
  // Never remove what has taken this file's place since it was opened.
  if (!Parent.Valid() || !StillAt(Parent.Get()) ||
      unlinkat(Parent.Get(), Path_.back().c_str(), Directory_ ? AT_REMOVEDIR : 0) != 0) {
    // This is a warning, for which EFI_ERROR is false. A directory that still has entries ends
    // here too, as the host will not remove it.
    return EFI_WARN_DELETE_FAILURE;
  }
  return EFI_SUCCESS;
}

}  // namespace Host::Storage
