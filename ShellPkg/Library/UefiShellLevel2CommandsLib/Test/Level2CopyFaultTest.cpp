// cp and mv onto a FAT volume whose disk fails one write request, for every
// point of the copy (or of the rename, for mv within the volume) the fault
// can hit: the old destination keeps its contents or gets all of the new
// ones, never a part, and fsck.fat finds the volume consistent afterwards.
#include <HostPkg/Console.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <tuple>

#include "ShellProtocol.h"
#include "ShellCoreFixture/ShellCoreFixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kOld = "old contents\r\n";
// More blocks than the whole copy writes.
constexpr UINT64 kNoFault = 100;

// Enough for a few dozen data blocks, so that faults land in the data as
// well as in the directory and table writes around it.
std::string NewContents() {
  std::string Text;
  for (int Line = 0; Line < 520; Line++) {
    Text += "line " + std::to_string(Line) + " of the new contents, long enough to span clusters\r\n";
  }
  return Text;
}

int Host(const std::string &Command) {
  return std::system(("MTOOLS_SKIP_CHECK=1 " + Command + " 2>/dev/null").c_str());
}

std::string Quote(const fs::path &Path) {
  return "'" + Path.string() + "'";
}

// The command line, and the blocks the disk writes before its one fault.
using FaultCase = std::tuple<const char16_t *, UINT64>;

class CopyFaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  // A small GPT disk with one FAT12 volume (at 1 MiB) holding OLD.TXT and
  // a copy of the new contents as NEW.TXT.
  void MakeDisk(const std::string &New) {
    const fs::path Old = Work_ / "OLD.TXT";
    ShellTest::WriteHostFile(Old, kOld);
    ShellTest::WriteHostFile(Work_ / "NEW.TXT", New);
    ASSERT_EQ(Host("python3 " + Quote(fs::path(ZEL_SOURCE_DIR) / "HostPkg/Test/Fixtures/FatDisk.py") + " " +
                   Quote(Disk_) + " --table gpt --fat 12 --mib 2 >/dev/null"),
              0);
    ASSERT_EQ(Host("mcopy -i " + Quote(Disk_.string() + "@@1048576") + " " + Quote(Old) + " " +
                   Quote(Work_ / "NEW.TXT") + " ::/"),
              0);
  }

  bool OnDisk(const std::string &Name) {
    return Host("mdir -b -i " + Quote(Disk_.string() + "@@1048576") + " ::/" + Name + " >/dev/null") == 0;
  }

  Host::TestFolder Work_{"l2fault"};
  Host::TestFolder Boot_{"l2fault-boot"};
  const fs::path Disk_ = Work_ / "disk.img";
};

TEST_P(CopyFaultTest, OldFileStaysWholeOrGetsAllOfTheNewOne) {
  const auto [Line, Blocks] = GetParam();
  const std::string New = NewContents();
  ShellTest::WriteHostFile(Boot_ / "new.txt", New);
  MakeDisk(New);
  {
    Host::TestMachine Machine(Host::MachineConfig{
        .Volumes = {Boot_.String()}, .Disks = {Disk_.string() + ":fail-writes-after=" + std::to_string(Blocks)}});
    ShellTest::ShellCore Core;
    Core.StartForTest(Machine);
    ASSERT_EQ(WatchCtrlCKeys(), EFI_SUCCESS);
    EFI_STATUS Status = EFI_SUCCESS;
    EXPECT_EQ(Core.RunLine(u"map -r", &Status), EFI_SUCCESS);
    // The answer to mv's overwrite question.
    Machine.Machine().Console().PushKey({SCAN_NULL, u'y', 0});
    EXPECT_EQ(Core.RunLine(Line, &Status), EFI_SUCCESS);
    Core.StopForTest();
    if (HasFailure()) {
      std::cerr << "console:\n" << Machine.Machine().Console().Transcript() << "\n";
    }
  }
  ASSERT_EQ(Host("mtype -i " + Quote(Disk_.string() + "@@1048576") + " ::/OLD.TXT > " + Quote(Work_ / "after")), 0);
  const std::string After = ShellTest::ReadHostFile(Work_ / "after");
  EXPECT_TRUE(After == kOld || After == New) << After.size() << " bytes";
  // No fault at all: the copy is made; a fault at the first write: nothing is.
  if (Blocks == 0) {
    EXPECT_EQ(After, kOld);
  } else if (Blocks >= kNoFault) {
    EXPECT_EQ(After, New);
  }
  // mv takes the source away only once the copy (or the rename) is in place.
  const bool Mv = Line[0] == u'm';
  const bool Rename = std::u16string(Line).find(u"fs1:\\NEW.TXT") != std::u16string::npos;
  if (Rename) {
    EXPECT_EQ(OnDisk("NEW.TXT"), After == kOld);
  } else {
    EXPECT_EQ(fs::exists(Boot_ / "new.txt"), !Mv || After == kOld);
  }
  EXPECT_EQ(Host("dd if=" + Quote(Disk_) + " of=" + Quote(Work_ / "volume") +
                 " bs=1M skip=1 status=none && fsck.fat -n " + Quote(Work_ / "volume") + " >/dev/null"),
            0);
}

// Every other block count, up to past the last write of a complete copy.
INSTANTIATE_TEST_SUITE_P(CpAndMv, CopyFaultTest,
                         ::testing::Combine(::testing::Values(u"cp -q fs0:\\new.txt fs1:\\OLD.TXT",
                                                              u"mv fs0:\\new.txt fs1:\\OLD.TXT"),
                                            ::testing::Range(UINT64{0}, kNoFault + 1, UINT64{2})),
                         [](const ::testing::TestParamInfo<FaultCase> &Info) {
                           return std::string(std::get<0>(Info.param)[0] == u'c' ? "Cp" : "Mv") + "FaultAfter" +
                                  std::to_string(std::get<1>(Info.param));
                         });

// A rename writes a few directory and table blocks: a fault at each of them.
INSTANTIATE_TEST_SUITE_P(MvRename, CopyFaultTest,
                         ::testing::Combine(::testing::Values(u"mv fs1:\\NEW.TXT fs1:\\OLD.TXT"),
                                            ::testing::Values(UINT64{0}, UINT64{1}, UINT64{2}, UINT64{3}, UINT64{4},
                                                              UINT64{6}, UINT64{8}, kNoFault)),
                         [](const ::testing::TestParamInfo<FaultCase> &Info) {
                           return "RenameFaultAfter" + std::to_string(std::get<1>(Info.param));
                         });

}  // namespace
