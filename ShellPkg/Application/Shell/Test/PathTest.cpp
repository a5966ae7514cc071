// Shell paths to device paths and back, against the real map list and the
// mappings' current directories.
#include "ProtocolFilesFixture.h"

extern "C++" {
#include <Library/DevicePathLib.h>
}

namespace ProtocolFilesTests {
namespace {

class PathTest : public ShellCoreFixture {
 protected:
  // The text of the device path the shell gives for Path, or "(null)".
  std::u16string PathText(const std::u16string &Path) {
    EFI_DEVICE_PATH_PROTOCOL *Device = EfiShellGetDevicePathFromFilePath(Path.c_str());
    if (Device == nullptr) {
      return u"(null)";
    }
    std::u16string Text = TakePool(ConvertDevicePathToText(Device, FALSE, FALSE));
    Bs()->FreePool(Device);
    return Text;
  }
  // What a volume handle followed by one file-path node of File reads as.
  std::u16string Expected(const std::u16string &Mapping, const std::u16string &File) {
    EFI_DEVICE_PATH_PROTOCOL *Device = FileDevicePath(FileSystemOf(Mapping), File.c_str());
    std::u16string Text = TakePool(ConvertDevicePathToText(Device, FALSE, FALSE));
    Bs()->FreePool(Device);
    return Text;
  }
};

struct PathCase {
  const char16_t *Cwd;
  const char16_t *Path;
  const char16_t *Mapping;  // nullptr: no device path
  const char16_t *File;
};

TEST_F(PathTest, ShellPathsResolveAgainstMappingsAndCurrentDirectories) {
  const PathCase Cases[] = {
      {u"fs0:\\", u"FS0:", u"FS0:", u"\\"},
      {u"fs0:\\", u"FS0:\\", u"FS0:", u"\\"},
      {u"fs0:\\", u"fs0:\\efi\\boot", u"FS0:", u"\\efi\\boot"},
      {u"fs0:\\efi", u"boot\\x.efi", u"FS0:", u"\\efi\\boot\\x.efi"},
      {u"fs0:\\efi", u"\\x.efi", u"FS0:", u"\\x.efi"},
      {u"fs1:\\", u"a.txt", u"FS1:", u"\\a.txt"},
      // A mapping name with a relative rest names a file in that mapping's
      // own current directory.
      {u"fs0:\\efi", u"fs0:a", u"FS0:", u"\\efi\\a"},
      {u"fs0:\\efi", u"fs1:a", u"FS1:", u"\\a"},
      // "." and ".." reach the file system as written.
      {u"fs0:\\efi", u"..\\x", u"FS0:", u"\\efi\\..\\x"},
      {u"fs0:\\", u"fs9:\\x", nullptr, nullptr},
  };
  for (const PathCase &Case : Cases) {
    SCOPED_TRACE(Narrow(Case.Path));
    SetCwd(Case.Cwd);
    EXPECT_EQ(Narrow(PathText(Case.Path)),
              Narrow(Case.Mapping == nullptr ? u"(null)" : Expected(Case.Mapping, Case.File)));
  }
  EXPECT_EQ(EfiShellGetDevicePathFromFilePath(nullptr), nullptr);
}

TEST_F(PathTest, DevicePathsTurnBackIntoShellPaths) {
  EFI_HANDLE Fs0 = FileSystemOf(u"FS0:");
  ASSERT_NE(Fs0, nullptr);
  EFI_DEVICE_PATH_PROTOCOL *Volume = DevicePathFromHandle(Fs0);

  // Two file-path nodes: a separator goes between them.
  EFI_DEVICE_PATH_PROTOCOL *First = FileDevicePath(Fs0, u"\\efi");
  EFI_DEVICE_PATH_PROTOCOL *Second = FileDevicePath(nullptr, u"boot");
  EFI_DEVICE_PATH_PROTOCOL *Both = AppendDevicePath(First, Second);
  EXPECT_EQ(Narrow(TakePool(EfiShellGetFilePathFromDevicePath(Both))), "FS0:\\efi\\boot");
  EXPECT_EQ(Narrow(TakePool(EfiShellGetFilePathFromDevicePath(Volume))), "FS0:");

  // Anything but a file-path node after the volume is no shell path.
  EFI_DEVICE_PATH_PROTOCOL *Odd = CreateDeviceNode(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, 20);
  EFI_DEVICE_PATH_PROTOCOL *WithOdd = AppendDevicePathNode(First, Odd);
  EXPECT_EQ(EfiShellGetFilePathFromDevicePath(WithOdd), nullptr);
  EXPECT_EQ(EfiShellGetFilePathFromDevicePath(nullptr), nullptr);

  for (EFI_DEVICE_PATH_PROTOCOL *Path : {First, Second, Both, Odd, WithOdd}) {
    Bs()->FreePool(Path);
  }
}

TEST_F(PathTest, ShellPathsSurviveTheRoundTrip) {
  SetCwd(u"fs1:\\tools");
  const char16_t *Paths[][2] = {
      {u"fs0:\\efi\\boot\\x.efi", u"FS0:\\efi\\boot\\x.efi"},
      {u"fs1:\\", u"FS1:\\"},
      {u"app.efi", u"FS1:\\tools\\app.efi"},
      {u"\\app.efi", u"FS1:\\app.efi"},
  };
  for (auto &Case : Paths) {
    SCOPED_TRACE(Narrow(Case[0]));
    EFI_DEVICE_PATH_PROTOCOL *Device = EfiShellGetDevicePathFromFilePath(Case[0]);
    ASSERT_NE(Device, nullptr);
    EXPECT_EQ(Narrow(TakePool(EfiShellGetFilePathFromDevicePath(Device))), Narrow(Case[1]));
    Bs()->FreePool(Device);
  }
}

}  // namespace
}  // namespace ProtocolFilesTests
