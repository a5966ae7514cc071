// Wildcard searches into file lists, opening what they found, and list
// upkeep, over a real folder volume.
#include "ProtocolFilesFixture.h"

#include <algorithm>

extern "C++" {
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
}

namespace ProtocolFilesTests {
namespace {

// The tests share one small tree on volume 0 and a few helpers that turn a shell file list, a
// chain of linked records, into plain values that can be compared.
class FileListTest : public ShellCoreFixture {
 protected:
  // Every expected list in these tests is worked out from this tree: three .txt files and one .dat
  // at the root, x.txt again in d1 and d3 but not in d2, and s.txt alone in sub. A file added here
  // can change the result of several tests.
  void SetUp() override {
    ShellCoreFixture::SetUp();
    WriteFile(0, "a.txt", "a");
    WriteFile(0, "b.txt", "b");
    WriteFile(0, "c.dat", "c");
    WriteFile(0, "x.txt", "root x");
    WriteFile(0, "d1/x.txt", "1");
    WriteFile(0, "d2/other.txt", "2");
    WriteFile(0, "d3/x.txt", "3");
    WriteFile(0, "sub/s.txt", "s");
  }

  // A copy of the record's fields, so it can still be read after the list is freed. Open keeps
  // only whether the record had a handle, not the handle itself.
  struct Found {
    std::u16string FullName;
    std::u16string FileName;
    EFI_STATUS Status;
    bool Open;
  };
  // The list pointer is a head that only anchors the chain, so the walk starts at the node after
  // it and the head never counts as a record. A null list gives an empty result.
  static std::vector<Found> Records(EFI_SHELL_FILE_INFO *List) {
    std::vector<Found> Result;
    if (List == nullptr) {
      return Result;
    }
    for (LIST_ENTRY *Link = GetFirstNode(&List->Link); !IsListHead(&List->Link, Link);
         Link = GetNextNode(&List->Link, Link)) {
      // The cast from link to record holds only while Link is the first member of
      // EFI_SHELL_FILE_INFO.
      auto *Record = reinterpret_cast<EFI_SHELL_FILE_INFO *>(Link);
      Result.push_back({Record->FullName, Record->FileName, Record->Status, Record->Handle != nullptr});
    }
    return Result;
  }
  // Sorted, so that comparisons do not depend on the order in which the volume returns its
  // entries. Expected lists must therefore be written in code-unit order, with capitals before
  // small letters.
  static std::vector<std::string> Names(EFI_SHELL_FILE_INFO *List) {
    std::vector<std::string> Result;
    for (const Found &Record : Records(List)) {
      Result.push_back(Narrow(Record.FullName));
    }
    std::sort(Result.begin(), Result.end());
    return Result;
  }
  // Runs one search, checks its status and frees the list, so callers get names only. When a
  // refused search leaves the list null, the result is empty and there is nothing to free.
  std::vector<std::string> Find(const std::u16string &Pattern, EFI_STATUS Expected = EFI_SUCCESS) {
    EFI_SHELL_FILE_INFO *List = nullptr;
    EXPECT_EQ(EfiShellFindFiles(Pattern.c_str(), &List), Expected);
    std::vector<std::string> Result = Names(List);
    if (List != nullptr) {
      EXPECT_EQ(EfiShellFreeFileList(&List), EFI_SUCCESS);
    }
    return Result;
  }
  // The head comes from the pool because the tests later hand the whole list to
  // EfiShellFreeFileList. Zeroed links are not yet an empty list: InitializeListHead has to point
  // them back at the head.
  EFI_SHELL_FILE_INFO *EmptyList() {
    auto *Head = static_cast<EFI_SHELL_FILE_INFO *>(AllocateZeroPool(sizeof(EFI_SHELL_FILE_INFO)));
    InitializeListHead(&Head->Link);
    return Head;
  }
};

using Strings = std::vector<std::string>;

// A pattern with two levels matches only at that depth: the x.txt in the root is no result of
// "*\x.txt", and d2 and sub hold no such file, which leaves d1 and d3. The last case also shows
// slashes coming back as backslashes.
TEST_F(FileListTest, PatternsMatchLevelByLevel) {
  struct {
    const char16_t *Pattern;
    Strings Expected;
  } Cases[] = {
      // First-level names carry the mapping's own spelling.
      {u"fs0:\\*.txt", {"FS0:\\a.txt", "FS0:\\b.txt", "FS0:\\x.txt"}},
      {u"fs0:\\?.dat", {"FS0:\\c.dat"}},
      // Deeper ones carry the pattern's; files matching the first level are
      // no directories to go into, and a folder without a match adds nothing.
      {u"fs0:\\*\\x.txt", {"fs0:\\d1\\x.txt", "fs0:\\d3\\x.txt"}},
      {u"fs0:\\d*\\*.txt", {"fs0:\\d1\\x.txt", "fs0:\\d2\\other.txt", "fs0:\\d3\\x.txt"}},
      {u"fs0:/sub/s.txt", {"fs0:\\sub\\s.txt"}},
  };
  for (auto &Case : Cases) {
    SCOPED_TRACE(Narrow(Case.Pattern));
    EXPECT_EQ(Find(Case.Pattern), Case.Expected);
  }
}

TEST_F(FileListTest, TheRootAloneIsOneRecord) {
  EFI_SHELL_FILE_INFO *List = nullptr;
  ASSERT_EQ(EfiShellFindFiles(u"fs0:", &List), EFI_SUCCESS);
  std::vector<Found> Found = Records(List);
  ASSERT_EQ(Found.size(), 1u);
  EXPECT_EQ(Narrow(Found[0].FileName), "\\");
  EXPECT_EQ(Narrow(Found[0].FullName), "fs0:\\");
  // Found does not carry Info, so the attribute is read from the record itself, before the list is
  // freed.
  auto *Record = reinterpret_cast<EFI_SHELL_FILE_INFO *>(GetFirstNode(&List->Link));
  ASSERT_NE(Record->Info, nullptr);
  EXPECT_NE(Record->Info->Attribute & EFI_FILE_DIRECTORY, 0u);
  EXPECT_EQ(EfiShellFreeFileList(&List), EFI_SUCCESS);
  EXPECT_EQ(List, nullptr);
}

// Two kinds of refusal are kept apart: EFI_INVALID_PARAMETER where the search has no usable
// mapping or argument, and EFI_NOT_FOUND where it ran without a match, be it at the last level or
// at a directory on the way.
TEST_F(FileListTest, PatternsThatCannotBeSearchedAreRefused) {
  EXPECT_EQ(Find(u"*.txt", EFI_INVALID_PARAMETER), Strings{});
  EXPECT_EQ(Find(u"fs8:\\*.txt", EFI_INVALID_PARAMETER), Strings{});
  EXPECT_EQ(Find(u"fs0:\\*.none", EFI_NOT_FOUND), Strings{});
  EXPECT_EQ(Find(u"fs0:\\nodir\\*", EFI_NOT_FOUND), Strings{});
  EFI_SHELL_FILE_INFO *List = nullptr;
  EXPECT_EQ(EfiShellFindFiles(nullptr, &List), EFI_INVALID_PARAMETER);
  EXPECT_EQ(EfiShellFindFiles(u"fs0:\\*", nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(FileListTest, ARelativePatternAfterTheMappingSearchesItsCurrentDirectory) {
  SetCwd(u"fs0:\\sub");
  // Moving on to fs1: makes sure the match can only come from the directory remembered for fs0:,
  // not from the shell's current one.
  SetCwd(u"fs1:\\");
  EXPECT_EQ(Find(u"fs0:*.txt"), Strings{"fs0:\\sub\\s.txt"});
}

TEST_F(FileListTest, ADirectoryListingNamesEveryEntry) {
  SHELL_FILE_HANDLE Root = nullptr;
  ASSERT_EQ(EfiShellOpenRootByHandle(FileSystemOf(u"FS0:"), &Root), EFI_SUCCESS);
  EFI_SHELL_FILE_INFO *List = nullptr;
  ASSERT_EQ(EfiShellFindFilesInDir(Root, &List), EFI_SUCCESS);
  Strings All = Names(List);
  Strings Real;
  // Drops the names with a component that starts with a dot, such as "." and "..", so the exact
  // comparison holds whether or not the listing includes them.
  std::copy_if(All.begin(), All.end(), std::back_inserter(Real),
               [](const std::string &Name) { return Name.find("\\.") == std::string::npos; });
  EXPECT_EQ(Real, (Strings{"FS0:\\a.txt", "FS0:\\b.txt", "FS0:\\c.dat", "FS0:\\d1", "FS0:\\d2", "FS0:\\d3", "FS0:\\sub",
                           "FS0:\\x.txt"}));
  // A listing only describes its entries: each record reports success but has no open handle.
  for (const Found &Record : Records(List)) {
    EXPECT_EQ(Record.Status, EFI_SUCCESS);
    EXPECT_FALSE(Record.Open);
  }
  EXPECT_EQ(EfiShellFreeFileList(&List), EFI_SUCCESS);

  // A handle opened by name has no mapping remembered: the names start at "\".
  SHELL_FILE_HANDLE Sub = nullptr;
  ASSERT_EQ(EfiShellOpenFileByName(u"fs0:\\sub", &Sub, EFI_FILE_MODE_READ), EFI_SUCCESS);
  ASSERT_EQ(EfiShellFindFilesInDir(Sub, &List), EFI_SUCCESS);
  All = Names(List);
  // Looks for the one name instead of comparing the whole list, which may hold dot entries as
  // well.
  EXPECT_NE(std::find(All.begin(), All.end(), "\\sub\\s.txt"), All.end());
  EXPECT_EQ(EfiShellFreeFileList(&List), EFI_SUCCESS);

  // An empty folder lists nothing.
  std::filesystem::create_directories(Volume0 / "empty");
  SHELL_FILE_HANDLE Empty = nullptr;
  ASSERT_EQ(EfiShellOpenFileByName(u"fs0:\\empty", &Empty, EFI_FILE_MODE_READ), EFI_SUCCESS);
  ASSERT_EQ(EfiShellFindFilesInDir(Empty, &List), EFI_SUCCESS);
  // Dot entries are tolerated here, and a list without records, or a null one, passes too.
  for (const Found &Record : Records(List)) {
    EXPECT_EQ(Narrow(Record.FileName).substr(0, 1), ".");
  }
  if (List != nullptr) {
    EXPECT_EQ(EfiShellFreeFileList(&List), EFI_SUCCESS);
  }
  EXPECT_EQ(EfiShellCloseFile(Empty), EFI_SUCCESS);
  EXPECT_EQ(EfiShellCloseFile(Sub), EFI_SUCCESS);
  EXPECT_EQ(EfiShellCloseFile(Root), EFI_SUCCESS);
  EXPECT_EQ(EfiShellFindFilesInDir(nullptr, &List), EFI_INVALID_PARAMETER);
}

// Three calls append to the same list, and the records of earlier calls must come through
// untouched.
TEST_F(FileListTest, OpenFileListOpensOnlyWhatItAdded) {
  EFI_SHELL_FILE_INFO *Missing = nullptr;
  CHAR16 Pattern[] = u"*.txt";
  EXPECT_EQ(EfiShellOpenFileList(Pattern, EFI_FILE_MODE_READ, &Missing), EFI_INVALID_PARAMETER);
  EXPECT_EQ(EfiShellOpenFileList(Pattern, EFI_FILE_MODE_READ, nullptr), EFI_INVALID_PARAMETER);

  SetCwd(u"fs0:\\sub");
  EFI_SHELL_FILE_INFO *List = EmptyList();
  CHAR16 First[] = u".\\*.txt";
  ASSERT_EQ(EfiShellOpenFileList(First, EFI_FILE_MODE_READ, &List), EFI_SUCCESS);
  EXPECT_EQ(Names(List), Strings{"FS0:\\sub\\s.txt"});
  auto *Kept = reinterpret_cast<EFI_SHELL_FILE_INFO *>(GetFirstNode(&List->Link));
  // Kept for the check after the second call: had that call reopened the older record, its handle
  // would differ.
  SHELL_FILE_HANDLE KeptHandle = Kept->Handle;
  ASSERT_NE(KeptHandle, nullptr);

  // The leading backslash leaves sub and starts at the root of the current mapping, where "?"
  // stands for one character: a.txt, b.txt and x.txt join s.txt, making four records.
  CHAR16 Second[] = u"\\?.txt";
  ASSERT_EQ(EfiShellOpenFileList(Second, EFI_FILE_MODE_READ, &List), EFI_SUCCESS);
  EXPECT_EQ(Names(List), (Strings{"FS0:\\a.txt", "FS0:\\b.txt", "FS0:\\sub\\s.txt", "FS0:\\x.txt"}));
  EXPECT_EQ(Kept->Handle, KeptHandle);
  for (const Found &Record : Records(List)) {
    EXPECT_TRUE(Record.Open);
  }
  // A pattern with no new match opens nothing and says so.
  CHAR16 Third[] = u"fs0:\\*.none";
  // The list still holds its four earlier records, so the status speaks of this call's matches
  // alone.
  EXPECT_EQ(EfiShellOpenFileList(Third, EFI_FILE_MODE_READ, &List), EFI_NOT_FOUND);
  EXPECT_EQ(EfiShellFreeFileList(&List), EFI_SUCCESS);
  EXPECT_EQ(List, nullptr);
  // The first free set the pointer to null, so a repeated one is refused and touches no memory.
  EXPECT_EQ(EfiShellFreeFileList(&List), EFI_INVALID_PARAMETER);
  EXPECT_EQ(EfiShellFreeFileList(nullptr), EFI_INVALID_PARAMETER);
}

// Upper and Lower name one file in different case, with b.txt added between them. Of the three
// records the last goes, and the first two keep their order. Records is used because Names would
// sort that order away.
TEST_F(FileListTest, DuplicatesGoAndTheFirstStays) {
  EFI_SHELL_FILE_INFO *List = EmptyList();
  CHAR16 Upper[] = u"fs0:\\A.TXT";
  CHAR16 Lower[] = u"FS0:\\a.txt";
  CHAR16 Other[] = u"FS0:\\b.txt";
  ASSERT_EQ(EfiShellOpenFileList(Upper, EFI_FILE_MODE_READ, &List), EFI_SUCCESS);
  ASSERT_EQ(EfiShellOpenFileList(Other, EFI_FILE_MODE_READ, &List), EFI_SUCCESS);
  ASSERT_EQ(EfiShellOpenFileList(Lower, EFI_FILE_MODE_READ, &List), EFI_SUCCESS);
  std::vector<Found> Before = Records(List);
  ASSERT_EQ(Before.size(), 3u);
  ASSERT_EQ(EfiShellRemoveDupInFileList(&List), EFI_SUCCESS);
  std::vector<Found> After = Records(List);
  ASSERT_EQ(After.size(), 2u);
  EXPECT_EQ(After[0].FullName, Before[0].FullName);
  EXPECT_EQ(After[1].FullName, Before[1].FullName);
  EXPECT_EQ(EfiShellFreeFileList(&List), EFI_SUCCESS);
  EXPECT_EQ(EfiShellRemoveDupInFileList(&List), EFI_INVALID_PARAMETER);
  EXPECT_EQ(EfiShellRemoveDupInFileList(nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace ProtocolFilesTests
