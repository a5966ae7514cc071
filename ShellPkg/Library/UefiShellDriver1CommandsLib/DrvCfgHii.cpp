// drvcfg -o and -i: HII package lists exported to a file and imported back,
// matched to the database's lists through their device-path packages.
#include <Library/DevicePathLib.h>
#include <Library/HiiWalkLib.h>
#include <Library/ShellResourceOwners.h>
#include <Library/SortLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiDatabase.h>

#include "DataChecks.h"
#include "UefiShellDriver1CommandsLib.h"

namespace {

// Moves HII package lists between the HII database and a file. An export fetches the lists of one
// handle, or of all, and writes them to a new file that is deleted again if a later step fails. An
// import reads the whole file into memory, checks it, and only then updates the database, either
// for one chosen handle or for each device path in the file that the database knows. Device paths
// are the link: a handle's path, or one from the file, is compared with the device-path packages
// in the database to find the HII handle to work on.
EFI_HII_DATABASE_PROTOCOL *LocateDatabase(VOID) {
  EFI_HII_DATABASE_PROTOCOL *Database = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, NULL, (VOID **)&Database))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROTOCOL_NF, gDriver1HiiHandle, u"drvcfg", u"EfiHiiDatabaseProtocol",
                        &gEfiHiiDatabaseProtocolGuid);
    return NULL;
  }
  return Database;
}

// The package lists of one HII handle (every list for NULL) in a new
// buffer, sized by a first call.
EFI_STATUS ExportLists(IN EFI_HII_DATABASE_PROTOCOL *Database, IN EFI_HII_HANDLE Handle,
                       OUT Zel::PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> &Lists, OUT UINTN *Size) {
  *Size = 0;
  EFI_STATUS Status = Database->ExportPackageLists(Database, Handle, Size, NULL);
  // With no buffer and a size of 0, too small is the answer hoped for, since it brings the size
  // needed. A plain success would mean there is nothing to export and is turned into
  // EFI_NOT_FOUND.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  Lists.Reset((EFI_HII_PACKAGE_LIST_HEADER *)AllocateZeroPool(*Size));
  if (!Lists) {
    return EFI_OUT_OF_RESOURCES;
  }
  return Database->ExportPackageLists(Database, Handle, Size, Lists.Get());
}

// Calls Visit with every device path of the device-path packages of the
// package lists in Buffer, and the list it belongs to, until Visit answers
// FALSE. Buffer's lengths are checked by the walk.
template <typename Visitor>
VOID ForEachListPath(IN CONST UINT8 *Buffer, IN UINTN Size, IN Visitor Visit) {
  UINTN Offset = 0;
  while (Offset < Size) {
    HII_WALK Walk;
    // A list the walk refuses ends the whole visit without an error, since the next list could
    // only be found through this one's length.
    if (EFI_ERROR(HiiWalkPackageList(Buffer + Offset, Size - Offset, &Walk))) {
      return;
    }
    CONST EFI_HII_PACKAGE_LIST_HEADER *List = (CONST EFI_HII_PACKAGE_LIST_HEADER *)(Buffer + Offset);
    while (CONST EFI_HII_PACKAGE_HEADER *Package = HiiNextPackage(&Walk)) {
      // The end package closes this list only; the outer loop goes on with the next one.
      if (Driver1PackageType(Package) == EFI_HII_PACKAGE_END) {
        break;
      }
      // The device path starts right behind the package header, which is what Package + 1 points
      // to.
      if (Driver1PackageType(Package) == EFI_HII_PACKAGE_DEVICE_PATH &&
          !Visit(List, (CONST EFI_DEVICE_PATH_PROTOCOL *)(Package + 1))) {
        return;
      }
    }
    // PackageLength counts the whole list with its header, so it leads straight to the next one:
    // lists of 100 and 60 bytes are met at offsets 0 and 100, and 160 ends the loop. Lists lie
    // back to back at any offset, hence the unaligned read.
    Offset +=
        ReadUnaligned32((CONST UINT32 *)(Buffer + Offset + OFFSET_OF(EFI_HII_PACKAGE_LIST_HEADER, PackageLength)));
  }
}

// The number of the handle with HII configuration access nearest to Path,
// 0 when none is on it.
UINTN ConfigAccessHandleNumber(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
  // LocateDevicePath moves the pointer it is given along the path, so it gets a copy and the
  // caller's path pointer stays as it was.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = (EFI_DEVICE_PATH_PROTOCOL *)Path;
  EFI_HANDLE Handle = NULL;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiHiiConfigAccessProtocolGuid, &Remaining, &Handle))) {
    return 0;
  }
  return HandleParsingHandleToIndex(Handle);
}

SHELL_STATUS ReadWholeFile(IN CONST CHAR16 *FileName, IN SHELL_FILE_HANDLE File, OUT Zel::PoolPtr<UINT8> &Buffer,
                           OUT UINTN *Size) {
  UINT64 FileSize = 0;
  // The second test matters where UINTN has 32 bits: a file of 5 GiB would lose its upper bits in
  // the cast below and be read as a much smaller one.
  if (EFI_ERROR(ShellGetFileSize(File, &FileSize)) || FileSize > MAX_UINTN) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_READ, gDriver1HiiHandle, u"drvcfg", FileName);
    return SHELL_DEVICE_ERROR;
  }
  *Size = (UINTN)FileSize;
  // One byte more, so an empty file still has a buffer.
  Buffer.Reset((UINT8 *)AllocateZeroPool(*Size + 1));
  if (!Buffer) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gDriver1HiiHandle, u"drvcfg");
    return SHELL_DEVICE_ERROR;
  }
  // Read goes in as the number of bytes wanted and comes back as the number read; a short read
  // counts as a failure, so later steps never see a half-filled buffer.
  UINTN Read = *Size;
  if (EFI_ERROR(ShellReadFile(File, &Read, Buffer.Get())) || Read != *Size) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_READ, gDriver1HiiHandle, u"drvcfg", FileName);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

// Expects a buffer that DrvCfgPackageFileIsValid has accepted. With a handle, the file's own
// device paths play no part; without one, they decide which list of the database is updated.
SHELL_STATUS ImportBuffer(IN EFI_HII_DATABASE_PROTOCOL *Database, IN EFI_HANDLE Handle, IN CONST UINT8 *Buffer,
                          IN UINTN Size) {
  if (Handle != NULL) {
    EFI_HII_HANDLE HiiHandle = NULL;
    if (EFI_ERROR(DrvCfgHandleToHiiHandle(Handle, &HiiHandle, Database))) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_HANDLE_NOT, gDriver1HiiHandle, u"drvcfg",
                          HandleParsingHandleToIndex(Handle), u"Device");
      return SHELL_DEVICE_ERROR;
    }
    // The list at the start of the buffer goes to the chosen handle, even if it was exported from
    // another device.
    EFI_STATUS Status = Database->UpdatePackageList(Database, HiiHandle, (CONST EFI_HII_PACKAGE_LIST_HEADER *)Buffer);
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_UEFI_FUNC_WARN, gDriver1HiiHandle, u"drvcfg",
                          u"HiiDatabase->UpdatePackageList", Status);
      return SHELL_DEVICE_ERROR;
    }
    return SHELL_SUCCESS;
  }
  // The walk returns nothing, so the visitor leaves a failure here for the return at the end.
  SHELL_STATUS Result = SHELL_SUCCESS;
  ForEachListPath(Buffer, Size, [&](CONST EFI_HII_PACKAGE_LIST_HEADER *List, CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
    EFI_HII_HANDLE HiiHandle = NULL;
    // A path the database does not know is reported and passed over. It leaves Result alone, so a
    // file with lists for absent devices still counts as imported.
    if (EFI_ERROR(DrvCfgFindHiiHandleByDevicePath(Path, &HiiHandle, Database))) {
      Zel::PoolPtr<CHAR16> Text(ConvertDevicePathToText(Path, TRUE, TRUE));
      ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_IN_FILE_NF, gDriver1HiiHandle, Text ? Text.Get() : u"");
      return TRUE;
    }
    EFI_STATUS Status = Database->UpdatePackageList(Database, HiiHandle, List);
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_UEFI_FUNC_WARN, gDriver1HiiHandle, u"drvcfg",
                          u"HiiDatabase->UpdatePackageList", Status);
      Result = SHELL_DEVICE_ERROR;
      // FALSE ends the walk, so later lists are not tried; those already updated stay updated.
      return FALSE;
    }
    ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_DONE_HII, gDriver1HiiHandle, ConfigAccessHandleNumber(Path));
    return TRUE;
  });
  return Result;
}

}  // namespace

// Goes through the HII handles that have a device-path package, exports each one's lists and
// compares the paths in them. The first match wins, and HiiHandle is written only then, so a
// caller must not read it after an error unless it has set it beforehand.
EFI_STATUS DrvCfgFindHiiHandleByDevicePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, OUT EFI_HII_HANDLE *HiiHandle,
                                           IN EFI_HII_DATABASE_PROTOCOL *HiiDatabase) {
  if (HiiHandle == NULL || HiiDatabase == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = 0;
  EFI_STATUS Status = HiiDatabase->ListPackageLists(HiiDatabase, EFI_HII_PACKAGE_DEVICE_PATH, NULL, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  Zel::PoolPtr<EFI_HII_HANDLE> Handles((EFI_HII_HANDLE *)AllocateZeroPool(Size));
  if (!Handles) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = HiiDatabase->ListPackageLists(HiiDatabase, EFI_HII_PACKAGE_DEVICE_PATH, NULL, &Size, Handles.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Size is in bytes: with handles of 8 bytes, 24 means three handles.
  for (UINTN Index = 0; Index < Size / sizeof(EFI_HII_HANDLE); Index++) {
    Zel::PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> Lists;
    UINTN ListsSize = 0;
    // A handle whose lists cannot be exported is skipped, so it does not hide a match further on.
    if (EFI_ERROR(ExportLists(HiiDatabase, Handles[Index], Lists, &ListsSize))) {
      continue;
    }
    BOOLEAN Found = FALSE;
    ForEachListPath((CONST UINT8 *)Lists.Get(), ListsSize,
                    [&](CONST EFI_HII_PACKAGE_LIST_HEADER *, CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
                      // The comparison is made for sorting, so it takes the addresses of both path
                      // pointers and answers 0 when the paths are equal. Found then stops the walk
                      // through this handle's lists.
                      Found = DevicePathCompare(&Path, &DevicePath) == 0;
                      return !Found;
                    });
    if (Found) {
      *HiiHandle = Handles[Index];
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS DrvCfgHandleToHiiHandle(IN EFI_HANDLE Handle, OUT EFI_HII_HANDLE *HiiHandle,
                                   IN EFI_HII_DATABASE_PROTOCOL *HiiDatabase) {
  if (HiiHandle == NULL || HiiDatabase == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *HiiHandle = NULL;
  // No handle is a valid request: success with a NULL HII handle, which ExportLists takes as every
  // list. This is how an export without a handle covers the whole database.
  if (Handle == NULL) {
    return EFI_SUCCESS;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Path, gImageHandle, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_NOT_FOUND;
  }
  return DrvCfgFindHiiHandleByDevicePath(Path, HiiHandle, HiiDatabase);
}

// Creates the file first and gathers the data afterwards, so each error exit after the open has to
// go through Fail.
SHELL_STATUS DrvCfgExportToFile(IN EFI_HANDLE Handle, IN CONST CHAR16 *FileName) {
  SHELL_FILE_HANDLE OpenedFile = NULL;
  if (EFI_ERROR(ShellOpenFileByName(FileName, &OpenedFile,
                                    EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gDriver1HiiHandle, u"drvcfg", FileName);
    return SHELL_DEVICE_ERROR;
  }
  // The file is new (an existing one was refused); a failure on the way
  // deletes it, so no partial export is left that an import would take.
  Zel::ShellFile File(OpenedFile);
  auto Fail = [&](SHELL_STATUS Status) {
    // Take ends File's ownership, because ShellDeleteFile closes the handle itself and a second
    // close must not follow.
    SHELL_FILE_HANDLE Partial = File.Take();
    ShellDeleteFile(&Partial);
    return Status;
  };
  EFI_HII_DATABASE_PROTOCOL *Database = LocateDatabase();
  if (Database == NULL) {
    return Fail(SHELL_NOT_FOUND);
  }
  EFI_HII_HANDLE HiiHandle = NULL;
  if (EFI_ERROR(DrvCfgHandleToHiiHandle(Handle, &HiiHandle, Database))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_HANDLE_NOT, gDriver1HiiHandle, u"drvcfg",
                        HandleParsingHandleToIndex(Handle), u"Device");
    return Fail(SHELL_DEVICE_ERROR);
  }
  Zel::PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> Lists;
  UINTN Size = 0;
  EFI_STATUS Status = ExportLists(Database, HiiHandle, Lists, &Size);
  // Set to Size before the write, so that after a failed export Status alone decides; after a
  // write it holds the bytes really written, and a shortfall is an error too.
  UINTN Written = Size;
  if (!EFI_ERROR(Status)) {
    Status = ShellWriteFile(File.Get(), &Written, Lists.Get());
  }
  if (EFI_ERROR(Status) || Written != Size) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_WRITE, gDriver1HiiHandle, u"drvcfg", FileName);
    return Fail(SHELL_DEVICE_ERROR);
  }
  // The file is closed before success is reported. From here on File is empty, so Fail must not be
  // used any more.
  File.Reset();
  ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_COMP, gDriver1HiiHandle);
  return SHELL_SUCCESS;
}

// The steps run in a fixed order: open, locate the database, read, check, apply. Each failure
// before the last step leaves the database unchanged.
SHELL_STATUS DrvCfgImportFromFile(IN EFI_HANDLE Handle, IN CONST CHAR16 *FileName) {
  SHELL_FILE_HANDLE OpenedFile = NULL;
  if (EFI_ERROR(ShellOpenFileByName(FileName, &OpenedFile, EFI_FILE_MODE_READ, 0))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gDriver1HiiHandle, u"drvcfg", FileName);
    return SHELL_DEVICE_ERROR;
  }
  Zel::ShellFile File(OpenedFile);
  EFI_HII_DATABASE_PROTOCOL *Database = LocateDatabase();
  if (Database == NULL) {
    return SHELL_NOT_FOUND;
  }
  Zel::PoolPtr<UINT8> Buffer;
  UINTN Size = 0;
  SHELL_STATUS Status = ReadWholeFile(FileName, File.Get(), Buffer, &Size);
  // All data is in Buffer by now, so the file need not stay open during the update, whether the
  // read worked or not.
  File.Reset();
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  // The whole file is checked before the database is touched: a file that
  // breaks off half-way must not leave half of its lists applied.
  if (!DrvCfgPackageFileIsValid(Buffer.Get(), Size)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gDriver1HiiHandle, u"drvcfg", FileName);
    return SHELL_INVALID_PARAMETER;
  }
  // ImportBuffer prints its own messages, so only the status is passed on. The completion line
  // below also appears when some paths of the file were not found in the database.
  Status = ImportBuffer(Database, Handle, Buffer.Get(), Size);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_COMP, gDriver1HiiHandle);
  return SHELL_SUCCESS;
}
