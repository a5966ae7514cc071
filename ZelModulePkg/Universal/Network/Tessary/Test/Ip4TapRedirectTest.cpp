// Run by Tests/Network/RunTapCase.py (mode redirect): a child sends a
// datagram to each of three hosts beyond the gateway, Linux's side
// (RedirectPeerChecks.py) answers with redirects, and the child sends to
// each again: the wire shows which first hop each second datagram took.
#include "Ip4TapFixture.h"

namespace {

using namespace Ip4Test;

TEST_F(Ip4TapTest, HonoursOnlyTheGatewaysRedirectsToRoutersOnTheSubnetOnATapLink) {
  if (!BootOnTap()) {
    GTEST_SKIP() << "needs the namespace that Tests/Network/RunTapCase.py makes";
  }
  Ip4Child &Child = NewChild(Ip4Child::Config(253));
  Mark("resolved");
  ASSERT_TRUE(ServeUntil("listening"));
  const Ip4 Beyond[] = {{10, 77, 0, 9}, {10, 77, 0, 10}, {10, 77, 0, 11}};
  auto SendToEach = [&] {
    for (const Ip4 &Destination : Beyond) {
      ASSERT_EQ(Child.Send(Destination, std::vector<UINT8>(14, 0x5A)), EFI_SUCCESS);
      ASSERT_TRUE(Child.WaitFor(Child.TxToken.Event));
      EXPECT_EQ(Child.TxToken.Status, EFI_SUCCESS);
    }
  };
  SendToEach();
  Mark("sent");
  ASSERT_TRUE(ServeUntil("redirected"));
  SendToEach();
  Mark("resent");
  EXPECT_TRUE(ServeUntil("done"));
}

}  // namespace
