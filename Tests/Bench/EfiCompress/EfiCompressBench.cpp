// Output size and time of the encoder and of gzip -9 on the same inputs:
// text-like words, a mix of runs, random stretches and text, and the
// benchmark program's own executable. The "bytes_out" counter is the
// compressed size; after the runs the program prints, per input, our size
// and time over gzip -9's.
#include <HostPkg/FuzzMachine.h>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C++" {
#include "Compress.h"
}

#include "../BenchRatio.h"

namespace {

using Bytes = std::vector<UINT8>;

// Compares two compressors on three inputs that Input() builds once and both benchmarks pick by
// their argument, 0 to 2. Each benchmark stores its compressed size in OutputSizes() under the
// name the reporter uses for its time, and main joins the two per input. The generated inputs come
// from fixed seeds and so repeat from run to run, while the executable changes with the build.
// Prose strings together words drawn at random and cuts the last one to reach the exact size.
Bytes Prose(size_t Size) {
  const char *Words[] = {"the ", "firmware ", "shell ", "loads ",  "a ",    "driver ", "from ", "volume ",
                         "and ", "maps ",     "every ", "device ", "path ", "to ",     "its ",  "name.\n"};
  std::mt19937 Generator(1);
  Bytes Result;
  while (Result.size() < Size) {
    for (const char *Char = Words[Generator() % 16]; *Char != 0; Char++) {
      Result.push_back(static_cast<UINT8>(*Char));
    }
  }
  Result.resize(Size);
  return Result;
}

// One round is 3000 equal bytes, 5000 random ones and the same 20000 bytes of text, 28000 in all.
// For 1 MiB that makes 37 full rounds (1036000 bytes) and 12576 bytes of the next, which ends
// within its text. The repeated byte is the part number, so neighbouring runs differ.
Bytes Mixed(size_t Size) {
  std::mt19937 Generator(2);
  Bytes Result;
  const Bytes Text = Prose(20000);
  for (size_t Part = 0; Result.size() < Size; Part++) {
    if (Part % 3 == 0) {
      Result.insert(Result.end(), 3000, static_cast<UINT8>(Part));
    } else if (Part % 3 == 1) {
      for (int Index = 0; Index < 5000; Index++) {
        Result.push_back(static_cast<UINT8>(Generator()));
      }
    } else {
      Result.insert(Result.end(), Text.begin(), Text.end());
    }
  }
  Result.resize(Size);
  return Result;
}

Bytes OwnExecutable() {
  std::ifstream File("/proc/self/exe", std::ios::binary);
  Bytes Result((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  // Caps the input at 4 MiB; a smaller executable keeps its size.
  Result.resize(std::min<size_t>(Result.size(), 4 << 20));
  return Result;
}

// The first call builds all three inputs, and it happens before a timed loop. The order must match
// kNames.
const Bytes &Input(int Which) {
  static const Bytes Inputs[] = {Prose(1 << 20), Mixed(1 << 20), OwnExecutable()};
  return Inputs[Which];
}

const char *kNames[] = {"prose_1MiB", "mixed_1MiB", "executable"};

// The compressed size of each run, by its benchmark name.
std::map<std::string, double> &OutputSizes() {
  static std::map<std::string, double> Sizes;
  return Sizes;
}

void BM_EfiCompress(benchmark::State &State) {
  Host::FuzzMachine();
  const Bytes &Data = Input(static_cast<int>(State.range(0)));
  State.SetLabel(kNames[State.range(0)]);
  UINT64 Needed = 0;
  // With no output buffer this call only reports the size needed, so its status is not looked at.
  Compress(Data.data(), Data.size(), nullptr, &Needed);
  Bytes Output(Needed);
  for (auto _ : State) {
    // Compress takes the buffer's size in and writes the result's size back, so it is set again
    // for each pass.
    UINT64 Size = Needed;
    if (Compress(Data.data(), Data.size(), Output.data(), &Size) != EFI_SUCCESS) {
      State.SkipWithError("compression failed");
      return;
    }
  }
  State.counters["bytes_out"] = static_cast<double>(Needed);
  // The key must be spelled as the library names the run, function name, slash and argument, for
  // example "BM_EfiCompress/0".
  OutputSizes()["BM_EfiCompress/" + std::to_string(State.range(0))] = static_cast<double>(Needed);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Data.size()));
}

void BM_Gzip9(benchmark::State &State) {
  const Bytes &Data = Input(static_cast<int>(State.range(0)));
  State.SetLabel(kNames[State.range(0)]);
  // compressBound allows for the zlib wrapper, and gzip's header and trailer are longer; the extra
  // bytes cover that. With room for everything, a single deflate call with Z_FINISH completes the
  // stream.
  Bytes Output(compressBound(Data.size()) + 64);
  size_t Produced = 0;
  for (auto _ : State) {
    // A finished stream takes no more input, so each pass sets up its own, and that cost is part
    // of the time.
    z_stream Stream = {};
    // 31: a 32 KiB window with the gzip framing, as gzip writes it.
    deflateInit2(&Stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    Stream.next_in = const_cast<UINT8 *>(Data.data());
    Stream.avail_in = static_cast<uInt>(Data.size());
    Stream.next_out = Output.data();
    Stream.avail_out = static_cast<uInt>(Output.size());
    deflate(&Stream, Z_FINISH);
    Produced = Stream.total_out;
    deflateEnd(&Stream);
  }
  State.counters["bytes_out"] = static_cast<double>(Produced);
  OutputSizes()["BM_Gzip9/" + std::to_string(State.range(0))] = static_cast<double>(Produced);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Data.size()));
}

BENCHMARK(BM_EfiCompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gzip9)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Bench::RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  for (int Which = 0; Which < 3; Which++) {
    const std::string Ours = "BM_EfiCompress/" + std::to_string(Which);
    const std::string Peer = "BM_Gzip9/" + std::to_string(Which);
    const auto Time = Reporter.Ratio(Ours, Peer);
    // A filtered benchmark has no time, and a failed one returns before it stores a size. Checking
    // with count() also keeps the lookups below from adding zero entries.
    if (!Time || OutputSizes().count(Ours) == 0 || OutputSizes().count(Peer) == 0) {
      continue;
    }
    // Below 1 is better for both figures: 300000 bytes against 400000 print as 0.750.
    std::printf("eficompress / gzip -9 on %s: size ratio %.3f, time ratio %.2f\n", kNames[Which],
                OutputSizes()[Ours] / OutputSizes()[Peer], *Time);
  }
  return 0;
}
