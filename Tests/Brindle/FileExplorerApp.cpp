// Drives the file explorer for the Brindle cases: it prints what each call
// chose and returned.
//   1. The volumes, filtered to ".efi", the chosen file as the result.
//   2. The \EFI directory of the first volume that has one, each choice
//      sent to a handler that leaves on the second.
//   3. A call with neither handler nor result.
//   4. The volumes again, which the user leaves without a choice.
#include <Library/DevicePathLib.h>
#include <Library/FileExplorerLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/SimpleFileSystem.h>

namespace {

UINTN mChoices = 0;

VOID PrintPath(IN CONST CHAR16 *Label, IN EFI_DEVICE_PATH_PROTOCOL *Path) {
  Zel::PoolPtr<CHAR16> Text(Path != NULL ? ConvertDevicePathToText(Path, FALSE, TRUE) : NULL);
  Print(u"%s: %s\n", Label, Text ? Text.Get() : u"nothing");
}

BOOLEAN EFIAPI LeaveOnSecondChoice(IN EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  PrintPath(u"Handler", FilePath);
  return ++mChoices == 2;
}

// The \EFI directory of the first volume that has one.
EFI_DEVICE_PATH_PROTOCOL *EfiDirectoryPath(VOID) {
  Zel::HandleBuffer Volumes;
  if (EFI_ERROR(Volumes.Locate(ByProtocol, &gEfiSimpleFileSystemProtocolGuid))) {
    return NULL;
  }
  for (EFI_HANDLE Handle : Volumes) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = NULL;
    EFI_FILE_PROTOCOL *Root = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&Volume))) ||
        EFI_ERROR(Volume->OpenVolume(Volume, &Root))) {
      continue;
    }
    Zel::FileHandle RootHandle(Root);
    EFI_FILE_PROTOCOL *Directory = NULL;
    if (!EFI_ERROR(Root->Open(Root, &Directory, const_cast<CHAR16 *>(u"\\EFI"), EFI_FILE_MODE_READ, 0))) {
      Directory->Close(Directory);
      return FileDevicePath(Handle, u"EFI");
    }
  }
  return NULL;
}

// A call that hands the chosen file back as its result.
VOID ChooseIntoResult(IN CONST CHAR16 *Call, IN CONST CHAR16 *FileType) {
  EFI_DEVICE_PATH_PROTOCOL *Raw = NULL;
  EFI_STATUS Status = FileExplorerChooseFile(NULL, const_cast<CHAR16 *>(FileType), NULL, &Raw);
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Chosen(Raw);
  Print(u"%s call: %r\n", Call, Status);
  PrintPath(u"Chosen", Chosen.Get());
}

}  // namespace

EFI_STATUS EFIAPI FileExplorerAppMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  ChooseIntoResult(u"First", u".EFI");

  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Efi(EfiDirectoryPath());
  PrintPath(u"Starting in", Efi.Get());
  EFI_STATUS Status = FileExplorerChooseFile(Efi.Get(), NULL, LeaveOnSecondChoice, NULL);
  Print(u"Second call: %r after %lu choices\n", Status, static_cast<UINT64>(mChoices));

  Print(u"Third call: %r\n", FileExplorerChooseFile(NULL, NULL, NULL, NULL));
  ChooseIntoResult(u"Fourth", NULL);
  return EFI_SUCCESS;
}
