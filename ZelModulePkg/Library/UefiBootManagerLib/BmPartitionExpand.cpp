// Hard-drive short forms: HD(...) followed by the file's nodes. The full
// partition paths found are cached in "HDDP", most recent first, so that a
// later boot connects just that path instead of every device.
#include "InternalBm.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/BlockIo.h>

using Zel::HandleBuffer;
using Zel::PoolPtr;

namespace {

// Loads the file behind a path that starts with a hard-drive node by putting a real partition's
// full path in that node's place. BmExpandPartitionDevicePath first walks the cached paths,
// connecting just those that match, and falls back to a scan of block I/O handles after connecting
// everything. A path that yields a file goes to the front of the cache, which is then written
// back. The cache is one pool buffer holding a multi-instance device path, and the functions here
// replace it as a whole.
constexpr const CHAR16 *kCacheName = u"HDDP";
constexpr UINT32 kCacheAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// The hard-drive node of a block-I/O path, or NULL.
CONST HARDDRIVE_DEVICE_PATH *FindHardDriveNode(EFI_DEVICE_PATH_PROTOCOL *Path) {
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    // A hard-drive node shorter than the structure is passed over, so a caller may read each
    // field. The result points into Path and lives no longer than it.
    if (DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_HARDDRIVE_DP &&
        DevicePathNodeLength(Node) >= sizeof(HARDDRIVE_DEVICE_PATH)) {
      return reinterpret_cast<CONST HARDDRIVE_DEVICE_PATH *>(Node);
    }
  }
  return NULL;
}

// Tries Partition + the option's nodes after its hard-drive node.
VOID *TryPartition(EFI_DEVICE_PATH_PROTOCOL *Partition, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                   EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize) {
  // FilePath must start at the hard-drive node: stepping over it leaves the file's nodes, and
  // Partition supplies its own hard-drive node instead.
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Candidate(AppendDevicePath(Partition, NextDevicePathNode(FilePath)));
  if (!Candidate) {
    return NULL;
  }
  return BmGetLoadOptionBuffer(Candidate.Get(), FullPath, FileSize);
}

VOID WriteCache(EFI_DEVICE_PATH_PROTOCOL *Cache) {
  // The size runs to the final end node and so covers each instance; a NULL cache gives size 0,
  // which deletes the variable.
  gRT->SetVariable(const_cast<CHAR16 *>(kCacheName), &gHdBootDevicePathVariableGuid, kCacheAttributes,
                   Cache != NULL ? GetDevicePathSize(Cache) : 0, Cache);
}

// "HDDP" as read; an unreadable or invalid value is deleted.
EFI_DEVICE_PATH_PROTOCOL *ReadCache(VOID) {
  VOID *Value = NULL;
  UINTN Size = 0;
  if (EFI_ERROR(GetVariableAllocated(kCacheName, &gHdBootDevicePathVariableGuid, &Value, &Size))) {
    return NULL;
  }
  // Checked against Size before anything walks the nodes, since the walk trusts the lengths stored
  // in them.
  if (!IsDevicePathValid(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Value), Size)) {
    FreePool(Value);
    EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(kCacheName), &gHdBootDevicePathVariableGuid, 0, 0, NULL);
    ASSERT_EFI_ERROR(Status);
    return NULL;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Value);
}

}  // namespace

// Compares the partition number, both type fields and the signature bytes. Only the length of
// HardDriveNode is checked, not its type, so the caller must pass a hard-drive node;
// BlockIoDevicePath must not be NULL.
BOOLEAN BmMatchPartitionDevicePathNode(EFI_DEVICE_PATH_PROTOCOL *BlockIoDevicePath, CONST VOID *HardDriveNode) {
  CONST HARDDRIVE_DEVICE_PATH *Wanted = static_cast<CONST HARDDRIVE_DEVICE_PATH *>(HardDriveNode);
  CONST HARDDRIVE_DEVICE_PATH *Found = FindHardDriveNode(BlockIoDevicePath);
  if (Found == NULL || DevicePathNodeLength(Wanted) < sizeof(HARDDRIVE_DEVICE_PATH)) {
    return FALSE;
  }
  // Start and size are not compared: a partition that moved is the same one.
  return ReadUnaligned32(&Found->PartitionNumber) == ReadUnaligned32(&Wanted->PartitionNumber) &&
         Found->MBRType == Wanted->MBRType && Found->SignatureType == Wanted->SignatureType &&
         CompareMem(Found->Signature, Wanted->Signature, sizeof(Found->Signature)) == 0;
}

// Builds a new list with DevicePath in front, then frees the old list and stores the new one in
// *CachedDevicePath. If memory runs out, the old list stays in place untouched.
VOID BmCachePartitionDevicePath(EFI_DEVICE_PATH_PROTOCOL **CachedDevicePath, EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Rest(
      *CachedDevicePath != NULL ? BmDeleteDevicePathInstance(*CachedDevicePath, DevicePath) : NULL);
  // Without a remainder, because the cache was empty or held nothing else, the new list is a copy
  // of DevicePath alone.
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Cache(Rest ? AppendDevicePathInstance(DevicePath, Rest.Get())
                                               : DuplicateDevicePath(DevicePath));
  if (!Cache) {
    return;
  }
  // Keep the newest instances, ending the path after the last one kept.
  EFI_DEVICE_PATH_PROTOCOL *Node = Cache.Get();
  UINTN Instances = 1;
  // Instances numbers the instance being walked. With a limit of 2, A|B|C reaches 2 at the first
  // separator, and the second separator becomes the final end node, leaving A|B.
  for (; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (IsDevicePathEndType(Node)) {
      if (Instances == kBmMaxCachedPartitionPaths) {
        SetDevicePathEndNode(Node);
        break;
      }
      Instances++;
    }
  }
  if (*CachedDevicePath != NULL) {
    FreePool(*CachedDevicePath);
  }
  *CachedDevicePath = Cache.Take();
}

VOID *BmExpandPartitionDevicePath(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath,
                                  UINTN *FileSize) {
  EFI_DEVICE_PATH_PROTOCOL *Cache = ReadCache();
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> CacheOwner(Cache);

  EFI_DEVICE_PATH_PROTOCOL *Cursor = Cache;
  BOOLEAN First = TRUE;
  UINTN Size = 0;
  while (Cursor != NULL) {
    // Each instance is a separate copy, so it stays usable after the list it came from is freed.
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Instance(GetNextDevicePathInstance(&Cursor, &Size));
    if (!Instance) {
      break;
    }
    // Matching comes first, so that only a path to the wanted partition costs a connect.
    if (BmMatchPartitionDevicePathNode(Instance.Get(), FilePath) &&
        !EFI_ERROR(EfiBootManagerConnectDevicePath(Instance.Get(), NULL))) {
      VOID *Buffer = TryPartition(Instance.Get(), FilePath, FullPath, FileSize);
      if (Buffer != NULL) {
        // The first instance is already in front, so its success needs no variable write.
        if (!First) {
          BmCachePartitionDevicePath(&Cache, Instance.Get());
          // The old list may have been freed by now, so the owner lets go of its pointer without
          // freeing and adopts the current one. If the list was not replaced, it gets the same
          // pointer back.
          CacheOwner.Take();
          CacheOwner.Reset(Cache);
          WriteCache(Cache);
        }
        return Buffer;
      }
    }
    First = FALSE;
  }

  // Nothing cached works: connect everything and look at every partition.
  EfiBootManagerConnectAll();
  HandleBuffer BlockDevices;
  if (EFI_ERROR(BlockDevices.Locate(ByProtocol, &gEfiBlockIoProtocolGuid))) {
    return NULL;
  }
  for (EFI_HANDLE Handle : BlockDevices) {
    EFI_DEVICE_PATH_PROTOCOL *Partition = DevicePathFromHandle(Handle);
    // A whole disk's path has no hard-drive node and drops out here.
    if (Partition == NULL || !BmMatchPartitionDevicePathNode(Partition, FilePath)) {
      continue;
    }
    VOID *Buffer = TryPartition(Partition, FilePath, FullPath, FileSize);
    if (Buffer != NULL) {
      BmCachePartitionDevicePath(&Cache, Partition);
      CacheOwner.Take();
      CacheOwner.Reset(Cache);
      WriteCache(Cache);
      return Buffer;
    }
  }
  return NULL;
}
