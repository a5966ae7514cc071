// The performance counter on the generic timer, and the start-up check that
// the timer can serve as one.
#include <Library/ArmArchTimerLib.h>

#include <Library/DebugLib.h>
#include <Library/PcdLib.h>

RETURN_STATUS EFIAPI ArchTimerLibConstructor(VOID) {
  if (GenericTimerPresent()) {
    constexpr UINT32 kFixedFrequency = PcdGet32(PcdArmArchTimerFreqInHz);
    if constexpr (kFixedFrequency != 0) {
      // A platform that names a frequency names one of at least 1 MHz.
      ASSERT(kFixedFrequency / 1000000 != 0);
    }
    // The firmware that ran earlier must have programmed the frequency.
    ASSERT(ArmGenericTimerGetTimerFreq() != 0);
  } else {
    DEBUG((DEBUG_ERROR, "ARM Architectural Timer is not available in the CPU, hence this library cannot be used.\n"));
    ASSERT(FALSE);
  }
  return RETURN_SUCCESS;
}

UINT64 EFIAPI TimerGetPerformanceCounter(VOID) {
  return GenericTimerReadPhysicalCount();
}

UINT64 EFIAPI TimerGetPerformanceCounterProperties(OUT UINT64 *StartValue OPTIONAL, OUT UINT64 *EndValue OPTIONAL) {
  if (StartValue != NULL) {
    *StartValue = 0;
  }
  if (EndValue != NULL) {
    *EndValue = 0xFFFFFFFFFFFFFFFFULL;
  }
  return ArmGenericTimerGetTimerFreq();
}
