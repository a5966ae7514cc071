// Run by Tests/Network/RunTapCase.py (mode ip4) inside a network namespace
// it made, with a TAP device whose Linux side is 10.9.0.1: the service
// takes 10.9.0.2 and answers while Linux pings it and sends crafted
// fragment streams; reassembly must stay within its bounds throughout.
#include "Ip4TapFixture.h"

namespace {

using namespace Ip4Test;

TEST_F(Ip4TapTest, AnswersLinuxWithinTheReassemblyBoundsOnATapLink) {
  if (!BootOnTap()) {
    GTEST_SKIP() << "needs the namespace that Tests/Network/RunTapCase.py makes";
  }
  Mark("resolved");
  UINTN MostEntries = 0;
  UINTN MostFragments = 0;
  EXPECT_TRUE(ServeUntil("done", [&] {
    MostEntries = std::max(MostEntries, IpSb->Reassembly.EntryCount);
    for (LIST_ENTRY &Bucket : IpSb->Reassembly.Buckets) {
      for (LIST_ENTRY *Entry = Bucket.ForwardLink; Entry != &Bucket; Entry = Entry->ForwardLink) {
        MostFragments = std::max(MostFragments, BASE_CR(Entry, IP4_ASSEMBLE_ENTRY, Link)->FragmentCount);
      }
    }
  }));
  std::printf("reassembly at most: %zu datagrams, %zu fragments in one\n", static_cast<size_t>(MostEntries),
              static_cast<size_t>(MostFragments));
  EXPECT_EQ(MostEntries, IP4_MAX_ASSEMBLE_ENTRIES) << "the forged identifications filled the table, no more";
  EXPECT_LE(MostFragments, IP4_MAX_ASSEMBLE_FRAGMENTS);
}

}  // namespace
