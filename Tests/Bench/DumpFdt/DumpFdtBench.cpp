// The time dumpfdt takes to print QEMU's virt tree on the machine's console,
// and the time `dtc -I dtb -O dts` takes for the same blob (a process of
// its own writing to /dev/null, as a user would run it), and their ratio.
#include "../BenchRatio.h"

#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Measures DumpFdt inside this process against a dtc process started anew for each pass. Both read
// the same file: DumpFdt gets the copy held by Blob(), dtc the path in kVirt. main calls Blob()
// before the runs, which loads the file ahead of the timing and stops the program if it came out
// empty.
extern char **environ;

VOID DumpFdt(IN CONST VOID *Blob);

namespace {

const std::string kVirt = std::string(ZEL_BUILD_DIR) + "/fdt-fixtures/virt.dtb";

// Reads the file once into 64-bit words, so the tree starts on an 8-byte boundary. The size is
// rounded up: 13 bytes take (13 + 7) / 8 = 2 words, with 3 zero bytes at the end. A file that
// cannot be opened gives an empty vector.
std::vector<uint64_t> &Blob() {
  static std::vector<uint64_t> Words = [] {
    std::ifstream File(kVirt, std::ios::binary);
    std::vector<char> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    std::vector<uint64_t> Aligned((Bytes.size() + 7) / 8);
    memcpy(Aligned.data(), Bytes.data(), Bytes.size());
    return Aligned;
  }();
  return Words;
}

void DumpFdtVirt(benchmark::State &State) {
  for (auto _ : State) {
    DumpFdt(Blob().data());
  }
}

void DtcVirt(benchmark::State &State) {
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  char *Arguments[] = {(char *)"dtc", (char *)"-q",  (char *)"-I",          (char *)"dtb",
                       (char *)"-O",  (char *)"dts", (char *)kVirt.c_str(), nullptr};
  for (auto _ : State) {
    pid_t Child = 0;
    int Status = 0;
    // Waiting is part of the measurement, as the time should run until dtc has finished; it also
    // reaps the child.
    if (posix_spawnp(&Child, "dtc", &Actions, nullptr, Arguments, environ) != 0 || waitpid(Child, &Status, 0) < 0 ||
        !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
      State.SkipWithError("dtc failed");
      // Leaves the loop rather than the function, so the file actions are still destroyed.
      break;
    }
  }
  posix_spawn_file_actions_destroy(&Actions);
}

BENCHMARK(DumpFdtVirt)->Unit(benchmark::kMicrosecond);
BENCHMARK(DtcVirt)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  Host::TestMachine Machine;
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  if (Blob().empty()) {
    std::fprintf(stderr, "DumpFdtBench: no %s\n", kVirt.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  Bench::RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  if (auto Ratio = Reporter.Ratio("DumpFdtVirt", "DtcVirt")) {
    std::printf("dumpfdt / dtc -I dtb -O dts time ratio on the virt tree: %.2f\n", *Ratio);
  }
  return 0;
}
