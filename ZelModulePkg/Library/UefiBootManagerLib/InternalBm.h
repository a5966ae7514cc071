// What the boot manager library's parts share among themselves.
#pragma once

#include <Library/UefiBootManagerLib.h>

#include <Library/ResourceOwners.h>

// Messages of the boot manager go to the error level (printed), the
// informational level and the informational-and-load level.
#define BM_DEBUG_INFO_LOAD (DEBUG_INFO | DEBUG_LOAD)

// Longest option variable name: "PlatformRecovery" and four digits.
constexpr UINTN kBmOptionNameLength = 21;

// Fixed part of EFI_LOAD_OPTION: Attributes (UINT32) and FilePathListLength
// (UINT16), both unaligned.
constexpr UINTN kBmLoadOptionHeaderSize = sizeof(UINT32) + sizeof(UINT16);

// Load options.
VOID BmOptionName(CHAR16 (&Name)[kBmOptionNameLength], EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type, UINTN Number);
EFI_STATUS BmGetFreeOptionNumber(EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type, UINT16 *FreeOptionNumber);
EFI_STATUS BmInsertOptionNumberIntoOrder(CONST CHAR16 *OrderVariableName, UINT16 OptionNumber, UINTN Position);
BOOLEAN BmIsValidLoadOptionVariableName(CONST CHAR16 *VariableName, EFI_BOOT_MANAGER_LOAD_OPTION_TYPE *OptionType,
                                        UINT16 *OptionNumber);
BOOLEAN BmIsValidLoadOptionData(CONST UINT8 *Data, UINTN Size);
UINTN BmCharToUint(CHAR16 Char);
using BM_VARIABLE_VISITOR = VOID (*)(CHAR16 *Name, EFI_GUID *Guid, VOID *Context);
VOID BmForEachVariable(BM_VARIABLE_VISITOR Visitor, VOID *Context);

// The bytes of two device paths are equal, end nodes included.
BOOLEAN BmDevicePathEqual(CONST EFI_DEVICE_PATH_PROTOCOL *First, CONST EFI_DEVICE_PATH_PROTOCOL *Second);

// Connecting and consoles.
VOID BmConnectAllDriversToAllControllers(VOID);
EFI_STATUS BmConnectUsbShortFormDevicePath(EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_DEVICE_PATH_PROTOCOL *BmDeleteDevicePathInstance(EFI_DEVICE_PATH_PROTOCOL *Multi, EFI_DEVICE_PATH_PROTOCOL *Single);
BOOLEAN BmIsDevicePathInstanceIn(EFI_DEVICE_PATH_PROTOCOL *Multi, EFI_DEVICE_PATH_PROTOCOL *Single);
BOOLEAN BmUpdateSystemTableConsole(CONST CHAR16 *VariableName, EFI_GUID *ConsoleGuid, EFI_HANDLE *ConsoleHandle,
                                   VOID **ProtocolInterface);

// Booting.
UINTN BmFindBootOptionVariable(CONST EFI_BOOT_MANAGER_LOAD_OPTION *Option);
BOOLEAN BmIsAutoCreateBootOption(CONST EFI_BOOT_MANAGER_LOAD_OPTION *Option);
BOOLEAN BmIsBootManagerMenuFilePath(EFI_DEVICE_PATH_PROTOCOL *DevicePath);
BOOLEAN BmIsImageValidForOptionType(EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type, CONST VOID *FileBuffer, UINTN FileSize);
VOID BmSetMemoryTypeInformationVariable(BOOLEAN Boot);
EFI_STATUS BmSetVariableAndReportStatusCodeOnError(CONST CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes,
                                                   UINTN DataSize, VOID *Data);
VOID BmPrintDevicePath(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath);

// Expanding boot paths.
VOID *BmGetLoadOptionBuffer(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize);
VOID *BmExpandMediaDevicePath(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_DEVICE_PATH_PROTOCOL **FullPath,
                              UINTN *FileSize);
VOID *BmExpandPartitionDevicePath(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath,
                                  UINTN *FileSize);
VOID *BmExpandFileDevicePath(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize);
VOID *BmExpandUriDevicePath(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize);
VOID *BmExpandUsbDevicePath(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize,
                            EFI_DEVICE_PATH_PROTOCOL *ShortformNode);
BOOLEAN BmIsFvFilePath(EFI_DEVICE_PATH_PROTOCOL *FilePath);
VOID *BmExpandFvFilePath(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize);
VOID *BmExpandLoadFile(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize);
VOID *BmGetLoadFileBuffer(EFI_HANDLE LoadFileHandle, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                          EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize);
EFI_DEVICE_PATH_PROTOCOL *BmGetRamDiskDevicePath(EFI_DEVICE_PATH_PROTOCOL *FilePath);
VOID BmDestroyRamDisk(EFI_DEVICE_PATH_PROTOCOL *RamDiskDevicePath);
BOOLEAN BmMatchPartitionDevicePathNode(EFI_DEVICE_PATH_PROTOCOL *BlockIoDevicePath, CONST VOID *HardDriveNode);
VOID BmCachePartitionDevicePath(EFI_DEVICE_PATH_PROTOCOL **CachedDevicePath, EFI_DEVICE_PATH_PROTOCOL *DevicePath);
CONST EFI_GUID *GetFvFileNameFromNode(CONST EFI_DEVICE_PATH_PROTOCOL *Node);

// How many instances the "HDDP" cache keeps.
constexpr UINTN kBmMaxCachedPartitionPaths = 12;

// Enumeration and descriptions.
enum BM_BOOT_DEVICE_CLASS : UINT32 {
  BmDeviceFloppy = 0,
  BmDeviceController = 1,
  BmDeviceAtapi = 2,
  BmDeviceSata = 3,
  BmDeviceUsb = 4,
  BmDeviceScsi = 5,
  BmDeviceOther = 6,
};
BM_BOOT_DEVICE_CLASS BmClassifyBootDevice(EFI_DEVICE_PATH_PROTOCOL *DevicePath);
VOID BmCollapseBlanks(CHAR16 *String);
CHAR16 *BmGetUsbDescription(EFI_HANDLE Handle);
CHAR16 *BmGetDescriptionFromDiskInfo(EFI_HANDLE Handle);
CHAR16 *BmGetNetworkDescription(EFI_HANDLE Handle);
CHAR16 *BmGetLoadFileDescription(EFI_HANDLE Handle);
CHAR16 *BmGetMiscDescription(EFI_HANDLE Handle);
CHAR16 *BmGetBootDescription(EFI_HANDLE Handle);
VOID BmMakeBootOptionDescriptionUnique(EFI_BOOT_MANAGER_LOAD_OPTION *Options, UINTN Count);
EFI_BOOT_MANAGER_LOAD_OPTION *BmEnumerateBootOptions(UINTN *Count);

// Driver health: repairs, configures and reconnects unhealthy controllers,
// and resets the platform when a driver needs a reboot.
VOID BmRepairAllControllers(VOID);

// The boot performance record (an event-notify shape; neither argument is
// used) and the image names its entries carry.
VOID EFIAPI BmRecordBootPerformance(IN EFI_EVENT Event, IN VOID *Context);
VOID BmImageNameOfHandle(EFI_HANDLE Handle, CHAR8 *Name, UINTN NameSize);
VOID BmShortImageName(CONST CHAR8 *FileName, CHAR8 *Name, UINTN NameSize);

// USB short-form matching against one device's descriptors.
struct EFI_USB_IO_PROTOCOL;
struct USB_CLASS_DEVICE_PATH;
struct USB_WWID_DEVICE_PATH;
BOOLEAN BmMatchUsbClass(EFI_USB_IO_PROTOCOL *UsbIo, CONST USB_CLASS_DEVICE_PATH *Node);
BOOLEAN BmMatchUsbWwid(EFI_USB_IO_PROTOCOL *UsbIo, CONST USB_WWID_DEVICE_PATH *Node);
