// The variable store file: loading with every check, and the atomic rewrite.
#include <HostPkg/Misc.h>
#include <HostPkg/Variables.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Host {

namespace {

// Reads the variable store file into memory once and writes it back as a whole on each save. Load
// checks the header, length, checksum and then the records in turn, filling Variables_ and
// Settings_ as it goes; a failed check ends in Machine_.Terminate. Save serialises the same two
// containers into one buffer, puts it in a temporary file beside the store, syncs it and renames
// it over the old file. Both sides share the record layout, so a change to one must be matched in
// the other. An empty configured path makes both do nothing.
constexpr UINT8 kSignature[8] = {'Z', 'E', 'L', 'V', 'A', 'R', 'S', 0};
constexpr UINT32 kStoredAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Takes its argument by value so that the checksum field can be zeroed in the copy. The result is
// therefore the same whether or not the field is already filled in, which lets Save and Load share
// it.
UINT32 FileCrc(std::vector<UINT8> Bytes) {
  std::memset(Bytes.data() + OFFSET_OF(VariableFileHeader, Crc32), 0, sizeof(UINT32));
  return Crc32(Bytes.data(), Bytes.size());
}

bool WriteAll(int Descriptor, const UINT8 *Bytes, std::size_t Size) {
  // write may accept fewer bytes than asked, so the loop advances by what was taken and goes on
  // with the rest.
  while (Size > 0) {
    ssize_t Written = ::write(Descriptor, Bytes, Size);
    if (Written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    Bytes += Written;
    Size -= static_cast<std::size_t>(Written);
  }
  return true;
}

// Gives the folder to sync after a rename: "vars/store" gives "vars", "store" gives "." and
// "/store" gives "/".
std::string Folder(const std::string &Path) {
  std::size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) {
    return ".";
  }
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

void Append(std::vector<UINT8> &Out, const void *Bytes, std::size_t Size) {
  const UINT8 *Start = static_cast<const UINT8 *>(Bytes);
  Out.insert(Out.end(), Start, Start + Size);
}

}  // namespace

void VariableStore::Load() {
  const std::string &Path = Machine_.Config().VariableFile;
  if (Path.empty()) {
    return;
  }
  // The checks below rely on this not returning: after a failed size check, for instance, the next
  // lines would read beyond the buffer.
  auto Refuse = [&](const std::string &Reason) {
    Machine_.Terminate(
        1, "variable store " + Path + " " + Reason + "; not using it (move it away to start with an empty store)");
  };

  int Descriptor = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Descriptor < 0) {
    if (errno == ENOENT) {
      return;  // a new machine: the first non-volatile write creates it
    }
    Refuse(std::string("cannot be opened: ") + std::strerror(errno));
  }
  std::vector<UINT8> Bytes;
  UINT8 Chunk[65536];
  for (;;) {
    ssize_t Count = ::read(Descriptor, Chunk, sizeof(Chunk));
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count < 0) {
      // close may overwrite errno, so the read error is kept first.
      int Error = errno;
      ::close(Descriptor);
      Refuse(std::string("cannot be read: ") + std::strerror(Error));
    }
    if (Count == 0) {
      break;
    }
    Bytes.insert(Bytes.end(), Chunk, Chunk + Count);
  }
  ::close(Descriptor);

  VariableFileHeader Header;
  if (Bytes.size() < sizeof(Header)) {
    Refuse("is truncated: " + std::to_string(Bytes.size()) + " bytes, shorter than its header");
  }
  std::memcpy(&Header, Bytes.data(), sizeof(Header));
  if (std::memcmp(Header.Signature, kSignature, sizeof(kSignature)) != 0) {
    Refuse("is not a variable store");
  }
  if (Header.Version != kFileVersion) {
    Refuse("has version " + std::to_string(Header.Version) + "; this machine reads version " +
           std::to_string(kFileVersion));
  }
  if (Header.HeaderSize != sizeof(Header)) {
    Refuse("has a header of " + std::to_string(Header.HeaderSize) + " bytes");
  }
  // The subtraction cannot wrap, because a file shorter than the header was refused above.
  if (Bytes.size() - sizeof(Header) != Header.BodySize) {
    Refuse((Bytes.size() - sizeof(Header) < Header.BodySize ? "is truncated: " : "has trailing bytes: ") +
           std::to_string(Bytes.size()) + " bytes, header says " + std::to_string(sizeof(Header) + Header.BodySize));
  }
  if (FileCrc(Bytes) != Header.Crc32) {
    Refuse("fails its checksum");
  }

  std::size_t Offset = sizeof(Header);
  // Offset never exceeds Bytes.size(), so the remaining length can be found by subtraction at each
  // step.
  for (UINT32 Index = 0; Index < Header.RecordCount; Index++) {
    auto Malformed = [&](const char *Why) { Refuse("record " + std::to_string(Index) + " " + Why); };
    VariableFileRecord Record;
    if (Bytes.size() - Offset < sizeof(Record)) {
      Malformed("runs past the end");
    }
    std::memcpy(&Record, Bytes.data() + Offset, sizeof(Record));
    Offset += sizeof(Record);
    // The sum is made in 64 bits; in 32 bits, sizes of 0xFFFFFFFF and 1 would add up to 0 and
    // pass.
    if (Bytes.size() - Offset < static_cast<UINT64>(Record.NameSize) + Record.DataSize) {
      Malformed("runs past the end");
    }
    const UINT8 *NameStart = Bytes.data() + Offset;
    const UINT8 *DataStart = NameStart + Record.NameSize;
    Offset += static_cast<std::size_t>(Record.NameSize) + Record.DataSize;
    std::vector<UINT8> Data(DataStart, DataStart + Record.DataSize);

    if (Record.Kind == kRecordVariable) {
      // The smallest name is one character and its terminator, 4 bytes.
      if (Record.NameSize < 2 * sizeof(CHAR16) || Record.NameSize % sizeof(CHAR16) != 0) {
        Malformed("has a bad name size");
      }
      std::u16string Name(Record.NameSize / sizeof(CHAR16), u'\0');
      std::memcpy(Name.data(), NameStart, Record.NameSize);
      // The only zero must be the last character. "A", 0, "B", 0 is refused, as its first zero is
      // at index 1 and not 3.
      if (Name.back() != 0 || Name.find(u'\0') != Name.size() - 1) {
        Malformed("has a bad name");
      }
      Name.pop_back();
      if ((Record.Attributes & ~kStoredAttributes) != 0 || (Record.Attributes & EFI_VARIABLE_NON_VOLATILE) == 0 ||
          (Record.Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
        Malformed("has bad attributes");
      }
      // Empty data is refused because SetVariable treats it as a deletion, so a stored variable
      // has at least one byte.
      if (Record.DataSize == 0 || static_cast<UINT64>(Record.NameSize) + Record.DataSize > kMaximumVariableSize) {
        Malformed("has a bad data size");
      }
      Key VariableKey{GuidBytes(Record.VendorGuid), std::move(Name)};
      if (!Variables_.emplace(std::move(VariableKey), Variable{Record.Attributes, std::move(Data)}).second) {
        Malformed("repeats a variable");
      }
    } else if (Record.Kind == kRecordPlatformSetting) {
      // Setting names are single-byte strings with a terminator; their data, unlike a variable's,
      // may be empty.
      if (Record.NameSize < 2 || NameStart[Record.NameSize - 1] != 0) {
        Malformed("has a bad name");
      }
      std::string Name(reinterpret_cast<const char *>(NameStart), Record.NameSize - 1);
      if (Name.find('\0') != std::string::npos || !Settings_.emplace(std::move(Name), std::move(Data)).second) {
        Malformed("has a bad or repeated name");
      }
    } else {
      Malformed("is of an unknown kind");
    }
  }
  // Catches a record count lower than the number of records the body really holds.
  if (Offset != Bytes.size()) {
    Refuse("has bytes after its last record");
  }
  if (UsedStorage(true) > kMaximumStorageSize) {
    Refuse("holds more than " + std::to_string(kMaximumStorageSize) + " bytes of variables");
  }
}

// Returns false only while the old file is still in place, so callers can undo their change in
// memory and agree with the disk again.
bool VariableStore::Save() {
  const std::string &Path = Machine_.Config().VariableFile;
  if (Path.empty()) {
    return true;
  }
  // Room for the header is left at the front, since its size and count are known only after the
  // records are added.
  std::vector<UINT8> Bytes(sizeof(VariableFileHeader));
  UINT32 Count = 0;
  for (const auto &[VariableKey, Value] : Variables_) {
    if ((Value.Attributes & EFI_VARIABLE_NON_VOLATILE) == 0) {
      continue;
    }
    VariableFileRecord Record{};
    Record.Kind = kRecordVariable;
    Record.Attributes = Value.Attributes;
    std::memcpy(&Record.VendorGuid, VariableKey.Guid.data(), sizeof(EFI_GUID));
    // The terminator is counted and written too: "Boot" takes (4 + 1) * 2 = 10 bytes.
    Record.NameSize = static_cast<UINT32>((VariableKey.Name.size() + 1) * sizeof(CHAR16));
    Record.DataSize = static_cast<UINT32>(Value.Data.size());
    Append(Bytes, &Record, sizeof(Record));
    Append(Bytes, VariableKey.Name.c_str(), Record.NameSize);
    Append(Bytes, Value.Data.data(), Value.Data.size());
    Count++;
  }
  for (const auto &[Name, Data] : Settings_) {
    VariableFileRecord Record{};
    Record.Kind = kRecordPlatformSetting;
    Record.NameSize = static_cast<UINT32>(Name.size() + 1);
    Record.DataSize = static_cast<UINT32>(Data.size());
    Append(Bytes, &Record, sizeof(Record));
    Append(Bytes, Name.c_str(), Record.NameSize);
    Append(Bytes, Data.data(), Data.size());
    Count++;
  }
  VariableFileHeader Header{};
  std::memcpy(Header.Signature, kSignature, sizeof(kSignature));
  Header.Version = kFileVersion;
  Header.HeaderSize = sizeof(Header);
  Header.BodySize = Bytes.size() - sizeof(Header);
  Header.RecordCount = Count;
  // The header goes in twice: first so that the checksum covers its other fields, then again with
  // the checksum itself.
  std::memcpy(Bytes.data(), &Header, sizeof(Header));
  Header.Crc32 = FileCrc(Bytes);
  std::memcpy(Bytes.data(), &Header, sizeof(Header));

  // The new store is complete and on disk before it replaces the old one.
  const std::string Temporary = Path + ".tmp";
  auto Fail = [&](const char *Step) {
    std::fprintf(stderr, "zelhost: variable store %s: %s: %s\n", Path.c_str(), Step, std::strerror(errno));
    ::unlink(Temporary.c_str());
    return false;
  };
  int Descriptor = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Descriptor < 0) {
    return Fail("creating the new store");
  }
  if (!WriteAll(Descriptor, Bytes.data(), Bytes.size()) || ::fsync(Descriptor) != 0) {
    // The error of the write or sync is restored after close, because Fail reports errno.
    int Error = errno;
    ::close(Descriptor);
    errno = Error;
    return Fail("writing the new store");
  }
  if (::close(Descriptor) != 0) {
    return Fail("writing the new store");
  }
  if (::rename(Temporary.c_str(), Path.c_str()) != 0) {
    return Fail("replacing the store");
  }
  // The new store is in place; syncing the folder makes the rename durable.
  int FolderDescriptor = ::open(Folder(Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here is only reported. The rename has already happened, so returning false would
  // make callers roll back memory while the file holds the new values.
  if (FolderDescriptor < 0 || ::fsync(FolderDescriptor) != 0) {
    std::fprintf(stderr, "zelhost: variable store %s: syncing its folder: %s\n", Path.c_str(), std::strerror(errno));
  }
  if (FolderDescriptor >= 0) {
    ::close(FolderDescriptor);
  }
  return true;
}

}  // namespace Host
