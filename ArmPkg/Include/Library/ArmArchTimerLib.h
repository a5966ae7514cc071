// The architected timer: a free-running counter and its frequency, straight
// from the processor's generic-timer registers.
//
// The counter starts at 0, counts up and wraps after 0xFFFFFFFFFFFFFFFF.
#pragma once

#include <Base.h>

// The generic-timer registers by number, as ArchTimerReadRegister takes
// them. The hypervisor timer's registers (CnthCtl to CnthpCval) are named
// only to be refused.
enum ARM_ARCH_TIMER_REGS : UINT32 {
  CntFrq = 0,
  CntPct = 1,
  CntkCtl = 2,
  CntpTval = 3,
  CntpCtl = 4,
  CntvTval = 5,
  CntvCtl = 6,
  CntvCt = 7,
  CntpCval = 8,
  CntvCval = 9,
  CntvOff = 10,
  CnthCtl = 11,
  CnthpTval = 12,
  CnthpCtl = 13,
  CnthpCval = 14,
  RegMaximum = 15
};

// Checks that the timer is usable: the platform's fixed frequency setting,
// when it has one, is at least 1 MHz, and the frequency register was
// programmed. Always RETURN_SUCCESS.
RETURN_STATUS EFIAPI ArchTimerLibConstructor(VOID);

// The physical count (CNTPCT_EL0).
UINT64 EFIAPI TimerGetPerformanceCounter(VOID);

// The counter's frequency in Hz (CNTFRQ_EL0); the counter runs from
// *StartValue 0 up to *EndValue 0xFFFFFFFFFFFFFFFF (each when given).
UINT64 EFIAPI TimerGetPerformanceCounterProperties(OUT UINT64 *StartValue OPTIONAL, OUT UINT64 *EndValue OPTIONAL);

// *Value = the register Register (CntFrq to CntvOff). A hypervisor timer
// register or an unknown number is reported on the debug log and leaves
// *Value as it was.
VOID EFIAPI ArchTimerReadRegister(IN UINT32 Register, OUT UINTN *Value);

// The generic timer's readers over ArchTimerReadRegister. The timer is part
// of the architecture, so it is always present; a refused read gives 0.
BOOLEAN EFIAPI GenericTimerPresent(VOID);
UINTN EFIAPI ArmGenericTimerGetTimerFreq(VOID);
UINT64 EFIAPI GenericTimerReadPhysicalCount(VOID);
