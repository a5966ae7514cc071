// One automatic Boot option per bootable device, and the refresh that keeps
// the stored automatic options in line with the devices that exist now.
#include "InternalBm.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/SimpleFileSystem.h>

using Zel::HandleBuffer;

namespace {

// Growing array of load options. There is no destructor; BmEnumerateBootOptions returns Options,
// and its caller frees them with EfiBootManagerFreeLoadOptions.
struct OptionArray {
  EFI_BOOT_MANAGER_LOAD_OPTION *Options = NULL;
  UINTN Count = 0;

  // Appends an active Boot option for the device on Handle. A handle without a device path or a
  // description adds nothing, since an option needs both.
  VOID Add(EFI_HANDLE Handle) {
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handle);
    Zel::PoolPtr<CHAR16> Description(BmGetBootDescription(Handle));
    if (Path == NULL || !Description) {
      return;
    }
    auto *Grown = static_cast<EFI_BOOT_MANAGER_LOAD_OPTION *>(
        ReallocatePool(Count * sizeof(*Options), (Count + 1) * sizeof(*Options), Options));
    ASSERT_NOT_NULL(Grown);
    if (Grown == NULL) {
      return;
    }
    // Stored before the new slot is filled, because ReallocatePool has already freed the old
    // array.
    Options = Grown;
    EFI_STATUS Status =
        EfiBootManagerInitializeLoadOption(&Options[Count], LoadOptionNumberUnassigned, LoadOptionTypeBoot,
                                           LOAD_OPTION_ACTIVE, Description.Get(), Path, NULL, 0);
    ASSERT_EFI_ERROR(Status);
    // Count moves on only when the slot was filled, so a failed slot stays outside the array and
    // is used again by the next Add.
    if (!EFI_ERROR(Status)) {
      Count++;
    }
  }
};

// Looks at the first node only, where a BIOS Boot Specification path carries its BBS node.
BOOLEAN IsBbsBootPath(CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
  return DevicePathType(Path) == BBS_DEVICE_PATH && DevicePathSubType(Path) == BBS_BBS_DP;
}

}  // namespace

// Builds options in three groups: whole block devices, file systems without block I/O, and
// load-file devices such as network boot. The order matters, because
// EfiBootManagerRefreshBootOptions stores new options in the order of this array.
EFI_BOOT_MANAGER_LOAD_OPTION *BmEnumerateBootOptions(UINTN *Count) {
  OptionArray Found;
  HandleBuffer BlockDevices;
  if (!EFI_ERROR(BlockDevices.Locate(ByProtocol, &gEfiBlockIoProtocolGuid))) {
    // Whole media only, removable ones first.
    constexpr BOOLEAN kRemovableFirst[] = {TRUE, FALSE};
    // Two passes over the same handles give the order: with fixed disk A and removable B and C,
    // the result is B, C, A.
    for (BOOLEAN Removable : kRemovableFirst) {
      for (EFI_HANDLE Handle : BlockDevices) {
        EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
        // Partitions are left out, because BmExpandMediaDevicePath searches the partitions of a
        // whole device when it is booted.
        if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) ||
            BlockIo->Media->LogicalPartition || BlockIo->Media->RemovableMedia != Removable) {
          continue;
        }
        Found.Add(Handle);
      }
    }
  }
  HandleBuffer FileSystems;
  if (!EFI_ERROR(FileSystems.Locate(ByProtocol, &gEfiSimpleFileSystemProtocolGuid))) {
    for (EFI_HANDLE Handle : FileSystems) {
      VOID *BlockIo = NULL;
      // Only the presence of block I/O counts here. A file system that has it lies on media
      // already covered by the first group, and adding it would list the device twice.
      if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, &BlockIo))) {
        Found.Add(Handle);
      }
    }
  }
  HandleBuffer LoadFiles;
  if (!EFI_ERROR(LoadFiles.Locate(ByProtocol, &gEfiLoadFileProtocolGuid))) {
    for (EFI_HANDLE Handle : LoadFiles) {
      EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handle);
      // The boot manager menu can also appear as a load-file device, but it is not a device to
      // boot from.
      if (Path != NULL && !BmIsBootManagerMenuFilePath(Path)) {
        Found.Add(Handle);
      }
    }
  }
  // Done after all three groups are gathered, since equal descriptions can come from different
  // groups.
  BmMakeBootOptionDescriptionUnique(Found.Options, Found.Count);
  *Count = Found.Count;
  return Found.Options;
}

// Compares the devices present with the stored options, deletes automatic options whose device is
// gone and adds the new ones. With A and B stored and B and C found, A is deleted, C is added and
// B keeps its number and place.
VOID EFIAPI EfiBootManagerRefreshBootOptions(VOID) {
  UINTN FoundCount = 0;
  EFI_BOOT_MANAGER_LOAD_OPTION *Found = BmEnumerateBootOptions(&FoundCount);
  UINTN StoredCount = 0;
  EFI_BOOT_MANAGER_LOAD_OPTION *Stored = EfiBootManagerGetLoadOptions(&StoredCount, LoadOptionTypeBoot);

  for (UINTN Index = 0; Index < FoundCount; Index++) {
    // The marker that BmIsAutoCreateBootOption recognizes. It is set before the comparisons below
    // so that found and stored options look alike. Each option gets its own pool copy, because
    // freeing the options frees their optional data too.
    UINT8 *Marker = static_cast<UINT8 *>(AllocateCopyPool(sizeof(EFI_GUID), &gAutoCreatedBootOptionGuid));
    if (Marker != NULL) {
      Found[Index].OptionalData = Marker;
      Found[Index].OptionalDataSize = sizeof(EFI_GUID);
    }
  }
  for (UINTN Index = 0; Index < StoredCount; Index++) {
    // Options made by the user are never deleted here. Automatic BBS options are kept as well,
    // because the enumeration above does not look for legacy devices and would make them seem
    // gone. A result of -1 means no match.
    if (BmIsAutoCreateBootOption(&Stored[Index]) && !IsBbsBootPath(Stored[Index].FilePath) &&
        EfiBootManagerFindLoadOption(&Stored[Index], Found, FoundCount) == -1) {
      EFI_STATUS Status = EfiBootManagerDeleteLoadOptionVariable(Stored[Index].OptionNumber, LoadOptionTypeBoot);
      ASSERT_EFI_ERROR(Status);
    }
  }
  for (UINTN Index = 0; Index < FoundCount; Index++) {
    if (EfiBootManagerFindLoadOption(&Found[Index], Stored, StoredCount) == -1) {
      // The position MAX_UINTN puts the option at the end of the boot order, behind the user's
      // existing choices.
      EfiBootManagerAddLoadOptionVariable(&Found[Index], MAX_UINTN);
    }
  }
  if (Found != NULL) {
    EfiBootManagerFreeLoadOptions(Found, FoundCount);
  }
  if (Stored != NULL) {
    EfiBootManagerFreeLoadOptions(Stored, StoredCount);
  }
}
