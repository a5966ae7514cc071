// The page title of MAC texts of every length, within its 91-character
// buffer.
#include <gtest/gtest.h>

#include <string>

#include "../VlanConfigImpl.h"

namespace {

TEST(VlanConfigTitle, HoldsTheMacTextAndCutsOneTooLongWithinTheBuffer) {
  constexpr UINTN kSize = 91;
  const std::u16string Prefix = u"VLAN Configuration (MAC:";
  struct Case {
    std::u16string Mac;
    std::u16string Shown;
  };
  const Case Cases[] = {
      {u"001A2B3C4D5E", u"001A2B3C4D5E"},
      {u"001A2B3C4D5E\\000A", u"001A2B3C4D5E\\000A"},
      {u"", u""},
      {std::u16string(65, u'A'), std::u16string(65, u'A')},  // exactly fills the buffer
      {std::u16string(66, u'B'), std::u16string(65, u'B')},
      {std::u16string(300, u'C'), std::u16string(65, u'C')},
  };
  for (const Case &Each : Cases) {
    CHAR16 Title[kSize + 1];
    Title[kSize] = u'!';  // a guard the title must not reach
    VlanConfigTitle(Each.Mac.c_str(), Title, kSize);
    EXPECT_EQ(std::u16string(Title), Prefix + Each.Shown + u")") << Each.Mac.size();
    EXPECT_EQ(Title[kSize], u'!');
  }
}

}  // namespace
