// cp, rm and mv where a transcript cannot show enough: two volumes, a
// destination too small for the copy, exact statuses, Ctrl-C during work.
#include <HostPkg/Console.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>
#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <sys/statvfs.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "ShellCommandLine.h"
#include "ShellExecute.h"
#include "ShellCoreFixture/ShellCoreFixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ShellTest::Narrow;

const CHAR16 *C(const char16_t *Text) {
  return reinterpret_cast<const CHAR16 *>(Text);
}

// The shell core in-process on a machine with two volumes (FS0: and FS1:),
// the level-2 commands and Ctrl-C watched.
class FilesTest : public ShellTest::ShellCoreTest {
 protected:
  FilesTest() : ShellCoreTest({.Volumes = 2}) {}

  void SetUp() override {
    ShellCoreTest::SetUp();
    if (!HasFatalFailure()) {
      ASSERT_EQ(WatchCtrlCKeys(), EFI_SUCCESS);
    }
  }

  // The command's own SHELL_STATUS; Output() is what it showed.
  UINT64 Run(const std::u16string &Line) {
    EFI_STATUS CommandStatus = EFI_SUCCESS;
    EXPECT_EQ(ShellCoreTest::Run(Line, &CommandStatus), EFI_SUCCESS) << Narrow(Line);
    // The shell hands the status back as an EFI status.
    return CommandStatus & ~MAX_BIT;
  }

  static void Write(const std::filesystem::path &Path, const std::string &Bytes) {
    ShellTest::WriteHostFile(Path, Bytes);
  }
  static std::string Read(const std::filesystem::path &Path) { return ShellTest::ReadHostFile(Path); }
  // A mapping name other than fs0: that leads to FS0's device.
  std::u16string OtherNameOfFs0() {
    CONST EFI_DEVICE_PATH_PROTOCOL *Device = gShellProtocol->GetDevicePathFromMap(C(u"fs0:"));
    EXPECT_NE(Device, nullptr);
    EFI_DEVICE_PATH_PROTOCOL *Walk = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Device);
    CONST CHAR16 *Names = gShellProtocol->GetMapFromDevicePath(&Walk);
    EXPECT_NE(Names, nullptr);
    std::u16string All = Names == nullptr ? u"" : reinterpret_cast<const char16_t *>(Names);
    // A ';'-separated list: the first name that is not fs0.
    size_t Start = 0;
    while (Start < All.size()) {
      size_t End = All.find(u';', Start);
      std::u16string Name = All.substr(Start, End == std::u16string::npos ? std::u16string::npos : End - Start);
      if (!Name.empty() && Narrow(Name) != "FS0:" && Narrow(Name) != "fs0:") {
        return Name;
      }
      if (End == std::u16string::npos) {
        break;
      }
      Start = End + 1;
    }
    return u"";
  }

  const Host::TestFolder &Fs0 = Folder(0);
  const Host::TestFolder &Fs1 = Folder(1);
};

// Every spelling of the same file is refused, and the file keeps its data.
TEST_F(FilesTest, CpRefusesEveryNameOfTheSameFile) {
  Write(Fs0 / "a.txt", "precious");
  const std::u16string Other = OtherNameOfFs0();
  ASSERT_FALSE(Other.empty());
  const std::u16string Lines[] = {u"cp a.txt a.txt", u"cp a.txt A.TXT", u"cp a.txt fs0:\\a.txt",
                                  u"cp -q a.txt " + Other + u"\\a.txt", u"cp -q " + Other + u"\\A.txt fs0:\\"};
  for (const std::u16string &Line : Lines) {
    EXPECT_EQ(Run(Line), SHELL_INVALID_PARAMETER) << Narrow(Line);
    EXPECT_THAT(Output(), HasSubstr("The source and destination are the same.")) << Narrow(Line);
    EXPECT_EQ(Read(Fs0 / "a.txt"), "precious") << Narrow(Line);
  }
  // Another volume is another file.
  EXPECT_EQ(Run(u"cp -q a.txt fs1:\\a.txt"), SHELL_SUCCESS);
  EXPECT_EQ(Read(Fs1 / "a.txt"), "precious");
}

// A copy that cannot fit is refused before the destination is touched.
TEST_F(FilesTest, CpLeavesDestinationUntouchedWhenCopyCannotFit) {
  struct statvfs Host {};
  ASSERT_EQ(statvfs(Fs1.String().c_str(), &Host), 0);
  const uintmax_t Free = static_cast<uintmax_t>(Host.f_bavail) * Host.f_frsize;
  Write(Fs0 / "big.bin", "");
  // Sparse: it claims more than the volume holds without using the room.
  std::filesystem::resize_file(Fs0 / "big.bin", Free + (uintmax_t{1} << 30));
  Write(Fs1 / "big.bin", "keep me");
  EXPECT_EQ(Run(u"cp -q big.bin fs1:\\big.bin"), SHELL_VOLUME_FULL);
  EXPECT_THAT(Output(), HasSubstr("insufficient capacity on destination media"));
  EXPECT_EQ(Read(Fs1 / "big.bin"), "keep me");
}

// Sizes around the chunk (1 MiB): every byte arrives, also across volumes.
TEST_F(FilesTest, CpCopiesEveryByteAroundTheChunkSize) {
  constexpr size_t kChunk = size_t{1} << 20;
  for (size_t Size : {size_t{0}, size_t{1}, size_t{4096}, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk + 10}) {
    std::string Bytes(Size, '\0');
    for (size_t Index = 0; Index < Size; Index++) {
      Bytes[Index] = static_cast<char>('a' + (Index * 7 + Size) % 26);
    }
    Write(Fs0 / "src.bin", Bytes);
    EXPECT_EQ(Run(u"cp -q src.bin fs1:\\dst.bin"), SHELL_SUCCESS) << Size;
    EXPECT_EQ(Read(Fs1 / "dst.bin"), Bytes) << Size;
  }
}

// An existing destination, on the same volume or another, gets the whole
// new contents, and the copy's temporary files do not stay behind.
TEST_F(FilesTest, CpReplacesAnExistingFileAndLeavesNothingElse) {
  Write(Fs0 / "new.txt", std::string(3000, 'n'));
  Write(Fs0 / "old.txt", std::string(5000, 'o'));
  Write(Fs1 / "old.txt", "o");
  const struct {
    const char16_t *Line;
    std::filesystem::path Target;
  } Cases[] = {{u"cp -q new.txt old.txt", Fs0 / "old.txt"}, {u"cp -q new.txt fs1:\\old.txt", Fs1 / "old.txt"}};
  for (const auto &Case : Cases) {
    EXPECT_EQ(Run(Case.Line), SHELL_SUCCESS) << Narrow(Case.Line);
    EXPECT_EQ(Read(Case.Target), std::string(3000, 'n')) << Narrow(Case.Line);
  }
  for (const Host::TestFolder *Folder : {&Fs0, &Fs1}) {
    for (const auto &Entry : std::filesystem::directory_iterator(Folder->Path())) {
      EXPECT_EQ(Entry.path().filename().string().rfind("~cp", 0), std::string::npos) << Entry.path();
    }
  }
}

// mv between volumes copies and then deletes; a refused copy keeps the source.
TEST_F(FilesTest, MvBetweenVolumesCopiesThenDeletes) {
  Write(Fs0 / "tree" / "a.txt", "one");
  Write(Fs0 / "tree" / "sub" / "b.txt", "two");
  EXPECT_EQ(Run(u"mv tree fs1:\\"), SHELL_SUCCESS);
  EXPECT_EQ(Read(Fs1 / "tree" / "a.txt"), "one");
  EXPECT_EQ(Read(Fs1 / "tree" / "sub" / "b.txt"), "two");
  EXPECT_FALSE(std::filesystem::exists(Fs0 / "tree"));

  struct statvfs Host {};
  ASSERT_EQ(statvfs(Fs1.String().c_str(), &Host), 0);
  Write(Fs0 / "big.bin", "");
  std::filesystem::resize_file(Fs0 / "big.bin",
                               static_cast<uintmax_t>(Host.f_bavail) * Host.f_frsize + (uintmax_t{1} << 30));
  EXPECT_EQ(Run(u"mv big.bin fs1:\\"), SHELL_INVALID_PARAMETER);
  EXPECT_THAT(Output(), HasSubstr("insufficient capacity on destination media"));
  EXPECT_TRUE(std::filesystem::exists(Fs0 / "big.bin"));
  EXPECT_FALSE(std::filesystem::exists(Fs1 / "big.bin"));
}

// Another mapping name of the same volume is a rename, never copy-and-delete
// of the file onto itself.
TEST_F(FilesTest, MvThroughAnotherNameOfTheSameVolumeRenames) {
  Write(Fs0 / "a.txt", "data");
  const std::u16string Other = OtherNameOfFs0();
  ASSERT_FALSE(Other.empty());
  EXPECT_EQ(Run(u"mv a.txt " + Other + u"\\b.txt"), SHELL_SUCCESS);
  EXPECT_EQ(Read(Fs0 / "b.txt"), "data");
  EXPECT_FALSE(std::filesystem::exists(Fs0 / "a.txt"));
  EXPECT_EQ(Run(u"mv b.txt " + Other + u"\\B.TXT"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Read(Fs0 / "b.txt"), "data");
}

// A command working on several items returns its first failure, and every
// item is still tried.
TEST_F(FilesTest, SeveralItemsReturnTheFirstFailure) {
  Write(Fs0 / "full" / "keep.txt", "kept");
  Write(Fs0 / "free.txt", "rw");
  Machine.Machine().Console().PushKey({SCAN_NULL, u'n', 0});
  EXPECT_EQ(Run(u"rm full free.txt"), SHELL_ABORTED);
  EXPECT_EQ(Read(Fs0 / "full" / "keep.txt"), "kept");
  EXPECT_FALSE(std::filesystem::exists(Fs0 / "free.txt"));

  Write(Fs0 / "m1.txt", "1");
  Write(Fs0 / "m2.txt", "2");
  std::filesystem::create_directory(Fs0 / "into");
  EXPECT_EQ(Run(u"mv nothing.txt m1.txt into"), SHELL_NOT_FOUND);
  EXPECT_EQ(Read(Fs0 / "into" / "m1.txt"), "1");
  // Several sources never all land on one existing file.
  Write(Fs0 / "m3.txt", "3");
  EXPECT_EQ(Run(u"mv m2.txt m3.txt into\\m1.txt"), SHELL_INVALID_PARAMETER);
  EXPECT_THAT(Output(), HasSubstr("The destination is an existing file"));
  EXPECT_EQ(Read(Fs0 / "into" / "m1.txt"), "1");
  EXPECT_EQ(Read(Fs0 / "m2.txt"), "2");
}

// A directory holding only dot-names is not empty: rm asks, and "n" keeps it.
TEST_F(FilesTest, RmCountsDotNamesAsContent) {
  Write(Fs0 / "dots" / ".hidden", "data");
  Machine.Machine().Console().PushKey({SCAN_NULL, u'n', 0});
  EXPECT_EQ(Run(u"rm dots"), SHELL_ABORTED);
  EXPECT_THAT(Output(), HasSubstr("Remove Subtree"));
  EXPECT_EQ(Read(Fs0 / "dots" / ".hidden"), "data");
  EXPECT_EQ(Run(u"rm -q dots"), SHELL_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(Fs0 / "dots"));
}

// The current directory and those above it are refused by name, not by
// pattern: brackets in a directory's name are letters, never a set.
TEST_F(FilesTest, RmComparesCurrentDirectoryLiterally) {
  std::filesystem::create_directories(Fs0 / "a[b]" / "x");
  std::filesystem::create_directories(Fs0 / "ab" / "work");
  ASSERT_EQ(ShellInfoObject.NewEfiShellProtocol->SetCurDir(nullptr, C(u"fs0:\\a[b]\\x")), EFI_SUCCESS);
  // "a?b?" names a[b] alone.
  EXPECT_EQ(Run(u"rm -q fs0:\\a?b?"), SHELL_INVALID_PARAMETER);
  EXPECT_THAT(Output(), HasSubstr("Invalid target"));
  EXPECT_TRUE(std::filesystem::exists(Fs0 / "a[b]" / "x"));
  ASSERT_EQ(ShellInfoObject.NewEfiShellProtocol->SetCurDir(nullptr, C(u"fs0:\\ab\\work")), EFI_SUCCESS);
  EXPECT_EQ(Run(u"rm -q FS0:\\AB"), SHELL_INVALID_PARAMETER);
  EXPECT_TRUE(std::filesystem::exists(Fs0 / "ab" / "work"));
  EXPECT_EQ(Run(u"rm -q fs0:\\a?b?"), SHELL_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(Fs0 / "a[b]"));
}

// A break seen during the work makes the status SHELL_ABORTED even though
// the poll cleared it.
TEST_F(FilesTest, BreakDuringWorkAborts) {
  Write(Fs0 / "one.txt", "1");
  Write(Fs0 / "two.txt", "2");
  std::filesystem::create_directory(Fs0 / "out");
  const std::u16string Lines[] = {u"cp -q one.txt two.txt out", u"rm -q one.txt two.txt", u"mv one.txt two.txt out"};
  for (const std::u16string &Line : Lines) {
    // Ctrl-C typed before the line is seen by the first poll of the work.
    Machine.Machine().Console().PushKey({SCAN_NULL, u'c', EFI_LEFT_CONTROL_PRESSED});
    EXPECT_EQ(Run(Line), SHELL_ABORTED) << Narrow(Line);
    EXPECT_TRUE(std::filesystem::exists(Fs0 / "one.txt")) << Narrow(Line);
    EXPECT_FALSE(std::filesystem::exists(Fs0 / "out" / "one.txt")) << Narrow(Line);
  }
}

}  // namespace
