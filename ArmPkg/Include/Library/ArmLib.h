// The processor's generic-timer registers, one reader each: a single
// system-register read of the 64-bit value. On the host build the machine
// models the registers on its clock.
#pragma once

#include <Base.h>

UINTN EFIAPI ArchTimerReadCntFrq(VOID);    // CNTFRQ_EL0: counter frequency in Hz
UINTN EFIAPI ArchTimerReadCntPct(VOID);    // CNTPCT_EL0: physical count
UINTN EFIAPI ArchTimerReadCntkCtl(VOID);   // CNTKCTL_EL1
UINTN EFIAPI ArchTimerReadCntpTval(VOID);  // CNTP_TVAL_EL0
UINTN EFIAPI ArchTimerReadCntpCtl(VOID);   // CNTP_CTL_EL0
UINTN EFIAPI ArchTimerReadCntvTval(VOID);  // CNTV_TVAL_EL0
UINTN EFIAPI ArchTimerReadCntvCtl(VOID);   // CNTV_CTL_EL0
UINTN EFIAPI ArchTimerReadCntvCt(VOID);    // CNTVCT_EL0: virtual count
UINTN EFIAPI ArchTimerReadCntpCval(VOID);  // CNTP_CVAL_EL0
UINTN EFIAPI ArchTimerReadCntvCval(VOID);  // CNTV_CVAL_EL0
UINTN EFIAPI ArchTimerReadCntvOff(VOID);   // CNTVOFF_EL2
