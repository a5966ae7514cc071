// Memory type information for the next boot: how many pages of each type to
// reserve up front, adapted to what this boot used.
#include "InternalBm.h"

#include <Guid/MemoryTypeInformation.h>
#include <Library/DebugLib.h>
#include <Library/HobLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Pi/PiHob.h>

namespace {

constexpr EFI_BOOT_MODE kBootWithDefaultSettings = 0x04;
constexpr EFI_BOOT_MODE kBootInRecoveryMode = 0x20;
constexpr const CHAR16 *kVariableName = u"MemoryTypeInformation";

// The entries of a table, counted up to its end entry and never past Size
// bytes.
UINTN EntryCount(CONST EFI_MEMORY_TYPE_INFORMATION *Table, UINTN Size) {
  UINTN Count = 0;
  while ((Count + 1) * sizeof(EFI_MEMORY_TYPE_INFORMATION) <= Size && Table[Count].Type != EfiMaxMemoryType) {
    Count++;
  }
  return Count;
}

UINT32 NextPages(UINT32 Previous, UINT32 Current, EFI_BOOT_MODE BootMode) {
  UINT32 Next = Previous;
  if (Current + (Current >> 1) < Previous) {
    // Far more was reserved than used: shrink only when asked for defaults.
    if (BootMode == kBootWithDefaultSettings) {
      Next = Current + (Current >> 2);
    }
  } else if (Current > Previous) {
    Next = Current + (Current >> 2);
  }
  return Next > 0 && Next < 4 ? 4 : Next;
}

}  // namespace

VOID BmSetMemoryTypeInformationVariable(BOOLEAN Boot) {
  (VOID) Boot;  // a warm reset on change is off in this system
  EFI_BOOT_MODE BootMode = GetBootModeHob();
  if (BootMode == kBootInRecoveryMode) {
    return;
  }
  BOOLEAN VariableExists = FALSE;
  if (BootMode != kBootWithDefaultSettings) {
    UINTN Size = 0;
    VariableExists = gRT->GetVariable(const_cast<CHAR16 *>(kVariableName), &gEfiMemoryTypeInformationGuid, NULL, &Size,
                                      NULL) == EFI_BUFFER_TOO_SMALL;
  }
  EFI_MEMORY_TYPE_INFORMATION *Current = NULL;
  if (EFI_ERROR(LookUpConfigurationTable(&gEfiMemoryTypeInformationGuid, reinterpret_cast<VOID **>(&Current))) ||
      Current == NULL) {
    return;
  }
  EFI_HOB_GUID_TYPE *Hob = static_cast<EFI_HOB_GUID_TYPE *>(FindFirstGuidHob(&gEfiMemoryTypeInformationGuid));
  if (Hob == NULL || Hob->Header.HobLength < sizeof(EFI_HOB_GUID_TYPE)) {
    return;
  }
  EFI_MEMORY_TYPE_INFORMATION *Previous = reinterpret_cast<EFI_MEMORY_TYPE_INFORMATION *>(Hob + 1);
  UINTN PreviousSize = Hob->Header.HobLength - sizeof(EFI_HOB_GUID_TYPE);
  UINTN PreviousCount = EntryCount(Previous, PreviousSize);
  // The configuration table carries no size: it ends at its end entry, and
  // holds at most one entry per memory type.
  UINTN CurrentCount = EntryCount(Current, (EfiMaxMemoryType + 1) * sizeof(EFI_MEMORY_TYPE_INFORMATION));

  DEBUG((DEBUG_INFO, "Memory  Previous  Current    Next   \n"));
  DEBUG((DEBUG_INFO, " Type    Pages     Pages     Pages  \n"));
  DEBUG((DEBUG_INFO, "======  ========  ========  ========\n"));
  BOOLEAN Changed = FALSE;
  for (UINTN Index = 0; Index < PreviousCount; Index++) {
    UINTN Match = 0;
    while (Match < CurrentCount && Current[Match].Type != Previous[Index].Type) {
      Match++;
    }
    if (Match == CurrentCount) {
      continue;
    }
    UINT32 PreviousPages = Previous[Index].NumberOfPages;
    UINT32 CurrentPages = Current[Match].NumberOfPages;
    UINT32 Next = NextPages(PreviousPages, CurrentPages, BootMode);
    if (Next != PreviousPages) {
      Previous[Index].NumberOfPages = Next;
      Changed = TRUE;
    }
    DEBUG((DEBUG_INFO, "  %02x    %08x  %08x  %08x\n", Previous[Index].Type, PreviousPages, CurrentPages, Next));
  }
  if (Changed || !VariableExists) {
    EFI_STATUS Status = BmSetVariableAndReportStatusCodeOnError(
        kVariableName, &gEfiMemoryTypeInformationGuid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
        PreviousSize, Previous);
    if (EFI_ERROR(Status)) {
      DEBUG((DEBUG_ERROR, "Memory Type Information settings cannot be saved. OS S4 may fail!\n"));
    }
  }
}
