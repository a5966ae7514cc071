// The folder volumes' file protocol over real host folders: confinement of
// every path to the volume, FAT-like names and attributes, the read-only
// rules, directory reads, SetInfo, file system information and the label.
#include <HostPkg/TestFolder.h>
#include <HostPkg/StorageFolderVolume.h>

#include <Guid/FileInfo.h>
#include <Guid/FileSystemInfo.h>
#include <Guid/FileSystemVolumeLabelInfo.h>
#include <Protocol/SimpleFileSystem.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Host::Storage::FolderVolume;

// Lets FilePtr close a handle through the handle's own Close function. unique_ptr never calls the
// deleter for null, so Close needs no check here. Delete on the protocol also closes the handle,
// which is why tests pass File.release() to it: a FilePtr still holding the handle would close it
// a second time.
struct FileCloser {
  void operator()(EFI_FILE_PROTOCOL *File) const { File->Close(File); }
};
using FilePtr = std::unique_ptr<EFI_FILE_PROTOCOL, FileCloser>;

constexpr UINT64 kRead = EFI_FILE_MODE_READ;
constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
// Create carries read and write as well, because Open accepts the create bit only together with
// both; the mode table in OpenChecksModesAttributesAndNames holds the refused combinations.
constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the
// contents are on the host before the next line runs. An existing file is truncated first.
void WriteHostFile(const fs::path &Path, const std::string &Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

// A file that cannot be opened reads as an empty string, so comparing the result with "" would not
// prove that the file exists.
std::string ReadHostFile(const fs::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// Host entries of a folder, as the host spells them.
std::vector<std::string> HostNames(const fs::path &Folder) {
  std::vector<std::string> Names;
  for (const auto &Entry : fs::directory_iterator(Folder)) {
    Names.push_back(Entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so the names are sorted to compare with a literal
  // list. The order is by byte value: "RENAMED.TXT" comes before "sub". Symbolic links are
  // included, unlike in the volume's own listing.
  std::sort(Names.begin(), Names.end());
  return Names;
}

// A volume over <temp>/Volume, so that <temp> itself lies outside it.
class FileSystemTest : public ::testing::Test {
 protected:
  // Leaves exactly two entries in Top_, "Volume" and "outside.txt". Tests compare HostNames(Top_)
  // with that pair to show that nothing was created beside the volume, and the text "secret" shows
  // whether the outside file was touched.
  void SetUp() override {
    Folder_ = Top_ / "Volume";
    fs::create_directory(Folder_);
    WriteHostFile(Top_ / "outside.txt", "secret");
  }
  // Runs after the test's local handles are gone. The root handle is closed before the volume it
  // came from is destroyed; keep that order.
  void TearDown() override {
    Root_.reset();
    Volume_.reset();
    // Read-only folders made by a test must not stop the clean-up.
    for (const auto &Entry : fs::recursive_directory_iterator(Top_)) {
      // fs::permissions follows links, so changing a link would change the mode of whatever it
      // points to, or fail on a dangling one. The iterator does not descend into linked
      // directories by default, so a link such as "up", which points back to Top_, causes no
      // endless walk.
      if (!Entry.is_symlink()) {
        fs::permissions(Entry.path(), fs::perms::owner_all, fs::perm_options::add);
      }
    }
  }

  // Creates the volume and opens its root on first use, then returns the same handle. ReadOnly
  // therefore counts only on the call that creates them. To get a fresh volume over the same
  // folder, reset Root_ and then Volume_ and call this again; pointers returned earlier are
  // dangling by then. The result is borrowed and must not be closed by the caller.
  EFI_FILE_PROTOCOL *Root(bool ReadOnly = false) {
    if (!Root_) {
      Volume_ = FolderVolume::Create(Folder_.string(), ReadOnly);
      EFI_FILE_PROTOCOL *File = nullptr;
      EXPECT_EQ(Volume_->FileSystem()->OpenVolume(Volume_->FileSystem(), &File), EFI_SUCCESS);
      Root_.reset(File);
    }
    return Root_.get();
  }

  // Open's status, with the handle in File when it succeeded.
  EFI_STATUS Open(EFI_FILE_PROTOCOL *From, std::u16string Name, UINT64 Mode, FilePtr &File, UINT64 Attributes = 0) {
    // Name is taken by value because the protocol wants a mutable, terminated CHAR16 string. The
    // handle goes into a local first, so what File held before is closed only after the new open
    // has finished, and is closed on failure too.
    EFI_FILE_PROTOCOL *Handle = nullptr;
    EFI_STATUS Status = From->Open(From, &Handle, Name.data(), Mode, Attributes);
    File.reset(EFI_ERROR(Status) ? nullptr : Handle);
    return Status;
  }
  // For tests that need only the status: a handle that was opened is closed on return, while a
  // file or directory made with kCreate stays on the host.
  EFI_STATUS OpenStatus(EFI_FILE_PROTOCOL *From, std::u16string Name, UINT64 Mode, UINT64 Attributes = 0) {
    FilePtr File;
    return Open(From, std::move(Name), Mode, File, Attributes);
  }

  // Uses the two-call pattern of GetInfo. The first call offers no buffer and must fail while
  // storing the needed size; the second gets exactly that many bytes and must leave the size
  // unchanged. Works for the file, file system and label records alike.
  std::vector<UINT8> Info(EFI_FILE_PROTOCOL *File, EFI_GUID &Type) {
    UINTN Size = 0;
    EXPECT_EQ(File->GetInfo(File, &Type, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<UINT8> Record(Size);
    EXPECT_EQ(File->GetInfo(File, &Type, &Size, Record.data()), EFI_SUCCESS);
    EXPECT_EQ(Size, Record.size());
    return Record;
  }
  EFI_FILE_INFO FileInfo(EFI_FILE_PROTOCOL *File) {
    std::vector<UINT8> Record = Info(File, gEfiFileInfoGuid);
    EFI_FILE_INFO Fixed{};
    // Copies only the part before the variable-length name. The bytes vector holds the whole
    // record, and the name is read separately through NameIn.
    std::memcpy(&Fixed, Record.data(), SIZE_OF_EFI_FILE_INFO);
    return Fixed;
  }
  // Reads the name up to its terminator and checks that the record ends right there. For "b.txt"
  // after the 80-byte fixed part of a file record the size must be 80 + (5 + 1) * 2 = 92. Offset
  // is 0 for the label record, which is nothing but the string.
  static std::u16string NameIn(const std::vector<UINT8> &Record, size_t Offset) {
    std::u16string Name(reinterpret_cast<const char16_t *>(Record.data() + Offset));
    EXPECT_EQ(Record.size(), Offset + (Name.size() + 1) * sizeof(CHAR16)) << "record size covers the name";
    return Name;
  }
  std::u16string FileName(EFI_FILE_PROTOCOL *File) {
    return NameIn(Info(File, gEfiFileInfoGuid), SIZE_OF_EFI_FILE_INFO);
  }

  // A file information record for SetInfo: File's own with a new name.
  std::vector<UINT8> RenamedInfo(EFI_FILE_PROTOCOL *File, std::u16string_view Name) {
    std::vector<UINT8> Record = Info(File, gEfiFileInfoGuid);
    // Cuts off the old name and appends the new one by bytes. A string_view need not be
    // terminated, so the two zero bytes are added by hand. The record's leading Size field must
    // then match the new length: "renamed.txt" gives 80 + 22 + 2 = 104.
    Record.resize(SIZE_OF_EFI_FILE_INFO);
    const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Name.data());
    Record.insert(Record.end(), Bytes, Bytes + Name.size() * sizeof(CHAR16));
    Record.insert(Record.end(), {0, 0});
    UINT64 Size = Record.size();
    std::memcpy(Record.data(), &Size, sizeof(Size));
    return Record;
  }
  // Record is passed by value because SetInfo takes a mutable buffer, so the caller's copy stays
  // as it was.
  EFI_STATUS SetFileInfo(EFI_FILE_PROTOCOL *File, std::vector<UINT8> Record) {
    return File->SetInfo(File, &gEfiFileInfoGuid, Record.size(), Record.data());
  }
  EFI_STATUS SetFixed(EFI_FILE_PROTOCOL *File, const EFI_FILE_INFO &Fixed) {
    // Starts from a fresh record so that the name is the current one and no rename is requested.
    // The first eight bytes, the record's Size, are left alone because they belong to this record
    // and its name, not to the one Fixed was read from.
    std::vector<UINT8> Record = Info(File, gEfiFileInfoGuid);
    std::memcpy(Record.data() + sizeof(UINT64), reinterpret_cast<const UINT8 *>(&Fixed) + sizeof(UINT64),
                SIZE_OF_EFI_FILE_INFO - sizeof(UINT64));
    return SetFileInfo(File, Record);
  }

  // Names of a directory's entries in the order Read hands them out.
  std::vector<std::u16string> List(EFI_FILE_PROTOCOL *Directory) {
    std::vector<std::u16string> Names;
    // Position 0 restarts the directory, so one handle can be listed repeatedly, whatever was read
    // from it before.
    EXPECT_EQ(Directory->SetPosition(Directory, 0), EFI_SUCCESS);
    for (;;) {
      std::vector<UINT8> Buffer(1024);
      UINTN Size = Buffer.size();
      EXPECT_EQ(Directory->Read(Directory, &Size, Buffer.data()), EFI_SUCCESS);
      // A successful read of size 0 marks the end of the directory. The limit of 100 names stops
      // the loop if that end never comes, and the caller's comparison then fails instead of the
      // test hanging.
      if (Size == 0 || Names.size() > 100) {
        break;
      }
      Buffer.resize(Size);
      Names.push_back(NameIn(Buffer, SIZE_OF_EFI_FILE_INFO));
    }
    return Names;
  }

  // One read from the current position, without rewinding, so a second call gives only what is
  // left. At most 4096 bytes are returned, which is plenty for the short files used here.
  std::string ReadAll(EFI_FILE_PROTOCOL *File) {
    std::string Text(4096, '\0');
    UINTN Size = Text.size();
    EXPECT_EQ(File->Read(File, &Size, Text.data()), EFI_SUCCESS);
    Text.resize(Size);
    return Text;
  }

  // Must stay ahead of Top_, whose initialiser calls Scratch_.Path(): members are initialised in
  // the order of their declaration.
  Host::TestFolder Scratch_{"zel-fs"};
  const fs::path Top_ = Scratch_.Path();
  fs::path Folder_;
  // Declared before Root_ because members are destroyed in reverse order; the handle would be
  // closed before its volume even if TearDown had not reset them.
  std::unique_ptr<FolderVolume> Volume_;
  FilePtr Root_;
};

TEST_F(FileSystemTest, PathsNeverLeaveTheVolume) {
  fs::create_directories(Folder_ / "sub" / "deeper");
  WriteHostFile(Folder_ / "inside.txt", "inside");
  // Three kinds of link: a directory link leading out, a file link leading out, and one that stays
  // inside the volume. The last shows that the refusal depends on being a link and not on the
  // target.
  fs::create_directory_symlink(Top_, Folder_ / "up");
  fs::create_symlink(Top_ / "outside.txt", Folder_ / "out.txt");
  fs::create_symlink(Folder_ / "inside.txt", Folder_ / "alias.txt");
  FilePtr Deeper;
  ASSERT_EQ(Open(Root(), u"sub\\deeper", kRead, Deeper), EFI_SUCCESS);

  // From is borrowed and must outlive the table. As an example, "..\..\..\..\outside.txt" from
  // sub\deeper needs two steps to reach the root, the other two stay there, and the root holds no
  // outside.txt. The same path ending in inside.txt succeeds, so the first result comes from the
  // lookup and not from a refusal of "..".
  struct Case {
    EFI_FILE_PROTOCOL *From;
    std::u16string Path;
    UINT64 Mode;
    EFI_STATUS Expected;
  } Cases[] = {
      // ".." at the root stays at the root, however often it is given.
      {Root(), u"..\\outside.txt", kRead, EFI_NOT_FOUND},
      {Deeper.get(), u"..\\..\\..\\..\\outside.txt", kRead, EFI_NOT_FOUND},
      {Deeper.get(), u"..\\..\\..\\..\\inside.txt", kRead, EFI_SUCCESS},
      {Deeper.get(), u"\\..\\inside.txt", kRead, EFI_SUCCESS},
      // A leading "\" starts at the volume's root, never at the host's.
      {Deeper.get(), u"\\inside.txt", kRead, EFI_SUCCESS},
      {Root(), u"\\tmp", kRead, EFI_NOT_FOUND},
      // Links are refused wherever they point, as targets and on the way.
      {Root(), u"up", kRead, EFI_ACCESS_DENIED},
      {Root(), u"up\\outside.txt", kRead, EFI_ACCESS_DENIED},
      {Root(), u"up\\new.txt", kCreate, EFI_ACCESS_DENIED},
      {Root(), u"out.txt", kRead, EFI_ACCESS_DENIED},
      {Root(), u"out.txt", kCreate, EFI_ACCESS_DENIED},
      {Root(), u"alias.txt", kRead, EFI_ACCESS_DENIED},
      // The host's separator is an ordinary (forbidden) character here.
      {Root(), u"sub/deeper", kRead, EFI_INVALID_PARAMETER},
  };
  for (const Case &Each : Cases) {
    FilePtr File;
    // The message narrows each char16_t to a char, which keeps the paths readable because this
    // table holds only ASCII.
    EXPECT_EQ(Open(Each.From, Each.Path, Each.Mode, File), Each.Expected)
        << std::string(Each.Path.begin(), Each.Path.end());
    if (File) {
      // Every row expected to succeed names inside.txt, so one expected text serves them all.
      EXPECT_EQ(ReadAll(File.get()), "inside");
    }
  }
  // The row that opens out.txt with kCreate would reach this file through the link, so its
  // contents are checked as well as its presence.
  EXPECT_EQ(ReadHostFile(Top_ / "outside.txt"), "secret");
  EXPECT_EQ(HostNames(Top_), (std::vector<std::string>{"Volume", "outside.txt"})) << "nothing created outside";
  EXPECT_EQ(List(Root()), (std::vector<std::u16string>{u"inside.txt", u"sub"})) << "links are not listed";
}

// Relative opens start at the handle's own directory; ".." climbs by the
// names the handle was opened by; every name on the way is looked up anew.
TEST_F(FileSystemTest, RelativeOpensWalkFromTheHandle) {
  fs::create_directories(Folder_ / "sub" / "deeper");
  WriteHostFile(Folder_ / "inside.txt", "inside");
  WriteHostFile(Folder_ / "sub" / "mid.txt", "mid");
  WriteHostFile(Folder_ / "sub" / "deeper" / "low.txt", "low");
  FilePtr Sub;
  FilePtr Deeper;
  ASSERT_EQ(Open(Root(), u"sub", kRead, Sub), EFI_SUCCESS);
  // Opened in another case than the host's "deeper", so the later paths also show that climbing
  // and coming back work from a handle whose name was given in a different case.
  ASSERT_EQ(Open(Sub.get(), u"DEEPER", kRead, Deeper), EFI_SUCCESS);

  // Paths are walked and not shortened as text. "missing\..\mid.txt" fails although cancelling the
  // first two parts would leave a valid name, and "mid.txt\." fails because a file cannot be
  // walked through. "deeper\..\mid.txt" works since deeper is a real directory.
  struct Case {
    EFI_FILE_PROTOCOL *From;
    std::u16string Path;
    EFI_STATUS Expected;
    std::string Contents;
  } Cases[] = {
      {Deeper.get(), u"low.txt", EFI_SUCCESS, "low"},
      {Deeper.get(), u".\\.\\low.txt", EFI_SUCCESS, "low"},
      {Deeper.get(), u"..\\mid.txt", EFI_SUCCESS, "mid"},
      {Deeper.get(), u"..\\..\\inside.txt", EFI_SUCCESS, "inside"},
      {Deeper.get(), u"..\\deeper\\..\\..\\sub\\deeper\\low.txt", EFI_SUCCESS, "low"},
      {Deeper.get(), u"..\\..\\..\\..\\..\\outside.txt", EFI_NOT_FOUND, ""},
      {Sub.get(), u"deeper\\..\\mid.txt", EFI_SUCCESS, "mid"},
      {Sub.get(), u"mid.txt\\..\\mid.txt", EFI_NOT_FOUND, ""},
      {Sub.get(), u"mid.txt\\.", EFI_NOT_FOUND, ""},
      {Sub.get(), u"missing\\..\\mid.txt", EFI_NOT_FOUND, ""},
      {Root(), u"sub\\deeper\\..\\..\\inside.txt", EFI_SUCCESS, "inside"},
  };
  for (const Case &Each : Cases) {
    FilePtr File;
    EXPECT_EQ(Open(Each.From, Each.Path, kRead, File), Each.Expected)
        << std::string(Each.Path.begin(), Each.Path.end());
    if (File) {
      EXPECT_EQ(ReadAll(File.get()), Each.Contents) << std::string(Each.Path.begin(), Each.Path.end());
    }
  }

  // Creation relative to a deep handle lands where its path says.
  FilePtr Made;
  ASSERT_EQ(Open(Deeper.get(), u"new.txt", kCreate, Made), EFI_SUCCESS);
  // Two of the three ".." steps lead from sub\deeper to the root and the third stays there, so
  // top.txt lands in the volume's root. Made is reused, and each open closes the handle before it.
  ASSERT_EQ(Open(Deeper.get(), u"..\\..\\..\\top.txt", kCreate, Made), EFI_SUCCESS);
  ASSERT_EQ(Open(Deeper.get(), u"..\\made", kCreate, Made, EFI_FILE_DIRECTORY), EFI_SUCCESS);
  EXPECT_EQ(FileName(Made.get()), u"made");
  EXPECT_EQ(HostNames(Folder_ / "sub" / "deeper"), (std::vector<std::string>{"low.txt", "new.txt"}));
  EXPECT_EQ(HostNames(Folder_), (std::vector<std::string>{"inside.txt", "sub", "top.txt"}));
  EXPECT_TRUE(fs::is_directory(Folder_ / "sub" / "made"));
  EXPECT_EQ(HostNames(Top_), (std::vector<std::string>{"Volume", "outside.txt"}));
}

// A directory that becomes a symbolic link after an earlier open is refused
// on the next walk through it, from any handle; a handle opened before
// keeps its own directory and never reaches the link's target.
TEST_F(FileSystemTest, ComponentsReplacedByLinksAreRefused) {
  fs::create_directories(Folder_ / "sub" / "deeper");
  WriteHostFile(Folder_ / "sub" / "deeper" / "low.txt", "low");
  FilePtr Sub;
  FilePtr Deeper;
  ASSERT_EQ(Open(Root(), u"sub", kRead, Sub), EFI_SUCCESS);
  ASSERT_EQ(Open(Root(), u"sub\\deeper", kRead, Deeper), EFI_SUCCESS);
  // Checks the path before the swap, so that the refusals below can only come from the link put in
  // its place.
  EXPECT_EQ(OpenStatus(Sub.get(), u"deeper\\low.txt", kRead), EFI_SUCCESS);
  // The directory itself moves to "moved" while Deeper still holds it open, and a link to the
  // outside takes over its old name.
  fs::rename(Folder_ / "sub" / "deeper", Folder_ / "moved");
  fs::create_directory_symlink(Top_, Folder_ / "sub" / "deeper");

  // The last three rows separate the handle from its name. "..\deeper\outside.txt" goes up and
  // looks the name up again, so it meets the link and is refused. "low.txt" starts in the
  // directory the handle holds, which is now called moved, and is found; "outside.txt" is not
  // there.
  struct Case {
    EFI_FILE_PROTOCOL *From;
    std::u16string Path;
    UINT64 Mode;
    EFI_STATUS Expected;
  } Cases[] = {
      {Root(), u"sub\\deeper\\outside.txt", kRead, EFI_ACCESS_DENIED},
      {Root(), u"sub\\deeper", kRead, EFI_ACCESS_DENIED},
      {Sub.get(), u"deeper\\outside.txt", kRead, EFI_ACCESS_DENIED},
      {Sub.get(), u"deeper\\new.txt", kCreate, EFI_ACCESS_DENIED},
      {Deeper.get(), u"..\\deeper\\outside.txt", kRead, EFI_ACCESS_DENIED},
      {Deeper.get(), u"outside.txt", kRead, EFI_NOT_FOUND},
      {Deeper.get(), u"low.txt", kRead, EFI_SUCCESS},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(OpenStatus(Each.From, Each.Path, Each.Mode), Each.Expected)
        << std::string(Each.Path.begin(), Each.Path.end());
  }
  EXPECT_EQ(HostNames(Top_), (std::vector<std::string>{"Volume", "outside.txt"})) << "nothing created outside";
}

// A directory replaced by another between two opens is looked into anew.
TEST_F(FileSystemTest, ComponentsReplacedByDirectoriesAreFollowed) {
  fs::create_directories(Folder_ / "sub" / "deeper");
  WriteHostFile(Folder_ / "sub" / "deeper" / "low.txt", "old");
  FilePtr File;
  ASSERT_EQ(Open(Root(), u"sub\\deeper\\low.txt", kRead, File), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(File.get()), "old");
  // The first File is still open here, which must not make the next open fall back on the old
  // tree. The two files differ only in their text, so "new" proves that every part of the path was
  // looked up again.
  fs::rename(Folder_ / "sub", Folder_ / "gone");
  fs::create_directories(Folder_ / "sub" / "deeper");
  WriteHostFile(Folder_ / "sub" / "deeper" / "low.txt", "new");
  ASSERT_EQ(Open(Root(), u"sub\\deeper\\low.txt", kRead, File), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(File.get()), "new");
  // No "sub" is left after this rename, so a result remembered from the previous open would show
  // up as a success.
  fs::rename(Folder_ / "sub", Folder_ / "gone2");
  EXPECT_EQ(OpenStatus(Root(), u"sub\\deeper\\low.txt", kRead), EFI_NOT_FOUND);
}

TEST_F(FileSystemTest, RenameCannotMoveAFileOutOfTheVolume) {
  WriteHostFile(Folder_ / "a.txt", "a");
  fs::create_directory_symlink(Top_, Folder_ / "up");
  FilePtr File;
  ASSERT_EQ(Open(Root(), u"a.txt", kReadWrite, File), EFI_SUCCESS);
  // The new name is walked like a path in Open, so the link on the way is refused and the file
  // keeps its name. The next rename relies on that.
  EXPECT_EQ(SetFileInfo(File.get(), RenamedInfo(File.get(), u"up\\a.txt")), EFI_ACCESS_DENIED);
  // The file already lies in the root, so both ".." steps stay there and the request becomes a
  // plain rename to b.txt.
  EXPECT_EQ(SetFileInfo(File.get(), RenamedInfo(File.get(), u"..\\..\\b.txt")), EFI_SUCCESS);
  EXPECT_EQ(HostNames(Top_), (std::vector<std::string>{"Volume", "outside.txt"}));
  EXPECT_EQ(HostNames(Folder_), (std::vector<std::string>{"b.txt", "up"})) << "\"..\" above the root stays inside";
  EXPECT_EQ(FileName(File.get()), u"b.txt");
}

TEST_F(FileSystemTest, NamesMatchWithoutCaseAndKeepTheirCase) {
  fs::create_directory(Folder_ / "Docs");
  WriteHostFile(Folder_ / "Docs" / "ReadMe.TXT", "hello");
  // Host names are UTF-8, while the protocol passes UTF-16: C3 89 is U+00C9 and C3 A9 is U+00E9.
  // The open below swaps the case of both accented letters, so matching has to ignore case beyond
  // ASCII too.
  WriteHostFile(Folder_ / "\xC3\x89t\xC3\xA9.txt", "summer");  // "Été.txt"
  FilePtr File;
  ASSERT_EQ(Open(Root(), u"DOCS\\readme.txt", kRead, File), EFI_SUCCESS);
  EXPECT_EQ(FileName(File.get()), u"ReadMe.TXT");
  EXPECT_EQ(ReadAll(File.get()), "hello");
  ASSERT_EQ(Open(Root(), u"\u00e9T\u00c9.TXT", kRead, File), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(File.get()), "summer");

  // A created name keeps its case, and later opens find it in any case.
  ASSERT_EQ(Open(Root(), u"docs\\NewFile.Txt", kCreate, File), EFI_SUCCESS);
  EXPECT_EQ(HostNames(Folder_ / "Docs"), (std::vector<std::string>{"NewFile.Txt", "ReadMe.TXT"}));
  // Matching without case also has to happen before a file is created. The host may well treat the
  // two spellings as different names, and a second file would then appear that the volume could
  // not tell from the first.
  ASSERT_EQ(Open(Root(), u"docs\\NEWFILE.TXT", kCreate, File), EFI_SUCCESS);
  EXPECT_EQ(HostNames(Folder_ / "Docs"), (std::vector<std::string>{"NewFile.Txt", "ReadMe.TXT"}))
      << "create of an existing name in another case opens it";
  EXPECT_EQ(FileName(File.get()), u"NewFile.Txt");
}

TEST_F(FileSystemTest, OpenChecksModesAttributesAndNames) {
  WriteHostFile(Folder_ / "file.txt", "x");
  // 255 characters is the longest name accepted; the table tries this length and one more.
  std::u16string Long255(255, u'n');
  // Each row breaks one rule, so its status can be traced to it: an incomplete mode, an unknown
  // mode or attribute bit, a parent that is absent or is a file, a name one character too long, a
  // forbidden character, a control character, or a lone surrogate, which has no valid UTF-8 form.
  // Create makes only the last part of a path, never its parents.
  struct Case {
    std::u16string Path;
    UINT64 Mode;
    UINT64 Attributes;
    EFI_STATUS Expected;
  } Cases[] = {
      {u"file.txt", EFI_FILE_MODE_WRITE, 0, EFI_INVALID_PARAMETER},
      {u"file.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_CREATE, 0, EFI_INVALID_PARAMETER},
      {u"file.txt", EFI_FILE_MODE_CREATE, 0, EFI_INVALID_PARAMETER},
      {u"file.txt", kRead | 0x4, 0, EFI_INVALID_PARAMETER},
      {u"new.txt", kCreate, EFI_FILE_RESERVED, EFI_INVALID_PARAMETER},
      {u"new.txt", kCreate, 0x40, EFI_INVALID_PARAMETER},
      {u"missing.txt", kRead, 0, EFI_NOT_FOUND},
      {u"missing\\new.txt", kCreate, 0, EFI_NOT_FOUND},
      {u"file.txt\\new.txt", kCreate, 0, EFI_NOT_FOUND},
      {Long255, kCreate, 0, EFI_SUCCESS},
      {Long255 + u"n", kCreate, 0, EFI_INVALID_PARAMETER},
      {u"a*b", kCreate, 0, EFI_INVALID_PARAMETER},
      {u"a?b", kCreate, 0, EFI_INVALID_PARAMETER},
      {u"a:b", kCreate, 0, EFI_INVALID_PARAMETER},
      {u"a<b", kCreate, 0, EFI_INVALID_PARAMETER},
      {u"a>b", kCreate, 0, EFI_INVALID_PARAMETER},
      {u"a|b", kCreate, 0, EFI_INVALID_PARAMETER},
      {u"a\"b", kCreate, 0, EFI_INVALID_PARAMETER},
      {u"a\tb", kCreate, 0, EFI_INVALID_PARAMETER},
      {std::u16string(u"a") + char16_t(0xD800), kCreate, 0, EFI_INVALID_PARAMETER},
      {u"ok dir", kCreate, EFI_FILE_DIRECTORY, EFI_SUCCESS},
  };
  for (const Case &Each : Cases) {
    // The message shows at most 20 characters, since the longest names would otherwise fill the
    // output.
    EXPECT_EQ(OpenStatus(Root(), Each.Path, Each.Mode, Each.Attributes), Each.Expected)
        << std::string(Each.Path.begin(), Each.Path.begin() + std::min<size_t>(Each.Path.size(), 20));
  }
  EXPECT_TRUE(fs::is_directory(Folder_ / "ok dir"));
  EXPECT_TRUE(fs::is_regular_file(Folder_ / std::string(255, 'n')));
  // The three are file.txt, the name of 255 characters and "ok dir".
  EXPECT_EQ(HostNames(Folder_).size(), 3u) << "refused names created nothing";
}

TEST_F(FileSystemTest, ReadOnlyFilesRefuseWriting) {
  WriteHostFile(Folder_ / "locked.txt", "keep");
  // Removing every write bit is what makes the file read-only to the volume; no attribute has been
  // set through the protocol at this point.
  fs::permissions(Folder_ / "locked.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  FilePtr File;
  EXPECT_EQ(Open(Root(), u"locked.txt", kReadWrite, File), EFI_ACCESS_DENIED);
  ASSERT_EQ(Open(Root(), u"locked.txt", kRead, File), EFI_SUCCESS);
  EXPECT_EQ(FileInfo(File.get()).Attribute, EFI_FILE_READ_ONLY | EFI_FILE_ARCHIVE);
  UINTN Size = 2;
  EXPECT_EQ(File->Write(File.get(), &Size, const_cast<char *>("xx")), EFI_ACCESS_DENIED);
  EXPECT_EQ(File->Flush(File.get()), EFI_ACCESS_DENIED);
  // Delete closes the handle even when it refuses, so ownership is released to it. Since C++17 the
  // function is looked up through File before the argument is evaluated, so File is not yet null
  // at that moment. The refusal is a warning code, which EFI_ERROR does not count as an error.
  EXPECT_EQ(File->Delete(File.release()), EFI_WARN_DELETE_FAILURE);
  EXPECT_EQ(ReadHostFile(Folder_ / "locked.txt"), "keep");

  // A file created read-only still takes its first contents.
  ASSERT_EQ(Open(Root(), u"fresh.txt", kCreate, File, EFI_FILE_READ_ONLY), EFI_SUCCESS);
  Size = 3;
  // The handle that created the file may write although the file is read-only. The rule applies
  // from the next open, as the last check of this test shows.
  EXPECT_EQ(File->Write(File.get(), &Size, const_cast<char *>("new")), EFI_SUCCESS);
  File.reset();
  EXPECT_EQ(ReadHostFile(Folder_ / "fresh.txt"), "new");
  // None of the three write bits may remain, not just the owner's.
  EXPECT_EQ(fs::status(Folder_ / "fresh.txt").permissions() &
                (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  EXPECT_EQ(OpenStatus(Root(), u"fresh.txt", kReadWrite), EFI_ACCESS_DENIED);
}

TEST_F(FileSystemTest, ReadOnlyVolumeIsWriteProtected) {
  WriteHostFile(Folder_ / "file.txt", "data");
  fs::create_directory(Folder_ / "dir");
  // This has to be the first call of Root in the test, because later calls return the existing
  // handle whatever they ask for.
  EFI_FILE_PROTOCOL *Top = Root(true);
  // The status tells the two kinds of protection apart: EFI_WRITE_PROTECTED for the volume,
  // EFI_ACCESS_DENIED for a single read-only file or handle.
  EXPECT_EQ(OpenStatus(Top, u"file.txt", kReadWrite), EFI_WRITE_PROTECTED);
  EXPECT_EQ(OpenStatus(Top, u"new.txt", kCreate), EFI_WRITE_PROTECTED);
  EXPECT_EQ(OpenStatus(Top, u"newdir", kCreate, EFI_FILE_DIRECTORY), EFI_WRITE_PROTECTED);
  FilePtr File;
  ASSERT_EQ(Open(Top, u"file.txt", kRead, File), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(File.get()), "data");
  UINTN Size = 1;
  EXPECT_EQ(File->Write(File.get(), &Size, const_cast<char *>("x")), EFI_WRITE_PROTECTED);
  EXPECT_EQ(File->Flush(File.get()), EFI_WRITE_PROTECTED);
  EFI_FILE_INFO Fixed = FileInfo(File.get());
  Fixed.Attribute |= EFI_FILE_HIDDEN;
  EXPECT_EQ(SetFixed(File.get(), Fixed), EFI_WRITE_PROTECTED);
  // A well-formed label, "X" and its terminator as UTF-16 bytes, so the volume's protection is the
  // only reason left to refuse it.
  std::vector<UINT8> Label = {'X', 0, 0, 0};
  EXPECT_EQ(Top->SetInfo(Top, &gEfiFileSystemVolumeLabelInfoIdGuid, Label.size(), Label.data()), EFI_WRITE_PROTECTED);
  // Even here Delete answers with its warning and not with EFI_WRITE_PROTECTED, and the handle is
  // closed all the same.
  EXPECT_EQ(File->Delete(File.release()), EFI_WARN_DELETE_FAILURE);
  std::vector<UINT8> System = Info(Top, gEfiFileSystemInfoGuid);
  EXPECT_EQ(reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(System.data())->ReadOnly, TRUE);
  EXPECT_EQ(HostNames(Folder_), (std::vector<std::string>{"dir", "file.txt"}));
  EXPECT_EQ(ReadHostFile(Folder_ / "file.txt"), "data");
}

TEST_F(FileSystemTest, DirectoryReadsOneEntryPerCall) {
  fs::create_directory(Folder_ / "sub");
  WriteHostFile(Folder_ / "sub" / "b.txt", "bb");
  WriteHostFile(Folder_ / "sub" / "A.txt", "a");
  fs::create_directory(Folder_ / "sub" / "c");
  WriteHostFile(Folder_ / "sub" / "bad:name", "");  // a name FAT cannot hold
  EXPECT_EQ(List(Root()), (std::vector<std::u16string>{u"sub"})) << "no \".\" or \"..\" at the root";

  FilePtr Sub;
  ASSERT_EQ(Open(Root(), u"sub", kRead, Sub), EFI_SUCCESS);
  EXPECT_EQ(List(Sub.get()), (std::vector<std::u16string>{u".", u"..", u"A.txt", u"b.txt", u"c"}));

  // A buffer too small for the next entry says how much it needs and keeps the place.
  ASSERT_EQ(Sub->SetPosition(Sub.get(), 0), EFI_SUCCESS);
  std::vector<UINT8> Buffer(200);
  // Steps over ".", ".." and "A.txt", which leaves "b.txt" as the next entry.
  for (int Skip = 0; Skip < 3; Skip++) {
    UINTN Size = Buffer.size();
    ASSERT_EQ(Sub->Read(Sub.get(), &Size, Buffer.data()), EFI_SUCCESS);
  }
  // sizeof of the literal includes its terminator: 80 + 12 = 92 bytes. The first attempt offers
  // 91, the second none at all, and both must ask for 92.
  const UINTN Needed = SIZE_OF_EFI_FILE_INFO + sizeof(u"b.txt");
  UINTN Size = Needed - 1;
  EXPECT_EQ(Sub->Read(Sub.get(), &Size, Buffer.data()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Needed);
  Size = 0;
  EXPECT_EQ(Sub->Read(Sub.get(), &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Needed);
  // Size still holds what the failed call asked for, so this read gets exactly enough. Receiving
  // "b.txt" and not "c" shows that neither failure moved on to the next entry.
  ASSERT_EQ(Sub->Read(Sub.get(), &Size, Buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(Size, Needed);
  Buffer.resize(Size);
  EXPECT_EQ(NameIn(Buffer, SIZE_OF_EFI_FILE_INFO), u"b.txt");
  EFI_FILE_INFO Entry;
  std::memcpy(&Entry, Buffer.data(), SIZE_OF_EFI_FILE_INFO);
  EXPECT_EQ(Entry.FileSize, 2u);
  EXPECT_EQ(Entry.Attribute, EFI_FILE_ARCHIVE);

  UINT64 Position = 0;
  // A directory has no numeric position to report, and the only position it accepts is 0, which
  // restarts the reading.
  EXPECT_EQ(Sub->GetPosition(Sub.get(), &Position), EFI_UNSUPPORTED);
  EXPECT_EQ(Sub->SetPosition(Sub.get(), 1), EFI_UNSUPPORTED);
  Size = 1;
  EXPECT_EQ(Sub->Write(Sub.get(), &Size, Buffer.data()), EFI_UNSUPPORTED);
}

TEST_F(FileSystemTest, FilesReadAndWriteAtTheirPosition) {
  FilePtr File;
  ASSERT_EQ(Open(Root(), u"data.bin", kCreate, File), EFI_SUCCESS);
  UINTN Size = 5;
  ASSERT_EQ(File->Write(File.get(), &Size, const_cast<char *>("hello")), EFI_SUCCESS);
  UINT64 Position = 0;
  ASSERT_EQ(File->GetPosition(File.get(), &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 5u);
  ASSERT_EQ(File->SetPosition(File.get(), 1), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(File.get()), "ello");
  EXPECT_EQ(ReadAll(File.get()), "") << "0 bytes at the end";
  ASSERT_EQ(File->SetPosition(File.get(), 0xFFFFFFFFFFFFFFFFULL), EFI_SUCCESS);
  ASSERT_EQ(File->GetPosition(File.get(), &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 5u) << "all ones is the end of the file";
  // Moving beyond the end is allowed and changes nothing in the file; only what follows matters. A
  // read from there fails, while a write fills the gap.
  ASSERT_EQ(File->SetPosition(File.get(), 8), EFI_SUCCESS);
  char Byte;
  Size = 1;
  EXPECT_EQ(File->Read(File.get(), &Size, &Byte), EFI_DEVICE_ERROR) << "a read beyond the end";
  Size = 1;
  // The failed read left the position at 8. The file held 5 bytes, so bytes 5 to 7 become zero,
  // "!" is byte 8 and the size grows to 9. The length is spelled out in the comparison because the
  // text contains zero bytes.
  ASSERT_EQ(File->Write(File.get(), &Size, const_cast<char *>("!")), EFI_SUCCESS);
  ASSERT_EQ(File->Flush(File.get()), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(Folder_ / "data.bin"), std::string("hello\0\0\0!", 9)) << "a write beyond the end extends";
}

TEST_F(FileSystemTest, SetInfoRenamesWithinTheVolume) {
  WriteHostFile(Folder_ / "a.txt", "a");
  WriteHostFile(Folder_ / "taken.txt", "t");
  fs::create_directory(Folder_ / "sub");
  FilePtr File;
  ASSERT_EQ(Open(Root(), u"a.txt", kReadWrite, File), EFI_SUCCESS);

  EXPECT_EQ(SetFileInfo(File.get(), RenamedInfo(File.get(), u"renamed.txt")), EFI_SUCCESS);
  EXPECT_EQ(HostNames(Folder_), (std::vector<std::string>{"renamed.txt", "sub", "taken.txt"}));
  // A search without case finds the file itself under the new name, and that must not count as a
  // name already taken.
  EXPECT_EQ(SetFileInfo(File.get(), RenamedInfo(File.get(), u"RENAMED.TXT")), EFI_SUCCESS) << "case only";
  EXPECT_EQ(HostNames(Folder_), (std::vector<std::string>{"RENAMED.TXT", "sub", "taken.txt"}));
  // No rename replaces an existing entry, whether file or directory. The name taken.txt is found
  // despite the different case, and each refused attempt leaves the handle usable for the next
  // one.
  EXPECT_EQ(SetFileInfo(File.get(), RenamedInfo(File.get(), u"TAKEN.txt")), EFI_ACCESS_DENIED);
  EXPECT_EQ(SetFileInfo(File.get(), RenamedInfo(File.get(), u"sub")), EFI_ACCESS_DENIED);
  EXPECT_EQ(SetFileInfo(File.get(), RenamedInfo(File.get(), u"bad*name")), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadHostFile(Folder_ / "taken.txt"), "t");
  EXPECT_EQ(ReadHostFile(Folder_ / "RENAMED.TXT"), "a");

  // A path moves the file, as a move within one file system writes it.
  EXPECT_EQ(SetFileInfo(File.get(), RenamedInfo(File.get(), u"\\SUB\\moved.txt")), EFI_SUCCESS);
  EXPECT_EQ(HostNames(Folder_ / "sub"), (std::vector<std::string>{"moved.txt"}));
  EXPECT_EQ(FileName(File.get()), u"moved.txt");
  FilePtr Sub;
  ASSERT_EQ(Open(Root(), u"sub", kReadWrite, Sub), EFI_SUCCESS);
  // The new name is resolved from the folder that holds the object, here the root, so "sub\inner"
  // would put sub inside itself.
  EXPECT_EQ(SetFileInfo(Sub.get(), RenamedInfo(Sub.get(), u"sub\\inner")), EFI_ACCESS_DENIED)
      << "a directory into itself";
  ASSERT_EQ(Open(Root(), u"taken.txt", kRead, File), EFI_SUCCESS);
  EXPECT_EQ(SetFileInfo(File.get(), RenamedInfo(File.get(), u"other.txt")), EFI_ACCESS_DENIED) << "opened for reading";
  EXPECT_EQ(SetFileInfo(Root(), RenamedInfo(Root(), u"root")), EFI_ACCESS_DENIED);
}

TEST_F(FileSystemTest, SetInfoTruncatesExtendsAndChangesAttributes) {
  WriteHostFile(Folder_ / "f.txt", "abcdef");
  fs::create_directory(Folder_ / "dir");
  FilePtr File;
  ASSERT_EQ(Open(Root(), u"f.txt", kReadWrite, File), EFI_SUCCESS);
  EFI_FILE_INFO Fixed = FileInfo(File.get());
  Fixed.FileSize = 3;
  ASSERT_EQ(SetFixed(File.get(), Fixed), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(Folder_ / "f.txt"), "abc");
  // The other fields of Fixed are sent back as they were read. Growing from 3 to 5 adds zero bytes
  // and does not bring back the "de" that was cut off.
  Fixed.FileSize = 5;
  ASSERT_EQ(SetFixed(File.get(), Fixed), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(Folder_ / "f.txt"), std::string("abc\0\0", 5));
  EXPECT_EQ(FileInfo(File.get()).FileSize, 5u);

  // Hidden and system persist with the file; read-only is the host's mode.
  Fixed = FileInfo(File.get());
  Fixed.Attribute = EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_READ_ONLY;
  ASSERT_EQ(SetFixed(File.get(), Fixed), EFI_SUCCESS);
  // Closes the handle, then the root, then the volume. The attributes read afterwards come through
  // a new volume object and so cannot be something the old one merely remembered.
  File.reset();
  Root_.reset();
  Volume_.reset();
  ASSERT_EQ(Open(Root(), u"f.txt", kRead, File), EFI_SUCCESS);
  EXPECT_EQ(FileInfo(File.get()).Attribute, EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_READ_ONLY);
  EXPECT_EQ(fs::status(Folder_ / "f.txt").permissions() & fs::perms::owner_write, fs::perms::none);

  // A handle opened for reading changes attributes, nothing else.
  Fixed = FileInfo(File.get());
  Fixed.Attribute = EFI_FILE_ARCHIVE;
  // Clearing read-only gives the owner's write bit back on the host. This has to work through a
  // handle opened for reading, since a read-only file cannot be opened for writing at all.
  ASSERT_EQ(SetFixed(File.get(), Fixed), EFI_SUCCESS);
  EXPECT_EQ(FileInfo(File.get()).Attribute, EFI_FILE_ARCHIVE);
  EXPECT_NE(fs::status(Folder_ / "f.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  Fixed.FileSize = 1;
  EXPECT_EQ(SetFixed(File.get(), Fixed), EFI_ACCESS_DENIED);

  FilePtr Dir;
  ASSERT_EQ(Open(Root(), u"dir", kReadWrite, Dir), EFI_SUCCESS);
  Fixed = FileInfo(Dir.get());
  Fixed.FileSize = 10;
  EXPECT_EQ(SetFixed(Dir.get(), Fixed), EFI_ACCESS_DENIED) << "the size of a directory";
  // Read again so that the size from the previous attempt is gone and the directory bit is the
  // only difference.
  Fixed = FileInfo(Dir.get());
  Fixed.Attribute &= ~EFI_FILE_DIRECTORY;
  EXPECT_EQ(SetFixed(Dir.get(), Fixed), EFI_ACCESS_DENIED) << "the directory bit";
  // The directory bit is put back, which leaves the unknown bit 0x100 as the only thing wrong.
  // That is an invalid parameter and not a denied change.
  Fixed.Attribute |= EFI_FILE_DIRECTORY | 0x100;
  EXPECT_EQ(SetFixed(Dir.get(), Fixed), EFI_INVALID_PARAMETER);
}

TEST_F(FileSystemTest, SetInfoSetsTimesInTheirZone) {
  WriteHostFile(Folder_ / "t.txt", "t");
  FilePtr File;
  ASSERT_EQ(Open(Root(), u"t.txt", kReadWrite, File), EFI_SUCCESS);
  EFI_FILE_INFO Fixed = FileInfo(File.get());
  // 2021-06-15 12:30:45 UTC, once given in UTC and once as local time two
  // hours east of it (local = UTC - TimeZone).
  struct Case {
    // After the seconds come a padding byte, the nanoseconds and the time zone in minutes. In the
    // second case UTC is 14:30 + (-120 minutes) = 12:30, so both rows name the same moment.
    EFI_TIME Time;
  } Cases[] = {{{2021, 6, 15, 12, 30, 45, 0, 0, 0, 0, 0}}, {{2021, 6, 15, 14, 30, 45, 0, 0, -120, 0, 0}}};
  for (const Case &Each : Cases) {
    Fixed.ModificationTime = Each.Time;
    ASSERT_EQ(SetFixed(File.get(), Fixed), EFI_SUCCESS);
    struct stat Host {};
    ASSERT_EQ(stat((Folder_ / "t.txt").c_str(), &Host), 0);
    EXPECT_EQ(Host.st_mtime, 1623760245);
    // Null times set the file to the current time, so the second round cannot pass on the value
    // left by the first.
    utimensat(AT_FDCWD, (Folder_ / "t.txt").c_str(), nullptr, 0);
  }
  Fixed.ModificationTime.Month = 13;
  EXPECT_EQ(SetFixed(File.get(), Fixed), EFI_INVALID_PARAMETER);
}

TEST_F(FileSystemTest, FileSystemInfoAndLabel) {
  EFI_FILE_PROTOCOL *Top = Root();
  std::vector<UINT8> System = Info(Top, gEfiFileSystemInfoGuid);
  EFI_FILE_SYSTEM_INFO Fixed;
  std::memcpy(&Fixed, System.data(), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  EXPECT_EQ(NameIn(System, SIZE_OF_EFI_FILE_SYSTEM_INFO), u"Volume") << "the folder's name by default";
  EXPECT_EQ(Fixed.Size, System.size());
  EXPECT_EQ(Fixed.ReadOnly, FALSE);
  struct statvfs Host {};
  ASSERT_EQ(statvfs(Folder_.c_str(), &Host), 0);
  // f_blocks counts units of f_frsize, while the block size reported by the volume is compared
  // with f_bsize. The two can differ, so they are not interchangeable here.
  EXPECT_EQ(Fixed.VolumeSize, static_cast<UINT64>(Host.f_blocks) * Host.f_frsize);
  // Free space is checked only against its bounds, because other activity on the host can change
  // it between the two queries.
  EXPECT_GT(Fixed.FreeSpace, 0u);
  EXPECT_LE(Fixed.FreeSpace, Fixed.VolumeSize);
  EXPECT_EQ(Fixed.BlockSize, Host.f_bsize);
  UINTN Size = System.size() - 1;
  EXPECT_EQ(Top->GetInfo(Top, &gEfiFileSystemInfoGuid, &Size, System.data()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, System.size());

  // A new label through the file system record, read back through both records.
  std::u16string Label = u"ZELBOOT";
  // Keeps the fixed part, replaces the label and its terminator, and then corrects the leading
  // Size. For ZELBOOT that is 36 + 16 = 52 bytes.
  System.resize(SIZE_OF_EFI_FILE_SYSTEM_INFO);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Label.c_str());
  System.insert(System.end(), Bytes, Bytes + (Label.size() + 1) * sizeof(CHAR16));
  UINT64 RecordSize = System.size();
  std::memcpy(System.data(), &RecordSize, sizeof(RecordSize));
  ASSERT_EQ(Top->SetInfo(Top, &gEfiFileSystemInfoGuid, System.size(), System.data()), EFI_SUCCESS);
  EXPECT_EQ(NameIn(Info(Top, gEfiFileSystemVolumeLabelInfoIdGuid), 0), u"ZELBOOT");

  FilePtr File;
  ASSERT_EQ(Open(Top, u"any.txt", kCreate, File), EFI_SUCCESS);
  EXPECT_EQ(NameIn(Info(File.get(), gEfiFileSystemInfoGuid), SIZE_OF_EFI_FILE_SYSTEM_INFO), u"ZELBOOT")
      << "any file of the volume reports it";
  File.reset();

  // The label outlives the volume object; an empty label is a label too.
  Root_.reset();
  Volume_.reset();
  // The earlier pointer died with Root_, so Top has to be fetched again after every reset.
  Top = Root();
  EXPECT_EQ(NameIn(Info(Top, gEfiFileSystemVolumeLabelInfoIdGuid), 0), u"ZELBOOT");
  CHAR16 Empty[] = u"";
  // The buffer is two bytes long, just the terminator. After the next reopening the label must
  // read as empty and not fall back to the folder's name "Volume".
  ASSERT_EQ(Top->SetInfo(Top, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof(Empty), Empty), EFI_SUCCESS);
  Root_.reset();
  Volume_.reset();
  Top = Root();
  EXPECT_EQ(NameIn(Info(Top, gEfiFileSystemInfoGuid), SIZE_OF_EFI_FILE_SYSTEM_INFO), u"");

  // Four bytes without a terminator. The size passed in marks the end of the buffer, so the label
  // must be refused and not read on past it.
  CHAR16 Unterminated[] = {u'A', u'B'};
  EXPECT_EQ(Top->SetInfo(Top, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof(Unterminated), Unterminated),
            EFI_INVALID_PARAMETER);
  // System still says 52 bytes in its own Size field, but only 36 are passed. The two lengths
  // disagree, and the call is refused for that.
  EXPECT_EQ(Top->SetInfo(Top, &gEfiFileSystemInfoGuid, SIZE_OF_EFI_FILE_SYSTEM_INFO, System.data()),
            EFI_BAD_BUFFER_SIZE);
  EFI_GUID Unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  Size = 100;
  EXPECT_EQ(Top->GetInfo(Top, &Unknown, &Size, System.data()), EFI_UNSUPPORTED);
}

TEST_F(FileSystemTest, DeleteClosesTheHandleEitherWay) {
  WriteHostFile(Folder_ / "gone.txt", "x");
  fs::create_directories(Folder_ / "full" / "inner");
  FilePtr File;
  ASSERT_EQ(Open(Root(), u"gone.txt", kReadWrite, File), EFI_SUCCESS);
  EXPECT_EQ(File->Delete(File.release()), EFI_SUCCESS);
  ASSERT_EQ(Open(Root(), u"full", kReadWrite, File), EFI_SUCCESS);
  // "full" still contains "inner", so it cannot be removed. Its handle is closed nevertheless, and
  // the next open starts with a new one.
  EXPECT_EQ(File->Delete(File.release()), EFI_WARN_DELETE_FAILURE);
  ASSERT_EQ(Open(Root(), u"full\\inner", kReadWrite, File), EFI_SUCCESS);
  EXPECT_EQ(File->Delete(File.release()), EFI_SUCCESS);
  ASSERT_EQ(Open(Root(), u"gone.txt", kCreate, File), EFI_SUCCESS);
  // The handle's file now has another name, and a different file sits under the old one. Deleting
  // by the remembered name would remove the wrong file, so Delete has to refuse, and both remain
  // in the final listing.
  fs::rename(Folder_ / "gone.txt", Folder_ / "moved.txt");
  WriteHostFile(Folder_ / "gone.txt", "someone else's");
  EXPECT_EQ(File->Delete(File.release()), EFI_WARN_DELETE_FAILURE) << "what took the file's place stays";
  // A plain pointer is enough because Delete below closes the handle whatever it returns. This is
  // a second handle for the root; the one kept in Root_ stays open for TearDown.
  EFI_FILE_PROTOCOL *Again = nullptr;
  ASSERT_EQ(Root()->Open(Root(), &Again, const_cast<CHAR16 *>(u"\\"), kReadWrite, 0), EFI_SUCCESS);
  EXPECT_EQ(Again->Delete(Again), EFI_WARN_DELETE_FAILURE) << "the root";
  EXPECT_EQ(HostNames(Folder_), (std::vector<std::string>{"full", "gone.txt", "moved.txt"}));
}

TEST_F(FileSystemTest, VolumesNeedAnExistingFolder) {
  // Covers a path that exists but is not a directory, next to one that does not exist. Root is
  // never called, so the fixture creates no volume here.
  WriteHostFile(Top_ / "plain.txt", "");
  for (const char *Name : {"missing", "plain.txt"}) {
    EXPECT_THROW(FolderVolume::Create((Top_ / Name).string(), false), std::runtime_error) << Name;
  }
}

TEST_F(FileSystemTest, TokenFormsCompleteBeforeReturning) {
  WriteHostFile(Folder_ / "t.txt", "token");
  EFI_FILE_PROTOCOL *Top = Root();
  EXPECT_EQ(Top->Revision, EFI_FILE_PROTOCOL_REVISION2);
  EFI_FILE_IO_TOKEN Token{};
  EFI_FILE_PROTOCOL *Handle = nullptr;
  // The status is set to a value the call would not leave behind, so a change proves that the
  // token was completed before the return. The token has no event, so nothing is left to wait for.
  Token.Status = EFI_NOT_READY;
  EXPECT_EQ(Top->OpenEx(Top, &Handle, const_cast<CHAR16 *>(u"missing"), kRead, 0, &Token), EFI_NOT_FOUND);
  EXPECT_EQ(Token.Status, EFI_NOT_FOUND);
  ASSERT_EQ(Top->OpenEx(Top, &Handle, const_cast<CHAR16 *>(u"T.TXT"), kReadWrite, 0, &Token), EFI_SUCCESS);
  FilePtr File(Handle);
  char Buffer[16] = {};
  // BufferSize goes in as the room available, 16, and comes back as the bytes read, 5 for "token".
  Token = {nullptr, EFI_NOT_READY, sizeof(Buffer), Buffer};
  ASSERT_EQ(File->ReadEx(File.get(), &Token), EFI_SUCCESS);
  EXPECT_EQ(Token.Status, EFI_SUCCESS);
  EXPECT_EQ(std::string(Buffer, Token.BufferSize), "token");
  // The read left the position at 5, the end of the file, so this single byte is appended and the
  // result is "token!".
  Token = {nullptr, EFI_NOT_READY, 1, const_cast<char *>("!")};
  ASSERT_EQ(File->WriteEx(File.get(), &Token), EFI_SUCCESS);
  Token.Status = EFI_NOT_READY;
  ASSERT_EQ(File->FlushEx(File.get(), &Token), EFI_SUCCESS);
  EXPECT_EQ(Token.Status, EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(Folder_ / "t.txt"), "token!");
  EXPECT_EQ(File->ReadEx(File.get(), nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
