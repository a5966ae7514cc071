// mode in-process over the machine's console modes: the list with the
// current mode marked, switching by columns and rows, and the errors.
#include <gmock/gmock.h>

#include <regex>
#include <string>
#include <vector>

#include "Debug1CommandTest.h"

using ::testing::HasSubstr;

namespace Debug1Test {
namespace {

// Widening char by char is enough because decimal digits are ASCII.
std::u16string Digits(UINTN Value) {
  const std::string Text = std::to_string(Value);
  return std::u16string(Text.begin(), Text.end());
}

class ModeTest : public Debug1CommandTest {
 protected:
  struct Listed {
    UINTN Columns;
    UINTN Rows;
    bool Current;
  };
  std::vector<Listed> ListedModes(const std::string &Output) {
    std::vector<Listed> Modes;
    // The third group takes either the star or the blank in its place, so unmarked modes are
    // matched as well. The spacing is literal, and a change in the command's columns would leave
    // the list empty.
    std::regex Line(R"(  Col +(\d+) Row +(\d+)  ([* ]))");
    for (std::sregex_iterator It(Output.begin(), Output.end(), Line), End; It != End; ++It) {
      Modes.push_back({std::stoul((*It)[1]), std::stoul((*It)[2]), (*It)[3] == "*"});
    }
    return Modes;
  }
};

// The list is the console's own: every mode QueryMode answers, in order,
// with the current one marked; switching moves the mark.
TEST_F(ModeTest, ListsAndSwitchesTheConsolesModes) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  std::vector<Listed> Expected;
  for (INT32 Mode = 0; Mode < ConOut->Mode->MaxMode; Mode++) {
    UINTN Columns = 0, Rows = 0;
    // A mode number below MaxMode may still be refused by QueryMode. Such modes are skipped, so an
    // index into Expected is not a mode number.
    if (ConOut->QueryMode(ConOut, Mode, &Columns, &Rows) == EFI_SUCCESS) {
      Expected.push_back({Columns, Rows, Mode == ConOut->Mode->Mode});
    }
  }
  // With a single mode, front and back would be the same entry and the checks on the moved mark
  // could not both hold.
  ASSERT_GE(Expected.size(), 2u) << "the machine offers more than one mode";
  EXPECT_EQ(RunStatus(u"mode"), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("Available modes for console output device."));
  std::vector<Listed> Shown = ListedModes(Output());
  ASSERT_EQ(Shown.size(), Expected.size()) << Output();
  for (size_t Index = 0; Index < Shown.size(); Index++) {
    EXPECT_EQ(Shown[Index].Columns, Expected[Index].Columns);
    EXPECT_EQ(Shown[Index].Rows, Expected[Index].Rows);
    EXPECT_EQ(Shown[Index].Current, Expected[Index].Current);
  }

  const Listed &Other = Expected.back();
  EXPECT_EQ(RunStatus(u"mode " + Digits(Other.Columns) + u" " + Digits(Other.Rows)), u"0x0");
  UINTN Columns = 0, Rows = 0;
  // Asks the console itself, so the switch is confirmed independently of what the command prints.
  ASSERT_EQ(ConOut->QueryMode(ConOut, ConOut->Mode->Mode, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, Other.Columns);
  EXPECT_EQ(Rows, Other.Rows);
  EXPECT_EQ(RunStatus(u"mode"), u"0x0");
  Shown = ListedModes(Output());
  ASSERT_FALSE(Shown.empty());
  EXPECT_TRUE(Shown.back().Current);
  EXPECT_FALSE(Shown.front().Current);
}

// All of these end with 0x2, whether the arguments are malformed or, as with 81 by 7, well formed
// but matching no mode. Two bad numbers are both expected to be reported in one run.
TEST_F(ModeTest, Errors) {
  const struct {
    const char16_t *Line;
    std::vector<const char *> Messages;
  } Cases[] = {
      {u"mode 80", {"mode: Too few arguments."}},
      {u"mode 80 25 1", {"mode: Too many arguments."}},
      {u"mode x y", {"mode: Invalid argument - 'x'", "mode: Invalid argument - 'y'"}},
      {u"mode 81 7", {"mode: No matching mode found to set"}},
      {u"mode -q", {"mode: Unknown flag - '-q'"}},
  };
  // Taken once before the loop: since no failing line may switch the console, the same value must
  // hold after every case.
  const INT32 Before = gST->ConOut->Mode->Mode;
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), u"0x2") << ShellTest::Narrow(Case.Line);
    for (const char *Message : Case.Messages) {
      EXPECT_THAT(Output(), HasSubstr(Message)) << ShellTest::Narrow(Case.Line);
    }
    EXPECT_EQ(gST->ConOut->Mode->Mode, Before);
  }
}

}  // namespace
}  // namespace Debug1Test
