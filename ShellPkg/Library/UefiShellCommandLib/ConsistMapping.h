// Consistent mapping names: the name state, the node-handler table and the
// internal steps, shared by the source units of the naming and its tests.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Library/PrintLib.h>

enum CONSIST_MEDIA_TYPE : UINT32 {
  ConsistMediaUnknown = 0,
  ConsistMediaFloppy = 1,
  ConsistMediaHardDisk = 2,
  ConsistMediaCdRom = 3,
  ConsistMediaEnd = 4,
};

struct CONSIST_MAP_TEXT {
  CHAR16 *Str;
  UINTN Len;  // bytes of Str, terminator included
};

struct CONSIST_MAP_ITEM {
  UINTN HiIndex;
  CONSIST_MEDIA_TYPE MediaType;
  CONSIST_MAP_TEXT Serial;
  BOOLEAN Digital;
};

typedef EFI_STATUS (*CONSIST_SERIAL_FUNCTION)(IN EFI_DEVICE_PATH_PROTOCOL *DevicePathNode,
                                              IN CONSIST_MAP_ITEM *MappingItem,
                                              IN EFI_DEVICE_PATH_PROTOCOL *DevicePath);
typedef INTN (*CONSIST_COMPARE_FUNCTION)(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath1,
                                         IN EFI_DEVICE_PATH_PROTOCOL *DevicePath2);

struct CONSIST_NODE_HANDLER {
  UINT8 Type;
  UINT8 SubType;
  CONSIST_SERIAL_FUNCTION SerialFun;
  CONSIST_COMPARE_FUNCTION CompareFun;
};

struct CONSIST_MEDIA_NAME {
  CONSIST_MEDIA_TYPE Type;
  CONST CHAR16 *Name;
};

extern const CONSIST_NODE_HANDLER mConsistNodeHandlers[];
extern const CONSIST_MEDIA_NAME mConsistMediaNames[];

// The SAS vendor node's GUID (UEFI, messaging device path nodes).
inline constexpr EFI_GUID gConsistSasDevicePathGuid = {
    0xd487ddb4, 0x008b, 0x11d9, {0xaf, 0xdc, 0x00, 0x10, 0x83, 0xff, 0xca, 0x4d}};

// Table building and naming (the public three live in ShellCommandLib.h).
BOOLEAN ConsistMapIsHiNode(IN EFI_DEVICE_PATH_PROTOCOL *DevicePathNode);
EFI_DEVICE_PATH_PROTOCOL *ConsistMapGetHiPath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_STATUS ConsistMapRunNodeHandlers(IN CONSIST_MAP_ITEM *MappingItem, IN EFI_DEVICE_PATH_PROTOCOL *DevicePath);

// Growing texts and the two encodings.
namespace ZelConsistMap {
// The C-variadic append behind the checked front below.
EFI_STATUS CatPrint(IN OUT CONSIST_MAP_TEXT *Str, IN CONST CHAR16 *Format, ...);
}  // namespace ZelConsistMap

template <typename... Args>
inline EFI_STATUS ConsistMapCatPrint(IN OUT CONSIST_MAP_TEXT *Str, IN Zel::UnicodeFormat<Args...> Format,
                                     IN Args... Arguments) {
  return ZelConsistMap::CatPrint(Str, Format.Text(), Arguments...);
}
EFI_STATUS ConsistMapAppendLetters(IN OUT CONSIST_MAP_TEXT *Str, IN UINT64 Number);
EFI_STATUS ConsistMapAppendNumber(IN OUT CONSIST_MAP_ITEM *MappingItem, IN UINT64 Number);
EFI_STATUS ConsistMapAppendString(IN OUT CONSIST_MAP_ITEM *MappingItem, IN CONST CHAR16 *Str);
EFI_STATUS ConsistMapAppendGuid(IN OUT CONSIST_MAP_ITEM *MappingItem, IN CONST EFI_GUID *Guid);

// Node orders of the handler table.
INTN ConsistMapComparePci(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath1, IN EFI_DEVICE_PATH_PROTOCOL *DevicePath2);
INTN ConsistMapCompareAcpi(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath1, IN EFI_DEVICE_PATH_PROTOCOL *DevicePath2);
INTN ConsistMapCompareDefault(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath1, IN EFI_DEVICE_PATH_PROTOCOL *DevicePath2);
