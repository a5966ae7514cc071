// PCD reads against a plain array read of the same values in the same run,
// reported as time ratios: Get32 by token number and by (GUID, ex token
// number), each on the last token of its kind (the longest lookup).
#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>

#include <gPcdBenchDbTokens.h>

#include "PcdDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../BenchRatio.h"

extern const UINT8 gPcdBenchDb[];
extern const UINTN gPcdBenchDbSize;

namespace {

namespace Tokens = gPcdBenchDbTokens;

// The baseline the two PCD reads are divided by.
void ArrayReadBench(benchmark::State &State) {
  std::vector<UINT32> Values(Tokens::TokenCount);
  for (UINTN Index = 0; Index < Values.size(); Index++) {
    Values[Index] = static_cast<UINT32>(Index + 1);
  }
  // Token n is kept at index n - 1. The volatile makes each pass load the index again, so the read
  // cannot be folded to a constant; the PCD benchmarks load their token the same way, which keeps
  // that cost on both sides.
  volatile UINTN Index = Tokens::PcdPlain31 - 1;
  for (auto _ : State) {
    benchmark::DoNotOptimize(Values[Index]);
  }
}

void GetByNumberBench(benchmark::State &State) {
  volatile UINTN Token = Tokens::PcdPlain31;
  for (auto _ : State) {
    benchmark::DoNotOptimize(DxePcdGet32(Token));
  }
}

void GetByGuidBench(benchmark::State &State) {
  volatile UINTN Token = Tokens::PcdEx31Ex;
  for (auto _ : State) {
    benchmark::DoNotOptimize(DxePcdGet32Ex(&Tokens::gBenchSpaceGuid, Token));
  }
}

}  // namespace

int main(int Argc, char **Argv) {
  Host::TestMachine Machine;
  // Comes before the pool and PCD calls, which need the boot services pointers that the
  // constructors set.
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  // The database is installed from a pool copy because the built-in array is const. Reading back
  // 32 and 131 from the very tokens measured proves both lookups before any timing.
  if (PcdInstallDatabases(AllocateCopyPool(gPcdBenchDbSize, gPcdBenchDb), gPcdBenchDbSize, nullptr, 0) != EFI_SUCCESS ||
      DxePcdGet32(Tokens::PcdPlain31) != 32 || DxePcdGet32Ex(&Tokens::gBenchSpaceGuid, Tokens::PcdEx31Ex) != 131) {
    std::fprintf(stderr, "the benchmark database does not read back\n");
    return 1;
  }

  // These names are the keys that Ratio is asked for below.
  benchmark::RegisterBenchmark("ArrayRead", ArrayReadBench);
  benchmark::RegisterBenchmark("Get32", GetByNumberBench);
  benchmark::RegisterBenchmark("Get32Ex", GetByGuidBench);
  benchmark::Initialize(&Argc, Argv);
  Bench::RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);

  std::printf("\nTime ratio to a plain array read (same run; 1 is as fast):\n");
  for (const char *Ours : {"Get32", "Get32Ex"}) {
    if (auto Ratio = Reporter.Ratio(Ours, "ArrayRead")) {
      std::printf("  %-8s / array read: %.1f\n", Ours, *Ratio);
    }
  }
  benchmark::Shutdown();
  return 0;
}
