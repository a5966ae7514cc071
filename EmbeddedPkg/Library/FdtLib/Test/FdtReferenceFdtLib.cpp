// The FdtLib side of the comparison, and the text a failing test shows.
#include "FdtReference.h"

#include <Library/FdtLib.h>

#include <cstdio>

namespace FdtDiff {

// Runs FdtLib over a blob in the order its functions require, header check first, then
// reservations, then the walk, and copies the results into a Reading that no longer points into
// the blob. A failed check, or a TotalSize beyond Size, ends it early with the remaining fields at
// their defaults, just as on the libfdt side.
Reading ReadWithFdtLib(const uint8_t *Blob, size_t Size) {
  Reading R;
  R.HeaderCheck = (int)FdtCheckHeader(Blob);
  if (R.HeaderCheck != 0 || FdtTotalSize(Blob) > Size) {
    return R;
  }
  R.ReserveCount = (int)FdtNumMemRsv(Blob);
  for (int Index = 0; Index < R.ReserveCount; Index++) {
    UINT64 Address = 0, Length = 0;
    INTN Status = FdtGetMemRsv(Blob, Index, &Address, &Length);
    // A failed entry is kept with an all-ones address and its status as the size, so it still
    // takes part in the comparison.
    R.Reserves.push_back(Status == 0 ? std::pair<uint64_t, uint64_t>{Address, Length}
                                     : std::pair<uint64_t, uint64_t>{~uint64_t(0), (uint64_t)Status});
  }
  FDT_WALK Walk;
  FdtWalkStart(Blob, &Walk);
  for (;;) {
    FDT_ITEM Item;
    INTN Status = FdtWalkNext(&Walk, &Item);
    if (Status != 0) {
      R.WalkStatus = (int)Status;
      return R;
    }
    FdtDiff::Item I{Item.Token, Item.Name != nullptr ? Item.Name : "", {}};
    if (Item.Token == FDT_PROP) {
      I.Value.assign(Item.Value, Item.Value + Item.Length);
    }
    R.Items.push_back(I);
    // One more call after the ending token would return -FDT_ERR_BADSTRUCTURE and spoil
    // WalkStatus.
    if (Walk.Ended) {
      return R;
    }
  }
}

std::string Describe(const Reading &R) {
  std::string Text = "header " + std::to_string(R.HeaderCheck) + ", reserves " + std::to_string(R.ReserveCount);
  for (auto [Address, Length] : R.Reserves) {
    char Line[64];
    snprintf(Line, sizeof(Line), " [%llx %llx]", (unsigned long long)Address, (unsigned long long)Length);
    Text += Line;
  }
  Text += ", walk " + std::to_string(R.WalkStatus) + ":";
  for (const Item &I : R.Items) {
    // A property "model" with a 4-byte value prints as 3'model'/4.
    Text += " " + std::to_string(I.Token) + "'" + I.Name + "'/" + std::to_string(I.Value.size());
  }
  return Text;
}

}  // namespace FdtDiff
