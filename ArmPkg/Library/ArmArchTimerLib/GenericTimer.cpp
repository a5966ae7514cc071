// The generic timer's frequency and physical count, read by register number.
#include <Library/ArmArchTimerLib.h>

BOOLEAN EFIAPI GenericTimerPresent(VOID) {
  return TRUE;
}

UINTN EFIAPI ArmGenericTimerGetTimerFreq(VOID) {
  UINTN Value = 0;  // stays 0 when the read is refused
  ArchTimerReadRegister(CntFrq, &Value);
  return Value;
}

UINT64 EFIAPI GenericTimerReadPhysicalCount(VOID) {
  UINTN Value = 0;
  ArchTimerReadRegister(CntPct, &Value);
  return Value;
}
