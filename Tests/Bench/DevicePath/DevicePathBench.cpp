// Device path to text and back over a corpus of 10,000 generated paths of
// every node kind, in paths per second: each direction alone and the round
// trip. The closing line gives the share of the round trip spent reading
// text.
#include <benchmark/benchmark.h>

#include <HostPkg/TestMachine.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "FromTextPathGenerator.h"

extern "C++" {
#include <Library/DevicePathLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>

#include "../BenchRatio.h"
}

namespace {

constexpr size_t kCorpusSize = 10000;

std::vector<DevicePathTest::Bytes> &Corpus() {
  static std::vector<DevicePathTest::Bytes> Paths;
  return Paths;
}

std::vector<std::u16string> &Texts() {
  static std::vector<std::u16string> Texts;
  return Texts;
}

void ToText(benchmark::State &State) {
  for (auto _ : State) {
    for (DevicePathTest::Bytes &Path : Corpus()) {
      CHAR16 *Text = ConvertDevicePathToText(DevicePathTest::AsPath(Path), FALSE, FALSE);
      benchmark::DoNotOptimize(Text);
      FreePool(Text);
    }
  }
  State.SetItemsProcessed(State.iterations() * Corpus().size());
}

void FromText(benchmark::State &State) {
  for (auto _ : State) {
    for (const std::u16string &Text : Texts()) {
      EFI_DEVICE_PATH_PROTOCOL *Path = ConvertTextToDevicePath(Text.c_str());
      benchmark::DoNotOptimize(Path);
      FreePool(Path);
    }
  }
  State.SetItemsProcessed(State.iterations() * Texts().size());
}

void ToTextAndBack(benchmark::State &State) {
  for (auto _ : State) {
    for (DevicePathTest::Bytes &Path : Corpus()) {
      CHAR16 *Text = ConvertDevicePathToText(DevicePathTest::AsPath(Path), FALSE, FALSE);
      EFI_DEVICE_PATH_PROTOCOL *Back = ConvertTextToDevicePath(Text);
      benchmark::DoNotOptimize(Back);
      FreePool(Back);
      FreePool(Text);
    }
  }
  State.SetItemsProcessed(State.iterations() * Corpus().size());
}

BENCHMARK(ToText)->Unit(benchmark::kMillisecond);
BENCHMARK(FromText)->Unit(benchmark::kMillisecond);
BENCHMARK(ToTextAndBack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  Host::TestMachine Machine;
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());

  DevicePathTest::PathGenerator Generator(0xbe7c4);
  size_t Mismatches = 0;
  for (size_t Index = 0; Index < kCorpusSize; Index++) {
    Corpus().push_back(Generator.Path());
    CHAR16 *Text = ConvertDevicePathToText(DevicePathTest::AsPath(Corpus().back()), FALSE, FALSE);
    if (Text == nullptr) {
      std::fprintf(stderr, "DevicePathBench: a corpus path has no text\n");
      return 1;
    }
    Texts().push_back(Text);
    EFI_DEVICE_PATH_PROTOCOL *Back = ConvertTextToDevicePath(Text);
    if (Back == nullptr || DevicePathTest::OfPath(Back) != Corpus().back()) {
      Mismatches++;
    }
    FreePool(Back);
    FreePool(Text);
  }
  // A corpus that does not read back would time work the round trip does
  // not do; say so rather than hide it.
  if (Mismatches != 0) {
    std::printf("DevicePathBench: %zu of %zu corpus paths do not read back to the same bytes\n", Mismatches,
                kCorpusSize);
  }

  benchmark::Initialize(&argc, argv);
  Bench::RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  if (auto Ratio = Reporter.Ratio("FromText", "ToTextAndBack")) {
    std::printf("device path from text / round trip time ratio: %.2f\n", *Ratio);
  }
  return 0;
}
