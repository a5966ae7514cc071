// eficompress and efidecompress in-process: results, statuses and messages
// of the argument and file errors, and outputs that are replaced whole or
// not at all, also on a file system that refuses renames.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../UefiShellLib/UefiShellLibInternal.h"
#include "../Compress.h"
#include "ShellCoreFixture/ShellCoreFixture.h"

using ::testing::HasSubstr;

namespace Debug1Test {
namespace {

// The shell library's file functions see a file system that keeps every
// name as it is (as some firmware's FAT driver does) while one lives.
class RenamesRefused {
 public:
  // Keeps the library's function before replacing it. One object may live at a time: a second
  // would save RefuseRename itself, which would then call itself without end.
  RenamesRefused() {
    Saved_ = FileFunctionMap.SetFileInfo;
    FileFunctionMap.SetFileInfo = RefuseRename;
  }
  ~RenamesRefused() { FileFunctionMap.SetFileInfo = Saved_; }
  // Copies are ruled out because a copy's destructor would put the old function back while the
  // first object still lives.
  RenamesRefused(const RenamesRefused &) = delete;
  RenamesRefused &operator=(const RenamesRefused &) = delete;

 private:
  using SetInfoFunction = decltype(FileFunctionMap.SetFileInfo);
  // A SetFileInfo call that keeps the file's name, such as a change of size, goes on to the real
  // function. One with another name is a rename and gets EFI_ACCESS_DENIED, as does a file whose
  // present name cannot be read.
  static EFI_STATUS EFIAPI RefuseRename(SHELL_FILE_HANDLE File, CONST EFI_FILE_INFO *Info) {
    EFI_FILE_INFO *Now = FileFunctionMap.GetFileInfo(File);
    const bool SameName = Now != nullptr && StrCmp(Now->FileName, Info->FileName) == 0;
    gBS->FreePool(Now);
    return SameName ? Saved_(File, Info) : EFI_ACCESS_DENIED;
  }
  // Static because the library calls RefuseRename as a plain function, with no object to take the
  // saved pointer from.
  static inline SetInfoFunction Saved_ = nullptr;
};

class EfiCompressCommandTest : public ShellTest::ShellCoreTest {
 protected:
  // The shell's own status shows that the line ran; the command's result comes from lasterror,
  // with "unset" as a value that matches no expected status.
  std::u16string RunStatus(const std::u16string &Line) {
    EXPECT_EQ(Run(Line), EFI_SUCCESS);
    return Variable(u"lasterror").value_or(u"unset");
  }
  // Calls Compress twice: the first call, without a buffer, leaves the needed size in Size, and
  // the second fills a string of that length. The commands' files are compared with this result
  // byte for byte.
  std::string Compressed(const std::string &Input) {
    UINT64 Size = 0;
    Compress(Input.data(), Input.size(), nullptr, &Size);
    std::string Output(Size, '\0');
    EXPECT_EQ(Compress(Input.data(), Input.size(), Output.data(), &Size), EFI_SUCCESS);
    return Output;
  }
  // Entries of the volume's root, so that no side file stays behind.
  size_t Entries() {
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator(Folder().Path()), std::filesystem::directory_iterator()));
  }
};

TEST_F(EfiCompressCommandTest, CompressesAndRestoresFiles) {
  std::string Text;
  for (int Line = 0; Line < 2000; Line++) {
    // The number repeats after 37 lines, so the long text has many repeated strings for the
    // compressor to find.
    Text += "line " + std::to_string(Line % 37) + " of the file\r\n";
  }
  // The empty file and the single byte are the smallest inputs; an empty file has to come back
  // empty and not be refused.
  const std::string Inputs[] = {"", "x", Text};
  for (const std::string &Input : Inputs) {
    WriteFile("in.txt", Input);
    EXPECT_EQ(RunStatus(u"eficompress in.txt packed.bin"), u"0x0");
    EXPECT_EQ(ReadHostFile("packed.bin"), Compressed(Input));
    EXPECT_EQ(RunStatus(u"efidecompress packed.bin out.txt"), u"0x0") << Output();
    EXPECT_EQ(ReadHostFile("out.txt"), Input);
    // The three entries are in.txt, packed.bin and out.txt. From the second input on both outputs
    // exist already, so this also covers replacing them.
    EXPECT_EQ(Entries(), 3u);
  }
}

TEST_F(EfiCompressCommandTest, ExistingOutputIsReplacedWhole) {
  WriteFile("in.txt", "short");
  // Longer than the compressed result, so a write over the old file that did not shorten it would
  // leave a tail of 'o' and fail the comparison.
  WriteFile("packed.bin", std::string(5000, 'o'));
  EXPECT_EQ(RunStatus(u"eficompress in.txt packed.bin"), u"0x0");
  EXPECT_EQ(ReadHostFile("packed.bin"), Compressed("short"));
  WriteFile("out.txt", std::string(5000, 'o'));
  EXPECT_EQ(RunStatus(u"efidecompress packed.bin out.txt"), u"0x0");
  EXPECT_EQ(ReadHostFile("out.txt"), "short");
  EXPECT_EQ(Entries(), 3u);
}

TEST_F(EfiCompressCommandTest, OutputIsWrittenOverWhereRenamesAreRefused) {
  const struct {
    const char *Name;
    std::string Old;  // empty: no output before
  } Cases[] = {
      {"new output", ""},
      {"longer old output", std::string(5000, 'o')},
      {"shorter old output", "o"},
  };
  WriteFile("in.txt", std::string(3000, 'r') + "tail");
  for (const auto &Case : Cases) {
    // Clears the result of the case before, so that "new output" really starts without a file and
    // the others start with just their own old content.
    std::filesystem::remove(Folder() / "packed.bin");
    if (!Case.Old.empty()) {
      WriteFile("packed.bin", Case.Old);
    }
    // Made after the files are set up and destroyed at the end of each pass, so the refusal covers
    // the command and the checks but not the next set-up.
    RenamesRefused Refused;
    EXPECT_EQ(RunStatus(u"eficompress in.txt packed.bin"), u"0x0") << Case.Name << Output();
    EXPECT_EQ(ReadHostFile("packed.bin"), Compressed(std::string(3000, 'r') + "tail")) << Case.Name;
    // Just in.txt and packed.bin may be left: a side file that could not be renamed has to be
    // removed again.
    EXPECT_EQ(Entries(), 2u) << Case.Name;
  }
}

TEST_F(EfiCompressCommandTest, FailuresLeaveAnOldOutputIntact) {
  std::string Damaged = Compressed(std::string(3000, 'q') + "tail");
  // Drops the last 4 bytes of the stream while the header at its start still gives the full size.
  // The other input, "abc", is shorter than the 8-byte header itself.
  Damaged.resize(Damaged.size() - 4);
  const struct {
    const char *Name;
    std::string Input;
    std::u16string Status;
    const char *Message;
  } Cases[] = {
      {"not compressed", "abc", u"0x7", "does not appear to be a compressed file"},
      {"truncated stream", Damaged, u"0x7", "Unable to decompress: Volume Corrupt"},
  };
  for (const auto &Case : Cases) {
    WriteFile("in.bin", Case.Input);
    // Written anew for each case, so what one failure did to the file cannot hide behind another.
    WriteFile("keep.txt", "old content");
    EXPECT_EQ(RunStatus(u"efidecompress in.bin keep.txt"), Case.Status) << Case.Name;
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << Case.Name;
    EXPECT_EQ(ReadHostFile("keep.txt"), "old content") << Case.Name;
    // The input and the old output are the two entries; a failed run may not leave a partly
    // written side file.
    EXPECT_EQ(Entries(), 2u) << Case.Name;
  }
}

TEST_F(EfiCompressCommandTest, ArgumentErrorsTouchNothing) {
  WriteFile("in.txt", "data");
  std::filesystem::create_directory(Folder() / "dir");
  const struct {
    const char16_t *Line;
    const char16_t *Status;
    const char *Message;
  } Cases[] = {
      {u"eficompress in.txt", u"0x2", "eficompress: Too few arguments."},
      {u"efidecompress in.txt a b", u"0x2", "efidecompress: Too many arguments."},
      {u"eficompress -x in.txt out", u"0x2", "eficompress: Unknown flag - '-x'"},
      {u"eficompress missing.txt out", u"0xE", "eficompress: File not found - 'missing.txt'"},
      {u"efidecompress missing.txt out", u"0xE", "efidecompress: File not found - 'missing.txt'"},
      {u"eficompress in.txt dir", u"0x2", "Directories are not permitted"},
      {u"efidecompress dir out", u"0xE", "efidecompress: File not found - 'dir'"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), Case.Status) << ShellTest::Narrow(Case.Line);
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Line);
    // Checked after each line, also for those that never name "out", so the line that wrongly
    // created it is the one reported.
    EXPECT_FALSE(Exists("out")) << ShellTest::Narrow(Case.Line);
  }
}

}  // namespace
}  // namespace Debug1Test
