// The library's constructor in a build of another support level
// (LEVEL2_TEST_SUPPORT_LEVEL): at 1 it adds nothing, above 3 the time
// commands exist only under their debug names.
#include <Library/DebugLib.h>

#include "../../UefiShellCommandLib/Test/CommandLibFixture.h"
#include "../UefiShellLevel2CommandsLib.h"

namespace {

using Level2SupportLevelTest = CommandLibFixture;

TEST_F(Level2SupportLevelTest, RegistersWhatTheSupportLevelAllows) {
  const bool Any = LEVEL2_TEST_SUPPORT_LEVEL >= 2;
  EXPECT_EQ(gLevel2HiiHandle != nullptr, Any) << "the strings come only with the commands";
  for (const char16_t *Name :
       {u"attrib", u"cd", u"cp", u"load", u"map", u"mkdir", u"mv", u"parse", u"reset", u"set", u"ls", u"rm", u"vol"}) {
    EXPECT_EQ(ShellCommandIsRegistered(Name), Any) << Narrow(Name);
  }
  EXPECT_EQ(ShellCommandIsInitialAlias(u"md"), Any);
  const bool Debug = DebugCodeEnabled();
  for (const auto &[Name, DebugName] :
       {std::pair{u"date", u"l2date"}, std::pair{u"time", u"l2time"}, std::pair{u"timezone", u"l2timezone"}}) {
    EXPECT_FALSE(ShellCommandIsRegistered(Name)) << Narrow(Name);
    EXPECT_EQ(ShellCommandIsRegistered(DebugName), LEVEL2_TEST_SUPPORT_LEVEL > 3 && Debug) << Narrow(DebugName);
  }
}

}  // namespace
