// A walk through a folder volume's directories, one path element at a time.
// It holds a descriptor of the directory it stands in, so that each name
// costs one look-up relative to that directory instead of a walk from the
// volume's root.
#pragma once

#include <HostPkg/StorageFolderVolume.h>

#include <string>
#include <vector>

namespace Host::Storage {

class FolderWalk {
 public:
  // Starts in the directory at Path (host names from the root). Directory,
  // when not -1, is a descriptor of it that the walk borrows; otherwise the
  // directory is opened from the root once a name needs it.
  FolderWalk(FolderVolume &Volume, std::vector<std::string> Path, int Directory = -1);

  // "." stays; ".." climbs Path, never above the root; a name is looked up
  // in the directory the walk stands in and becomes the walk's entry. Any
  // element after an entry that is not a directory is EFI_NOT_FOUND.
  EFI_STATUS Step(const std::u16string &Element);
  // Stands in the directory reached: the entry, which must be a directory,
  // is entered.
  EFI_STATUS Enter();

  // Whether the walk ends on the entry a name found rather than in a
  // directory.
  bool AtEntry() const { return AtEntry_; }
  const NodeStat &Entry() const { return Entry_; }
  // Whether the last Step looked its name up in the directory reached and
  // found nothing there.
  bool Missing() const { return Missing_; }
  // Host names from the root to the entry, or to the directory.
  std::vector<std::string> &Path() { return Path_; }
  // The directory the walk stands in, which holds the entry if there is
  // one; valid after Enter or a Step that looked a name up.
  int Directory() const { return Directory_; }

 private:
  FolderVolume &Volume_;
  std::vector<std::string> Path_;
  int Directory_;
  // Directories opened from the root are the walk's own; those entered by
  // name are the volume's.
  ScopedFd Owned_{-1};
  bool AtEntry_ = false;
  bool Missing_ = false;
  NodeStat Entry_;
};

}  // namespace Host::Storage
