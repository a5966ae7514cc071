// Walks through a folder volume's directories relative to open descriptors.
#include <HostPkg/StorageFolderWalk.h>

#include <cerrno>

namespace Host::Storage {

FolderWalk::FolderWalk(FolderVolume &Volume, std::vector<std::string> Path, int Directory)
    : Volume_(Volume), Path_(std::move(Path)), Directory_(Directory) {}

EFI_STATUS FolderWalk::Step(const std::u16string &Element) {
  Missing_ = false;
  if (AtEntry_ && !Entry_.Directory) {
    return EFI_NOT_FOUND;
  }
  if (Element == u".") {
    return EFI_SUCCESS;
  }
  if (Element == u"..") {
    if (AtEntry_) {
      // Back in the directory that holds the entry, which is open already.
      AtEntry_ = false;
      Path_.pop_back();
    } else if (!Path_.empty()) {
      // ".." follows the names the walk came by, not the host's parent of
      // the directory, so it is opened again from the root.
      Path_.pop_back();
      Directory_ = Path_.empty() ? Volume_.RootFd_ : -1;
    }
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = Enter();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  std::string HostName;
  Status = Volume_.Lookup(Directory_, Element, HostName, Entry_);
  Missing_ = Status == EFI_NOT_FOUND;
  if (!EFI_ERROR(Status)) {
    Path_.push_back(std::move(HostName));
    AtEntry_ = true;
  }
  return Status;
}

EFI_STATUS FolderWalk::Enter() {
  int Fd;
  if (AtEntry_) {
    if (!Entry_.Directory) {
      return EFI_NOT_FOUND;
    }
    Fd = Volume_.EnterDirectory(Directory_, Path_.back(), Entry_);
  } else if (Directory_ < 0) {
    Fd = Volume_.OpenDirectory(Path_);
    Owned_.Reset(Fd);
  } else {
    return EFI_SUCCESS;
  }
  if (Fd < 0) {
    return StatusFromErrno(errno);
  }
  Directory_ = Fd;
  AtEntry_ = false;
  return EFI_SUCCESS;
}

}  // namespace Host::Storage
