// Entry and unload of every boot-service driver.
//
// The entry checks the firmware revision, runs the library constructors,
// hooks the unload handler into the image's loaded-image protocol when the
// module can be unloaded, and runs the module's entry; a failing entry undoes
// the constructors. The unload handler tears the libraries down only after
// the module's own unload routine succeeded, so a refused unload leaves the
// image working.
#include <Uefi.h>
#include <Library/DebugLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>

extern "C" EFI_STATUS EFIAPI DriverImageUnloadHandler(IN EFI_HANDLE ImageHandle) {
  EFI_STATUS Status = RunModuleUnloadHandlers(ImageHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  RunLibraryDestructors(ImageHandle, gST);
  return Status;
}

extern "C" EFI_STATUS EFIAPI DriverImageEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (RequiredUefiRevision != 0 && SystemTable->Hdr.Revision < RequiredUefiRevision) {
    return EFI_INCOMPATIBLE_VERSION;
  }

  RunLibraryConstructors(ImageHandle, SystemTable);

  if (ModuleUnloadCount != 0) {
    EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
    EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage);
    ASSERT_EFI_ERROR(Status);
    if (!EFI_ERROR(Status)) {
      LoadedImage->Unload = DriverImageUnloadHandler;
    }
  }

  EFI_STATUS Status = RunModuleEntryPoints(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    RunLibraryDestructors(ImageHandle, SystemTable);
  }
  return Status;
}
