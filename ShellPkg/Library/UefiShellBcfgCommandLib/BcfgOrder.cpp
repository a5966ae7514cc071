// bcfg rm and mv: the order variable rewritten around one entry.
#include "Bcfg.h"

namespace {

VOID ReportWriteFailure(CONST CHAR16 *Name) {
  ShellPrintHiiString(-1, -1, NULL, STR_BCFG_WRITE_FAIL, gShellBcfgHiiHandle, u"bcfg", Name);
}

}  // namespace

// The option variable goes first, and the order is rewritten only once that delete has succeeded.
// OrderArray is only read; the shorter list is built in a new buffer.
SHELL_STATUS BcfgRemove(IN UINT32 ListKind, IN CONST UINT16 *OrderArray, IN UINTN OrderCount, IN UINT16 Position) {
  ASSERT(Position < OrderCount);
  CHAR16 Name[kBcfgNameLength];
  BcfgOptionName(Name, BcfgListPrefix(ListKind), OrderArray[Position]);
  // Size 0 makes SetVariable delete the option variable.
  if (EFI_ERROR(BcfgWriteVariable(Name, 0, NULL))) {
    ReportWriteFailure(Name);
    return SHELL_INVALID_PARAMETER;
  }
  UINTN NewCount = OrderCount - 1;
  // The extra entry keeps the allocation above zero bytes when the last option is removed.
  // NewCount is then 0, so the write below deletes the order variable.
  Zel::PoolPtr<UINT16> NewOrder(static_cast<UINT16 *>(AllocateZeroPool((NewCount + 1) * sizeof(UINT16))));
  if (!NewOrder) {
    ReportWriteFailure(BcfgOrderName(ListKind));
    return SHELL_INVALID_PARAMETER;
  }
  CopyMem(NewOrder.Get(), OrderArray, Position * sizeof(UINT16));
  // Closes the gap: {0, 1, 2, 3} with Position 1 copies one entry above and two here, giving {0,
  // 2, 3}.
  CopyMem(NewOrder.Get() + Position, OrderArray + Position + 1, (NewCount - Position) * sizeof(UINT16));
  if (EFI_ERROR(BcfgWriteVariable(BcfgOrderName(ListKind), NewCount * sizeof(UINT16), NewOrder.Get()))) {
    ReportWriteFailure(BcfgOrderName(ListKind));
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS BcfgMove(IN UINT32 ListKind, IN CONST UINT16 *OrderArray, IN UINTN OrderCount, IN UINT16 Position,
                      IN UINT16 NewPosition) {
  ASSERT(Position < OrderCount);
  Zel::PoolPtr<UINT16> NewOrder(static_cast<UINT16 *>(AllocateCopyPool(OrderCount * sizeof(UINT16), OrderArray)));
  if (!NewOrder) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // A target past the end means the last place.
  UINTN Target = NewPosition >= OrderCount ? OrderCount - 1 : NewPosition;
  UINT16 Moved = NewOrder[Position];
  // Take the entry out, then open a gap at Target; both copies overlap, which CopyMem allows.
  // Moving 0 to 2 in {0, 1, 2, 3} gives {1, 2, 3, 3}, and storing Moved at 2 then gives {1, 2, 0,
  // 3}.
  CopyMem(NewOrder.Get() + Position, NewOrder.Get() + Position + 1, (OrderCount - Position - 1) * sizeof(UINT16));
  CopyMem(NewOrder.Get() + Target + 1, NewOrder.Get() + Target, (OrderCount - Target - 1) * sizeof(UINT16));
  NewOrder[Target] = Moved;
  if (EFI_ERROR(BcfgWriteVariable(BcfgOrderName(ListKind), OrderCount * sizeof(UINT16), NewOrder.Get()))) {
    ReportWriteFailure(BcfgOrderName(ListKind));
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}
