// SMBIOS protocol (UEFI Platform Initialization specification, SMBIOS
// chapter): the platform's SMBIOS records, read and changed through the
// service that builds the tables.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiSmbiosProtocolGuid = {0x03583ff6, 0xcb36, 0x4940, {0x94, 0x7e, 0xb9, 0xb3, 0x9f, 0x4a, 0xfa, 0xf7}};

typedef UINT8 EFI_SMBIOS_TYPE;
typedef UINT16 EFI_SMBIOS_HANDLE;
typedef UINTN EFI_SMBIOS_STRING_NUMBER;

// Asks Add for a free handle, and GetNext for the first record.
#define SMBIOS_HANDLE_PI_RESERVED 0xFFFE
// The longest string a record may hold, without its NUL.
#define SMBIOS_STRING_MAX_LENGTH 64

#pragma pack(push, 1)
struct EFI_SMBIOS_TABLE_HEADER {
  EFI_SMBIOS_TYPE Type;
  UINT8 Length;
  EFI_SMBIOS_HANDLE Handle;
};
static_assert(sizeof(EFI_SMBIOS_TABLE_HEADER) == 4, "SMBIOS structure header");
#pragma pack(pop)

struct EFI_SMBIOS_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_ADD)(IN CONST EFI_SMBIOS_PROTOCOL *This, IN EFI_HANDLE ProducerHandle OPTIONAL,
                                           IN OUT EFI_SMBIOS_HANDLE *SmbiosHandle, IN EFI_SMBIOS_TABLE_HEADER *Record);
typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_UPDATE_STRING)(IN CONST EFI_SMBIOS_PROTOCOL *This,
                                                     IN EFI_SMBIOS_HANDLE *SmbiosHandle,
                                                     IN EFI_SMBIOS_STRING_NUMBER *StringNumber, IN CHAR8 *String);
typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_REMOVE)(IN CONST EFI_SMBIOS_PROTOCOL *This, IN EFI_SMBIOS_HANDLE SmbiosHandle);
typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_GET_NEXT)(IN CONST EFI_SMBIOS_PROTOCOL *This,
                                                IN OUT EFI_SMBIOS_HANDLE *SmbiosHandle,
                                                IN EFI_SMBIOS_TYPE *Type OPTIONAL, OUT EFI_SMBIOS_TABLE_HEADER **Record,
                                                OUT EFI_HANDLE *ProducerHandle OPTIONAL);

struct EFI_SMBIOS_PROTOCOL {
  EFI_SMBIOS_ADD Add;
  EFI_SMBIOS_UPDATE_STRING UpdateString;
  EFI_SMBIOS_REMOVE Remove;
  EFI_SMBIOS_GET_NEXT GetNext;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
};
