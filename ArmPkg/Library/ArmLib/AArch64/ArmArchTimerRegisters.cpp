// The generic-timer registers, read with MRS.
#include <Library/ArmLib.h>

// Each use of this macro defines one reader declared in ArmLib.h, with the register's name pasted
// into a single mrs instruction. The asm is volatile so that the compiler neither drops nor merges
// reads; without that, a loop polling the counter could keep seeing one old value.
#define ARCH_TIMER_READER(Name, Register)                     \
  UINTN EFIAPI Name(VOID) {                                   \
    UINT64 Value;                                             \
    __asm__ volatile("mrs %0, " #Register : "=r"(Value) : :); \
    return Value;                                             \
  }

// The EL0 and EL1 registers can be read at EL1, but cntvoff_el2, the last one, needs EL2 or
// higher.
ARCH_TIMER_READER(ArchTimerReadCntFrq, cntfrq_el0)
ARCH_TIMER_READER(ArchTimerReadCntPct, cntpct_el0)
ARCH_TIMER_READER(ArchTimerReadCntkCtl, cntkctl_el1)
ARCH_TIMER_READER(ArchTimerReadCntpTval, cntp_tval_el0)
ARCH_TIMER_READER(ArchTimerReadCntpCtl, cntp_ctl_el0)
ARCH_TIMER_READER(ArchTimerReadCntvTval, cntv_tval_el0)
ARCH_TIMER_READER(ArchTimerReadCntvCtl, cntv_ctl_el0)
ARCH_TIMER_READER(ArchTimerReadCntvCt, cntvct_el0)
ARCH_TIMER_READER(ArchTimerReadCntpCval, cntp_cval_el0)
ARCH_TIMER_READER(ArchTimerReadCntvCval, cntv_cval_el0)
ARCH_TIMER_READER(ArchTimerReadCntvOff, cntvoff_el2)
