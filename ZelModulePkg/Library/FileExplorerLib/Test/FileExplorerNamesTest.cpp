// AppendFileName folds "." and "dir\.." exactly one element at a time and
// keeps a last ".." as the directory it names; the filter takes a file's
// last type, in any case, only as a whole type of the filter.
#include "FileExplorer.h"

#include <HostPkg/FirmwareTestMachine.h>
#include <Library/MemoryAllocationLib.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileExplorerNames, AppendFileNameJoinsAndFolds) {
  FirmwareTestMachine Machine;
  const struct {
    const char16_t *Parent, *Name, *Joined;
  } Cases[] = {
      {u"\\", u"EFI", u"\\EFI"},
      {u"\\EFI", u"BOOT", u"\\EFI\\BOOT"},
      {u"\\EFI\\BOOT", u"..", u"\\EFI\\BOOT\\.."},
      {u"\\EFI\\BOOT\\..", u"TOOLS", u"\\EFI\\TOOLS"},
      {u"\\EFI\\.", u"BOOT", u"\\EFI\\BOOT"},
      {u"\\A\\B\\..\\..", u"C", u"\\C"},
      {u"\\A\\B\\C\\..\\..", u"D", u"\\A\\D"},
      {u"\\..", u"C", u"\\C"},
      {u"\\", u"..", u"\\.."},
      {u"\\EFI\\BOOT", u".", u"\\EFI\\BOOT\\."},
  };
  for (const auto &Each : Cases) {
    SCOPED_TRACE(std::string(Each.Parent, Each.Parent + std::u16string(Each.Parent).size()));
    CHAR16 *Joined = AppendFileName(Each.Parent, Each.Name);
    ASSERT_NE(Joined, nullptr);
    EXPECT_EQ(std::u16string(Joined), std::u16string(Each.Joined));
    FreePool(Joined);
  }
}

TEST(FileExplorerNames, FilterTakesTheLastTypeAsAWholeType) {
  FirmwareTestMachine Machine;
  const struct {
    const char16_t *Filter, *Name;
    bool Shown;
  } Cases[] = {
      {u".efi", u"Shell.EFI", true},  {u".efi", u"readme.txt", false}, {u".efi", u"README", true},
      {u".efi", u".efi", true},       {u".efi", u"a.tar.efi", true},   {u".efi", u"x.e", false},
      {u".efi", u"x.ef", false},      {u".efi;.nsh", u"s.NSH", true},  {nullptr, u"any.txt", true},
      {u".efi", u"boot.efi2", false},
  };
  for (const auto &Each : Cases) {
    SCOPED_TRACE(std::string(Each.Name, Each.Name + std::u16string(Each.Name).size()));
    EXPECT_EQ(IsWantedFileType(Each.Filter, Each.Name) != FALSE, Each.Shown);
  }
  EXPECT_EQ(FileTypeOfName(u".profile"), nullptr);
  EXPECT_EQ(std::u16string(FileTypeOfName(u"a.b.c")), u".c");
}

}  // namespace
