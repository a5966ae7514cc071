// A memory range given by a memory-mapped node: its bytes are copied into
// pages of their own. The node's end address is the range's last byte.
#include "BdsInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>

BOOLEAN BdsMemLoaderSupported(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE Handle,
                              EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  return BdsNodeIs(DevicePath, HARDWARE_DEVICE_PATH, HW_MEMMAP_DP) ||
         BdsNodeIs(RemainingDevicePath, HARDWARE_DEVICE_PATH, HW_MEMMAP_DP);
}

EFI_STATUS BdsMemLoaderLoad(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE Handle,
                            EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, EFI_ALLOCATE_TYPE Type,
                            EFI_PHYSICAL_ADDRESS *Image, UINTN *ImageSize) {
  EFI_DEVICE_PATH_PROTOCOL *Node =
      BdsNodeIs(RemainingDevicePath, HARDWARE_DEVICE_PATH, HW_MEMMAP_DP) ? RemainingDevicePath : *DevicePath;
  ASSERT(BdsNodeIs(Node, HARDWARE_DEVICE_PATH, HW_MEMMAP_DP));
  if (DevicePathNodeLength(Node) < sizeof(MEMMAP_DEVICE_PATH)) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Range = reinterpret_cast<MEMMAP_DEVICE_PATH *>(Node);
  UINT64 Start = ReadUnaligned64(&Range->StartingAddress);
  UINT64 End = ReadUnaligned64(&Range->EndingAddress);
  // A range that ends before it starts, or covers all of memory, has no size.
  if (End < Start || End - Start >= MAX_UINTN) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = (UINTN)(End - Start + 1);
  EFI_STATUS Status = BdsAllocateImagePages(Type, Size, Image);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyMem(reinterpret_cast<VOID *>((UINTN)*Image), reinterpret_cast<VOID *>((UINTN)Start), Size);
  if (ImageSize != NULL) {
    *ImageSize = Size;
  }
  return EFI_SUCCESS;
}
