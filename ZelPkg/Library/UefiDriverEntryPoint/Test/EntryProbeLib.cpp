// A library whose constructor and destructor leave a mark, so tests can see
// when the generated lists call them.
#include "EntryProbe.h"

VOID EntryProbeMark(IN EFI_SYSTEM_TABLE *SystemTable, IN CHAR8 Mark) {
  SystemTable->RuntimeServices->SetVariable(const_cast<CHAR16 *>(ENTRY_PROBE_VARIABLE), &gEntryProbeVariableGuid,
                                            EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_APPEND_WRITE, 1, &Mark);
}

EFI_STATUS EFIAPI EntryProbeConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EntryProbeMark(SystemTable, 'C');
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EntryProbeDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EntryProbeMark(SystemTable, 'D');
  return EFI_SUCCESS;
}
