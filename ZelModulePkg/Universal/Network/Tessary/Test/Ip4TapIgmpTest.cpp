// Run by Tests/Network/RunTapCase.py (mode igmp): two children join
// 239.1.2.3 and one of them 239.4.5.6, then leave on Linux's marks; Linux's
// side (IgmpPeerChecks.py) sends the queries and watches the reports and
// leaves on the wire.
#include "Ip4TapFixture.h"

namespace {

using namespace Ip4Test;

TEST_F(Ip4TapTest, AnswersIgmpQueriesAndLeavesOnATapLink) {
  if (!BootOnTap()) {
    GTEST_SKIP() << "needs the namespace that Tests/Network/RunTapCase.py makes";
  }
  EFI_IPv4_ADDRESS Shared = Address({239, 1, 2, 3});
  EFI_IPv4_ADDRESS Own = Address({239, 4, 5, 6});
  Ip4Child &First = NewChild(Ip4Child::Config(17));
  Ip4Child &Second = NewChild(Ip4Child::Config(17));
  ASSERT_EQ(First.Ip->Groups(First.Ip, TRUE, &Shared), EFI_SUCCESS);
  ASSERT_EQ(Second.Ip->Groups(Second.Ip, TRUE, &Shared), EFI_SUCCESS);
  ASSERT_EQ(First.Ip->Groups(First.Ip, TRUE, &Own), EFI_SUCCESS);
  Mark("resolved");

  ASSERT_TRUE(ServeUntil("leave-first"));
  ASSERT_EQ(First.Ip->Groups(First.Ip, FALSE, nullptr), EFI_SUCCESS);
  Mark("first-left");
  ASSERT_TRUE(ServeUntil("leave-second"));
  ASSERT_EQ(Second.Ip->Groups(Second.Ip, FALSE, &Shared), EFI_SUCCESS);
  Mark("second-left");
  EXPECT_TRUE(ServeUntil("done"));
}

}  // namespace
