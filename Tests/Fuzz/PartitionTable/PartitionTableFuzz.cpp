// The partition-table reader on arbitrary bytes as a disk's first blocks:
// it must refuse what is malformed, never ask for a block past the disk,
// and never give a partition that leaves the disk or overlaps another.
#include <HostPkg/PartitionTable.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr UINT32 kBlockSize = 512;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // The first two bytes choose the disk's size, so headers can point both
  // inside and beyond the input; blocks past the input read as zeros.
  if (Size < 2) {
    return 0;
  }
  UINT64 LastBlock = (UINT64(Data[0]) | UINT64(Data[1]) << 8) + Size / kBlockSize;
  std::vector<UINT8> Input(Data + 2, Data + Size);
  auto Reader = [&](UINT64 Lba, UINT64 Count, UINT8 *Buffer) {
    if (Count == 0 || Lba > LastBlock || Count - 1 > LastBlock - Lba) {
      std::abort();  // a read past the disk
    }
    std::memset(Buffer, 0, Count * kBlockSize);
    UINT64 From = Lba * kBlockSize;
    if (From < Input.size()) {
      std::memcpy(Buffer, Input.data() + From, std::min<UINT64>(Count * kBlockSize, Input.size() - From));
    }
    return true;
  };
  Host::Partition::Table Found = Host::Partition::ReadTable(kBlockSize, LastBlock, Reader);
  for (const Host::Partition::Found &Part : Found.Partitions) {
    if (Part.Start == 0 || Part.Size == 0 || Part.Start > LastBlock || Part.Size - 1 > LastBlock - Part.Start) {
      std::abort();
    }
    for (const Host::Partition::Found &Other : Found.Partitions) {
      if (&Other != &Part && Part.Start <= Other.Start + Other.Size - 1 && Other.Start <= Part.Start + Part.Size - 1) {
        std::abort();
      }
    }
  }
  return 0;
}
