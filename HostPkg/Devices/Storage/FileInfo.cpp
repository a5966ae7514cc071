// Host file facts as the file protocol reports them.
#include <HostPkg/StorageFileInfo.h>

#include <Protocol/SimpleFileSystem.h>

#include <fcntl.h>
#include <linux/types.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace Host::Storage {

// Translates between host files and the firmware's file protocol: metadata, attributes, times and
// error codes. StatNode gathers the host facts into a NodeStat, FileAttributes joins them with a
// one-byte record kept in an extended attribute, and BuildFileInfo lays out the result for
// ReturnRecord to hand to the caller. Attribute bits that a host mode cannot express live in that
// record, while read-only follows the write permission bits. Symbolic links are not followed when
// looking up by name, and an empty name describes the descriptor itself.
bool StatNode(int DirFd, const char *Name, NodeStat &Out) {
  struct statx Info {};
  int Flags = AT_SYMLINK_NOFOLLOW | (Name[0] == '\0' ? AT_EMPTY_PATH : 0);
  if (statx(DirFd, Name, Flags, STATX_BASIC_STATS | STATX_BTIME, &Info) != 0) {
    return false;
  }
  auto Time = [](const struct statx_timestamp &Stamp) {
    return timespec{static_cast<time_t>(Stamp.tv_sec), static_cast<decltype(timespec::tv_nsec)>(Stamp.tv_nsec)};
  };
  Out.Directory = S_ISDIR(Info.stx_mode);
  Out.Mode = Info.stx_mode;
  Out.Size = Info.stx_size;
  // stx_blocks counts 512-byte units whatever the file system's own block size is.
  Out.AllocatedBytes = Info.stx_blocks * 512;
  Out.AccessTime = Time(Info.stx_atime);
  Out.ModificationTime = Time(Info.stx_mtime);
  // Not every file system keeps a birth time; the mask tells whether it was filled in, and the
  // modification time stands in otherwise.
  Out.CreationTime = (Info.stx_mask & STATX_BTIME) ? Time(Info.stx_btime) : Out.ModificationTime;
  Out.Device = makedev(Info.stx_dev_major, Info.stx_dev_minor);
  Out.Inode = Info.stx_ino;
  return true;
}

// A record replaces the archive default instead of adding to it. A mode 0444 file without a record
// gets read-only and archive, while a record of 0 leaves just read-only. A directory without a
// record gets no archive bit.
UINT64 FileAttributes(const NodeStat &Node, std::optional<UINT8> Record) {
  UINT64 Attributes = 0;
  if (Node.Directory) {
    Attributes |= EFI_FILE_DIRECTORY;
  }
  if ((Node.Mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    Attributes |= EFI_FILE_READ_ONLY;
  }
  if (Record) {
    Attributes |= *Record & kRecordedAttributes;
  } else if (!Node.Directory) {
    Attributes |= EFI_FILE_ARCHIVE;
  }
  return Attributes;
}

// Strips the file type and keeps the permission bits. Setting read-only turns 0664 into 0444;
// clearing it gives 0644, because only the owner's write bit comes back.
mode_t ModeWithReadOnly(mode_t Mode, bool ReadOnly) {
  Mode &= 07777;
  return ReadOnly ? (Mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (Mode | S_IWUSR);
}

namespace {
std::optional<UINT8> RecordFromBytes(ssize_t Length, UINT8 Value) {
  // Exactly one byte counts as a record. A missing attribute or other error gives -1 and an empty
  // one gives 0; a longer value does not fit the one-byte buffer and fails as well.
  if (Length != 1) {
    return std::nullopt;
  }
  return static_cast<UINT8>(Value & kRecordedAttributes);
}
}  // namespace

std::optional<UINT8> ReadAttributeRecord(int Fd) {
  UINT8 Value = 0;
  ssize_t Length = fgetxattr(Fd, kAttributeRecordName, &Value, 1);
  return RecordFromBytes(Length, Value);
}

namespace {
#if !defined(SYS_getxattrat) && (defined(__x86_64__) || defined(__aarch64__))
// Kernels from 6.13 on have it before C libraries name it; the number is
// the same on both.
#define SYS_getxattrat 464
#endif

// The kernel's struct xattr_args.
struct XattrArgs {
  // Holds the address of the buffer as an integer. The field order and sizes must match the
  // kernel's, which is also told the size of the struct.
  __u64 Value;
  __u32 Size;
  __u32 Flags;
};

// Shared by the whole process: once the kernel has said it lacks the call, later lookups go
// straight to the /proc path. Threads that race here merely try the call once more.
std::atomic<bool> NoGetXattrAt{false};

ssize_t ReadRecordByteAt(int DirFd, const char *Name, UINT8 &Value) {
#ifdef SYS_getxattrat
  if (!NoGetXattrAt) {
    XattrArgs Args{reinterpret_cast<uintptr_t>(&Value), 1, 0};
    long Length = syscall(SYS_getxattrat, DirFd, Name, AT_SYMLINK_NOFOLLOW, kAttributeRecordName, &Args, sizeof(Args));
    // Only ENOSYS leads to the fallback. Other errors, such as an entry without the attribute, are
    // the real answer and are returned as they are.
    if (Length >= 0 || errno != ENOSYS) {
      return Length;
    }
    NoGetXattrAt = true;
  }
#endif
  // Without it, the l-form through the descriptor's /proc link reads the
  // entry itself and never follows it.
  std::string Path = "/proc/self/fd/" + std::to_string(DirFd) + "/" + Name;
  return lgetxattr(Path.c_str(), kAttributeRecordName, &Value, 1);
}
}  // namespace

std::optional<UINT8> ReadAttributeRecordAt(int DirFd, const char *Name) {
  UINT8 Value = 0;
  ssize_t Length = ReadRecordByteAt(DirFd, Name, Value);
  return RecordFromBytes(Length, Value);
}

// Masks the value as reading does, so other bits are not stored. The flags of 0 create the
// attribute or replace an existing one.
bool WriteAttributeRecord(int Fd, UINT8 Record) {
  Record &= kRecordedAttributes;
  return fsetxattr(Fd, kAttributeRecordName, &Record, 1, 0) == 0;
}

// Gives the host's local time and marks the zone as unspecified, which HostTimeFromEfi in turn
// reads as local time. The additions undo the way struct tm counts years from 1900 and months from
// 0.
EFI_TIME EfiTimeFromHost(const timespec &Time) {
  struct tm Local {};
  localtime_r(&Time.tv_sec, &Local);
  EFI_TIME Result{};
  Result.Year = static_cast<UINT16>(Local.tm_year + 1900);
  Result.Month = static_cast<UINT8>(Local.tm_mon + 1);
  Result.Day = static_cast<UINT8>(Local.tm_mday);
  Result.Hour = static_cast<UINT8>(Local.tm_hour);
  Result.Minute = static_cast<UINT8>(Local.tm_min);
  Result.Second = static_cast<UINT8>(Local.tm_sec);
  Result.Nanosecond = static_cast<UINT32>(Time.tv_nsec);
  Result.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  Result.Daylight = 0;
  return Result;
}

// Returns false for a field out of range and leaves Out unchanged. The month is tested before it
// indexes kDays.
bool HostTimeFromEfi(const EFI_TIME &Time, timespec &Out) {
  static constexpr UINT8 kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Time.Year < 1900 || Time.Year > 9999 || Time.Month < 1 || Time.Month > 12 || Time.Day < 1 ||
      Time.Day > kDays[Time.Month - 1] || Time.Hour > 23 || Time.Minute > 59 || Time.Second > 59 ||
      Time.Nanosecond > 999999999) {
    return false;
  }
  bool Unspecified = Time.TimeZone == EFI_UNSPECIFIED_TIMEZONE;
  if (!Unspecified && (Time.TimeZone < -1440 || Time.TimeZone > 1440)) {
    return false;
  }
  struct tm Fields {};
  Fields.tm_year = Time.Year - 1900;
  Fields.tm_mon = Time.Month - 1;
  Fields.tm_mday = Time.Day;
  Fields.tm_hour = Time.Hour;
  Fields.tm_min = Time.Minute;
  Fields.tm_sec = Time.Second;
  time_t Seconds;
  if (Unspecified) {
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    Fields.tm_isdst = -1;
    Seconds = mktime(&Fields);
  } else {
    // TimeZone is the number of minutes to add to local time to get UTC: 12:00 with -60 is 11:00
    // UTC.
    Seconds = timegm(&Fields) + static_cast<time_t>(Time.TimeZone) * 60;
  }
  Out.tv_sec = Seconds;
  Out.tv_nsec = Time.Nanosecond;
  return true;
}

std::vector<UINT8> BuildFileInfo(const NodeStat &Node, UINT64 Attributes, std::u16string_view Name) {
  // The fixed part ends where the name begins, and one extra character holds the terminator. The
  // five characters of "a.txt" add 12 bytes. The vector starts zeroed, so the terminator needs no
  // write of its own.
  size_t Size = SIZE_OF_EFI_FILE_INFO + (Name.size() + 1) * sizeof(CHAR16);
  std::vector<UINT8> Record(Size, 0);
  EFI_FILE_INFO Info{};
  Info.Size = Size;
  Info.FileSize = Node.Directory ? 0 : Node.Size;
  Info.PhysicalSize = Node.Directory ? 0 : Node.AllocatedBytes;
  Info.CreateTime = EfiTimeFromHost(Node.CreationTime);
  Info.LastAccessTime = EfiTimeFromHost(Node.AccessTime);
  Info.ModificationTime = EfiTimeFromHost(Node.ModificationTime);
  Info.Attribute = Attributes;
  std::memcpy(Record.data(), &Info, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(Record.data() + SIZE_OF_EFI_FILE_INFO, Name.data(), Name.size() * sizeof(CHAR16));
  return Record;
}

// The size is tested before the pointer, so a null Buffer with size 0 is a valid way to ask for
// the length. BufferSize itself must not be null.
EFI_STATUS ReturnRecord(const std::vector<UINT8> &Record, UINTN *BufferSize, VOID *Buffer) {
  if (*BufferSize < Record.size()) {
    *BufferSize = Record.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(Buffer, Record.data(), Record.size());
  *BufferSize = Record.size();
  return EFI_SUCCESS;
}

// Takes the error as a value, so the caller must save errno before another call can change it.
// Codes without a case here, such as EIO, become EFI_DEVICE_ERROR.
EFI_STATUS StatusFromErrno(int Error) {
  switch (Error) {
    case ENOENT:
    case ENOTDIR:
      return EFI_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ELOOP:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case EISDIR:
      return EFI_ACCESS_DENIED;
    case EROFS:
      return EFI_WRITE_PROTECTED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return EFI_VOLUME_FULL;
    case ENAMETOOLONG:
    case EINVAL:
      return EFI_INVALID_PARAMETER;
    case ENOMEM:
    case EMFILE:
    case ENFILE:
      return EFI_OUT_OF_RESOURCES;
    case ENOTSUP:
      return EFI_UNSUPPORTED;
    default:
      return EFI_DEVICE_ERROR;
  }
}

}  // namespace Host::Storage
