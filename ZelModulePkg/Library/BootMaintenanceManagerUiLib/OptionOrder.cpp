// The saves of the change-order pages. The chosen options go first, in the
// chosen order; every other number of the order variable (hidden and
// inactive options, or ones the menu could not read) keeps its relative
// place behind them, and the variable keeps its length: nothing is padded.
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "BootMaintenance.h"
#include "OptionKind.h"

namespace {

// Chosen holds option numbers plus one, ended by 0 or by the array's end. With an order of 3, 0,
// 5, 1 and Chosen 2, 4, 0, options 1 and 3 move to the front and 1, 3, 0, 5 is written.
EFI_STATUS ApplyOrder(IN CONST BMM_OPTION_KIND &Kind, IN CONST UINT32 *Chosen) {
  Zel::PoolPtr<UINT16> Order;
  UINTN OrderSize = 0;
  if (EFI_ERROR(GetGlobalVariableAllocated(Kind.OrderName, reinterpret_cast<VOID **>(Order.Out()), &OrderSize))) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Count = OrderSize / sizeof(UINT16);
  // Order is overwritten from the front while numbers are still being looked up, so the search
  // runs on a copy that shrinks as numbers are placed.
  Zel::PoolPtr<UINT16> Rest(static_cast<UINT16 *>(AllocateCopyPool(Count * sizeof(UINT16), Order.Get())));
  if (!Rest && Count != 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Placed = 0;
  UINTN Left = Count;
  for (UINTN Index = 0; Index < BMM_MAX_ENTRIES && Chosen[Index] != 0; ++Index) {
    UINT16 Wanted = static_cast<UINT16>(Chosen[Index] - 1);
    // A chosen number the variable does not hold is skipped, so the save never adds one. Each
    // match moves one number from Rest to Order, which keeps Placed plus Left equal to Count.
    for (UINTN Position = 0; Position < Left; ++Position) {
      if (ReadUnaligned16(&Rest.Get()[Position]) == Wanted) {
        WriteUnaligned16(&Order.Get()[Placed++], Wanted);
        CopyMem(&Rest.Get()[Position], &Rest.Get()[Position + 1], (Left - Position - 1) * sizeof(UINT16));
        --Left;
        break;
      }
    }
  }
  CopyMem(&Order.Get()[Placed], Rest.Get(), Left * sizeof(UINT16));
  EFI_STATUS Status =
      gRT->SetVariable(const_cast<CHAR16 *>(Kind.OrderName), &gEfiGlobalVariableGuid,
                       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                       Count * sizeof(UINT16), Order.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The menu follows the variable's order, so it is rebuilt after the write. A failed rebuild is
  // returned as an error although the variable has already changed.
  return Kind.Type == LoadOptionTypeBoot ? BmmBuildBootOptionMenu(mBmmCallbackInfo)
                                         : BmmBuildDriverOptionMenu(mBmmCallbackInfo);
}

}  // namespace

// Accepts an order whose numbers are all in the menu and none of them twice. It may name fewer
// options than the menu has, even none.
BOOLEAN BmmOrderNamesMenu(IN CONST UINT32 *Order, IN CONST BMM_MENU_OPTION *Menu) {
  for (UINTN Index = 0; Index < BMM_MAX_ENTRIES && Order[Index] != 0; ++Index) {
    if (Index >= Menu->MenuNumber) {
      return FALSE;
    }
    BOOLEAN Known = FALSE;
    for (UINTN Entry = 0; Entry < Menu->MenuNumber && !Known; ++Entry) {
      // Orders store the option number plus one so that 0 can end the list: option 0 appears as 1.
      Known = BmmGetMenuEntry(Menu, Entry)->OptionNumber + 1 == Order[Index];
    }
    for (UINTN Earlier = 0; Earlier < Index && Known; ++Earlier) {
      Known = Order[Earlier] != Order[Index];
    }
    if (!Known) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_STATUS BmmUpdateBootOrder(IN BMM_PRIVATE_DATA *Private) {
  return ApplyOrder(kBootOptionKind, Private->BmmFakeNvData.BootOptionOrder);
}

EFI_STATUS BmmUpdateDriverOrder(IN BMM_PRIVATE_DATA *Private) {
  return ApplyOrder(kDriverOptionKind, Private->BmmFakeNvData.DriverOptionOrder);
}
