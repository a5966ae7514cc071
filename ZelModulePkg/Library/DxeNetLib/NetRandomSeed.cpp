// A seed for the drivers' counters and random bytes.
#include <Library/NetLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

UINT32 EFIAPI NetRandomSeed(VOID) {
  // Without a clock the zeroed time still gives the monotonic count.
  EFI_TIME Time = {};
  gRT->GetTime(&Time, NULL);
  UINT32 Seed = ((UINT32)(UINT8)~Time.Hour << 24) | ((UINT32)Time.Day << 16) | ((UINT32)Time.Minute << 8) | Time.Second;
  Seed ^= Time.Nanosecond;
  Seed ^= (UINT32)Time.Year << 7;
  UINT64 Count = 0;
  gBS->GetNextMonotonicCount(&Count);
  return Seed + (UINT32)Count;
}
