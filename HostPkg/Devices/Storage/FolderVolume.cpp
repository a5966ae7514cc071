// A host folder as a volume: its root, label and size.
#include <HostPkg/StorageFolderVolume.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Host::Storage {

// Turns a host folder into a volume: it keeps the root open, hands out root handles, resolves
// names for the file code and stores the label. Create settles the folder's real path once, and
// later access starts from RootFd_. Lookup finds a directory entry without regard to case, and
// EnterDirectory turns a looked-up directory into a descriptor, kept in the small cache Known_.
// The destructor deletes the remaining handles before it closes the descriptors they rely on.
ScopedFd::~ScopedFd() {
  Reset(-1);
}

// Takes over Fd and closes the one held before; -1 leaves the object empty.
void ScopedFd::Reset(int Fd) {
  if (Fd_ >= 0) {
    close(Fd_);
  }
  Fd_ = Fd;
}

namespace {
// The label lives with the folder, so that it survives the run.
constexpr const char *kLabelRecordName = "user.zel.label";
// Enough for the directories of a few paths in use at once.
constexpr size_t kKnownDirectories = 8;
}  // namespace

std::unique_ptr<FolderVolume> FolderVolume::Create(const std::string &Folder, bool ReadOnly) {
  // The result is absolute, without links or a trailing slash, so Label can take the folder's name
  // from its last part.
  char *Canonical = realpath(Folder.c_str(), nullptr);
  if (Canonical == nullptr) {
    throw std::runtime_error("volume folder '" + Folder + "': " + std::strerror(errno));
  }
  std::string Path(Canonical);
  // realpath allocates its result with malloc, so it goes back through free.
  std::free(Canonical);
  int RootFd = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (RootFd < 0) {
    throw std::runtime_error("volume folder '" + Folder + "': " + std::strerror(errno));
  }
  return std::unique_ptr<FolderVolume>(new FolderVolume(std::move(Path), ReadOnly, RootFd));
}

FolderVolume::FolderVolume(std::string Folder, bool ReadOnly, int RootFd)
    : Folder_(std::move(Folder)), ReadOnly_(ReadOnly), RootFd_(RootFd) {
  Interface_.Protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  Interface_.Protocol.OpenVolume = OpenVolume;
  Interface_.Self = this;
}

FolderVolume::~FolderVolume() {
  // Each handle's destructor takes itself out of OpenFiles_, so the set shrinks until the loop
  // ends. Iterating over the set would use an iterator that has just been erased.
  while (!OpenFiles_.empty()) {
    delete *OpenFiles_.begin();
  }
  for (const KnownDirectory &Known : Known_) {
    close(Known.Fd);
  }
  close(RootFd_);
}

EFI_STATUS EFIAPI FolderVolume::OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  if (This == nullptr || Root == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FolderVolume &Volume = *reinterpret_cast<Interface *>(This)->Self;
  *Root = (new FolderFile(Volume, Volume.RootFd_, true, !Volume.ReadOnly_, {}))->Protocol();
  return EFI_SUCCESS;
}

// Goes down one name at a time because O_NOFOLLOW guards only the last part of a path; this way no
// link on the way is followed. The caller owns the descriptor returned, even for the empty path,
// and gets -1 with errno set on failure.
int FolderVolume::OpenDirectory(const std::vector<std::string> &Path) const {
  int Fd = openat(RootFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string &Name : Path) {
    if (Fd < 0) {
      break;
    }
    int Next = openat(Fd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int Error = errno;
    close(Fd);
    // close may change errno, and callers turn the openat error into a status.
    errno = Error;
    Fd = Next;
  }
  return Fd;
}

EFI_STATUS FolderVolume::Lookup(int DirFd, std::u16string_view Name, std::string &HostName, NodeStat &Node) const {
  if (!Ucs2ToUtf8(Name, HostName)) {
    return EFI_INVALID_PARAMETER;
  }
  // The exact name is tried first, so the directory is listed only when that fails.
  if (!StatNode(DirFd, HostName.c_str(), Node)) {
    if (errno != ENOENT) {
      return StatusFromErrno(errno);
    }
    // Several host names may fold to the same one; the smallest wins, so
    // that the choice does not depend on the order of the directory.
    ScopedFd ListFd(openat(DirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *Directory = ListFd.Valid() ? fdopendir(ListFd.Get()) : nullptr;
    if (Directory == nullptr) {
      return StatusFromErrno(errno);
    }
    ListFd.Release();
    // From here an empty HostName means that no match has been found yet.
    HostName.clear();
    std::u16string Candidate;
    while (dirent *Entry = readdir(Directory)) {
      std::string_view EntryName(Entry->d_name);
      if (Utf8ToUcs2(EntryName, Candidate) && NamesEqualNoCase(Candidate, Name) &&
          (HostName.empty() || EntryName < HostName)) {
        // With ReadMe and readme both present, a search for README settles on ReadMe, as R sorts
        // before r.
        HostName = EntryName;
      }
    }
    closedir(Directory);
    if (HostName.empty() || !StatNode(DirFd, HostName.c_str(), Node)) {
      return EFI_NOT_FOUND;
    }
  }
  // Such an entry is reported as denied and not as missing, so Rename treats its name as taken.
  if (!S_ISREG(Node.Mode) && !S_ISDIR(Node.Mode)) {
    return EFI_ACCESS_DENIED;
  }
  return EFI_SUCCESS;
}

// The cache goes by device and inode, so a directory reached under another spelling or after a
// rename is found again. The descriptor still belongs to Known_: callers must not close it, and it
// is closed once enough other directories push it out.
int FolderVolume::EnterDirectory(int ParentFd, const std::string &Name, const NodeStat &Node) {
  for (auto Known = Known_.begin(); Known != Known_.end(); ++Known) {
    if (Known->Device == Node.Device && Known->Inode == Node.Inode) {
      // A hit moves to the back: with A, B, C and a hit on A the order becomes B, C, A. The front
      // is therefore the one unused for longest.
      std::rotate(Known, Known + 1, Known_.end());
      return Known_.back().Fd;
    }
  }
  int Fd = openat(ParentFd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) {
    return Fd;
  }
  // What was opened may differ from what the look-up found.
  NodeStat Opened;
  if (!StatNode(Fd, "", Opened) || Opened.Device != Node.Device || Opened.Inode != Node.Inode) {
    close(Fd);
    // If only the identity differs, no system call has failed, so errno is set by hand for the
    // caller.
    errno = EACCES;
    return -1;
  }
  if (Known_.size() == kKnownDirectories) {
    // The cache is full, so the entry unused for longest makes room.
    close(Known_.front().Fd);
    Known_.erase(Known_.begin());
  }
  Known_.push_back({Node.Device, Node.Inode, Fd});
  return Fd;
}

UINT64 FolderVolume::VolumeSize() const {
  struct statvfs Info {};
  if (fstatvfs(RootFd_, &Info) != 0) {
    // A size of 0 stands for a failed query.
    return 0;
  }
  return static_cast<UINT64>(Info.f_blocks) * Info.f_frsize;
}

std::u16string FolderVolume::Label() const {
  std::u16string Label;
  // The first call asks for the length alone. If the value shrinks before the second call, only
  // the bytes returned are used; if it grows, that call fails and the folder name serves instead.
  ssize_t Length = fgetxattr(RootFd_, kLabelRecordName, nullptr, 0);
  if (Length >= 0) {
    std::string Text(static_cast<size_t>(Length), '\0');
    Length = fgetxattr(RootFd_, kLabelRecordName, Text.data(), Text.size());
    if (Length >= 0 && Utf8ToUcs2(std::string_view(Text).substr(0, static_cast<size_t>(Length)), Label)) {
      return Label;
    }
  }
  std::string_view Name(Folder_);
  // For /srv/disk this leaves disk; for / itself the label is empty.
  Name.remove_prefix(Name.rfind('/') + 1);
  if (!Utf8ToUcs2(Name, Label)) {
    Label.clear();
  }
  return Label;
}

bool FolderVolume::SetLabel(std::u16string_view Label) {
  std::string Text;
  if (!Ucs2ToUtf8(Label, Text)) {
    errno = EINVAL;
    return false;
  }
  // The text is stored without a terminator, which is why Label relies on the length. Flags of 0
  // create the record or replace it.
  return fsetxattr(RootFd_, kLabelRecordName, Text.data(), Text.size(), 0) == 0;
}

}  // namespace Host::Storage
