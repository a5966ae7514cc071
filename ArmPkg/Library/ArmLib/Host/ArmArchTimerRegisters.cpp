// The generic-timer registers of the emulated machine, read through the
// system-register hook it exports.
#include <HostSystemRegisters.h>
#include <Library/ArmLib.h>

// Each use of this macro defines one reader with the same name and signature as its AArch64
// counterpart, so callers build unchanged on the host. The read becomes a call to the machine's
// hook with the register's encoding, and the hook supplies the value.
#define ARCH_TIMER_READER(Name, Encoding)    \
  UINTN EFIAPI Name(VOID) {                  \
    return HostSystemRegisterRead(Encoding); \
  }

ARCH_TIMER_READER(ArchTimerReadCntFrq, HOST_SYSREG_CNTFRQ_EL0)
ARCH_TIMER_READER(ArchTimerReadCntPct, HOST_SYSREG_CNTPCT_EL0)
ARCH_TIMER_READER(ArchTimerReadCntkCtl, HOST_SYSREG_CNTKCTL_EL1)
ARCH_TIMER_READER(ArchTimerReadCntpTval, HOST_SYSREG_CNTP_TVAL_EL0)
ARCH_TIMER_READER(ArchTimerReadCntpCtl, HOST_SYSREG_CNTP_CTL_EL0)
ARCH_TIMER_READER(ArchTimerReadCntvTval, HOST_SYSREG_CNTV_TVAL_EL0)
ARCH_TIMER_READER(ArchTimerReadCntvCtl, HOST_SYSREG_CNTV_CTL_EL0)
ARCH_TIMER_READER(ArchTimerReadCntvCt, HOST_SYSREG_CNTVCT_EL0)
ARCH_TIMER_READER(ArchTimerReadCntpCval, HOST_SYSREG_CNTP_CVAL_EL0)
ARCH_TIMER_READER(ArchTimerReadCntvCval, HOST_SYSREG_CNTV_CVAL_EL0)
ARCH_TIMER_READER(ArchTimerReadCntvOff, HOST_SYSREG_CNTVOFF_EL2)
