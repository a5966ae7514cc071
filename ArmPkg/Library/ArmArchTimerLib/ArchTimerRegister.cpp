// Reading a generic-timer register by number, refusing the hypervisor
// timer's.
#include <Library/ArmArchTimerLib.h>

#include <Library/ArmLib.h>
#include <Library/DebugLib.h>

namespace {

using Reader = UINTN(EFIAPI *)(VOID);

// Indexed by register number, CntFrq to CntvOff.
constexpr Reader kReaders[] = {
    ArchTimerReadCntFrq,   ArchTimerReadCntPct,   ArchTimerReadCntkCtl, ArchTimerReadCntpTval,
    ArchTimerReadCntpCtl,  ArchTimerReadCntvTval, ArchTimerReadCntvCtl, ArchTimerReadCntvCt,
    ArchTimerReadCntpCval, ArchTimerReadCntvCval, ArchTimerReadCntvOff,
};
// Eleven readers fill indexes 0 to 10, and CnthCtl is 11. The check catches a missing or extra
// entry but not two swapped ones, so the table must keep the order of the enum.
static_assert(sizeof(kReaders) / sizeof(kReaders[0]) == CnthCtl, "one reader per register below the hypervisor's");

}  // namespace

VOID EFIAPI ArchTimerReadRegister(IN UINT32 Register, OUT UINTN *Value) {
  if (!GenericTimerPresent()) {
    DEBUG((DEBUG_ERROR,
           "Attempt to read ARM Generic Timer registers. But ARM Generic Timer extension is not implemented \n "));
    ASSERT(FALSE);
    // ASSERT can be compiled out, so the return is what keeps the read from going ahead.
    return;
  }
  // Register is unsigned, so one upper bound keeps the index inside the table: 10 is read, 11 to
  // 14 are refused, 15 and above are unknown.
  if (Register < CnthCtl) {
    *Value = kReaders[Register]();
  } else if (Register < RegMaximum) {
    DEBUG((DEBUG_ERROR, "The register is related to Hypervisor Mode. Can't perform requested operation\n "));
  } else {
    DEBUG((DEBUG_ERROR, "Unknown ARM Generic Timer register %x. \n ", Register));
  }
}
