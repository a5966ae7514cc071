// Read, Write, positions, Flush and the token forms of a folder volume's files.
#include <HostPkg/Machine.h>
#include <HostPkg/StorageFolderVolume.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace Host::Storage {

// Reads and writes files, lists directories, moves the position and offers token forms of these
// calls. File data goes through pread and pwrite at Position_, so the descriptor's own offset
// plays no part. For a directory Position_ is instead an index into Listing_, a sorted snapshot
// that the first read takes and a SetPosition to 0 discards. Read, Write and Flush hand over to
// their Do methods, and the Ex forms run the plain call to its end and pass its status to
// Complete.
EFI_STATUS EFIAPI FolderFile::Read(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (This == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return From(This).DoRead(*BufferSize, Buffer);
}

EFI_STATUS FolderFile::DoRead(UINTN &BufferSize, VOID *Buffer) {
  if (Directory_) {
    return ReadDirectory(BufferSize, Buffer);
  }
  if (BufferSize != 0 && Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Done = 0;
  while (Done < BufferSize) {
    // pread reports its count in a signed type, so one call asks for no more than SSIZE_MAX bytes.
    size_t Chunk = std::min<UINTN>(BufferSize - Done, SSIZE_MAX);
    ssize_t Count = pread(Fd_, static_cast<UINT8 *>(Buffer) + Done, Chunk, static_cast<off_t>(Position_ + Done));
    // An interrupted call has moved nothing, so the same chunk is tried again.
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count < 0) {
      // An error drops the whole request: Position_ and BufferSize keep their values even if
      // earlier chunks were read.
      return EFI_DEVICE_ERROR;
    }
    if (Count == 0) {
      break;
    }
    Done += static_cast<UINTN>(Count);
  }
  // Only a read that found nothing needs the size: past the end is an error,
  // at the end a read of nothing.
  NodeStat Node;
  // In a file of 100 bytes, a read at 100 succeeds with a count of 0, while one at 101 is an
  // error. A request for 0 bytes comes through here as well.
  if (Done == 0 && (!StatNode(Fd_, "", Node) || Position_ > Node.Size)) {
    return EFI_DEVICE_ERROR;
  }
  Position_ += Done;
  BufferSize = Done;
  return EFI_SUCCESS;
}

EFI_STATUS FolderFile::ReadDirectory(UINTN &BufferSize, VOID *Buffer) {
  // The snapshot is kept between calls because each call returns one entry; host changes in the
  // meantime do not shift the indexes.
  if (!Listed_) {
    Listing_.clear();
    if (!Path_.empty()) {
      Listing_ = {".", ".."};
    }
    // A fresh descriptor is opened because the stream takes over the one it is given and moves its
    // offset, while Fd_ has to stay usable.
    ScopedFd ListFd(openat(Fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *Directory = ListFd.Valid() ? fdopendir(ListFd.Get()) : nullptr;
    if (Directory == nullptr) {
      return EFI_DEVICE_ERROR;
    }
    // From here closedir closes the descriptor; without Release it would be closed twice.
    ListFd.Release();
    std::vector<std::pair<std::u16string, std::string>> Entries;
    std::u16string Name;
    while (dirent *Entry = readdir(Directory)) {
      std::string_view HostName(Entry->d_name);
      // Names a FAT volume could not hold cannot be opened either: they are left out.
      if (HostName != "." && HostName != ".." && Utf8ToUcs2(HostName, Name) && IsValidName(Name)) {
        std::u16string Folded(Name);
        std::transform(Folded.begin(), Folded.end(), Folded.begin(), FoldCase);
        Entries.emplace_back(std::move(Folded), HostName);
      }
    }
    closedir(Directory);
    // The folded name is the sort key, so a comes before B. Names that fold alike are ordered by
    // host name, which keeps the listing independent of the host's order.
    std::sort(Entries.begin(), Entries.end());
    for (auto &Entry : Entries) {
      Listing_.push_back(std::move(Entry.second));
    }
    // This is set only once the snapshot is complete; after a failure above, the next read starts
    // over.
    Listed_ = true;
    Position_ = 0;
  }

  while (Position_ < Listing_.size()) {
    const std::string &Entry = Listing_[Position_];
    NodeStat Node;
    UINT64 Attributes = EFI_FILE_DIRECTORY;
    std::u16string Name;
    if (Entry == ".") {
      if (EFI_ERROR(CurrentInfo(Node, Attributes))) {
        return EFI_DEVICE_ERROR;
      }
      Name = u".";
    } else if (Entry == "..") {
      // For a path of a, b the parent is a; for a alone it is the empty path, the root. ".." is
      // listed only below the root, so end() - 1 is valid.
      std::vector<std::string> ParentPath(Path_.begin(), Path_.end() - 1);
      ScopedFd Parent(Volume_.OpenDirectory(ParentPath));
      if (!Parent.Valid() || !StatNode(Parent.Get(), "", Node)) {
        return EFI_DEVICE_ERROR;
      }
      // The root keeps no attribute record, so it shows the plain directory bit set above.
      if (!ParentPath.empty()) {
        Attributes = FileAttributes(Node, ReadAttributeRecord(Parent.Get()));
      }
      Name = u"..";
    } else {
      // Entries gone since the snapshot, links and special files are skipped.
      if (!StatNode(Fd_, Entry.c_str(), Node) || (!S_ISREG(Node.Mode) && !S_ISDIR(Node.Mode)) ||
          !Utf8ToUcs2(Entry, Name)) {
        // Skipped entries do not end the call; the loop goes on to the next one that can be shown.
        Position_++;
        continue;
      }
      Attributes = FileAttributes(Node, ReadAttributeRecordAt(Fd_, Entry.c_str()));
    }
    EFI_STATUS Status = ReturnRecord(BuildFileInfo(Node, Attributes, Name), &BufferSize, Buffer);
    // The position moves only when the record was delivered, so a caller who was refused gets the
    // same entry on the next read.
    if (!EFI_ERROR(Status)) {
      Position_++;
    }
    return Status;
  }
  // Success with a size of 0 tells the caller that the listing has ended.
  BufferSize = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FolderFile::Write(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (This == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return From(This).DoWrite(*BufferSize, Buffer);
}

EFI_STATUS FolderFile::DoWrite(UINTN &BufferSize, const VOID *Buffer) {
  if (BufferSize != 0 && Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Directory_) {
    return EFI_UNSUPPORTED;
  }
  if (Volume_.ReadOnly_) {
    return EFI_WRITE_PROTECTED;
  }
  if (!Writable_) {
    return EFI_ACCESS_DENIED;
  }
  // The end of the write has to fit in off_t: at INT64_MAX - 10, ten bytes pass and eleven are
  // refused.
  if (Position_ > static_cast<UINT64>(INT64_MAX) - BufferSize) {
    return EFI_VOLUME_FULL;
  }
  UINTN Done = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  while (Done < BufferSize) {
    size_t Chunk = std::min<UINTN>(BufferSize - Done, SSIZE_MAX);
    ssize_t Count = pwrite(Fd_, static_cast<const UINT8 *>(Buffer) + Done, Chunk, static_cast<off_t>(Position_ + Done));
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    // A count of 0 for a chunk that is not empty is treated as an error, as trying again could
    // loop for ever.
    if (Count <= 0) {
      Status = Count < 0 ? StatusFromErrno(errno) : EFI_DEVICE_ERROR;
      break;
    }
    Done += static_cast<UINTN>(Count);
  }
  // Unlike a read, a failed write keeps its progress. If 300 of 500 bytes went out, the position
  // moves by 300, BufferSize becomes 300 and Status still carries the error.
  Position_ += Done;
  BufferSize = Done;
  if (Done != 0) {
    MarkArchive();
  }
  return Status;
}

void FolderFile::MarkArchive() {
  // FAT marks a changed file for the next backup. Without a record the file
  // already shows the bit; a failure to record it loses no data.
  std::optional<UINT8> Record = ReadAttributeRecord(Fd_);
  // A record that has the bit already is not rewritten, so repeated writes change it once.
  if (Record && (*Record & EFI_FILE_ARCHIVE) == 0) {
    WriteAttributeRecord(Fd_, static_cast<UINT8>(*Record | EFI_FILE_ARCHIVE));
  }
}

EFI_STATUS EFIAPI FolderFile::GetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  if (This == nullptr || Position == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FolderFile &File = From(This);
  if (File.Directory_) {
    return EFI_UNSUPPORTED;
  }
  *Position = File.Position_;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FolderFile::SetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FolderFile &File = From(This);
  if (File.Directory_) {
    // Directories can only start their listing again.
    if (Position != 0) {
      return EFI_UNSUPPORTED;
    }
    File.Position_ = 0;
    // The next read takes a new snapshot, so entries added or removed since then show up.
    File.Listed_ = false;
    return EFI_SUCCESS;
  }
  // The highest value stands for the end of the file as it is now; later growth does not move the
  // position.
  if (Position == MAX_UINT64) {
    NodeStat Node;
    if (!StatNode(File.Fd_, "", Node)) {
      return EFI_DEVICE_ERROR;
    }
    Position = Node.Size;
  }
  // A position past the end is accepted. Reading there fails in DoRead, while writing there grows
  // the file and leaves a gap that reads as zeros.
  File.Position_ = Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FolderFile::Flush(EFI_FILE_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return From(This).DoFlush();
}

EFI_STATUS FolderFile::DoFlush() {
  if (Volume_.ReadOnly_) {
    return EFI_WRITE_PROTECTED;
  }
  if (!Writable_) {
    return EFI_ACCESS_DENIED;
  }
  // A writable directory handle reports success without a sync of its own.
  if (!Directory_ && fsync(Fd_) != 0) {
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

namespace {
// Every request completes before the call returns: the result goes into
// the token and its event, if any, is signalled at once.
EFI_STATUS Complete(EFI_FILE_IO_TOKEN *Token, EFI_STATUS Status) {
  // The status is stored before the event is signalled, since whoever waits for the event reads it
  // from the token.
  Token->Status = Status;
  // Without an event the status is also the return value. With one, the call returns success even
  // if the operation failed, and the token alone tells the outcome.
  if (Token->Event == nullptr) {
    return Status;
  }
  Machine::Current().BootServices()->SignalEvent(Token->Event);
  return EFI_SUCCESS;
}
}  // namespace

EFI_STATUS EFIAPI FolderFile::OpenEx(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                                     UINT64 OpenMode, UINT64 Attributes, EFI_FILE_IO_TOKEN *Token) {
  if (Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Complete(Token, Open(This, NewHandle, FileName, OpenMode, Attributes));
}

EFI_STATUS EFIAPI FolderFile::ReadEx(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token) {
  if (Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The token's BufferSize serves both ways: it holds the size asked for and receives the count
  // that was read.
  return Complete(Token, Read(This, &Token->BufferSize, Token->Buffer));
}

EFI_STATUS EFIAPI FolderFile::WriteEx(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token) {
  if (Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Complete(Token, Write(This, &Token->BufferSize, Token->Buffer));
}

EFI_STATUS EFIAPI FolderFile::FlushEx(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token) {
  if (Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Complete(Token, Flush(This));
}

}  // namespace Host::Storage
