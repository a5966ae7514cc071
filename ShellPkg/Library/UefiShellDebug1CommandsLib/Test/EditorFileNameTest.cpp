// The editors' file-name checks and the fresh name for a new buffer.
#include <string>
#include <vector>

#include "Debug1CommandTest.h"
#include "../UefiShellDebug1CommandsLib.h"

namespace Debug1Test {
namespace {

// Checks which file names the editors accept and which name a new buffer gets, given the files
// already in the test's folder.
class EditorFileNameTest : public Debug1CommandTest {};

TEST_F(EditorFileNameTest, AcceptsNamesWithAShortEnoughLastComponent) {
  // 255 characters is the longest last component allowed. "x\" plus 255 passes although the whole
  // name is longer, and "x:" plus 256 fails, so the length is counted after the backslash or
  // colon.
  const std::u16string Max(255, u'n');
  struct Case {
    std::u16string Name;
    bool Valid;
  };
  const std::vector<Case> Cases = {
      {u"fs0:\\dir\\a.txt", true},
      {u"a", true},
      {u"", false},
      {u"fs0:", false},
      {u"dir\\", false},
      {u"a*b", false},
      {u"d/ir\\a", false},
      {u"a\tb", false},
      {u"x\\" + Max, true},
      {u"x:" + Max + u"n", false},
      {u"a|b", false},
      {u"a\"b", false},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(ShellDebug1IsValidFileName(reinterpret_cast<const CHAR16 *>(C.Name.c_str())), C.Valid)
        << std::string(C.Name.begin(), C.Name.end()).substr(0, 40);
  }
}

TEST_F(EditorFileNameTest, DefaultNameIsTheFirstFreeOne) {
  WriteFile("NewFile0.txt", "a");
  WriteFile("NewFile2.txt", "b");
  // Numbers 0 and 2 are taken, so the gap at 1 is used. The extension counts too: with bin, 0 is
  // still free.
  EXPECT_EQ(TakePool(ShellDebug1GetDefaultFileName(u"txt")), u"NewFile1.txt");
  EXPECT_EQ(TakePool(ShellDebug1GetDefaultFileName(u"bin")), u"NewFile0.bin");
}

}  // namespace
}  // namespace Debug1Test
