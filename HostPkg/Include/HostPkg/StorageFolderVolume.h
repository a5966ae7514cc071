// A host folder as a UEFI volume: the simple file system protocol and the
// file protocol with FAT-like semantics, confined to the folder.
#pragma once

#include <Uefi.h>

#include <Protocol/SimpleFileSystem.h>

#include <HostPkg/StorageFileInfo.h>
#include <HostPkg/StorageNames.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Host::Storage {

class FolderFile;

// A host descriptor closed on every path.
class ScopedFd {
 public:
  explicit ScopedFd(int Fd) : Fd_(Fd) {}
  ~ScopedFd();
  ScopedFd(const ScopedFd &) = delete;
  ScopedFd &operator=(const ScopedFd &) = delete;
  int Get() const { return Fd_; }
  bool Valid() const { return Fd_ >= 0; }
  int Release() { return std::exchange(Fd_, -1); }
  // Closes the descriptor held, if any, and holds Fd instead.
  void Reset(int Fd);

 private:
  int Fd_;
};

class FolderVolume {
 public:
  // Opens Folder (which must exist) as a volume; throws std::runtime_error
  // with a message for the operator when it cannot.
  static std::unique_ptr<FolderVolume> Create(const std::string &Folder, bool ReadOnly);
  ~FolderVolume();
  FolderVolume(const FolderVolume &) = delete;
  FolderVolume &operator=(const FolderVolume &) = delete;

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem() { return &Interface_.Protocol; }
  // The folder's canonical absolute path.
  const std::string &Folder() const { return Folder_; }
  bool ReadOnly() const { return ReadOnly_; }
  // Bytes of the host file system the folder lives on.
  UINT64 VolumeSize() const;

  // The label: the persisted one, else the folder's name.
  std::u16string Label() const;
  // errno on failure.
  bool SetLabel(std::u16string_view Label);

 private:
  friend class FolderFile;
  friend class FolderWalk;
  FolderVolume(std::string Folder, bool ReadOnly, int RootFd);
  static EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root);

  // Descriptor of the directory at Path (host names from the root), walked
  // one element at a time without following links; -1 with errno.
  int OpenDirectory(const std::vector<std::string> &Path) const;
  // The entry of DirFd whose name is Name without regard to case (an exact
  // match first). Links, devices and the like are EFI_ACCESS_DENIED: they
  // are never followed or opened.
  EFI_STATUS Lookup(int DirFd, std::u16string_view Name, std::string &HostName, NodeStat &Node) const;
  // A descriptor of the directory Name of ParentFd, which a look-up just
  // found to be Node. The volume keeps the descriptors of the directories
  // entered last, so that walks through them again open nothing; one is
  // reused only for the very directory (device and inode) a look-up found
  // now. The caller borrows it until the next call; -1 with errno.
  int EnterDirectory(int ParentFd, const std::string &Name, const NodeStat &Node);

  struct Interface {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol;
    FolderVolume *Self;
  };
  Interface Interface_;
  std::string Folder_;
  bool ReadOnly_;
  // Also the descriptor of every root handle.
  int RootFd_;
  struct KnownDirectory {
    dev_t Device;
    ino_t Inode;
    int Fd;
  };
  // The directories entered last, the most recent at the back.
  std::vector<KnownDirectory> Known_;
  // Files the firmware has not closed yet; the volume frees them at the end.
  std::set<FolderFile *> OpenFiles_;
};

// One open file or directory of a folder volume.
class FolderFile {
 public:
  ~FolderFile();
  FolderFile(const FolderFile &) = delete;
  FolderFile &operator=(const FolderFile &) = delete;
  EFI_FILE_PROTOCOL *Protocol() { return &Interface_.Protocol; }

 private:
  friend class FolderVolume;
  FolderFile(FolderVolume &Volume, int Fd, bool Directory, bool Writable, std::vector<std::string> Path);
  static FolderFile &From(EFI_FILE_PROTOCOL *This);

  static EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                                UINT64 OpenMode, UINT64 Attributes);
  static EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL *This);
  static EFI_STATUS EFIAPI Delete(EFI_FILE_PROTOCOL *This);
  static EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
  static EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
  static EFI_STATUS EFIAPI GetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position);
  static EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position);
  static EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer);
  static EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN BufferSize, VOID *Buffer);
  static EFI_STATUS EFIAPI Flush(EFI_FILE_PROTOCOL *This);
  static EFI_STATUS EFIAPI OpenEx(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                                  UINT64 OpenMode, UINT64 Attributes, EFI_FILE_IO_TOKEN *Token);
  static EFI_STATUS EFIAPI ReadEx(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);
  static EFI_STATUS EFIAPI WriteEx(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);
  static EFI_STATUS EFIAPI FlushEx(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);

  EFI_STATUS DoOpen(FolderFile *&NewFile, const CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes);
  // Opens the node at Path, looked up again from the root.
  EFI_STATUS OpenNode(FolderFile *&NewFile, std::vector<std::string> Path, bool Write);
  // Opens the entry Path.back() of ParentFd, which a look-up found to be Node.
  EFI_STATUS OpenEntry(FolderFile *&NewFile, int ParentFd, std::vector<std::string> Path, const NodeStat &Node,
                       bool Write);
  // Creates Name in ParentFd, the directory at Path.
  EFI_STATUS CreateNode(FolderFile *&NewFile, int ParentFd, std::vector<std::string> Path, const std::u16string &Name,
                        UINT64 Attributes);
  EFI_STATUS DoDelete();
  EFI_STATUS DoRead(UINTN &BufferSize, VOID *Buffer);
  EFI_STATUS ReadDirectory(UINTN &BufferSize, VOID *Buffer);
  EFI_STATUS DoWrite(UINTN &BufferSize, const VOID *Buffer);
  void MarkArchive();
  EFI_STATUS DoFlush();
  EFI_STATUS DoGetInfo(const EFI_GUID &Type, UINTN *BufferSize, VOID *Buffer);
  EFI_STATUS DoSetInfo(const EFI_GUID &Type, UINTN BufferSize, const VOID *Buffer);
  EFI_STATUS SetFileInfo(const EFI_FILE_INFO &Info, std::u16string_view NewName);
  EFI_STATUS Rename(std::u16string_view NewName);
  EFI_STATUS CurrentInfo(NodeStat &Node, UINT64 &Attributes) const;
  std::u16string Name() const;
  // True when the host entry at Path_ still is this handle's file.
  bool StillAt(int ParentFd) const;

  struct Interface {
    EFI_FILE_PROTOCOL Protocol;
    FolderFile *Self;
  };
  Interface Interface_;
  FolderVolume &Volume_;
  // Root handles share the volume's own descriptor.
  int Fd_;
  bool Directory_;
  bool Writable_;
  // Host names from the volume root (empty at the root): the way the handle
  // was opened. ".." climbs it, Delete and renames act on it only while it
  // still leads to this very file.
  std::vector<std::string> Path_;
  UINT64 Position_ = 0;
  // Directory reads walk a sorted snapshot of the entries taken at position 0.
  std::vector<std::string> Listing_;
  bool Listed_ = false;
};

}  // namespace Host::Storage
