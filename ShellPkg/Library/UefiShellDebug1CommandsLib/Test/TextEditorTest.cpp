// The text editor run in-process through the edit command: byte-exact round
// trips, edits checked by what the save writes, the data-safety rules of
// saving and reading, and what reaches the console.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Debug1CommandTest.h"
#include "TextEditorTestKeys.h"

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::string_literals;

namespace Debug1Test {
namespace {

// Saves under the current name and leaves.
const std::u16string kSaveAndExit = u"{Ctrl-S}{Enter}{Ctrl-Q}";

class TextEditorTest : public Debug1CommandTest {
 protected:
  // Runs edit with Arguments on the keys of Script; the command's status.
  std::u16string Edit(const std::u16string &Arguments, const std::u16string &Script) {
    for (const Host::ConsoleKey &Key : EditorKeys(Script)) {
      Machine.Machine().Console().PushKey(Key);
    }
    std::u16string Status = RunStatus(u"edit " + Arguments);
    EXPECT_EQ(Machine.Machine().Console().QueuedKeys(), 0u) << "the editor ended before its keys did";
    return Status;
  }
  // The names in FS0:'s root, for side files left behind.
  std::vector<std::string> RootNames() {
    std::vector<std::string> Names;
    for (const auto &Entry : std::filesystem::directory_iterator(Folder().Path())) {
      Names.push_back(Entry.path().filename().string());
    }
    std::sort(Names.begin(), Names.end());
    return Names;
  }
  bool HostCmpEqual(const std::string &First, const std::string &Second) {
    const std::string Command = "cmp -s '" + (Folder() / First).string() + "' '" + (Folder() / Second).string() + "'";
    return std::system(Command.c_str()) == 0;
  }
};

std::string Ucs2(const std::u16string &Text) {
  std::string Bytes = "\xFF\xFE";
  for (char16_t Char : Text) {
    Bytes.push_back(static_cast<char>(Char & 0xFF));
    Bytes.push_back(static_cast<char>(Char >> 8));
  }
  return Bytes;
}

// Opened, a character typed and erased, saved: the same bytes, whatever the
// line ends and contents.
TEST_F(TextEditorTest, RoundTripsKeepEveryByte) {
  std::string AllBytes;
  for (int Byte = 0; Byte < 256; ++Byte) {
    AllBytes.push_back(static_cast<char>(Byte));
  }
  struct Case {
    const char *Name;
    std::string Bytes;
  };
  const std::vector<Case> Cases = {
      {"crlf", "one\r\ntwo\r\n"},
      {"lf", "one\ntwo\n"},
      {"cr", "one\rtwo\r"},
      {"mixed", "a\r\nb\nc\rd\n\re"},
      {"no final end", "first\nlast"},
      {"empty", ""},
      {"one byte", "\xFF"},
      {"nul and high bytes", std::string("a\0b\x80\x9F\xFF\n", 8) + AllBytes},
      {"ucs-2", Ucs2(u"h\u00E9llo\r\n\u263A\u0000x\n")},
      {"line over 2 MiB", std::string(2 * 1024 * 1024 + 100, 'q') + "\r\nend"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFile("f.txt", C.Bytes);
    WriteFile("orig.bin", C.Bytes);
    EXPECT_EQ(Edit(u"f.txt", u"x{Backspace}" + kSaveAndExit), u"0x0");
    EXPECT_TRUE(HostCmpEqual("f.txt", "orig.bin"));
    EXPECT_EQ(ReadHostFile("f.txt").size(), C.Bytes.size());
    EXPECT_THAT(Transcript(), HasSubstr("Lines Wrote")) << "the save wrote";
    EXPECT_EQ(RootNames(), (std::vector<std::string>{"f.txt", "orig.bin"}));
  }
}

// Each edit, checked by the bytes the save writes.
TEST_F(TextEditorTest, EditsReachTheSavedFile) {
  struct Case {
    const char *Name;
    std::string Before;
    std::u16string Keys;
    std::string After;
  };
  const std::vector<Case> Cases = {
      {"type in a new line", "", u"ab{Enter}c", "ab\r\nc"},
      {"split keeps its end", "abcd\nx", u"{Right}{Right}{Enter}", "ab\ncd\nx"},
      {"enter at the end", "ab\r\n", u"{End}{Enter}z", "ab\r\nz\r\n"},
      {"backspace joins", "ab\ncd", u"{Down}{Backspace}", "abcd"},
      {"delete joins", "ab\ncd\r\nx", u"{End}{Delete}", "abcd\nx"},
      {"delete at the very end", "ab", u"{End}{Delete}{Delete}z", "abz"},
      {"overwrite", "abc", u"{Insert}xy{Right}z", "xycz"},
      {"overwrite appends at the end", "ab", u"{Insert}{End}cd", "abcd"},
      {"backspace", "abc", u"{End}{Backspace}{Backspace}", "a"},
      {"tab and unknown characters are not typed", "a", u"\t\u00e9\u0001b", "ba"},
      {"cut and paste three times", "one\ntwo\n", u"{Ctrl-K}{Down}{Ctrl-U}{Ctrl-U}{Ctrl-U}", "two\none\none\none\n"},
      {"cut the last empty line", "a\n", u"{Down}{Ctrl-K}x", "a\nx"},
      {"cut every line", "a\nb", u"{Ctrl-K}{Ctrl-K}{Ctrl-K}x", "x"},
      {"go to line", "1\n2\n3\n4", u"{Ctrl-G}3{Enter}x", "1\n2\nx3\n4"},
      {"go to line in hex", "1\n2\n3\n4", u"{F1}0x2{Enter}x", "1\nx2\n3\n4"},
      {"go to no line", "1\n2", u"{Ctrl-G}0{Enter}{Ctrl-G}9{Enter}x", "x1\n2"},
      {"search and go on", "abab\nxab", u"{Ctrl-F}ab{Enter}yy{Esc}z", "abab\nxzab"},
      {"search stops at the first", "abab", u"{F4}ab{Enter}n{Esc}z", "zabab"},
      {"replace all", "xa\naa a", u"{Ctrl-R}a{Enter}ba{Enter}a", "xba\nbaba ba"},
      {"replace with nothing", "aab a", u"{Ctrl-R}a{Enter}{Enter}a", "b "},
      {"replace one by one", "aXa", u"{Ctrl-R}a{Enter}{Enter}yyyn", "X"},
      {"replace empty then next", "aa", u"{Ctrl-R}a{Enter}{Enter}yyyy", ""},
      {"file type to ucs-2", "hi\n", u"{Ctrl-T}", "\xFF\xFEh\0i\0\n\0"s},
      {"file type to 8-bit", "\xFF\xFEh\0\x3A\x26"s, u"{F9}", "h\x3A"},
      {"F10 is the second file type key", "hi\n", u"{F10}", "\xFF\xFEh\0i\0\n\0"s},
      {"F11 and F12 are no command", "hi\n", u"{F11}{F12}x", "xhi\n"},
      {"page down and up",
       "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n21\n22\n23\n24\n25\n26",
       u"{PgDn}{Home}a{PgDn}{Home}b{PgUp}{Home}c",
       "1\n2\nc3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n21\n22\n23\na24\n25\nb26"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFile("e.txt", C.Before);
    EXPECT_EQ(Edit(u"e.txt", C.Keys + u"{Ctrl-S}{Enter}{Ctrl-Q}"), u"0x0");
    EXPECT_EQ(ReadHostFile("e.txt"), C.After);
  }
}

// A failed read keeps the buffer, its name and its edits.
TEST_F(TextEditorTest, FailedOpenKeepsTheBuffer) {
  std::filesystem::create_directory(Folder() / "dir");
  WriteFile("keep.txt", "one\n");
  WriteFile("other.txt", "two\n");
  const std::u16string Keys =
      u"x"
      u"{Ctrl-O}n{Enter}"            // no save first
      u"dir{Enter}"                  // a directory: refused
      u"{Ctrl-O}n{Esc}"              // ESC at the name
      u"{Ctrl-O}n{Enter}a*b{Enter}"  // an invalid name
      u"y"
      u"{Ctrl-S}{Enter}{Ctrl-Q}";
  EXPECT_EQ(Edit(u"keep.txt", Keys), u"0x0");
  EXPECT_EQ(ReadHostFile("keep.txt"), "xyone\n");
  EXPECT_THAT(Transcript(), HasSubstr("Directory Can Not Be Edited"));
  EXPECT_THAT(Transcript(), HasSubstr("Invalid File Name"));
}

// Saving a read-only file under its own name is refused and the editor
// stays open, so the text can be saved elsewhere.
TEST_F(TextEditorTest, ReadOnlyFileIsRefusedAndCanBeSavedElsewhere) {
  WriteFile("ro.txt", "locked\r\n");
  WriteFile("orig.bin", "locked\r\n");
  std::filesystem::permissions(Folder() / "ro.txt", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const std::u16string Keys =
      u"x{Ctrl-T}"                // refused: read only
      u"{Ctrl-S}{Enter}"          // own name: refused
      u"{Ctrl-S}copy.txt{Enter}"  // elsewhere: saved
      u"{Ctrl-Q}";
  EXPECT_EQ(Edit(u"ro.txt", Keys), u"0x0");
  EXPECT_THAT(Transcript(), HasSubstr("Read Only File Can Not Be Modified"));
  EXPECT_THAT(Transcript(), HasSubstr("Access Denied"));
  EXPECT_TRUE(HostCmpEqual("ro.txt", "orig.bin"));
  EXPECT_TRUE(HostCmpEqual("copy.txt", "orig.bin"));
  // The buffer was read-only; under its new name it is not, and File Type
  // now works.
  EXPECT_EQ(RootNames(), (std::vector<std::string>{"copy.txt", "orig.bin", "ro.txt"}));
}

// Exit on a modified buffer asks; a failed save keeps the editor open.
TEST_F(TextEditorTest, ExitAsksAndAFailedSaveKeepsTheEditor) {
  std::filesystem::create_directory(Folder() / "d");
  WriteFile("x.txt", "a");
  const std::u16string Keys =
      u"b"
      u"{Ctrl-S}d{Enter}y"  // a directory: not saved
      u"{Ctrl-Q}c"          // cancel
      u"{Ctrl-Q}q{Esc}"     // ESC
      u"{F3}y";             // save and leave
  EXPECT_EQ(Edit(u"x.txt", Keys), u"0x0");
  EXPECT_EQ(ReadHostFile("x.txt"), "ba");
  EXPECT_THAT(Transcript(), HasSubstr("Directory Can Not Be Saved"));
  WriteFile("x.txt", "a");
  EXPECT_EQ(Edit(u"x.txt", u"b{Ctrl-Q}n"), u"0x0");
  EXPECT_EQ(ReadHostFile("x.txt"), "a");
}

// Save under another existing name asks before it overwrites.
TEST_F(TextEditorTest, SaveOverAnotherFileAsks) {
  WriteFile("a.txt", "A");
  WriteFile("b.txt", "B");
  EXPECT_EQ(Edit(u"a.txt", u"{Ctrl-S}b.txt{Enter}n{Ctrl-S}b.txt{Enter}y1{Ctrl-S}{Enter}{Ctrl-Q}"), u"0x0");
  EXPECT_EQ(ReadHostFile("a.txt"), "A");
  EXPECT_EQ(ReadHostFile("b.txt"), "1A");
  EXPECT_THAT(Transcript(), HasSubstr("File exists. Overwrite (Yes/No/Cancel) ?"));
}

// The command's own checks and ending statuses.
TEST_F(TextEditorTest, CommandArgumentsAndEndings) {
  std::filesystem::create_directory(Folder() / "dir");
  EXPECT_EQ(RunStatus(u"edit a b"), u"0x2");
  EXPECT_THAT(Output(), HasSubstr("edit: Too many arguments."));
  EXPECT_EQ(RunStatus(u"edit -x"), u"0x2");
  EXPECT_THAT(Output(), HasSubstr("Unknown flag - '-x'"));
  EXPECT_EQ(RunStatus(u"edit \"a*b\""), u"0x2");
  EXPECT_THAT(Output(), HasSubstr("edit: Invalid argument - 'a*b'"));
  EXPECT_EQ(RunStatus(u"edit dir"), u"0x2");
  EXPECT_THAT(Output(), HasSubstr("edit: Directory Can Not Be Edited"));
}

// Without a name: a new UCS-2 buffer under the first free default name,
// which nothing creates until it is saved.
TEST_F(TextEditorTest, NewBufferTakesTheDefaultName) {
  WriteFile("NewFile0.txt", "x");
  EXPECT_EQ(Edit(u"", u"{Ctrl-Q}"), u"0x0");
  EXPECT_THAT(Transcript(), HasSubstr("NewFile1.txt"));
  EXPECT_THAT(Transcript(), HasSubstr("UNICODE"));
  EXPECT_THAT(Transcript(), HasSubstr("0 Lines Read"));
  EXPECT_FALSE(Exists("NewFile1.txt"));
  EXPECT_EQ(Edit(u"", u"hi" + kSaveAndExit), u"0x0");
  EXPECT_EQ(ReadHostFile("NewFile1.txt"), std::string("\xFF\xFE"
                                                      "h\0i\0",
                                                      6));
}

// File content reaches the console as glyphs only: no control byte, and a
// percent sign as itself.
TEST_F(TextEditorTest, ControlCharactersAreShownAsOneCell) {
  WriteFile("c.txt", std::string("a\x1b[2Jb%c\x85\x00z\tq\x7f", 14));
  EXPECT_EQ(Edit(u"c.txt", u"{Ctrl-Q}"), u"0x0");
  const std::string Shade = "\xE2\x96\x91";
  EXPECT_THAT(Transcript(), HasSubstr("a" + Shade + "[2Jb%c" + Shade + Shade + "z" + Shade + "q" + Shade));
  EXPECT_THAT(Transcript(), Not(HasSubstr("\x1b")));
}

// A typed character draws its own row and the status bar, nothing more;
// a key that changes nothing draws only the status bar.
TEST_F(TextEditorTest, AKeyRedrawsOnlyWhatItChanged) {
  std::string Lines;
  for (int Line = 0; Line < 40; ++Line) {
    Lines += "line " + std::to_string(Line) + "\r\n";
  }
  auto Drawn = [&](const std::u16string &Keys) {
    WriteFile("r.txt", Lines);
    const size_t Before = Machine.Machine().Console().Transcript().size();
    EXPECT_EQ(Edit(u"r.txt", Keys + u"{Ctrl-Q}n"), u"0x0");
    return Machine.Machine().Console().Transcript().size() - Before;
  };
  const size_t Row = 80;
  const size_t StatusBar = 79 + std::string(" 1,3       |INS|   Help: Ctrl-E").size();
  EXPECT_EQ(Drawn(u"xy") - Drawn(u"x"), Row + StatusBar);
  EXPECT_EQ(Drawn(u"x{Left}{Left}") - Drawn(u"x{Left}"), StatusBar);
}

}  // namespace
}  // namespace Debug1Test
