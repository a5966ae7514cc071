// map and load leave no pool behind, whichever way a line ends.
#include <gmock/gmock.h>

#include <fstream>
#include <map>

#include "MapLoadFixture.h"

namespace MapLoadTest {
namespace {

class MapLoadPoolTest : public MapLoadShellTest {
 protected:
  std::map<UINTN, size_t> Pool() { return ShellTest::PoolBySize(Machine); }
};

TEST_F(MapLoadPoolTest, ListingsErrorsAndRefusedImagesFreeWhatTheyTook) {
  CopyImage("ShellProbe", "probe.efi");
  CopyImage("LoadTestFailingDriver", "failing.efi");
  std::ofstream(Volume0 / "text.efi") << "not an image\n";
  const char16_t *Lines[] = {
      u"map",
      u"map -v",
      u"map -c",
      u"map -f -sfo",
      u"map -t hd,cd",
      u"map -v -t fp",
      u"map nosuch",
      u"map fs1",
      u"map -d nosuch:",
      u"map a b c",
      u"map -q",
      u"map -t xy",
      u"map data fs9",
      u"map data nosuch:",
      u"map -d fs0: -v",
      u"load probe.efi",
      u"load missing.efi probe.efi",
      u"load text.efi",
      u"load failing.efi",
      u"load -x",
  };
  // Each line once first, so that what the shell keeps for good (the
  // handle index, cached strings) is in place before counting.
  for (const char16_t *Line : Lines) {
    Run(Line);
  }
  for (const char16_t *Line : Lines) {
    std::map<UINTN, size_t> Before = Pool();
    Run(Line);
    EXPECT_EQ(Pool(), Before) << Narrow(Line);
  }
}

}  // namespace
}  // namespace MapLoadTest
