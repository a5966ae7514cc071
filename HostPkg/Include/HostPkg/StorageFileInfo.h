// What the folder volumes report about a host file: FAT-like attributes,
// EFI_TIME stamps and the EFI_FILE_INFO record.
#pragma once

#include <Uefi.h>

#include <Guid/FileInfo.h>
#include <Protocol/SimpleFileSystem.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

namespace Host::Storage {

// The host facts one EFI_FILE_INFO is made of.
struct NodeStat {
  bool Directory = false;
  mode_t Mode = 0;
  UINT64 Size = 0;
  UINT64 AllocatedBytes = 0;
  timespec AccessTime{};
  timespec ModificationTime{};
  timespec CreationTime{};  // the modification time where the host keeps none
  dev_t Device = 0;
  ino_t Inode = 0;
};
// statx of Name in DirFd without following a final symbolic link (an empty
// Name with AT_EMPTY_PATH semantics reads DirFd itself); errno on failure.
bool StatNode(int DirFd, const char *Name, NodeStat &Out);

// Hidden, system and archive have no place in a host file's mode: they are
// kept in this extended attribute as one byte of EFI_FILE_* bits.
constexpr const char *kAttributeRecordName = "user.zel.attributes";
constexpr UINT64 kRecordedAttributes = EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE;

// EFI_FILE_* bits of a host file: read-only when nobody may write it by its
// mode, directory from its type, the rest from the record; a file without a
// record shows archive, as a freshly written FAT file does.
UINT64 FileAttributes(const NodeStat &Node, std::optional<UINT8> Record);
// The mode after a change of the read-only bit (all write bits off, or the
// owner's back on).
mode_t ModeWithReadOnly(mode_t Mode, bool ReadOnly);

// Reads and writes the record of an open file, or of Name in DirFd.
std::optional<UINT8> ReadAttributeRecord(int Fd);
std::optional<UINT8> ReadAttributeRecordAt(int DirFd, const char *Name);
// errno on failure.
bool WriteAttributeRecord(int Fd, UINT8 Record);

// Host time to EFI_TIME in local time with an unspecified time zone, as FAT
// keeps its stamps.
EFI_TIME EfiTimeFromHost(const timespec &Time);
// EFI_TIME to host time: an unspecified zone is local time, otherwise the
// time is TimeZone minutes west of UTC (local = UTC - TimeZone). False for
// a time whose fields are out of range.
bool HostTimeFromEfi(const EFI_TIME &Time, timespec &Out);

// The EFI_FILE_INFO record (Size covers the fixed part and the terminated
// name). Directories report no size: their host size means nothing here.
std::vector<UINT8> BuildFileInfo(const NodeStat &Node, UINT64 Attributes, std::u16string_view Name);

// Hands a record to a caller's buffer: EFI_BUFFER_TOO_SMALL with the needed
// size when it does not fit.
EFI_STATUS ReturnRecord(const std::vector<UINT8> &Record, UINTN *BufferSize, VOID *Buffer);

// Host errno to the status a file system reports.
EFI_STATUS StatusFromErrno(int Error);

}  // namespace Host::Storage
