// Entry of every UEFI application: library constructors, the module's entry,
// then the library destructors, whatever the entry returned.
#include <Uefi.h>
#include <Library/ImageEntryLists.h>

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  RunLibraryConstructors(ImageHandle, SystemTable);
  EFI_STATUS Status = RunModuleEntryPoints(ImageHandle, SystemTable);
  RunLibraryDestructors(ImageHandle, SystemTable);
  return Status;
}
