// The firmware-volume-2 protocol of the PI specification: reads the files
// of a firmware volume and the sections inside them, by file name GUID.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiFirmwareVolume2ProtocolGuid = {
    0x220e73b6, 0x6bdb, 0x4413, {0x84, 0x05, 0xb9, 0x74, 0xb1, 0x08, 0x61, 0x9a}};

typedef UINT64 EFI_FV_ATTRIBUTES;
typedef UINT8 EFI_FV_FILETYPE;
typedef UINT32 EFI_FV_FILE_ATTRIBUTES;
typedef UINT32 EFI_FV_WRITE_POLICY;
typedef UINT8 EFI_SECTION_TYPE;

// Section types of a firmware file.
#define EFI_SECTION_PE32 0x10
#define EFI_SECTION_TE 0x12
#define EFI_SECTION_RAW 0x19

// File types of a firmware volume.
#define EFI_FV_FILETYPE_FREEFORM 0x02
#define EFI_FV_FILETYPE_DRIVER 0x07

// Attributes of a volume.
#define EFI_FV2_READ_STATUS 0x0000000000000004ULL
#define EFI_FV2_MEMORY_MAPPED 0x0000000000000800ULL

struct EFI_FIRMWARE_VOLUME2_PROTOCOL;

struct EFI_FV_WRITE_FILE_DATA {
  EFI_GUID *NameGuid;
  EFI_FV_FILETYPE Type;
  EFI_FV_FILE_ATTRIBUTES FileAttributes;
  VOID *Buffer;
  UINT32 BufferSize;
};

typedef EFI_STATUS(EFIAPI *EFI_FV_GET_ATTRIBUTES)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                  OUT EFI_FV_ATTRIBUTES *FvAttributes);
typedef EFI_STATUS(EFIAPI *EFI_FV_SET_ATTRIBUTES)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                  IN OUT EFI_FV_ATTRIBUTES *FvAttributes);
// A NULL *Buffer gets a pool buffer of the file's size, which the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_FV_READ_FILE)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *NameGuid,
                                             IN OUT VOID **Buffer, IN OUT UINTN *BufferSize,
                                             OUT EFI_FV_FILETYPE *FoundType, OUT EFI_FV_FILE_ATTRIBUTES *FileAttributes,
                                             OUT UINT32 *AuthenticationStatus);
// The SectionInstance-th section (from 0) of SectionType in the file; a NULL
// *Buffer gets a pool buffer of the section's data, which the caller frees,
// and a buffer too small receives the start and EFI_WARN_BUFFER_TOO_SMALL.
typedef EFI_STATUS(EFIAPI *EFI_FV_READ_SECTION)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                IN CONST EFI_GUID *NameGuid, IN EFI_SECTION_TYPE SectionType,
                                                IN UINTN SectionInstance, IN OUT VOID **Buffer,
                                                IN OUT UINTN *BufferSize, OUT UINT32 *AuthenticationStatus);
typedef EFI_STATUS(EFIAPI *EFI_FV_WRITE_FILE)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN UINT32 NumberOfFiles,
                                              IN EFI_FV_WRITE_POLICY WritePolicy, IN EFI_FV_WRITE_FILE_DATA *FileData);
typedef EFI_STATUS(EFIAPI *EFI_FV_GET_NEXT_FILE)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN OUT VOID *Key,
                                                 IN OUT EFI_FV_FILETYPE *FileType, OUT EFI_GUID *NameGuid,
                                                 OUT EFI_FV_FILE_ATTRIBUTES *Attributes, OUT UINTN *Size);
typedef EFI_STATUS(EFIAPI *EFI_FV_GET_INFO)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                            IN CONST EFI_GUID *InformationType, IN OUT UINTN *BufferSize,
                                            OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FV_SET_INFO)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                            IN CONST EFI_GUID *InformationType, IN UINTN BufferSize,
                                            IN CONST VOID *Buffer);

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  EFI_FV_GET_ATTRIBUTES GetVolumeAttributes;
  EFI_FV_SET_ATTRIBUTES SetVolumeAttributes;
  EFI_FV_READ_FILE ReadFile;
  EFI_FV_READ_SECTION ReadSection;
  EFI_FV_WRITE_FILE WriteFile;
  EFI_FV_GET_NEXT_FILE GetNextFile;
  UINT32 KeySize;  // bytes of the Key that GetNextFile walks with
  EFI_HANDLE ParentHandle;
  EFI_FV_GET_INFO GetInfo;
  EFI_FV_SET_INFO SetInfo;
};
