// Run by Tests/Network/RunTapCase.py (mode ip4) inside a network namespace
// it made, with a TAP device whose Linux side is 10.9.0.1: the service
// takes 10.9.0.2 and answers while Linux pings it and sends crafted
// fragment streams; reassembly must stay within its bounds throughout.
#include "Ip4ServiceFixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace Ip4Test;

class Ip4TapTest : public Ip4ServiceTest {
 protected:
  void SetUp() override {}
};

TEST_F(Ip4TapTest, AnswersLinuxWithinTheReassemblyBoundsOnATapLink) {
  const char *Tap = std::getenv("ZEL_TAP");
  const char *Marks = std::getenv("ZEL_TAP_MARKS");
  if (Tap == nullptr || Marks == nullptr) {
    GTEST_SKIP() << "needs the namespace that Tests/Network/RunTapCase.py makes";
  }
  Boot(std::string("tap:") + Tap);
  const Ip4 Linux = {10, 9, 0, 1};
  SetStaticAddress(Bs, Card(), {10, 9, 0, 2}, kMask24, &Linux);
  const std::filesystem::path Folder = Marks;
  std::ofstream(Folder / "resolved") << "configured\n";
  UINTN MostEntries = 0;
  UINTN MostFragments = 0;
  // The machine keeps answering for at most 50 seconds of real time.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  while (!std::filesystem::exists(Folder / "done") && std::chrono::steady_clock::now() < Deadline) {
    // Polled as an application would, so that answers do not wait for the
    // managed network's own polling tick.
    IpSb->Mnp->Poll(IpSb->Mnp);
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    MostEntries = std::max(MostEntries, IpSb->Reassembly.EntryCount);
    for (LIST_ENTRY &Bucket : IpSb->Reassembly.Buckets) {
      for (LIST_ENTRY *Entry = Bucket.ForwardLink; Entry != &Bucket; Entry = Entry->ForwardLink) {
        MostFragments = std::max(MostFragments, BASE_CR(Entry, IP4_ASSEMBLE_ENTRY, Link)->FragmentCount);
      }
    }
  }
  EXPECT_TRUE(std::filesystem::exists(Folder / "done"));
  std::printf("reassembly at most: %zu datagrams, %zu fragments in one\n", static_cast<size_t>(MostEntries),
              static_cast<size_t>(MostFragments));
  EXPECT_EQ(MostEntries, IP4_MAX_ASSEMBLE_ENTRIES) << "the forged identifications filled the table, no more";
  EXPECT_LE(MostFragments, IP4_MAX_ASSEMBLE_FRAGMENTS);
}

}  // namespace
