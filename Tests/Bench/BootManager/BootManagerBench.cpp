// One boot of a load option HD(1,GPT,...)/\EFI\APP.EFI on a machine with 32
// disks, each a copy of one GPT image holding the test application: through
// the cached full path in "HDDP", and through connect-all (the cache
// deleted before every boot). The ratio is what the cache saves.
#include <Library/UefiBootManagerLib.h>

#include <BootDisk.h>
#include <BootManagerTestSupport.h>
#include "../BenchRatio.h"

#include <HostPkg/TestMachine.h>
#include <Library/DevicePathLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Protocol/BlockIo.h>

#include <cstdio>
#include <filesystem>

using namespace BootManagerTest;
using namespace DevicePathTest;

namespace {

// Times the same boot with and without the cached path. main writes one disk image, copies it for
// the other disks, starts the machine on them and stores the short path in ShortForm(), which both
// benchmarks boot through BootShortForm. CachedShortForm keeps the cache between boots, while
// ThroughConnectAll removes it outside the timed part. A trial boot before the runs ends the
// program if the set-up does not work.
constexpr int kDisks = 32;

Bytes &ShortForm() {
  static Bytes Path;
  return Path;
}

// EfiBootManagerBoot returns nothing, so the result is read from Option.Status. Making and freeing
// the option falls within the measured time of both benchmarks alike.
EFI_STATUS BootShortForm() {
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  EfiBootManagerInitializeLoadOption(&Option, LoadOptionNumberUnassigned, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE,
                                     u"Bench", AsPath(ShortForm()), nullptr, 0);
  EfiBootManagerBoot(&Option);
  EfiBootManagerFreeLoadOption(&Option);
  return Option.Status;
}

// A size of 0 deletes the variable. If it does not exist the call merely fails, and that is
// ignored.
void DeleteCache() {
  gRT->SetVariable(const_cast<CHAR16 *>(u"HDDP"), &gHdBootDevicePathVariableGuid, 0, 0, nullptr);
}

void CachedShortForm(benchmark::State &State) {
  BootShortForm();  // fills the cache
  for (auto _ : State) {
    if (BootShortForm() != EFI_SUCCESS) {
      State.SkipWithError("the boot failed");
      return;
    }
  }
}

void ThroughConnectAll(benchmark::State &State) {
  for (auto _ : State) {
    // The deletion has to be repeated for each pass, since the boot before it may have written the
    // cache again; the pause keeps its cost out of the result.
    State.PauseTiming();
    DeleteCache();
    State.ResumeTiming();
    if (BootShortForm() != EFI_SUCCESS) {
      State.SkipWithError("the boot failed");
      return;
    }
  }
}

BENCHMARK(CachedShortForm)->Unit(benchmark::kMillisecond);
BENCHMARK(ThroughConnectAll)->Unit(benchmark::kMillisecond);

// Walks the device paths of the block devices and returns the bytes of the first hard drive node,
// or nothing when there is none. The disks are copies of one image, so it makes no difference
// which of them supplies the node.
Bytes FindHardDriveNode() {
  Zel::HandleBuffer Disks;
  Disks.Locate(ByProtocol, &gEfiBlockIoProtocolGuid);
  for (EFI_HANDLE Handle : Disks) {
    for (EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathFromHandle(Handle); !IsDevicePathEnd(Node);
         Node = NextDevicePathNode(Node)) {
      if (DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_HARDDRIVE_DP) {
        const UINT8 *Start = reinterpret_cast<const UINT8 *>(Node);
        return Bytes(Start, Start + DevicePathNodeLength(Node));
      }
    }
  }
  return {};
}

}  // namespace

int main(int argc, char **argv) {
  Host::TestFolder Folder("zel-bootbench");
  Host::MachineConfig Config;
  const std::filesystem::path First =
      MakeBootDisk(Folder.Path() / "disk0.img", "gpt", {{"/EFI/APP.EFI", TestImage("HostTestApp.efi")}});
  Config.Disks.push_back(First.string());
  for (int Index = 1; Index < kDisks; Index++) {
    std::filesystem::path Copy = Folder.Path() / ("disk" + std::to_string(Index) + ".img");
    std::filesystem::copy_file(First, Copy);
    Config.Disks.push_back(Copy.string());
  }
  Host::TestMachine Machine(Config);
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  ShortForm() = Path({FindHardDriveNode(), FileNode(u"\\EFI\\APP.EFI")});
  if (ShortForm().size() < 8 || BootShortForm() != EFI_SUCCESS) {
    std::fprintf(stderr, "BootManagerBench: the short form does not boot\n");
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  Bench::RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  // The slower way is on top, so 50 ms against 5 ms prints 10.00. The names must match the
  // registered functions, and a filtered run prints no ratio.
  if (auto Ratio = Reporter.Ratio("ThroughConnectAll", "CachedShortForm")) {
    std::printf("boot through connect-all / boot through the cached path, %d disks: %.2f\n", kDisks, *Ratio);
  }
  return 0;
}
