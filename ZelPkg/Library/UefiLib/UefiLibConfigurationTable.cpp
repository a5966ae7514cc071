// Finding a vendor table in the system table.
#include <Library/UefiLib.h>

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

// Walks the system table's configuration entries in order and returns the pointer of the first
// whose GUID matches. The output is cleared beforehand, so it is NULL whenever EFI_NOT_FOUND is
// returned.
EFI_STATUS EFIAPI LookUpConfigurationTable(IN CONST EFI_GUID *TableGuid, OUT VOID **Table) {
  ASSERT_NOT_NULL(TableGuid);
  ASSERT_NOT_NULL(Table);
  *Table = NULL;
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid(TableGuid, &gST->ConfigurationTable[Index].VendorGuid)) {
      *Table = gST->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
