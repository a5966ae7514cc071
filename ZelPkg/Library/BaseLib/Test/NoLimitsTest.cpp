// A build whose string and list limits are 0: the limit checks are off, so
// longer strings and lists pass and no list is walked.
#include <HostPkg/FirmwareTestMachine.h>

using MachineTest = FirmwareMachineTest;

#include <string>
#include <vector>

#include <Library/BaseLib.h>

namespace {

class NoLimits : public MachineTest {};

TEST_F(NoLimits, StringsLongerThanTheUsualLimitPass) {
  std::u16string Long(1000001, u'a');
  EXPECT_EQ(StrLen(Long.c_str()), 1000001u);
  std::string AsciiLong(1000001, 'a');
  EXPECT_EQ(AsciiStrLen(AsciiLong.c_str()), 1000001u);
  EXPECT_EQ(StrnCmp(Long.c_str(), Long.c_str(), 1000001), 0);

  std::vector<CHAR16> Buffer(1000002, u'#');
  EXPECT_EQ(StrCpyS(Buffer.data(), Buffer.size(), Long.c_str()), RETURN_SUCCESS);
  EXPECT_EQ(StrLen(Buffer.data()), 1000001u);
  std::vector<CHAR8> Ascii(1000002, '#');
  EXPECT_EQ(UnicodeStrToAsciiStrS(Long.c_str(), Ascii.data(), Ascii.size()), RETURN_SUCCESS);
  EXPECT_EQ(SerialLog().find("ASSERT"), std::string::npos) << SerialLog();
}

TEST_F(NoLimits, ListsAreNotWalked) {
  // A list that never returns to its head would hang a walk.
  LIST_ENTRY Head, Node;
  Head.ForwardLink = &Node;
  Head.BackLink = &Node;
  Node.ForwardLink = &Node;
  Node.BackLink = &Head;
  EXPECT_EQ(GetFirstNode(&Head), &Node);
  EXPECT_FALSE(IsListEmpty(&Head));
  EXPECT_EQ(SerialLog().find("ASSERT"), std::string::npos) << SerialLog();
}

}  // namespace
