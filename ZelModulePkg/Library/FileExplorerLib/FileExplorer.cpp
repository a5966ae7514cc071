// The file explorer's formset, registered when Brindle starts, and the
// call that shows it: the user walks volumes and directories and each file
// chosen goes to the caller's handler or back as the result.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/FileExplorerLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigAccess.h>

#include "FileExplorer.h"
#include "FileExplorerLibForms.h"
#include "FileExplorerLibStrDefs.h"

// Registers a form under a driver handle of its own, then runs one modal choice per
// FileExplorerChooseFile call. The call fills gFsOptionMenu and hands the form to the browser,
// which calls FileExplorerCallback while the user works. CHANGING walks into directories and
// CHANGED takes a file, whose path is copied to mRetDevicePath. The handler, filter, menu and
// result are globals holding the state of one call at a time, and the end of the call clears them.
// Calls work only after the constructor has added the form.
EFI_HII_HANDLE gFileExplorerHiiHandle = NULL;
CHAR16 *gFileExplorerFileType = NULL;

namespace {

// Every image linking this library uses the same GUID, which is how the constructor notices that
// another image has already installed the path.
constinit HII_VENDOR_DEVICE_PATH mFileExplorerDevicePath =
    HiiVendorDevicePath({0x462caa21, 0x7614, 0x4503, {0x83, 0x6e, 0x8a, 0xb6, 0xf4, 0x66, 0x23, 0x31}});

// NULL means this image has nothing installed, so the destructor has nothing to undo.
EFI_HANDLE mDriverHandle = NULL;
FILE_CHOSEN_HANDLER mChooseHandler = NULL;
// A pool copy owned here until the call ends, when it is freed or passes to the caller.
EFI_DEVICE_PATH_PROTOCOL *mRetDevicePath = NULL;
// The question whose CHANGING walked into a directory: its CHANGED, which
// the browser sends next, must not read the new list's entry of that number.
BOOLEAN mEnteredDirectory = FALSE;

// The low 15 bits of the question are the entry's index: 0x8003 means entry 3. The path is copied
// because the menu is freed before the caller sees the result. FALSE means no such entry, a
// directory, or no memory.
BOOLEAN SelectFileEntry(IN EFI_QUESTION_ID QuestionId) {
  FILE_MENU_ENTRY *Entry = GetFileMenuEntry(&gFsOptionMenu, QuestionId & FILE_OPTION_MASK);
  if (Entry == NULL || Entry->Context.IsDir) {
    return FALSE;
  }
  // An earlier choice is still here when the handler declined it and the form stayed open. A
  // handler that wants to keep a path must therefore copy it.
  if (mRetDevicePath != NULL) {
    FreePool(mRetDevicePath);
  }
  mRetDevicePath = DuplicateDevicePath(Entry->Context.DevicePath);
  return mRetDevicePath != NULL;
}

// The form has no stored settings to read. Progress pointing at the start of Request says that
// none of it was processed, and Results is left alone.
EFI_STATUS EFIAPI FileExplorerExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                            OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FileExplorerRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                          IN CONST EFI_STRING Configuration, OUT EFI_STRING *Progress) {
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  return EFI_NOT_FOUND;
}

// The browser sends CHANGING and then CHANGED for one selection. Directories are handled in the
// first and files in the second, so each selection acts once.
EFI_STATUS EFIAPI FileExplorerCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                                       IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                       OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (Action == EFI_BROWSER_ACTION_CHANGING) {
    if (Value == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    mEnteredDirectory = FALSE;
    // Questions below 0x8000 are not list entries. Masking alone would take question 3 for entry
    // 3.
    if (QuestionId < FILE_OPTION_OFFSET) {
      return EFI_SUCCESS;
    }
    FILE_MENU_ENTRY *Entry = GetFileMenuEntry(&gFsOptionMenu, QuestionId & FILE_OPTION_MASK);
    // Worked out before EnterDirectory, which frees the list and this entry with it.
    mEnteredDirectory = Entry != NULL && Entry->Context.IsDir;
    // For a file this succeeds and leaves the list as it is, so the entry is still there when
    // CHANGED arrives.
    return EnterDirectory(QuestionId);
  }
  if (Action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  if (Value == NULL || ActionRequest == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // If entry 2 was a directory, CHANGED for 0x8002 would now find entry 2 of the directory just
  // listed and might choose that file.
  if (QuestionId < FILE_OPTION_OFFSET || mEnteredDirectory) {
    mEnteredDirectory = FALSE;
    return EFI_SUCCESS;
  }
  // The handler runs only once a path has been copied. TRUE from it closes the form and FALSE
  // keeps it open for another choice; without a handler the first file closes it.
  if (SelectFileEntry(QuestionId) && (mChooseHandler == NULL || mChooseHandler(mRetDevicePath))) {
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_EXIT;
  }
  return EFI_SUCCESS;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL mConfigAccess = {FileExplorerExtractConfig, FileExplorerRouteConfig,
                                                FileExplorerCallback};

// The first list of a call: the volumes, or the directory RootDirectory
// names.
EFI_STATUS ListFirstPage(IN EFI_DEVICE_PATH_PROTOCOL *RootDirectory) {
  if (RootDirectory == NULL) {
    return ListFileSystems();
  }
  EFI_FILE_PROTOCOL *Directory = NULL;
  EFI_HANDLE DeviceHandle = NULL;
  CHAR16 *RawName = NULL;
  EFI_STATUS Status = OpenDevicePathDirectory(RootDirectory, &Directory, &RawName, &DeviceHandle);
  Zel::PoolPtr<CHAR16> ParentFileName(RawName);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Ownership moves before the listing starts, so the directory is closed at the end of the call
  // even if ListDirectory fails.
  TakeListedDirectory(Directory);
  return ListDirectory(Directory, ParentFileName.Get(), DeviceHandle);
}

}  // namespace

// The caller must give a handler, a place for the result, or both. On success *File belongs to the
// caller, who frees it, and it is NULL when no file was chosen.
EFI_STATUS EFIAPI FileExplorerChooseFile(IN EFI_DEVICE_PATH_PROTOCOL *RootDirectory OPTIONAL,
                                         IN CHAR16 *FileType OPTIONAL, IN FILE_CHOSEN_HANDLER ChooseHandler OPTIONAL,
                                         OUT EFI_DEVICE_PATH_PROTOCOL **File OPTIONAL) {
  if (ChooseHandler == NULL && File == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (File != NULL) {
    *File = NULL;
  }
  EFI_FORM_BROWSER2_PROTOCOL *FormBrowser = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, NULL, reinterpret_cast<VOID **>(&FormBrowser));
  if (EFI_ERROR(Status) || gFileExplorerHiiHandle == NULL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_READY;
  }
  mRetDevicePath = NULL;
  mChooseHandler = ChooseHandler;
  if (FileType != NULL) {
    // Lower-casing works in place, so it is done on a copy and the caller's string stays
    // unchanged.
    gFileExplorerFileType = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(FileType), FileType));
    ASSERT_NOT_NULL(gFileExplorerFileType);
    ToLowerString(gFileExplorerFileType);
  }
  Status = ListFirstPage(RootDirectory);
  if (!EFI_ERROR(Status)) {
    UpdateFileExplorerPage();
    // A browser that cannot show the page now (one already on the screen)
    // is the caller's answer: nothing was chosen.
    Status = FormBrowser->SendForm(FormBrowser, &gFileExplorerHiiHandle, 1, &gFileExplorerFormSetGuid, 0, NULL, NULL);
  }
  if (!EFI_ERROR(Status) && File != NULL) {
    *File = mRetDevicePath;
  } else if (mRetDevicePath != NULL) {
    // Taken when the call failed or the caller gave no File: nobody else will receive the path.
    FreePool(mRetDevicePath);
  }
  // Only forgotten, not freed: by now the path is either released or the caller's.
  mRetDevicePath = NULL;
  mChooseHandler = NULL;
  if (gFileExplorerFileType != NULL) {
    FreePool(gFileExplorerFileType);
    gFileExplorerFileType = NULL;
  }
  // Failed listings and refused forms come through here too. The entries go first, because those
  // read from a directory share the handle that is closed next.
  FreeFileMenu(&gFsOptionMenu);
  CloseListedDirectory();
  FreeFileExplorerLabels();
  return Status;
}

EFI_STATUS EFIAPI FileExplorerLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  InitializeListHead(&gFsOptionMenu.Head);
  // The handle goes in as NULL, so a new one is created. Both protocols are installed or neither
  // is.
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&mDriverHandle, &gEfiDevicePathProtocolGuid, &mFileExplorerDevicePath,
                                             &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
  if (Status == EFI_ALREADY_STARTED) {
    // Another image's explorer owns this path: this one registers nothing.
    mDriverHandle = NULL;
    // Success lets the image keep loading. Its form handle stays NULL, so its own calls get
    // EFI_NOT_READY once a browser is found.
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Passing mDriverHandle ties the form to mConfigAccess, which is how the browser reaches the
  // callback.
  gFileExplorerHiiHandle =
      HiiAddPackages(&gFileExplorerFormSetGuid, mDriverHandle, FileExplorerLibForms, FileExplorerLibStrings, NULL);
  if (gFileExplorerHiiHandle == NULL) {
    // Without its form the explorer answers EFI_NOT_READY to every caller.
    DEBUG((DEBUG_ERROR, "FileExplorerLib: the HII database refused the file explorer's form\n"));
    gBS->UninstallMultipleProtocolInterfaces(mDriverHandle, &gEfiDevicePathProtocolGuid, &mFileExplorerDevicePath,
                                             &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
    mDriverHandle = NULL;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileExplorerLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // Skipped when the constructor gave up the handle, so another image's registration is left
  // alone.
  if (mDriverHandle != NULL) {
    EFI_STATUS Status =
        gBS->UninstallMultipleProtocolInterfaces(mDriverHandle, &gEfiDevicePathProtocolGuid, &mFileExplorerDevicePath,
                                                 &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
    ASSERT_EFI_ERROR(Status);
    HiiRemovePackages(gFileExplorerHiiHandle);
    gFileExplorerHiiHandle = NULL;
    mDriverHandle = NULL;
  }
  return EFI_SUCCESS;
}
