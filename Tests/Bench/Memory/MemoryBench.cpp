// CopyMem and SetMem against the C library's memcpy and memset on the same
// buffers in the same run, reported as time ratios (above 1: slower than the
// C library).
#include <Library/BaseMemoryLib.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../BenchRatio.h"

namespace {

// Runs each of our two routines and its C library counterpart at these three sizes. main registers
// them in code, once per size, so the names carry the size as a suffix, and after the runs it
// looks up the pairs by those names. Each benchmark has buffers of its own, made before its timed
// loop.
const size_t kSizes[] = {64, 4096, 1 << 20};

// Both vectors are written when they are made, so their pages are already in place when the timing
// starts.
struct Buffers {
  explicit Buffers(size_t Size) : Source(Size, 0x5A), Destination(Size, 0) {}
  std::vector<UINT8> Source;
  std::vector<UINT8> Destination;
};

void CopyMemBench(benchmark::State &State) {
  Buffers Data(State.range(0));
  for (auto _ : State) {
    CopyMem(Data.Destination.data(), Data.Source.data(), Data.Source.size());
    // Makes the compiler treat the written memory as read, so it cannot drop a copy whose result
    // is not used.
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * State.range(0));
}

void MemcpyBench(benchmark::State &State) {
  Buffers Data(State.range(0));
  for (auto _ : State) {
    std::memcpy(Data.Destination.data(), Data.Source.data(), Data.Source.size());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * State.range(0));
}

void SetMemBench(benchmark::State &State) {
  Buffers Data(State.range(0));
  for (auto _ : State) {
    // SetMem takes the length before the value, the other way round from memset below.
    SetMem(Data.Destination.data(), Data.Destination.size(), 0xA5);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * State.range(0));
}

void MemsetBench(benchmark::State &State) {
  Buffers Data(State.range(0));
  for (auto _ : State) {
    std::memset(Data.Destination.data(), 0xA5, Data.Destination.size());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * State.range(0));
}

}  // namespace

int main(int Argc, char **Argv) {
  // Registration has to come before the runs start. Arg adds the size to the name, giving
  // "CopyMem/64" and so on.
  for (size_t Size : kSizes) {
    benchmark::RegisterBenchmark("CopyMem", CopyMemBench)->Arg(Size);
    benchmark::RegisterBenchmark("memcpy", MemcpyBench)->Arg(Size);
    benchmark::RegisterBenchmark("SetMem", SetMemBench)->Arg(Size);
    benchmark::RegisterBenchmark("memset", MemsetBench)->Arg(Size);
  }
  benchmark::Initialize(&Argc, Argv);
  Bench::RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);

  std::printf("\nTime ratio to the C library (same run; below 1 is faster):\n");
  for (size_t Size : kSizes) {
    // Rebuilds the suffix the library gave the run, such as "/4096"; a different spelling would
    // find no time and print nothing.
    std::string Arg = "/" + std::to_string(Size);
    for (auto [Ours, Theirs] : {std::pair{"CopyMem", "memcpy"}, std::pair{"SetMem", "memset"}}) {
      // A pair with either side filtered out is passed over.
      if (auto Ratio = Reporter.Ratio(Ours + Arg, Theirs + Arg)) {
        std::printf("  %-7s / %-6s %8zu B: %.2f\n", Ours, Theirs, Size, *Ratio);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
