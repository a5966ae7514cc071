// EFI_FILE_PROTOCOL on a FAT volume's files and directories.
#include <HostPkg/FatVolume.h>
#include <HostPkg/StorageFileInfo.h>
#include <HostPkg/StorageNames.h>

#include <Guid/FileSystemInfo.h>
#include <Guid/FileSystemVolumeLabelInfo.h>

#include <algorithm>
#include <cstring>

namespace Host::Fat {

namespace {

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) {
  return std::memcmp(&Left, &Right, sizeof(EFI_GUID)) == 0;
}

// SetFileInfo takes an all-zero time to mean that the stamp should stay as it is.
bool IsZeroTime(const EFI_TIME &Time) {
  static const EFI_TIME Zero{};
  return std::memcmp(&Time, &Zero, sizeof(Zero)) == 0;
}

// A NUL-terminated UCS-2 string at Offset of a caller's buffer, read with
// no alignment assumed.
bool TerminatedString(const VOID *Buffer, UINTN Offset, UINTN Size, std::u16string &Out) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Buffer);
  Out.clear();
  // Both bytes of a character must lie below Size, so an odd last byte is ignored. Reaching the
  // end without a NUL returns false, and Out then holds text that must not be used.
  for (UINTN At = Offset; At + 1 < Size; At += 2) {
    char16_t Character = char16_t(Bytes[At] | Bytes[At + 1] << 8);
    if (Character == 0) {
      return true;
    }
    Out.push_back(Character);
  }
  return false;
}

// The attributes a caller may set or clear. The directory bit is left out because it is fixed when
// the entry is created.
constexpr UINT8 kChangeable = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

}  // namespace

// Fills the table of functions that callers see and registers the handle in the volume's Open_
// set, which the destructor undoes. The four null members are the asynchronous calls of the
// protocol's second revision.
File::File(Volume &Owner, std::shared_ptr<Node> Target, bool Writable)
    : Volume_(Owner), Node_(std::move(Target)), Writable_(Writable) {
  Interface_.Protocol = {EFI_FILE_PROTOCOL_REVISION,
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
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr};
  Interface_.Self = this;
  Volume_.Open_.insert(this);
}

// A writable handle syncs the volume as it goes, but the result is lost here; a caller that needs
// to know must use Flush first.
File::~File() {
  Volume_.Open_.erase(this);
  if (Writable_) {
    Volume_.Sync();
  }
}

// Callers hold a pointer to the protocol table, and the cast takes it back to the enclosing
// Interface. That works only while Protocol is the first member of Interface.
File *File::From(EFI_FILE_PROTOCOL *This) {
  return This == nullptr ? nullptr : reinterpret_cast<Interface *>(This)->Self;
}

EFI_STATUS EFIAPI File::Open(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
                             UINT64 Attributes) {
  File *Self = From(This);
  if (Self == nullptr || NewHandle == nullptr || FileName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  File *Made = nullptr;
  EFI_STATUS Status = Self->DoOpen(Made, FileName, OpenMode, Attributes);
  // NewHandle is written only on success, so a failed open leaves the caller's variable unchanged.
  if (!EFI_ERROR(Status)) {
    *NewHandle = Made->Protocol();
  }
  return Status;
}

// Walks all but the last element and returns the directory reached, with the last name in Last,
// which need not exist. For "\a\b\c" that is the node of "\a\b" and "c". Last stays empty when the
// path ends in "." or ".." or has no elements; Directory is then the target itself.
EFI_STATUS File::Resolve(const std::u16string &Path, std::shared_ptr<Node> &Directory, std::u16string &Last) {
  Storage::ParsedPath Parsed;
  EFI_STATUS Status = Storage::ParsePath(Path.c_str(), Parsed);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A relative path starts at this directory or, for a file, at the directory that holds it.
  std::shared_ptr<Node> At = Parsed.Absolute ? Volume_.Root_ : Node_->Directory ? Node_ : Node_->Parent;
  if (At == nullptr) {
    At = Volume_.Root_;
  }
  Last.clear();
  for (size_t Index = 0; Index < Parsed.Elements.size(); Index++) {
    const std::u16string &Element = Parsed.Elements[Index];
    bool Final = Index + 1 == Parsed.Elements.size();
    if (Element == u".") {
      continue;
    }
    if (Element == u"..") {
      // The root has no parent, so ".." there stays at the root.
      if (At->Parent != nullptr) {
        At = At->Parent;
      }
      continue;
    }
    if (Final) {
      Last = Element;
      break;
    }
    Item Found;
    Status = Volume_.Find(At->First(), Element, Found);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if ((Found.Entry.Attributes & kAttrDirectory) == 0) {
      return EFI_NOT_FOUND;
    }
    if (!Volume_.IsData(UINT32(Found.Entry.ClusterHigh) << 16 | Found.Entry.ClusterLow)) {
      return EFI_VOLUME_CORRUPTED;  // cluster 0 would be the root
    }
    At = Volume_.NodeFor(At, Found);
  }
  Directory = At;
  return EFI_SUCCESS;
}

// Checks the arguments, resolves the path, creates the entry if asked, and makes a new handle on
// the shared node. Attributes matter only when something is created; an existing entry keeps its
// own.
EFI_STATUS File::DoOpen(File *&Made, const CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes) {
  constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  if (OpenMode != EFI_FILE_MODE_READ && OpenMode != kReadWrite && OpenMode != (kReadWrite | EFI_FILE_MODE_CREATE)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & ~EFI_FILE_VALID_ATTR) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Node_->Deleted) {
    return EFI_NOT_FOUND;
  }
  bool Write = (OpenMode & EFI_FILE_MODE_WRITE) != 0;
  if (Write && Volume_.ReadOnly()) {
    return EFI_WRITE_PROTECTED;
  }
  std::shared_ptr<Node> Directory;
  std::u16string Last;
  EFI_STATUS Status = Resolve(FileName, Directory, Last);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // With no last name the path named a directory already reached, and its node is opened directly.
  std::shared_ptr<Node> Target = Directory;
  if (!Last.empty()) {
    Item Found;
    Status = Volume_.Find(Directory->First(), Last, Found);
    if (Status == EFI_NOT_FOUND && (OpenMode & EFI_FILE_MODE_CREATE) != 0) {
      if (!Storage::IsValidName(Last)) {
        return EFI_INVALID_PARAMETER;
      }
      bool MakeDirectory = (Attributes & EFI_FILE_DIRECTORY) != 0;
      DirEntry Entry{};
      // A new file gets the archive bit; a new directory gets it only if the caller asked for it.
      Entry.Attributes = UINT8(Attributes & kChangeable) | (MakeDirectory ? kAttrDirectory : kAttrArchive);
      Volume_.Stamp(Entry, true, true);
      std::vector<UINT32> Cluster;
      if (MakeDirectory) {
        // The directory's cluster is filled before AddEntry makes the directory visible, so a
        // failure up to then leaves no entry pointing at an unprepared cluster.
        Status = Volume_.Allocate(1, Cluster);
        if (EFI_ERROR(Status)) {
          return Status;
        }
        Status = Volume_.ZeroCluster(Cluster[0]);
        DirEntry Dots[2]{};
        for (int Index = 0; Index < 2; Index++) {
          Dots[Index] = Entry;
          std::memcpy(Dots[Index].Name, Index == 0 ? ".          " : "..         ", 11);
          // "." points to the new cluster and ".." to the parent, except that a parent which is
          // the root is written as 0, even where the root has a cluster of its own.
          UINT32 Points = Index == 0 ? Cluster[0] : Directory->Parent == nullptr ? 0 : Directory->First();
          Dots[Index].ClusterHigh = UINT16(Points >> 16);
          Dots[Index].ClusterLow = UINT16(Points);
        }
        if (!EFI_ERROR(Status)) {
          Status = Volume_.WriteBytes(Volume_.ClusterOffset(Cluster[0]), reinterpret_cast<const UINT8 *>(Dots),
                                      sizeof(Dots));
        }
        if (EFI_ERROR(Status)) {
          // No entry refers to the cluster yet, so setting its link to 0 is enough to give it
          // back.
          Volume_.SetNext(Cluster[0], 0);
          return Status;
        }
        Entry.ClusterHigh = UINT16(Cluster[0] >> 16);
        Entry.ClusterLow = UINT16(Cluster[0]);
      }
      Status = Volume_.AddEntry(Directory->First(), Last, Entry, Found);
      if (EFI_ERROR(Status)) {
        if (!Cluster.empty()) {
          Volume_.SetNext(Cluster[0], 0);
          Volume_.Commit();
        }
        return Status;
      }
    } else if (EFI_ERROR(Status)) {
      // The read-only test below applies to entries that already existed. A file created with the
      // read-only attribute can still be written through the handle that created it.
      return Status;
    } else if (Write && (Found.Entry.Attributes & kAttrReadOnly) != 0) {
      return EFI_ACCESS_DENIED;
    } else if ((Found.Entry.Attributes & kAttrDirectory) != 0 &&
               !Volume_.IsData(UINT32(Found.Entry.ClusterHigh) << 16 | Found.Entry.ClusterLow)) {
      return EFI_VOLUME_CORRUPTED;
    }
    Target = Volume_.NodeFor(Directory, Found);
  }
  Made = new File(Volume_, Target, Write);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI File::Close(EFI_FILE_PROTOCOL *This) {
  File *Self = From(This);
  if (Self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  delete Self;
  return EFI_SUCCESS;
}

// The handle is closed whether or not the deletion worked, so the caller must not use it again
// even after a warning.
EFI_STATUS EFIAPI File::Delete(EFI_FILE_PROTOCOL *This) {
  File *Self = From(This);
  if (Self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = Self->DoDelete();
  delete Self;
  return Status;
}

// Failures come back as EFI_WARN_DELETE_FAILURE, which EFI_ERROR does not count as an error. The
// root, handles opened without write access and directories that still have entries are refused.
EFI_STATUS File::DoDelete() {
  Node &Target = *Node_;
  if (Target.Parent == nullptr || !Writable_ || Target.Deleted) {
    return EFI_WARN_DELETE_FAILURE;
  }
  if (Target.Directory) {
    std::vector<Item> Items;
    if (EFI_ERROR(Volume_.ListDirectory(Target.First(), Items)) || !DirectoryIsEmpty(Items)) {
      return EFI_WARN_DELETE_FAILURE;
    }
  }
  // The entry goes before the clusters: if this fails, the file still owns its chain and nothing
  // has been freed.
  if (EFI_ERROR(Volume_.RemoveEntry(Target.DirCluster, Target.FirstSlot, Target.EntryOffset))) {
    return EFI_WARN_DELETE_FAILURE;
  }
  Volume_.FreeChain(Target.First());
  // Other handles share this node and see the flag on their next call. Dropping the map entry lets
  // the slot be used for a new file.
  Target.Deleted = true;
  Volume_.Nodes_.erase({Target.DirCluster, Target.EntryOffset});
  return EFI_ERROR(Volume_.Commit()) ? EFI_WARN_DELETE_FAILURE : EFI_SUCCESS;
}

EFI_STATUS EFIAPI File::Read(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  File *Self = From(This);
  if (Self == nullptr || BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Self->Node_->Deleted) {
    return EFI_DEVICE_ERROR;
  }
  return Self->Node_->Directory ? Self->ReadDirectory(*BufferSize, Buffer)
                                : Self->ReadFile(*BufferSize, static_cast<UINT8 *>(Buffer));
}

// Reads from the current position and sets Size to what was delivered: with a length of 100 and a
// position of 90, a request for 20 returns 10. At the end it returns 0 bytes and success; beyond
// the end it is an error.
EFI_STATUS File::ReadFile(UINTN &Size, UINT8 *Buffer) {
  UINT64 Length = Node_->Entry.Size;
  if (Position_ > Length) {
    return EFI_DEVICE_ERROR;
  }
  Size = UINTN(std::min<UINT64>(Size, Length - Position_));
  if (Size == 0) {
    return EFI_SUCCESS;
  }
  std::vector<UINT32> Clusters;
  EFI_STATUS Status = Volume_.Chain(Node_->First(), Clusters);
  if (!EFI_ERROR(Status) && UINT64(Clusters.size()) * Volume_.ClusterSize() < Length) {
    Status = EFI_VOLUME_CORRUPTED;  // a size the chain does not cover
  }
  if (!EFI_ERROR(Status)) {
    Status = Volume_.ChainIo(Clusters, Position_, Buffer, Size, false);
  }
  if (EFI_ERROR(Status)) {
    // After a failure nothing counts as read and the position stays where it was.
    Size = 0;
    return Status;
  }
  Position_ += Size;
  return EFI_SUCCESS;
}

// Returns one entry per call, and a size of 0 once all have been listed. The directory is listed
// afresh each time, with the position as index.
EFI_STATUS File::ReadDirectory(UINTN &Size, VOID *Buffer) {
  std::vector<Item> Items;
  EFI_STATUS Status = Volume_.ListDirectory(Node_->First(), Items);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The position counts entries listed so far.
  if (Position_ >= Items.size()) {
    Size = 0;
    return EFI_SUCCESS;
  }
  const Item &Each = Items[Position_];
  // A temporary node is enough for InfoRecord. Its parent must be set, because a node without one
  // is reported as the root.
  Node Shown;
  Shown.Entry = Each.Entry;
  Shown.Directory = (Each.Entry.Attributes & kAttrDirectory) != 0;
  Shown.Name = Each.Name;
  Shown.Parent = Node_;
  Status = Storage::ReturnRecord(InfoRecord(Shown), &Size, Buffer);
  // The position moves on only after success, so a caller that gets an error can ask for the same
  // entry again.
  if (!EFI_ERROR(Status)) {
    Position_++;
  }
  return Status;
}

EFI_STATUS EFIAPI File::Write(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  File *Self = From(This);
  if (Self == nullptr || BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Self->Node_->Directory) {
    return EFI_UNSUPPORTED;
  }
  if (Self->Node_->Deleted) {
    return EFI_DEVICE_ERROR;
  }
  if (Self->Volume_.ReadOnly()) {
    return EFI_WRITE_PROTECTED;
  }
  if (!Self->Writable_) {
    return EFI_ACCESS_DENIED;
  }
  return Self->DoWrite(*BufferSize, static_cast<const UINT8 *>(Buffer));
}

// Changes the chain and the size held in memory. Writing the entry back and committing are left to
// the caller.
EFI_STATUS File::Resize(UINT64 Size) {
  Node &Target = *Node_;
  UINT64 Old = Target.Entry.Size;
  if (Size > 0xFFFFFFFFULL) {
    return EFI_VOLUME_FULL;
  }
  UINT32 Cluster = Volume_.ClusterSize();
  // Rounds up to whole clusters: 5000 bytes in clusters of 4096 need 2, and a size of 0 needs
  // none.
  UINT64 Need = (Size + Cluster - 1) / Cluster;
  std::vector<UINT32> Clusters;
  EFI_STATUS Status = Volume_.Chain(Target.First(), Clusters);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Need > Clusters.size()) {
    std::vector<UINT32> Added;
    Status = Volume_.Allocate(UINT32(Need - Clusters.size()), Added);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Clusters.empty()) {
      // An empty file has no chain, so its entry must take the first new cluster; otherwise the
      // new clusters are joined to the old tail.
      Target.SetFirst(Added.front());
    } else {
      Volume_.SetNext(Clusters.back(), Added.front());
    }
    Clusters.insert(Clusters.end(), Added.begin(), Added.end());
  } else if (Need < Clusters.size()) {
    if (Need == 0) {
      Volume_.FreeChain(Target.First());
      Target.SetFirst(0);
    } else {
      // Clusters[Need] is the first one no longer wanted. The one before it becomes the tail and
      // must get the end mark, or the file would still lead into freed clusters.
      Volume_.FreeChain(Clusters[Need]);
      Volume_.SetNext(Clusters[Need - 1], Volume_.EndMark());
    }
    Clusters.resize(Need);
  }
  // What grows reads as zeros.
  if (Size > Old) {
    // Starts at the old size, not at the next cluster, because the rest of the old last cluster
    // may hold stale bytes. The buffer is at most 1 MiB and is written repeatedly.
    std::vector<UINT8> Zeros(std::min<UINT64>(Size - Old, 1 << 20), 0);
    for (UINT64 At = Old; At < Size;) {
      UINTN Piece = UINTN(std::min<UINT64>(Zeros.size(), Size - At));
      Status = Volume_.ChainIo(Clusters, At, Zeros.data(), Piece, true);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      At += Piece;
    }
  }
  // Set only after the zeros are written, so a failure above leaves the recorded size as it was.
  Target.Entry.Size = UINT32(Size);
  return EFI_SUCCESS;
}

// Writes at the current position, extending the file as needed. Size becomes 0 on failure, and
// position and archive bit change only on success.
EFI_STATUS File::DoWrite(UINTN &Size, const UINT8 *Buffer) {
  Node &Target = *Node_;
  UINT64 End = Position_ + Size;
  // The first test catches wrap-around of the 64-bit sum; the second keeps the end within the
  // 32-bit size field of an entry.
  if (End < Position_ || End > 0xFFFFFFFFULL) {
    Size = 0;
    return EFI_VOLUME_FULL;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (End > Target.Entry.Size) {
    // Space first, so a full volume leaves the file as it was.
    if (Position_ > Target.Entry.Size) {
      Status = Resize(Position_);
    }
    if (!EFI_ERROR(Status)) {
      UINT32 Cluster = Volume_.ClusterSize();
      std::vector<UINT32> Clusters;
      Status = Volume_.Chain(Target.First(), Clusters);
      UINT64 Need = (End + Cluster - 1) / Cluster;
      if (!EFI_ERROR(Status) && Need > Clusters.size()) {
        std::vector<UINT32> Added;
        Status = Volume_.Allocate(UINT32(Need - Clusters.size()), Added);
        if (!EFI_ERROR(Status)) {
          if (Clusters.empty()) {
            Target.SetFirst(Added.front());
          } else {
            Volume_.SetNext(Clusters.back(), Added.front());
          }
        }
      }
    }
  }
  // Read again, because the chain may have been extended above.
  std::vector<UINT32> Clusters;
  if (!EFI_ERROR(Status)) {
    Status = Volume_.Chain(Target.First(), Clusters);
  }
  if (!EFI_ERROR(Status) && Size > 0) {
    Status = Volume_.ChainIo(Clusters, Position_, const_cast<UINT8 *>(Buffer), Size, true);
  }
  if (EFI_ERROR(Status)) {
    Size = 0;
    Volume_.Commit();
    // The steps before the failure may have changed the first cluster or the size, so the entry is
    // written even now to match the chain.
    Volume_.WriteEntry(Target);
    return Status;
  }
  Position_ = End;
  // Overwriting bytes in the middle must not shorten the file, hence the larger of the two.
  Target.Entry.Size = UINT32(std::max<UINT64>(Target.Entry.Size, End));
  Target.Entry.Attributes |= kAttrArchive;
  Volume_.Stamp(Target.Entry, false, true);
  return Volume_.WriteEntry(Target);
}

EFI_STATUS EFIAPI File::GetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  File *Self = From(This);
  if (Self == nullptr || Position == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Self->Node_->Directory) {
    return EFI_UNSUPPORTED;
  }
  if (Self->Node_->Deleted) {
    return EFI_DEVICE_ERROR;
  }
  *Position = Self->Position_;
  return EFI_SUCCESS;
}

// No upper limit is checked. A position past the end makes the next read fail, while a write there
// fills the gap. For a directory only 0 is accepted, which restarts the listing.
EFI_STATUS EFIAPI File::SetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  File *Self = From(This);
  if (Self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Self->Node_->Deleted) {
    return EFI_DEVICE_ERROR;
  }
  if (Self->Node_->Directory) {
    if (Position != 0) {
      return EFI_UNSUPPORTED;
    }
    Self->Position_ = 0;
    return EFI_SUCCESS;
  }
  // All ones means the end of the file, as the protocol defines it.
  Self->Position_ = Position == 0xFFFFFFFFFFFFFFFFULL ? Self->Node_->Entry.Size : Position;
  return EFI_SUCCESS;
}

// Builds the fixed part of the record followed by the name. Record starts as zeros with room for
// one extra character, which supplies the NUL. GetInfo and ReadDirectory both use it.
std::vector<UINT8> File::InfoRecord(const Node &Target) {
  std::vector<UINT8> Record(SIZE_OF_EFI_FILE_INFO + (Target.Name.size() + 1) * sizeof(CHAR16), 0);
  EFI_FILE_INFO Info{};
  Info.Size = Record.size();
  const DirEntry &Entry = Target.Entry;
  bool Root = Target.Parent == nullptr;
  Info.FileSize = Target.Directory ? 0 : Entry.Size;
  std::vector<UINT32> Clusters;
  // No first cluster, or a chain that can't be followed, gives a physical size of 0 rather than an
  // error, so such an entry can still be listed.
  if (Root || !Volume_.IsData(Target.First()) || EFI_ERROR(Volume_.Chain(Target.First(), Clusters))) {
    Clusters.clear();
  }
  Info.PhysicalSize = UINT64(Clusters.size()) * Volume_.ClusterSize();
  if (!Root) {
    Info.CreateTime = TimeFromFat(Entry.CreateDate, Entry.CreateTime, Entry.CreateTenths);
    // FAT keeps no time of day for the last access, only a date.
    Info.LastAccessTime = TimeFromFat(Entry.AccessDate, 0, 0);
    Info.ModificationTime = TimeFromFat(Entry.WriteDate, Entry.WriteTime, 0);
  }
  Info.Attribute = Root ? EFI_FILE_DIRECTORY : Entry.Attributes & EFI_FILE_VALID_ATTR;
  std::memcpy(Record.data(), &Info, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(Record.data() + SIZE_OF_EFI_FILE_INFO, Target.Name.data(), Target.Name.size() * sizeof(CHAR16));
  return Record;
}

EFI_STATUS EFIAPI File::GetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer) {
  File *Self = From(This);
  if (Self == nullptr || InformationType == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Self->Node_->Deleted) {
    return EFI_DEVICE_ERROR;
  }
  Volume &Owner = Self->Volume_;
  if (SameGuid(*InformationType, gEfiFileInfoGuid)) {
    // A copy, so that the root's name can be blanked for the caller without changing the shared
    // node.
    Node Shown = *Self->Node_;
    if (Shown.Parent == nullptr) {
      Shown.Name.clear();
    }
    return Storage::ReturnRecord(Self->InfoRecord(Shown), BufferSize, Buffer);
  }
  std::u16string Label = Owner.Label();
  if (SameGuid(*InformationType, gEfiFileSystemInfoGuid)) {
    std::vector<UINT8> Record(SIZE_OF_EFI_FILE_SYSTEM_INFO + (Label.size() + 1) * sizeof(CHAR16), 0);
    EFI_FILE_SYSTEM_INFO Info{};
    Info.Size = Record.size();
    Info.ReadOnly = Owner.ReadOnly();
    Info.VolumeSize = UINT64(Owner.ClusterCount()) * Owner.ClusterSize();
    Info.FreeSpace = UINT64(Owner.FreeClusters()) * Owner.ClusterSize();
    Info.BlockSize = Owner.ClusterSize();
    std::memcpy(Record.data(), &Info, SIZE_OF_EFI_FILE_SYSTEM_INFO);
    std::memcpy(Record.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, Label.data(), Label.size() * sizeof(CHAR16));
    return Storage::ReturnRecord(Record, BufferSize, Buffer);
  }
  if (SameGuid(*InformationType, gEfiFileSystemVolumeLabelInfoIdGuid)) {
    // This record is nothing but the string, so it has no fixed part before it.
    std::vector<UINT8> Record((Label.size() + 1) * sizeof(CHAR16), 0);
    std::memcpy(Record.data(), Label.data(), Label.size() * sizeof(CHAR16));
    return Storage::ReturnRecord(Record, BufferSize, Buffer);
  }
  return EFI_UNSUPPORTED;
}

// Attributes, size, times and name arrive together in a file record. SetFileInfo runs first and
// has already written its changes when Rename starts.
EFI_STATUS EFIAPI File::SetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN BufferSize, VOID *Buffer) {
  File *Self = From(This);
  if (Self == nullptr || InformationType == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Self->Node_->Deleted) {
    return EFI_DEVICE_ERROR;
  }
  std::u16string Text;
  if (SameGuid(*InformationType, gEfiFileInfoGuid)) {
    if (BufferSize < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16)) {
      return EFI_BAD_BUFFER_SIZE;
    }
    // Only the fixed part is copied in, so the name member of Info must not be read. The name
    // comes from the caller's buffer through TerminatedString.
    EFI_FILE_INFO Info;
    std::memcpy(&Info, Buffer, SIZE_OF_EFI_FILE_INFO);
    // Size is the caller's own claim. It must cover the fixed part and a NUL, and must not reach
    // beyond the buffer, since it bounds the search for the name.
    if (Info.Size < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16) || Info.Size > BufferSize) {
      return EFI_BAD_BUFFER_SIZE;
    }
    if (!TerminatedString(Buffer, SIZE_OF_EFI_FILE_INFO, Info.Size, Text) ||
        (Info.Attribute & ~EFI_FILE_VALID_ATTR) != 0) {
      return EFI_INVALID_PARAMETER;
    }
    if (Self->Volume_.ReadOnly()) {
      return EFI_WRITE_PROTECTED;
    }
    EFI_STATUS Status = Self->SetFileInfo(Info);
    // The comparison is exact, so a change of case alone counts as a rename. A name given for the
    // root is ignored.
    if (EFI_ERROR(Status) || Text == Self->Node_->Name || Self->Node_->Parent == nullptr) {
      return Status;
    }
    if (!Self->Writable_) {
      return EFI_ACCESS_DENIED;
    }
    return Self->Rename(Text);
  }
  // Both remaining kinds only set the label and differ in where the string starts. Other fields of
  // a file system record are ignored.
  UINTN LabelOffset;
  if (SameGuid(*InformationType, gEfiFileSystemInfoGuid)) {
    LabelOffset = SIZE_OF_EFI_FILE_SYSTEM_INFO;
  } else if (SameGuid(*InformationType, gEfiFileSystemVolumeLabelInfoIdGuid)) {
    LabelOffset = SIZE_OF_EFI_FILE_SYSTEM_VOLUME_LABEL;
  } else {
    return EFI_UNSUPPORTED;
  }
  if (BufferSize < LabelOffset + sizeof(CHAR16)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (!TerminatedString(Buffer, LabelOffset, BufferSize, Text)) {
    return EFI_INVALID_PARAMETER;
  }
  return Self->Volume_.SetLabel(Text);
}

// Works out all changes on a copy and checks them before anything is altered, so an invalid time
// or a refused change leaves the file untouched.
EFI_STATUS File::SetFileInfo(const EFI_FILE_INFO &Info) {
  Node &Target = *Node_;
  bool Root = Target.Parent == nullptr;
  UINT64 Current = Root ? EFI_FILE_DIRECTORY : Target.Entry.Attributes & EFI_FILE_VALID_ATTR;
  if (((Info.Attribute ^ Current) & EFI_FILE_DIRECTORY) != 0) {
    return EFI_ACCESS_DENIED;
  }
  bool SizeChange = Target.Directory ? Info.FileSize != 0 : Info.FileSize != Target.Entry.Size;
  if (Target.Directory && SizeChange) {
    return EFI_ACCESS_DENIED;
  }
  DirEntry Changed = Target.Entry;
  bool TimeChange = false;
  struct Stamp {
    const EFI_TIME *Time;
    UINT16 *Date;
    UINT16 *Clock;
    UINT8 *Tenths;
  };
  UINT16 AccessTime = 0;
  UINT8 NoTenths = 0;
  UINT8 CreateTenths = Changed.CreateTenths;
  // Each row ties a given time to the fields it sets. The access row uses a dummy clock, as the
  // entry has no such field, and two rows discard the hundredths.
  const Stamp Stamps[3] = {{&Info.CreateTime, &Changed.CreateDate, &Changed.CreateTime, &CreateTenths},
                           {&Info.LastAccessTime, &Changed.AccessDate, &AccessTime, &NoTenths},
                           {&Info.ModificationTime, &Changed.WriteDate, &Changed.WriteTime, &NoTenths}};
  for (const Stamp &Each : Stamps) {
    if (IsZeroTime(*Each.Time)) {
      continue;
    }
    UINT16 Date = 0;
    UINT16 Clock = 0;
    UINT8 Tenths = 0;
    if (!FatFromTime(*Each.Time, Date, Clock, Tenths)) {
      return EFI_INVALID_PARAMETER;
    }
    // The access clock is left out of the comparison, since its dummy value of 0 would make almost
    // any time of day look like a change.
    if (Date != *Each.Date || (Each.Clock != &AccessTime && Clock != *Each.Clock)) {
      *Each.Date = Date;
      *Each.Clock = Clock;
      *Each.Tenths = Tenths;
      TimeChange = true;
    }
  }
  Changed.CreateTenths = CreateTenths;
  bool AttributeChange = (Info.Attribute & kChangeable) != (Current & kChangeable);
  if (Root) {
    // The root has no entry to store changes in. A request that changes nothing still succeeds.
    return SizeChange || TimeChange || AttributeChange ? EFI_ACCESS_DENIED : EFI_SUCCESS;
  }
  // Changing only the attributes needs no write access on the handle; changing the size or the
  // times does.
  if ((SizeChange || TimeChange) && !Writable_) {
    return EFI_ACCESS_DENIED;
  }
  // This looks at the current attributes, so clearing the read-only bit and changing the size
  // takes two calls.
  if (SizeChange && (Target.Entry.Attributes & kAttrReadOnly) != 0) {
    return EFI_ACCESS_DENIED;
  }
  if (SizeChange) {
    EFI_STATUS Status = Resize(Info.FileSize);
    if (EFI_ERROR(Status)) {
      Volume_.Commit();
      return Status;
    }
    // Resize updated the node, but Changed was copied before that. Without these lines the
    // assignment below would bring back the old cluster and size.
    Changed.ClusterHigh = Target.Entry.ClusterHigh;
    Changed.ClusterLow = Target.Entry.ClusterLow;
    Changed.Size = Target.Entry.Size;
    Changed.Attributes |= kAttrArchive;
  }
  if (AttributeChange) {
    // Done after the archive bit is set above, so the caller's choice wins when attributes change
    // too.
    Changed.Attributes = UINT8((Changed.Attributes & ~kChangeable) | (Info.Attribute & kChangeable));
  }
  if (!SizeChange && !TimeChange && !AttributeChange) {
    return EFI_SUCCESS;
  }
  Target.Entry = Changed;
  return Volume_.WriteEntry(Target);
}

EFI_STATUS File::Rename(std::u16string_view Path) {
  Node &Target = *Node_;
  std::shared_ptr<Node> Directory;
  std::u16string Last;
  std::u16string Text(Path);
  // The new name is resolved from the file's own directory, or from the
  // root with a leading "\".
  std::shared_ptr<Node> Self = Node_;
  // Resolve starts from Node_, so it is switched to the parent for the call and then put back.
  // Self keeps the node alive meanwhile, as Target is only a reference to it.
  Node_ = Target.Parent;
  EFI_STATUS Status = Resolve(Text, Directory, Last);
  Node_ = Self;
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Last.empty() || !Storage::IsValidName(Last)) {
    return EFI_INVALID_PARAMETER;
  }
  // Walks from the new directory up to the root. Comparing pointers works because NodeFor returns
  // the live node for a directory, and this handle keeps its own alive.
  for (std::shared_ptr<Node> Up = Directory; Up != nullptr; Up = Up->Parent) {
    if (Up == Node_) {
      return EFI_ACCESS_DENIED;  // a directory into itself
    }
  }
  Item Existing;
  Status = Volume_.Find(Directory->First(), Last, Existing);
  // A change of case, or the file's own short name, finds the file itself, which does not count as
  // taken.
  bool SameEntry =
      !EFI_ERROR(Status) && Directory->First() == Target.DirCluster && Existing.EntryOffset == Target.EntryOffset;
  if (!EFI_ERROR(Status) && !SameEntry) {
    return EFI_ACCESS_DENIED;  // the name is taken
  }
  if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) {
    return Status;
  }
  // A copy, since AddEntry writes a new short name into it while Target.Entry must keep the old
  // one in case of failure.
  DirEntry Moved = Target.Entry;
  Item Placed;
  // The old entry goes first, so a change of case can reuse its slots. Its
  // short entry is marked last: while that removal fails the file is still
  // there, and putting it back would list it twice over the same clusters.
  Status = Volume_.RemoveEntry(Target.DirCluster, Target.FirstSlot, Target.EntryOffset);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Volume_.AddEntry(Directory->First(), Last, Moved, Placed);
  if (EFI_ERROR(Status)) {
    // Put the old entry back as it was.
    Item Back;
    DirEntry Again = Target.Entry;
    Volume_.AddEntry(Target.DirCluster, Target.Name, Again, Back);
    Target.FirstSlot = Back.FirstSlot;
    Target.EntryOffset = Back.EntryOffset;
    return Status;
  }
  // The old key must be removed before the fields it is made from are overwritten. Nodes of files
  // inside a renamed directory keep their keys, as those use its first cluster, which does not
  // change.
  Volume_.Nodes_.erase({Target.DirCluster, Target.EntryOffset});
  bool NewParent = Directory != Target.Parent;
  Target.Parent = Directory;
  Target.DirCluster = Directory->First();
  Target.FirstSlot = Placed.FirstSlot;
  Target.EntryOffset = Placed.EntryOffset;
  Target.Entry = Placed.Entry;
  Target.Name = Last;
  Volume_.Nodes_[{Target.DirCluster, Target.EntryOffset}] = Node_;
  if (NewParent && Target.Directory) {
    // Its ".." follows it.
    UINT32 Points = Directory->Parent == nullptr ? 0 : Directory->First();
    std::vector<UINT32> Clusters;
    Status = Volume_.Chain(Target.First(), Clusters);
    if (!EFI_ERROR(Status)) {
      // The ".." entry is the second slot. Its cluster number is stored in two separate halves,
      // each low byte first: 0x00012345 gives 01 00 for the high half and 45 23 for the low one.
      UINT8 Link[2] = {UINT8(Points >> 16), UINT8(Points >> 24)};
      Status = Volume_.ChainIo(Clusters, kEntrySize + OFFSET_OF(DirEntry, ClusterHigh), Link, 2, true);
      UINT8 Low[2] = {UINT8(Points), UINT8(Points >> 8)};
      if (!EFI_ERROR(Status)) {
        Status = Volume_.ChainIo(Clusters, kEntrySize + OFFSET_OF(DirEntry, ClusterLow), Low, 2, true);
      }
    }
  }
  return Status;
}

EFI_STATUS EFIAPI File::Flush(EFI_FILE_PROTOCOL *This) {
  File *Self = From(This);
  if (Self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Self->Node_->Deleted) {
    return EFI_DEVICE_ERROR;
  }
  // Nothing can have been written on a read-only volume, so there is nothing to sync and the call
  // succeeds.
  if (Self->Volume_.ReadOnly()) {
    return EFI_SUCCESS;
  }
  return Self->Volume_.Sync();
}

}  // namespace Host::Fat
