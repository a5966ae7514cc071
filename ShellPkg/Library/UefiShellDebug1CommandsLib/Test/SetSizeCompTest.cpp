// setsize and comp in-process: sizes checked against truncate(1), the
// differences comp reports against cmp -l, and the argument and file
// errors with their statuses.
#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "Debug1CommandTest.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace Debug1Test {
namespace {

// Runs the setsize and comp commands in the test process and judges them by status string, printed
// text and the host files they leave. What setsize makes is compared byte for byte with a second
// file that truncate sized the same way. For comp, ShownBytes turns the printed dumps into a map
// from offset to byte pair, which is held against the output of cmp -l and against the input data.
// HostPath names files in the fixture's folder, so a command and a host tool work on the same
// ones.
class SetSizeCompTest : public Debug1CommandTest {
 protected:
  std::filesystem::path HostPath(const std::string &Relative) { return Folder() / Relative; }
};

TEST_F(SetSizeCompTest, SetSizeGivesWhatTruncateGives) {
  const struct {
    // Size is what setsize is given, Truncate the same number in decimal: 0x10 is 16, and 1A,
    // hexadecimal without a prefix, is 26, while a bare 10 stays ten.
    const char16_t *Size;
    const char *Truncate;
    std::string Before;  // empty: the file does not exist
  } Cases[] = {
      {u"100", "100", ""},    {u"0", "0", "some text"},
      {u"0x10", "16", "abc"}, {u"10", "10", "0123456789abcdef"},
      {u"1A", "26", "short"}, {u"5000", "5000", std::string(300, 'x')},
  };
  for (const auto &Case : Cases) {
    const std::string Name = "sized.bin";
    // Both files go first, so a case with an empty Before starts with neither and both tools have
    // to create theirs; content from the previous row would otherwise carry over.
    std::filesystem::remove(HostPath(Name));
    std::filesystem::remove(HostPath("reference.bin"));
    if (!Case.Before.empty()) {
      WriteFile(Name, Case.Before);
      WriteFile("reference.bin", Case.Before);
    }
    EXPECT_EQ(RunStatus(u"setsize " + std::u16string(Case.Size) + u" sized.bin"), u"0x0") << Output();
    EXPECT_THAT(Output(), HasSubstr("Size changed on 'sized.bin'."));
    // An ASSERT, because without a reference file the comparison below says nothing.
    ASSERT_EQ(
        std::system(("truncate -s " + std::string(Case.Truncate) + " " + HostPath("reference.bin").string()).c_str()),
        0);
    EXPECT_EQ(ReadHostFile(Name), ReadHostFile("reference.bin")) << ShellTest::Narrow(Case.Size);
  }
}

TEST_F(SetSizeCompTest, SetSizeStopsAtTheFirstFileItCannotSize) {
  WriteFile("a.txt", "aaaa");
  WriteFile("c.txt", "cccc");
  std::filesystem::create_directory(HostPath("dir"));
  // b*.txt matches no file, so the run ends at the second of three names: a.txt has already been
  // cut to 2 bytes and stays so, and c.txt keeps its 4.
  EXPECT_EQ(RunStatus(u"setsize 2 a.txt b*.txt c.txt"), u"0x2");
  EXPECT_THAT(Output(), HasSubstr("setsize: Cannot open file - 'b*.txt'"));
  EXPECT_EQ(ReadHostFile("a.txt"), "aa");
  EXPECT_EQ(ReadHostFile("c.txt"), "cccc") << "the files after the failure are not touched";
  EXPECT_EQ(RunStatus(u"setsize 2 b*.txt a.txt"), u"0x2");
  EXPECT_THAT(Output(), HasSubstr("setsize: File not specified"));
}

TEST_F(SetSizeCompTest, SetSizeArgumentErrors) {
  WriteFile("a.txt", "aaaa");
  const struct {
    const char16_t *Line;
    const char *Message;
  } Cases[] = {
      {u"setsize 10", "setsize: Too few arguments."},
      {u"setsize", "setsize: Too few arguments."},
      {u"setsize xyz a.txt", "setsize: A valid size must be specified"},
      {u"setsize -5 a.txt", "setsize: Unknown flag - '-5'"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), u"0x2") << ShellTest::Narrow(Case.Line);
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Line);
    EXPECT_EQ(ReadHostFile("a.txt"), "aaaa");
  }
}

// The bytes comp shows for file 1 and file 2, by offset, from its dumps.
std::map<size_t, std::pair<int, int>> ShownBytes(const std::string &Output) {
  std::map<size_t, std::pair<int, int>> Shown;
  // Group 1 is the file number, group 2 the offset in hexadecimal, group 3 the byte pairs, each
  // with its trailing space. Only a dump line directly after a File1 or File2 heading matches.
  static const std::regex Line(R"(File([12]): [^\r\n]*\r?\n  ([0-9A-F]{8}): ((?:[0-9A-F]{2} )+))");
  for (std::sregex_iterator It(Output.begin(), Output.end(), Line), End; It != End; ++It) {
    const int Side = std::stoi((*It)[1]);
    size_t Offset = std::stoul((*It)[2], nullptr, 16);
    const std::string Bytes = (*It)[3];
    // Each byte takes three characters, so "61 62 " is read at 0 and 3 and stops at 6, while
    // Offset moves by one.
    for (size_t At = 0; At + 2 <= Bytes.size(); At += 3, Offset++) {
      const int Value = std::stoi(Bytes.substr(At, 2), nullptr, 16);
      (Side == 1 ? Shown[Offset].first : Shown[Offset].second) = Value;
    }
  }
  return Shown;
}

TEST_F(SetSizeCompTest, CompShowsTheDifferencesCmpFinds) {
  std::string Random(3000, '\0');
  for (size_t Index = 0; Index < Random.size(); Index++) {
    Random[Index] = static_cast<char>((Index * 2654435761u) >> 13);
  }
  const struct {
    const char *Name;
    std::string A;
    std::string B;
    // Number of difference reports expected. A report opened at offset 0 takes in the bytes up to
    // offset 3, so a change at 3 joins it and one at 4 starts the next.
    size_t Reports;
  } Cases[] = {
      {"offsets 0 and 3: one difference of 4 bytes", "abcdefgh", "Xbcyefgh", 1},
      {"offsets 0 and 4: two of one byte", "abcdefgh", "XbcdYfgh", 2},
      {"last byte only", "abcdefgh", "abcdefgX", 1},
      {"a few far apart", Random,
       [&] {
         std::string B = Random;
         B[7] ^= 1;
         B[1000] ^= 0x40;
         B[2999] ^= 0xFF;
         return B;
       }(),
       3},
  };
  for (const auto &Case : Cases) {
    WriteFile("a.bin", Case.A);
    WriteFile("b.bin", Case.B);
    EXPECT_EQ(RunStatus(u"comp a.bin b.bin"), u"0x1B") << Case.Name;
    const std::string Shown = Output();
    EXPECT_THAT(Shown, HasSubstr("[difference(s) encountered] ")) << Case.Name;
    std::regex Report("Difference # ?\\d+:");
    EXPECT_EQ(static_cast<size_t>(
                  std::distance(std::sregex_iterator(Shown.begin(), Shown.end(), Report), std::sregex_iterator())),
              Case.Reports)
        << Case.Name;
    // Every byte cmp -l names differs in comp's dumps, with the same values,
    // and every byte comp shows agrees with the files.
    std::map<size_t, std::pair<int, int>> Bytes = ShownBytes(Shown);
    const std::string Cmp =
        Host::HostCommandOutput("cmp -l " + HostPath("a.bin").string() + " " + HostPath("b.bin").string());
    // cmp -l prints a decimal offset counted from 1 and both values in octal: a against X in the
    // first byte is "1 141 130", read as offset 0, 0x61 and 0x58.
    std::regex CmpLine(R"((\d+)\s+([0-7]+)\s+([0-7]+))");
    size_t Listed = 0;
    for (std::sregex_iterator It(Cmp.begin(), Cmp.end(), CmpLine), End; It != End; ++It, Listed++) {
      const size_t Offset = std::stoul((*It)[1]) - 1;
      // Has to come before Bytes[Offset], which would insert a pair of zeros for a missing offset.
      ASSERT_EQ(Bytes.count(Offset), 1u) << Case.Name << " offset " << Offset;
      EXPECT_EQ(Bytes[Offset].first, std::stoi((*It)[2], nullptr, 8)) << Case.Name;
      EXPECT_EQ(Bytes[Offset].second, std::stoi((*It)[3], nullptr, 8)) << Case.Name;
    }
    // Without a line from cmp the loop above would check nothing and still pass.
    EXPECT_GT(Listed, 0u);
    for (const auto &[Offset, Pair] : Bytes) {
      // char may be signed; the cast makes 0xFF compare as 255 and not as -1.
      EXPECT_EQ(Pair.first, static_cast<UINT8>(Case.A[Offset])) << Case.Name;
      EXPECT_EQ(Pair.second, static_cast<UINT8>(Case.B[Offset])) << Case.Name;
    }
  }
}

TEST_F(SetSizeCompTest, CompStopsAfterElevenDifferences) {
  // 100 differing bytes would make 25 reports of 4 bytes. The eleventh covers offsets 40 to 43,
  // 0x28 to 0x2B, so a dump at 0x2C would belong to a twelfth.
  WriteFile("a.bin", std::string(100, 'a'));
  WriteFile("b.bin", std::string(100, 'b'));
  EXPECT_EQ(RunStatus(u"comp a.bin b.bin"), u"0x1B");
  const std::string Shown = Output();
  EXPECT_THAT(Shown, HasSubstr("Difference # 11:"));
  EXPECT_THAT(Shown, Not(HasSubstr("Difference # 12:")));
  EXPECT_THAT(Shown, HasSubstr("  00000028: 61 61 61 61"));
  EXPECT_THAT(Shown, Not(HasSubstr("0000002C:")));
}

TEST_F(SetSizeCompTest, CompOfEqualAndMismatchedFiles) {
  const struct {
    const char *Name;
    std::string A;
    std::string B;
    // A size mismatch has the same status as differing bytes, 0x1B, and is itself the first
    // difference here because the common 10 bytes are equal. Two empty files count as equal.
    const char16_t *Status;
    const char *Message;
  } Cases[] = {
      {"same", "same bytes", "same bytes", u"0x0", "[no differences encountered]"},
      {"both empty", "", "", u"0x0", "[no differences encountered]"},
      {"sizes differ", "0123456789", "0123456789a", u"0x1B", "Difference # 1: File size mismatch."},
  };
  for (const auto &Case : Cases) {
    WriteFile("a.bin", Case.A);
    WriteFile("b.bin", Case.B);
    EXPECT_EQ(RunStatus(u"comp a.bin b.bin"), Case.Status) << Case.Name;
    EXPECT_THAT(Output(), HasSubstr("Compare a.bin to b.bin.")) << Case.Name << Output();
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << Case.Name;
  }
}

TEST_F(SetSizeCompTest, CompArgumentAndFileErrors) {
  WriteFile("a.bin", "x");
  const struct {
    const char16_t *Line;
    const char16_t *Status;
    // A list, because with both files missing comp has to name each of them, not just the first.
    std::vector<const char *> Messages;
  } Cases[] = {
      {u"comp a.bin", u"0x2", {"comp: Too few arguments."}},
      {u"comp a.bin a.bin a.bin", u"0x2", {"comp: Too many arguments."}},
      {u"comp -x a.bin a.bin", u"0x2", {"comp: Unknown flag - '-x'"}},
      {u"comp a.bin none.bin", u"0xE", {"comp: File not found - 'none.bin'"}},
      {u"comp one.bin two.bin", u"0xE", {"comp: File not found - 'one.bin'", "comp: File not found - 'two.bin'"}},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), Case.Status) << ShellTest::Narrow(Case.Line);
    for (const char *Message : Case.Messages) {
      EXPECT_THAT(Output(), HasSubstr(Message)) << ShellTest::Narrow(Case.Line);
    }
  }
}

}  // namespace
}  // namespace Debug1Test
