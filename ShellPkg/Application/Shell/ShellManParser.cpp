// Finding a command's help: its registered text, then a ".man" file on the
// path or beside the shell image, then the strings of its application image.
#include "ShellManParser.h"

#include "ShellProtocol.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Protocol/SimpleTextIn.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiPackageList.h>

namespace {

// One hardware vendor node and the end node, the handle's only identity
// while an application's packages are registered for the search.
constinit HII_VENDOR_DEVICE_PATH mShellHiiDevicePath = HiiVendorDevicePath(SHELL_HII_DEVICE_PATH_GUID);

// Live only during one application search.
constinit EFI_HANDLE mShellManDriverHandle = nullptr;
// Both handles are set in HelpFromApplicationStrings and released in HelpFromApplication, where a
// null value means there is nothing to undo.
constinit EFI_HII_HANDLE mShellManHiiHandle = nullptr;

// FindTitleInText moves Position to the command's page, and the sections are read from there. Text
// itself is not moved, so the caller can still free it.
EFI_STATUS HelpFromText(CONST CHAR16 *Text, CONST CHAR16 *Command, CONST CHAR16 *Sections, CHAR16 **HelpText,
                        UINTN *HelpSize) {
  CONST CHAR16 *Position = Text;
  EFI_STATUS Status = FindTitleInText(&Position, Command);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return ExtractSectionsFromText(Position, Sections, HelpText, HelpSize);
}

// The man file on the path, else on the volume the shell came from.
EFI_STATUS OpenManFileAnywhere(CONST CHAR16 *ManName, SHELL_FILE_HANDLE *Handle) {
  // Any failure on the path, not just a missing file, leads to the second try beside the shell
  // image.
  if (!EFI_ERROR(OpenManFile(ManName, Handle))) {
    return EFI_SUCCESS;
  }
  EFI_DEVICE_PATH_PROTOCOL *FileNode = FileDevicePath(nullptr, ManName);
  if (FileNode == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // AppendDevicePath builds a new path, so the shared ImageDevPath is left alone and both pieces
  // made here can be freed.
  EFI_DEVICE_PATH_PROTOCOL *FullPath = AppendDevicePath(ShellInfoObject.ImageDevPath, FileNode);
  FreePool(FileNode);
  if (FullPath == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The open call takes the pointer by address and may move it; FullPath keeps the start of the
  // allocation for FreePool.
  EFI_DEVICE_PATH_PROTOCOL *Walk = FullPath;
  EFI_STATUS Status = OpenFileAtDevicePath(&Walk, Handle, EFI_FILE_MODE_READ, 0);
  FreePool(FullPath);
  return Status;
}

EFI_STATUS HelpFromManFile(CONST CHAR16 *ManName, CONST CHAR16 *Command, CONST CHAR16 *Sections, CHAR16 **HelpText,
                           UINTN *HelpSize) {
  SHELL_FILE_HANDLE Handle = nullptr;
  EFI_STATUS Status = OpenManFileAnywhere(ManName, &Handle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BOOLEAN Ascii = FALSE;
  // The two calls share the handle's position and the Ascii flag: finding the title leaves the
  // file where the sections are read from and tells the second call how the text is encoded. They
  // cannot be swapped.
  Status = FindTitleInFile(Handle, Command, &Ascii);
  if (!EFI_ERROR(Status)) {
    Status = ExtractSectionsFromFile(Handle, Sections, HelpText, HelpSize, &Ascii);
  }
  EfiShellCloseFile(Handle);
  return Status;
}

// The application's help strings, ids from 1 up, each tried as a page.
EFI_STATUS HelpFromApplicationStrings(EFI_HII_PACKAGE_LIST_HEADER *PackageList, CONST CHAR16 *Command,
                                      CONST CHAR16 *Sections, CHAR16 **HelpText, UINTN *HelpSize) {
  // The handle is null on entry, so the firmware creates a new one that carries the device path.
  // Error returns after this point leave it installed, and HelpFromApplication cleans it up.
  EFI_STATUS Status = gBS->InstallProtocolInterface(&mShellManDriverHandle, &gEfiDevicePathProtocolGuid,
                                                    EFI_NATIVE_INTERFACE, &mShellHiiDevicePath);
  if (EFI_ERROR(Status)) {
    mShellManDriverHandle = nullptr;
    return Status;
  }
  Status = gHiiDatabase->NewPackageList(gHiiDatabase, PackageList, mShellManDriverHandle, &mShellManHiiHandle);
  if (EFI_ERROR(Status)) {
    mShellManHiiHandle = nullptr;
    return Status;
  }
  // String id 0 is not valid, so the search starts at 1. The first id without a string ends it,
  // which means help strings must be numbered without gaps to be found.
  for (UINTN Id = 1; Id <= 0xFFFE; Id++) {
    CHAR16 *Text = HiiGetString(mShellManHiiHandle, EFI_STRING_ID(Id), nullptr);
    if (Text == nullptr) {
      return EFI_NOT_FOUND;
    }
    // A string without the title or the wanted sections is not an error for the search; the next
    // id is tried.
    Status = HelpFromText(Text, Command, Sections, HelpText, HelpSize);
    FreePool(Text);
    if (!EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_NOT_FOUND;
}

// Turns the man name into an executable name, finds it on the path and loads the image without
// starting it, so none of the application's code runs. Loading is enough, because the firmware
// then publishes the image's HII resources as a protocol on its handle.
EFI_STATUS HelpFromApplication(CONST CHAR16 *ManName, CONST CHAR16 *Command, CONST CHAR16 *Sections, CHAR16 **HelpText,
                               UINTN *HelpSize) {
  CHAR16 *ExeName = BuildExecutableFileName(ManName);
  if (ExeName == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *FullName = ShellFindFileOnPath(ExeName);
  FreePool(ExeName);
  if (FullName == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = EfiShellGetDevicePathFromFilePath(FullName);
  FreePool(FullName);
  if (DevicePath == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status = gBS->LoadImage(FALSE, gImageHandle, DevicePath, nullptr, 0, &Image);
  FreePool(DevicePath);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HII_PACKAGE_LIST_HEADER *PackageList = nullptr;
  // A GET_PROTOCOL open needs no matching close. An image without HII resources fails here and
  // skips the string search.
  Status = gBS->OpenProtocol(Image, &gEfiHiiPackageListProtocolGuid, reinterpret_cast<VOID **>(&PackageList),
                             gImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR(Status)) {
    Status = HelpFromApplicationStrings(PackageList, Command, Sections, HelpText, HelpSize);
  }
  // Reached after success and failure alike once the image is loaded. Clearing the handle matters,
  // since a stale value would make the next InstallProtocolInterface use an old handle instead of
  // creating one.
  if (mShellManDriverHandle != nullptr) {
    gBS->UninstallProtocolInterface(mShellManDriverHandle, &gEfiDevicePathProtocolGuid, &mShellHiiDevicePath);
    mShellManDriverHandle = nullptr;
  }
  if (mShellManHiiHandle != nullptr) {
    HiiRemovePackages(mShellManHiiHandle);
    mShellManHiiHandle = nullptr;
  }
  // Unloaded last, because PackageList points to data that belongs to the image.
  gBS->UnloadImage(Image);
  return Status;
}

}  // namespace

// Looks along the search path only. On success the caller owns the handle and must close it.
EFI_STATUS OpenManFile(IN CONST CHAR16 *FileName, OUT SHELL_FILE_HANDLE *Handle) {
  if (FileName == nullptr || *FileName == CHAR_NULL || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *FullName = ShellFindFileOnPath(FileName);
  if (FullName == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = EfiShellOpenFileByName(FullName, Handle, EFI_FILE_MODE_READ);
  FreePool(FullName);
  return Status;
}

// On success the caller frees *HelpText; on failure it is null, except that invalid arguments
// return before it is touched.
EFI_STATUS GetManPageText(IN CONST CHAR16 *ManFileName, IN CONST CHAR16 *Command, IN CONST CHAR16 *Sections OPTIONAL,
                          OUT CHAR16 **HelpText) {
  if (ManFileName == nullptr || Command == nullptr || HelpText == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *HelpText = nullptr;
  // HelpSize goes with the *HelpText buffer, so the two start empty together and are reset
  // together between the file step and the application step.
  UINTN HelpSize = 0;
  EFI_STATUS Status;
  CHAR16 *Registered = ShellCommandGetHelpText(Command);
  if (Registered != nullptr) {
    // A registered command's help comes only from its registered text.
    Status = HelpFromText(Registered, Command, Sections, HelpText, &HelpSize);
    FreePool(Registered);
  } else {
    CHAR16 *ManName = BuildManFileName(ManFileName);
    if (ManName == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Status = HelpFromManFile(ManName, Command, Sections, HelpText, &HelpSize);
    if (EFI_ERROR(Status)) {
      // A failed file step may have left nothing useful behind.
      if (*HelpText != nullptr) {
        FreePool(*HelpText);
        *HelpText = nullptr;
        HelpSize = 0;
      }
      // The application search starts from the man file name, not from Command, which only selects
      // the page inside the strings. Its status replaces that of the file step.
      Status = HelpFromApplication(ManName, Command, Sections, HelpText, &HelpSize);
    }
    FreePool(ManName);
  }
  // A step can fail after it has already stored some text; freeing it here means an error never
  // comes with a partial page.
  if (EFI_ERROR(Status) && *HelpText != nullptr) {
    FreePool(*HelpText);
    *HelpText = nullptr;
  }
  return Status;
}
