// The loader table and the short-form table behind BdsConnectAndLoad.
#pragma once

#include <Library/BdsLib.h>

// A loader is a pair of functions: one tells whether it can handle a connected path, the other
// loads the file. BdsConnectAndLoad connects the path, asks each loader in turn and calls the load
// function of the first that accepts. Both functions get the whole path, the deepest handle
// reached and the part of the path left over. The loaders share two helpers, one for testing a
// node's type and one for allocating the image's pages.
typedef BOOLEAN (*BDS_FILE_LOADER_SUPPORT)(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN EFI_HANDLE Handle,
                                           IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
// The path is passed by address so that a loader can replace it. BdsLoadFileFromPath frees a
// replacement with FreePool, so it must come from pool and be separate from the caller's path.
typedef EFI_STATUS (*BDS_FILE_LOADER_LOAD_FILE)(IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath, IN EFI_HANDLE Handle,
                                                IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath,
                                                IN EFI_ALLOCATE_TYPE Type, IN OUT EFI_PHYSICAL_ADDRESS *Image,
                                                OUT UINTN *ImageSize);

// Both members must be set, as BdsConnectAndLoad calls them without a null check.
struct BDS_FILE_LOADER {
  // Gets the path by value, so it can inspect the path but not replace the caller's pointer.
  BDS_FILE_LOADER_SUPPORT Support;
  // Called only after Support returned TRUE for the same path, handle and remainder.
  BDS_FILE_LOADER_LOAD_FILE LoadImage;
};

BOOLEAN BdsFsLoaderSupported(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE Handle,
                             EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
// Opens the file system BY_DRIVER, so the load fails if that open is refused, even though the
// support check found the protocol.
EFI_STATUS BdsFsLoaderLoad(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE Handle,
                           EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, EFI_ALLOCATE_TYPE Type,
                           EFI_PHYSICAL_ADDRESS *Image, UINTN *ImageSize);
BOOLEAN BdsFvLoaderSupported(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE Handle,
                             EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
// *ImageSize is the size of the PE32 section when that was read, not of the file around it.
EFI_STATUS BdsFvLoaderLoad(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE Handle,
                           EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, EFI_ALLOCATE_TYPE Type,
                           EFI_PHYSICAL_ADDRESS *Image, UINTN *ImageSize);
// Also accepts a memory node at the start of the whole path, not just in the remainder, so it can
// match when the remainder holds something else.
BOOLEAN BdsMemLoaderSupported(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE Handle,
                              EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
// Prefers the node in the remainder when both places hold one. The range is inclusive: 0x1000 to
// 0x1FFF is 0x1000 bytes.
EFI_STATUS BdsMemLoaderLoad(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE Handle,
                            EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, EFI_ALLOCATE_TYPE Type,
                            EFI_PHYSICAL_ADDRESS *Image, UINTN *ImageSize);
// Asked before the TFTP loader, so a path that both accept goes to this one.
BOOLEAN BdsPxeLoaderSupported(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE Handle,
                              EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
EFI_STATUS BdsPxeLoaderLoad(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE Handle,
                            EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, EFI_ALLOCATE_TYPE Type,
                            EFI_PHYSICAL_ADDRESS *Image, UINTN *ImageSize);
BOOLEAN BdsTftpLoaderSupported(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE Handle,
                               EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
EFI_STATUS BdsTftpLoaderLoad(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE Handle,
                             EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, EFI_ALLOCATE_TYPE Type,
                             EFI_PHYSICAL_ADDRESS *Image, UINTN *ImageSize);

// Pages of EfiBootServicesCode for Size bytes; a fixed placement that
// finds no room is retried once anywhere.
EFI_STATUS BdsAllocateImagePages(IN EFI_ALLOCATE_TYPE Type, IN UINTN Size, IN OUT EFI_PHYSICAL_ADDRESS *Image);

// Node of Type and SubType at the start of Path.
BOOLEAN BdsNodeIs(CONST EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Type, UINT8 SubType);
