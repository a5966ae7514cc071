// The text measures of the layout: display widths with glyph-width marks
// and the line cutter.
#include "DisplayFixture.h"

namespace {

// Runs the line cutter over a whole text and compares the pieces, then checks string sizes and the
// place of front-page banners. The cutter is called until it returns 0, with the position and
// glyph width carried from one call to the next. Each line it hands out is copied and then freed
// here.
std::vector<std::u16string> CutLines(const std::u16string &Text, UINT16 Width) {
  std::vector<std::u16string> Lines;
  UINT16 GlyphWidth = 1;
  UINTN Index = 0;
  CHAR16 *Line = nullptr;
  // Guard ends the loop after 64 lines, so a cutter that stops advancing fails the comparison
  // instead of hanging the test.
  for (int Guard = 0; Guard < 64 && CutLineByWidth(Text.c_str(), Width, &GlyphWidth, &Index, &Line) != 0; ++Guard) {
    Lines.emplace_back(Line);
    FreePool(Line);
  }
  return Lines;
}

struct CutCase {
  const char *Name;
  std::u16string Text;
  UINT16 Width;
  std::vector<std::u16string> Lines;  // each starts with its glyph-width mark
};

class CutTest : public DisplayTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutTest, LinesAreCutAtTheLastSpaceThatFits) {
  EXPECT_EQ(CutLines(GetParam().Text, GetParam().Width), GetParam().Lines);
}

// With width 9, "one two three" breaks at the space after "two", and that space belongs to neither
// line. Wide glyphs take two columns, so width 4 holds two of them, and the next line starts with
// the wide mark still in force.
INSTANTIATE_TEST_SUITE_P(
    Texts, CutTest,
    ::testing::Values(
        CutCase{"FitsOnOneLine", u"short text", 20, {u"\uFFF0short text"}},
        CutCase{"WrapsAtTheLastSpace", u"one two three", 9, {u"\uFFF0one two", u"\uFFF0three"}},
        CutCase{"ALongWordIsCutAtTheEdge", u"abcdefghij", 4, {u"\uFFF0abcd", u"\uFFF0efgh", u"\uFFF0ij"}},
        CutCase{"CrLfBreaksTheLine", u"first\r\nsecond", 20, {u"\uFFF0first", u"\uFFF0second"}},
        CutCase{"AnEmptyLineBetweenBreaksStays", u"a\n\nb", 20, {u"\uFFF0a", u"\uFFF0", u"\uFFF0b"}},
        CutCase{"WideGlyphsCountTwo", u"\uFFF1\u4E2D\u6587\u5B57", 4, {u"\uFFF0\uFFF1\u4E2D\u6587", u"\uFFF1\u5B57"}},
        CutCase{"NothingForAnEmptyText", u"", 10, {}}),
    [](const ::testing::TestParamInfo<CutCase> &Info) { return std::string(Info.param.Name); });

// Sizes are in bytes with the terminator: "abc" gives 3 * 2 + 2 = 8, and two narrow glyphs plus a
// wide one give 4 * 2 + 2 = 10.
TEST_F(DisplayTest, WidthsCountColumnsNotMarks) {
  EXPECT_EQ(GetStringWidth(u""), 2u);
  EXPECT_EQ(GetStringWidth(u"abc"), 8u);
  EXPECT_EQ(GetStringWidth(u"\uFFF0ab\uFFF1\u4E2D"), 10u);
  EXPECT_EQ(LibStringWidth(u"\uFFF1\u4E2D\uFFF0x"), 8u);
}

TEST_F(DisplayTest, AFrontPageBannerIsDrawnInItsRowsAndColumns) {
  FormBuilder Form(Strings, STR_T_TITLE);
  std::vector<UINT8> FormSet(sizeof(EFI_IFR_FORM_SET), 0);
  FormSet[0] = EFI_IFR_FORM_SET_OP;
  FormSet[1] = static_cast<UINT8>(FormSet.size());
  std::memcpy(&FormSet[2], &gFrontPageFormSetGuid, sizeof(EFI_GUID));
  Form.AddOutsideForm(FormSet);
  for (UINT8 Alignment = 0; Alignment < 3; ++Alignment) {
    std::vector<UINT8> Banner(24, 0);
    Banner[0] = EFI_IFR_GUID_OP;
    Banner[1] = 24;
    std::memcpy(&Banner[2], &gIfrExtensionGuid, sizeof(EFI_GUID));
    Banner[18] = 1;  // banner
    // Relies on the three option strings having consecutive ids.
    Banner[19] = static_cast<UINT8>(STR_T_OPT_FAST + Alignment);
    Banner[21] = 2;  // line
    Banner[23] = Alignment;
    Form.AddOutsideForm(Banner);
  }
  Form.Action(1, STR_T_ACTION, 0);
  // Escape must not leave this form; the Enter behind it selects the action.
  Type(SCAN_ESC);
  Type(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(QuestionOf(Input.SelectedStatement), 1);
  EXPECT_EQ(Row(2).substr(0, 5), " Fast");
  // The columns start at thirds of 80, rounded down: 26 and 53.
  EXPECT_EQ(Row(2).substr(26, 4), "Full");
  EXPECT_EQ(Row(2).substr(53, 4), "Safe");
  EXPECT_EQ(AttributeAt(0, 0), EFI_TEXT_ATTR(EFI_BLUE, EFI_LIGHTGRAY));
  ExpectGolden("FrontPageBanner");
}

}  // namespace
