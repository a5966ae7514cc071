// Shared declarations of the boot-option editor: the parsed request, the
// stored load-option layout and the operations on the option variables.
#pragma once

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Protocol/DevicePath.h>

#include "UefiShellBcfgCommandLibStrDefs.h"

// The string package; non-NULL once the command is registered.
extern EFI_HII_HANDLE gShellBcfgHiiHandle;

enum BCFG_LIST_KIND : UINT32 {
  BcfgListBoot = 0,
  BcfgListDriver = 1,
  BcfgListNone = 2,
};

enum BCFG_OPERATION_KIND : UINT32 {
  BcfgOpDump = 0,
  BcfgOpAdd = 1,
  BcfgOpAddPartition = 2,
  BcfgOpAddHandle = 3,
  BcfgOpRemove = 4,
  BcfgOpMove = 5,
  BcfgOpOptionalData = 6,
  BcfgOpNone = 7,
};

// One run's request, as the command line gives it.
struct BCFG_OPERATION {
  UINT32 ListKind;
  UINT32 Operation;
  UINT16 Position;
  UINT16 NewPosition;
  UINT64 HandleNumber;
  Zel::PoolPtr<CHAR16> FileName;
  Zel::PoolPtr<CHAR16> Description;
  Zel::PoolPtr<UINT16> OrderArray;
  CONST CHAR16 *OptionText;
};

VOID BcfgInitOperation(OUT BCFG_OPERATION *Operation);

// The parts of a stored EFI_LOAD_OPTION, pointing into its data.
struct BCFG_LOAD_OPTION_VIEW {
  UINT32 Attributes;
  CONST CHAR16 *Description;                 // NUL-terminated inside the data
  UINTN DescriptionSize;                     // bytes, NUL included
  CONST EFI_DEVICE_PATH_PROTOCOL *FilePath;  // NULL when its length is 0
  UINTN FilePathSize;
  CONST UINT8 *OptionalData;
  UINTN OptionalDataSize;
};

// Header size: Attributes and FilePathListLength.
constexpr UINTN kBcfgLoadOptionHeaderSize = 6;

// Checks Size bytes of a stored option before anything reads its fields:
// more than 7 bytes, a description whose NUL lies inside the data, a path
// inside the data made of nodes of at least 4 bytes that ends with the
// End-Entire node exactly at its length. EFI_VOLUME_CORRUPTED otherwise.
EFI_STATUS BcfgParseLoadOption(IN CONST UINT8 *Data, IN UINTN Size, OUT BCFG_LOAD_OPTION_VIEW *View);

// "Boot" or "Driver".
CONST CHAR16 *BcfgListPrefix(IN UINT32 ListKind);
// "BootOrder" or "DriverOrder".
CONST CHAR16 *BcfgOrderName(IN UINT32 ListKind);
// Prefix followed by the number in four upper-case hexadecimal digits.
constexpr UINTN kBcfgNameLength = 16;
VOID BcfgOptionName(OUT CHAR16 (&Name)[kBcfgNameLength], IN CONST CHAR16 *Prefix, IN UINTN Number);

// A global variable read whole into a new pool buffer (one byte at least).
EFI_STATUS BcfgReadVariable(IN CONST CHAR16 *Name, OUT Zel::PoolPtr<UINT8> &Data, OUT UINTN *Size);
// A global variable written non-volatile with boot and runtime access.
EFI_STATUS BcfgWriteVariable(IN CONST CHAR16 *Name, IN UINTN Size, IN CONST VOID *Data);

SHELL_STATUS EFIAPI ShellCommandRunBcfg(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
CONST CHAR16 *EFIAPI ShellCommandGetManFileNameBcfg(VOID);

SHELL_STATUS BcfgDump(IN CONST CHAR16 *Prefix, IN UINTN OrderCount, IN CONST UINT16 *OrderArray, IN BOOLEAN Verbose);
SHELL_STATUS BcfgAdd(IN UINTN Position, IN CONST CHAR16 *FileName, IN CONST CHAR16 *Description,
                     IN CONST UINT16 *OrderArray, IN UINTN OrderCount, IN UINT32 ListKind, IN BOOLEAN UseHandle,
                     IN BOOLEAN UsePath, IN UINTN HandleNumber);
SHELL_STATUS BcfgRemove(IN UINT32 ListKind, IN CONST UINT16 *OrderArray, IN UINTN OrderCount, IN UINT16 Position);
SHELL_STATUS BcfgMove(IN UINT32 ListKind, IN CONST UINT16 *OrderArray, IN UINTN OrderCount, IN UINT16 Position,
                      IN UINT16 NewPosition);
EFI_STATUS BcfgGetDriverImagePath(IN EFI_HANDLE Handle, OUT EFI_DEVICE_PATH_PROTOCOL **FilePath);

SHELL_STATUS BcfgAddOptionalData(IN CONST CHAR16 *OptionText, IN CONST UINT16 *OrderArray, IN UINTN OrderCount,
                                 IN UINT32 ListKind);
EFI_STATUS BcfgUpdateOptionalData(IN UINT16 OptionNumber, IN UINTN DataSize, IN CONST UINT8 *Data, IN UINT32 ListKind);
EFI_STATUS BcfgBootOptionCrc(OUT UINT32 *Crc, IN UINT16 OptionNumber);
