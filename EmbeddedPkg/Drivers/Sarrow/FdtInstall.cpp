// The search for a device tree: the "Fdt" variable first, then the
// platform's list; the first file that loads and checks is installed.
#include "FdtPlatform.h"

#include <Guid/Fdt.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/BdsLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/FdtLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

VOID FreeDevicePath(EFI_DEVICE_PATH_PROTOCOL *Path) {
  FreePool(Path);
}

// Reports the path that worked and hands it on, or frees it.
EFI_STATUS Installed(Zel::PoolPtr<CHAR16> &Path, CHAR16 **SuccessfulDevicePath) {
  // Printed before Take() hands the string away.
  DEBUG((DEBUG_WARN, "Installation of the FDT using the device path <%s> completed.\n", Path.Get()));
  // Without a receiver the string stays with Path and is freed by its owner in the caller.
  if (SuccessfulDevicePath != NULL) {
    *SuccessfulDevicePath = Path.Take();
  }
  return EFI_SUCCESS;
}

}  // namespace

// Loads the file into temporary pages, checks it, and installs a copy in runtime memory. Once the
// load has succeeded, every outcome passes the release of the temporary pages at the end.
EFI_STATUS InstallFdt(IN CONST CHAR16 *TextDevicePath) {
  Zel::Owner<EFI_DEVICE_PATH_PROTOCOL *, FreeDevicePath> DevicePath(ConvertTextToDevicePath(TextDevicePath));
  if (!DevicePath) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_PHYSICAL_ADDRESS Loaded = 0;
  UINTN Size = 0;
  EFI_STATUS Status = BdsLoadFileFromPath(DevicePath.Get(), AllocateAnyPages, &Loaded, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The total size comes from the file itself, so it must also fit the bytes loaded: a 1000-byte
  // file whose header claims 1200 is refused.
  CONST VOID *Blob = reinterpret_cast<CONST VOID *>((UINTN)Loaded);
  // The header is read only when the file holds one.
  if (Size < sizeof(FDT_HEADER) || FdtCheckHeader(Blob) != 0 || FdtTotalSize(Blob) > Size) {
    DEBUG((DEBUG_ERROR, "InstallFdt() - loaded FDT binary image seems corrupt\n"));
    Status = EFI_LOAD_ERROR;
  } else {
    EFI_PHYSICAL_ADDRESS Copy = 0;
    // Runtime services data stays intact after boot services end, so the operating system can
    // still read the tree. The size is rounded up to whole pages: 5000 bytes take two.
    Status = gBS->AllocatePages(AllocateAnyPages, EfiRuntimeServicesData, EFI_SIZE_TO_PAGES(Size), &Copy);
    if (!EFI_ERROR(Status)) {
      CopyMem(reinterpret_cast<VOID *>((UINTN)Copy), Blob, Size);
      // The system table keeps this pointer, so the copy must stay allocated after success and is
      // freed only when the call fails.
      Status = gBS->InstallConfigurationTable(&gFdtTableGuid, reinterpret_cast<VOID *>((UINTN)Copy));
      if (EFI_ERROR(Status)) {
        gBS->FreePages(Copy, EFI_SIZE_TO_PAGES(Size));
      }
    }
  }
  gBS->FreePages(Loaded, EFI_SIZE_TO_PAGES(Size));
  return Status;
}

EFI_STATUS RunFdtInstallation(OUT CHAR16 **SuccessfulDevicePath OPTIONAL) {
  EFI_STATUS Status;
  {
    // The inner scope frees the variable's text before the list is searched.
    Zel::PoolPtr<CHAR16> Preferred;
    Status = ReadFdtVariable(Preferred.Out());
    // An absent variable is no failure; one that cannot be read is.
    if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) {
      DEBUG((DEBUG_ERROR, "Failed to install the FDT - %r.\n", Status));
      return Status;
    }
    if (!EFI_ERROR(Status)) {
      Status = InstallFdt(Preferred.Get());
      if (!EFI_ERROR(Status)) {
        return Installed(Preferred, SuccessfulDevicePath);
      }
      // A path from the variable that does not install is not final; the search goes on with the
      // platform's list.
      DEBUG((DEBUG_ERROR, "Installation of the FDT specified by the \"Fdt\" UEFI variable failed - %r\n", Status));
    }
  }

  // Drops the result of the variable's path. With no list or an empty one the answer is
  // EFI_NOT_FOUND, otherwise the status of the last path tried.
  Status = EFI_NOT_FOUND;
  Zel::PoolPtr<CHAR16> List;
  if (ReadFdtDevicePathList(List.Out()) == EFI_SUCCESS) {
    CONST CHAR16 *Position = List.Get();
    CONST CHAR16 *Start;
    UINTN Length;
    while (FdtNextDevicePath(&Position, &Start, &Length)) {
      // A path inside the list ends at ";" and has no terminator; the extra zeroed character
      // supplies it.
      Zel::PoolPtr<CHAR16> Path(static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16))));
      if (!Path) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      CopyMem(Path.Get(), Start, Length * sizeof(CHAR16));
      Status = InstallFdt(Path.Get());
      if (!EFI_ERROR(Status)) {
        return Installed(Path, SuccessfulDevicePath);
      }
      DEBUG((DEBUG_WARN, "Installation of the FDT using the device path <%s> failed - %r.\n", Path.Get(), Status));
    }
  }
  DEBUG((DEBUG_ERROR, "Failed to install the FDT - %r.\n", Status));
  return Status;
}
