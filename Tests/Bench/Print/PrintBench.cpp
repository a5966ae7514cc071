// UnicodeSPrint against the C library's wide formatting of the same text,
// both measured in this run; the closing line gives their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include <Uefi.h>
#include <Library/PrintLib.h>

#include "../BenchRatio.h"

namespace {

// A typical shell line: a name, counts, a hex field, padding.
constexpr UINT32 kFlags = 0x2F;
constexpr INT32 kCount = -1234;
constexpr UINT32 kWidth = 77;

void UnicodeSPrintLine(benchmark::State &State) {
  CHAR16 Buffer[128];
  for (auto _ : State) {
    UINTN Length = UnicodeSPrint(Buffer, sizeof(Buffer), u"%s: %d items, 0x%08x flags, %-10a|%5u\r\n", u"Device",
                                 kCount, kFlags, "name", kWidth);
    benchmark::DoNotOptimize(Buffer);
    benchmark::DoNotOptimize(Length);
  }
}

void SwprintfLine(benchmark::State &State) {
  wchar_t Buffer[128];
  for (auto _ : State) {
    int Length = std::swprintf(Buffer, 128, L"%ls: %d items, 0x%08X flags, %-10s|%5u\r\n", L"Device", kCount, kFlags,
                               "name", kWidth);
    benchmark::DoNotOptimize(Buffer);
    benchmark::DoNotOptimize(Length);
  }
}

BENCHMARK(UnicodeSPrintLine);
BENCHMARK(SwprintfLine);

// Both sides must make the same text, or the ratio compares nothing.
bool SameText() {
  CHAR16 Ours[128];
  wchar_t Theirs[128];
  UnicodeSPrint(Ours, sizeof(Ours), u"%s: %d items, 0x%08x flags, %-10a|%5u\r\n", u"Device", kCount, kFlags, "name",
                kWidth);
  std::swprintf(Theirs, 128, L"%ls: %d items, 0x%08X flags, %-10s|%5u\r\n", L"Device", kCount, kFlags, "name", kWidth);
  std::u16string A(Ours);
  std::wstring B(Theirs);
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](CHAR16 X, wchar_t Y) { return (wchar_t)X == Y; });
}

}  // namespace

int main(int argc, char **argv) {
  if (!SameText()) {
    std::fprintf(stderr, "PrintBench: the two sides format different text\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  Bench::RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  if (auto Ratio = Reporter.Ratio("UnicodeSPrintLine", "SwprintfLine")) {
    std::printf("UnicodeSPrint / swprintf time ratio: %.2f\n", *Ratio);
  }
  return 0;
}
