// HII database protocol (UEFI specification, HII protocols): package lists,
// their notifications and keyboard layouts.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

inline EFI_GUID gEfiHiiDatabaseProtocolGuid = {
    0xef9fc172, 0xa1b2, 0x4693, {0xb3, 0x27, 0x6d, 0x32, 0xfc, 0x41, 0x60, 0x42}};

struct EFI_HII_DATABASE_PROTOCOL;

// When a package notification fires; the values are bits so that one
// registration can name several.
using EFI_HII_DATABASE_NOTIFY_TYPE = UINTN;
#define EFI_HII_DATABASE_NOTIFY_NEW_PACK 0x00000001
#define EFI_HII_DATABASE_NOTIFY_REMOVE_PACK 0x00000002
#define EFI_HII_DATABASE_NOTIFY_EXPORT_PACK 0x00000004
#define EFI_HII_DATABASE_NOTIFY_ADD_PACK 0x00000008

// A physical key of a keyboard layout, carried as the number the layout's
// descriptors give it.
enum EFI_KEY : UINT32 {};

#pragma pack(push, 1)

struct EFI_KEY_DESCRIPTOR {
  EFI_KEY Key;
  CHAR16 Unicode;
  CHAR16 ShiftedUnicode;
  CHAR16 AltGrUnicode;
  CHAR16 ShiftedAltGrUnicode;
  UINT16 Modifier;
  UINT16 AffectedAttribute;
};
static_assert(sizeof(EFI_KEY_DESCRIPTOR) == 16, "key descriptor");

// LayoutLength counts the whole layout; DescriptorCount key descriptors
// follow the header.
struct EFI_HII_KEYBOARD_LAYOUT {
  UINT16 LayoutLength;
  EFI_GUID Guid;
  UINT32 LayoutDescriptorStringOffset;
  UINT8 DescriptorCount;
};
static_assert(OFFSET_OF(EFI_HII_KEYBOARD_LAYOUT, Guid) == 2, "keyboard layout");
static_assert(OFFSET_OF(EFI_HII_KEYBOARD_LAYOUT, LayoutDescriptorStringOffset) == 18, "keyboard layout");
static_assert(sizeof(EFI_HII_KEYBOARD_LAYOUT) == 23, "keyboard layout");

#pragma pack(pop)

typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NOTIFY)(IN UINT8 PackageType, IN CONST EFI_GUID *PackageGuid,
                                                    IN CONST EFI_HII_PACKAGE_HEADER *Package, IN EFI_HII_HANDLE Handle,
                                                    IN EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NEW_PACK)(IN CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                      IN CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                                                      IN EFI_HANDLE DriverHandle OPTIONAL, OUT EFI_HII_HANDLE *Handle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REMOVE_PACK)(IN CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                         IN EFI_HII_HANDLE Handle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UPDATE_PACK)(IN CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                         IN EFI_HII_HANDLE Handle,
                                                         IN CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_LIST_PACKS)(IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN UINT8 PackageType,
                                                        IN CONST EFI_GUID *PackageGuid,
                                                        IN OUT UINTN *HandleBufferLength, OUT EFI_HII_HANDLE *Handle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_EXPORT_PACKS)(IN CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                          IN EFI_HII_HANDLE Handle, IN OUT UINTN *BufferSize,
                                                          OUT EFI_HII_PACKAGE_LIST_HEADER *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REGISTER_NOTIFY)(IN CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                             IN UINT8 PackageType, IN CONST EFI_GUID *PackageGuid,
                                                             IN EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                                             IN EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
                                                             OUT EFI_HANDLE *NotifyHandle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UNREGISTER_NOTIFY)(IN CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                               IN EFI_HANDLE NotificationHandle);
typedef EFI_STATUS(EFIAPI *EFI_HII_FIND_KEYBOARD_LAYOUTS)(IN CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                          IN OUT UINT16 *KeyGuidBufferLength,
                                                          OUT EFI_GUID *KeyGuidBuffer);
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_KEYBOARD_LAYOUT)(IN CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                        IN CONST EFI_GUID *KeyGuid, IN OUT UINT16 *KeyboardLayoutLength,
                                                        OUT EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_KEYBOARD_LAYOUT)(IN CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                        IN CONST EFI_GUID *KeyGuid);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_GET_PACK_HANDLE)(IN CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                             IN EFI_HII_HANDLE PackageListHandle,
                                                             OUT EFI_HANDLE *DriverHandle);

struct EFI_HII_DATABASE_PROTOCOL {
  EFI_HII_DATABASE_NEW_PACK NewPackageList;
  EFI_HII_DATABASE_REMOVE_PACK RemovePackageList;
  EFI_HII_DATABASE_UPDATE_PACK UpdatePackageList;
  EFI_HII_DATABASE_LIST_PACKS ListPackageLists;
  EFI_HII_DATABASE_EXPORT_PACKS ExportPackageLists;
  EFI_HII_DATABASE_REGISTER_NOTIFY RegisterPackageNotify;
  EFI_HII_DATABASE_UNREGISTER_NOTIFY UnregisterPackageNotify;
  EFI_HII_FIND_KEYBOARD_LAYOUTS FindKeyboardLayouts;
  EFI_HII_GET_KEYBOARD_LAYOUT GetKeyboardLayout;
  EFI_HII_SET_KEYBOARD_LAYOUT SetKeyboardLayout;
  EFI_HII_DATABASE_GET_PACK_HANDLE GetPackageListHandle;
};
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == 11 * sizeof(VOID *), "database protocol");
