// UEFI variables, persisted atomically in the machine folder.
//
// Volatile variables live in memory. Non-volatile ones also live in the
// store file MachineConfig.VariableFile, rewritten whole on every change: a
// temporary file beside it is written and synced, renamed over the store and
// the folder synced, so a crash leaves the old store or the new one, never a
// mix. With no store file they live in memory only. A store file that is
// corrupt, truncated or of another version ends the run at start-up with a
// message naming the fault; it is never used or overwritten.
//
// Store file layout (little-endian, no padding):
//   VariableFileHeader
//   RecordCount records: VariableFileRecord, then NameSize bytes of name
//   (with its terminator), then DataSize bytes of data.
// Variable records hold a UCS-2 name; platform-setting records (machine
// state kept beside the variables, such as the clock offset) an ASCII name.
// Crc32 covers the whole file with the Crc32 field taken as zero.
#pragma once

#include <HostPkg/Machine.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Host {

struct VariableFileHeader {
  UINT8 Signature[8];  // "ZELVARS" and a NUL
  UINT32 Version;
  UINT32 HeaderSize;
  UINT64 BodySize;  // bytes after the header
  UINT32 RecordCount;
  UINT32 Crc32;
};
static_assert(sizeof(VariableFileHeader) == 32, "VariableFileHeader layout");
static_assert(OFFSET_OF(VariableFileHeader, Version) == 8, "VariableFileHeader layout");
static_assert(OFFSET_OF(VariableFileHeader, BodySize) == 16, "VariableFileHeader layout");
static_assert(OFFSET_OF(VariableFileHeader, Crc32) == 28, "VariableFileHeader layout");

struct VariableFileRecord {
  UINT32 Kind;  // kRecordVariable or kRecordPlatformSetting
  UINT32 Attributes;
  EFI_GUID VendorGuid;
  UINT32 NameSize;
  UINT32 DataSize;
};
static_assert(sizeof(VariableFileRecord) == 32, "VariableFileRecord layout");
static_assert(OFFSET_OF(VariableFileRecord, VendorGuid) == 8, "VariableFileRecord layout");
static_assert(OFFSET_OF(VariableFileRecord, NameSize) == 24, "VariableFileRecord layout");

class VariableStore {
 public:
  static constexpr UINT32 kFileVersion = 1;
  static constexpr UINT32 kRecordVariable = 1;
  static constexpr UINT32 kRecordPlatformSetting = 2;

  // Per storage class (volatile, non-volatile). A variable costs its record
  // header, its name with the terminator and its data; one variable's name
  // and data together may not exceed kMaximumVariableSize.
  static constexpr UINT64 kMaximumStorageSize = 1024 * 1024;
  static constexpr UINT64 kMaximumVariableSize = 128 * 1024;

  explicit VariableStore(Machine &Owner);
  ~VariableStore();
  VariableStore(const VariableStore &) = delete;
  VariableStore &operator=(const VariableStore &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

  // Machine state kept in the store file, invisible to the variable
  // services. SetPlatformSetting returns EFI_DEVICE_ERROR, and keeps the old
  // value, when the store file cannot be written.
  std::optional<std::vector<UINT8>> PlatformSetting(const std::string &Name) const;
  EFI_STATUS SetPlatformSetting(const std::string &Name, const std::vector<UINT8> &Data);

  EFI_STATUS GetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
                         VOID *Data);
  EFI_STATUS GetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid);
  EFI_STATUS SetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                         const VOID *Data);
  EFI_STATUS QueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                               UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize);

  // The variable-lock protocol (VariableLock.cpp), which the machine
  // installs when its DXE phase ends: zelhost just before the boot
  // application starts. From a lock request on, every SetVariable of that
  // variable, deletion and creation included, is refused with
  // EFI_WRITE_PROTECTED, until the machine stops; locks are not stored.
  void InstallLockProtocol();
  EFI_STATUS RequestToLock(const CHAR16 *VariableName, const EFI_GUID *VendorGuid);

 private:
  struct Key {
    std::array<UINT8, 16> Guid;
    std::u16string Name;
    auto operator<=>(const Key &) const = default;
  };
  struct Variable {
    UINT32 Attributes;
    std::vector<UINT8> Data;
  };

  static std::array<UINT8, 16> GuidBytes(const EFI_GUID &Guid);
  void Load();
  bool Save();
  void RemoveLockProtocol();
  UINT64 UsedStorage(bool NonVolatile) const;

  Machine &Machine_;
  std::map<Key, Variable> Variables_;
  std::map<std::string, std::vector<UINT8>> Settings_;
  std::set<Key> Locked_;
  EFI_HANDLE LockHandle_ = nullptr;
};

}  // namespace Host
