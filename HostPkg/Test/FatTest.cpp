// The FAT driver on disk images that mkfs.fat and mtools make in the test:
// it reads what mtools wrote, what it writes reads back the same with
// mtools, and fsck.fat finds the volume clean. Layouts cover FAT12, FAT16
// and FAT32 on GPT, MBR and unpartitioned disks.
#include <HostPkg/FatVolume.h>
#include <HostPkg/Machine.h>
#include <HostPkg/TestFolder.h>

#include <Guid/FileInfo.h>
#include <Guid/FileSystemInfo.h>
#include <Protocol/BlockIo.h>
#include <Protocol/SimpleFileSystem.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<UINT8>;

// Name becomes the suffix of the test's name. Table and Fat go to the disk script as they stand,
// and Mib is the size it is asked for.
struct Layout {
  const char *Name;
  const char *Table;
  const char *Fat;
  int Mib;
};

// The names may hold letters, digits and underscores only, and must differ, since googletest
// builds test names from them.
const Layout kLayouts[] = {
    {"Fat16OnMbr", "mbr", "16", 24},     {"Fat32OnGpt", "gpt", "32", 48}, {"Fat32OnMbr", "mbr", "32", 40},
    {"Fat12WholeDisk", "none", "12", 2}, {"Fat16OnGpt", "gpt", "16", 16},
};

// Wraps the text in single quotes for the shell. A quote inside cannot be escaped there, so it
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string &Text) {
  std::string Out = "'";
  for (char Character : Text) {
    Out += Character == '\'' ? std::string("'\\''") : std::string(1, Character);
  }
  return Out + "'";
}

// Output (stdout and stderr) and exit status of a shell command.
std::string Shell(const std::string &Command, int *Status = nullptr) {
  std::string Output;
  // Both output streams land in one string, so an error message shows up in the failure text, but
  // also in the middle of data that a caller compares.
  FILE *Pipe = popen(("MTOOLS_SKIP_CHECK=1 " + Command + " 2>&1").c_str(), "r");
  if (Pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << Command;
    return Output;
  }
  char Buffer[4096];
  size_t Got;
  // Appending by length keeps zero bytes, so file contents can be fetched this way as well as
  // text.
  while ((Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0) {
    Output.append(Buffer, Got);
  }
  // pclose returns a wait status, not an exit code. A command that was killed by a signal has no
  // exit code and counts as -1.
  int Raw = pclose(Pipe);
  int Code = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  // A caller that passes no Status expects success, and anything but 0 fails the test. Passing one
  // leaves the judgement to the caller.
  if (Status != nullptr) {
    *Status = Code;
  } else {
    EXPECT_EQ(Code, 0) << Command << "\n" << Output;
  }
  return Output;
}

// Index * 7 alone repeats every 256 bytes, so exchanged sectors would look the same. The term
// Index / 251 shifts each stretch: byte 0 is Seed, byte 256 is Seed + 1 and byte 512 is Seed + 2.
Bytes Pattern(size_t Size, UINT8 Seed) {
  Bytes Out(Size);
  for (size_t Index = 0; Index < Size; Index++) {
    Out[Index] = UINT8(Index * 7 + Seed + Index / 251);
  }
  return Out;
}

// Widens byte by byte without decoding, so it is right for ASCII text only.
std::u16string U(const char *Text) {
  return std::u16string(Text, Text + std::strlen(Text));
}

// Holds one disk image and at most one machine that runs on it. The tools and the driver take
// turns: MakeDisk and mtools prepare the image, Boot lets the driver at it, and ShutDown comes
// before the tools look again.
class FatTest : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override { MakeDisk(); }

  // Builds a fresh image over an earlier one. The script prints the byte offset at which the
  // volume starts, so its output has to begin with that number or stoull throws.
  void MakeDisk() {
    const Layout &Shape = GetParam();
    std::string Offset = Shell("python3 " + Quote(std::string(ZEL_SOURCE_DIR) + "/HostPkg/Test/Fixtures/FatDisk.py") +
                               " " + Quote(Disk_.string()) + " --table " + Shape.Table + " --fat " + Shape.Fat +
                               " --mib " + std::to_string(Shape.Mib));
    Offset_ = std::stoull(Offset);
    // Image@@offset is how mtools addresses a volume inside a larger disk. The string is already
    // quoted and goes into commands as it is.
    Image_ = Quote(Disk_.string() + "@@" + std::to_string(Offset_));
  }

  // Open files belong to the running driver, so they are closed while the machine still exists.
  void TearDown() override {
    CloseAll();
    Machine_.reset();
  }

  // Drops the previous machine before a new one opens the same image. It does not touch Open_, so
  // after an earlier Boot a test calls ShutDown first, or the list would hold files of a machine
  // that is gone.
  void Boot() {
    Machine_.reset();
    Host::MachineConfig Config;
    Config.Headless = true;
    Config.VirtualClock = true;
    Config.Disks = {Disk_.string()};
    Machine_ = std::make_unique<Host::Machine>(Config);
    Machine_->ThrowOnTerminate = true;
    BS = Machine_->BootServices();
  }

  void ShutDown() {
    CloseAll();
    Machine_.reset();
  }

  // Statuses are ignored, since this also tidies up after a driver that was stopped under its open
  // files.
  void CloseAll() {
    for (EFI_FILE_PROTOCOL *File : Open_) {
      File->Close(File);
    }
    Open_.clear();
  }

  // The service allocates the handle array from pool and leaves freeing it to the caller. If no
  // volume was found the call fails and the result is empty.
  std::vector<EFI_HANDLE> FileSystems() {
    UINTN Count = 0;
    EFI_HANDLE *Buffer = nullptr;
    std::vector<EFI_HANDLE> Out;
    if (BS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Buffer) ==
        EFI_SUCCESS) {
      Out.assign(Buffer, Buffer + Count);
      BS->FreePool(Buffer);
    }
    return Out;
  }

  // Opens the one volume the disk should offer. With none or several it records a failure and
  // returns nullptr, which callers check before going on. Each call opens a new root handle.
  EFI_FILE_PROTOCOL *Root() {
    std::vector<EFI_HANDLE> Found = FileSystems();
    EXPECT_EQ(Found.size(), 1u);
    if (Found.size() != 1) {
      return nullptr;
    }
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
    EXPECT_EQ(BS->HandleProtocol(Found[0], &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&Fs)),
              EFI_SUCCESS);
    EFI_FILE_PROTOCOL *Top = nullptr;
    EXPECT_EQ(Fs->OpenVolume(Fs, &Top), EFI_SUCCESS);
    Open_.push_back(Top);
    return Top;
  }

  EFI_STATUS OpenFile(EFI_FILE_PROTOCOL *From, const std::u16string &Name, UINT64 Mode, UINT64 Attributes,
                      EFI_FILE_PROTOCOL *&Out) {
    // Open takes a pointer to writable characters, so the name is copied.
    std::u16string Text = Name;
    EFI_STATUS Status = From->Open(From, &Out, Text.data(), Mode, Attributes);
    // A file is listed for closing only if it was opened. After a failure Out is not to be used.
    if (!EFI_ERROR(Status)) {
      Open_.push_back(Out);
    }
    return Status;
  }

  // Delete closes its handle whatever the outcome, so a file is taken off the list before it is
  // deleted; otherwise CloseAll would close it a second time.
  void Forget(EFI_FILE_PROTOCOL *File) { Open_.erase(std::remove(Open_.begin(), Open_.end(), File), Open_.end()); }
  void CloseFile(EFI_FILE_PROTOCOL *File) {
    Forget(File);
    EXPECT_EQ(File->Close(File), EFI_SUCCESS);
  }

  // The first call, with size 0, must fail and report the size needed; the second fills a buffer
  // of exactly that size.
  Bytes Info(EFI_FILE_PROTOCOL *File, EFI_GUID *Type) {
    UINTN Size = 0;
    EXPECT_EQ(File->GetInfo(File, Type, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    Bytes Out(Size);
    EXPECT_EQ(File->GetInfo(File, Type, &Size, Out.data()), EFI_SUCCESS);
    return Out;
  }

  // The record is a fixed header followed by a name of varying length. The returned copy holds the
  // header, and the name is read from behind it up to its terminator.
  EFI_FILE_INFO FileInfo(EFI_FILE_PROTOCOL *File, std::u16string *Name = nullptr) {
    Bytes Raw = Info(File, &gEfiFileInfoGuid);
    EFI_FILE_INFO Out{};
    std::memcpy(&Out, Raw.data(), std::min(Raw.size(), SIZE_OF_EFI_FILE_INFO));
    if (Name != nullptr) {
      *Name = reinterpret_cast<const char16_t *>(Raw.data() + SIZE_OF_EFI_FILE_INFO);
    }
    return Out;
  }

  // Names and attributes of a directory's entries, in order.
  std::vector<std::pair<std::u16string, UINT64>> List(EFI_FILE_PROTOCOL *Directory) {
    std::vector<std::pair<std::u16string, UINT64>> Out;
    // A directory handle keeps its place between reads, so it is rewound first and can be listed
    // more than once.
    EXPECT_EQ(Directory->SetPosition(Directory, 0), EFI_SUCCESS);
    for (;;) {
      // The record starts with 64-bit fields, hence the alignment. The longest name has 255
      // characters, so a record takes at most 80 + 256 * 2 = 592 bytes.
      alignas(8) UINT8 Buffer[1024];
      // Read overwrites Size with the length of the entry, so it is set again in each round. A
      // length of 0 marks the end of the directory.
      UINTN Size = sizeof(Buffer);
      EXPECT_EQ(Directory->Read(Directory, &Size, Buffer), EFI_SUCCESS);
      if (Size == 0) {
        return Out;
      }
      const auto *Entry = reinterpret_cast<const EFI_FILE_INFO *>(Buffer);
      Out.emplace_back(Entry->FileName, Entry->Attribute);
    }
  }

  // Reads from the current position to the end. 3000 is no multiple of 512, so the reads start and
  // stop in the middle of sectors.
  Bytes ReadAll(EFI_FILE_PROTOCOL *File) {
    Bytes Out;
    for (;;) {
      Bytes Chunk(3000);
      UINTN Size = Chunk.size();
      EXPECT_EQ(File->Read(File, &Size, Chunk.data()), EFI_SUCCESS);
      if (Size == 0) {
        return Out;
      }
      Out.insert(Out.end(), Chunk.begin(), Chunk.begin() + Size);
    }
  }

  // Write wants a writable buffer and reports the bytes written through Size. The ASSERT leaves
  // this helper only, and the calling test goes on with its failure recorded.
  void WriteAll(EFI_FILE_PROTOCOL *File, const Bytes &Data) {
    Bytes Copy = Data;
    UINTN Size = Copy.size();
    ASSERT_EQ(File->Write(File, &Size, Copy.data()), EFI_SUCCESS);
    EXPECT_EQ(Size, Data.size());
  }

  void PutHostFile(const std::string &Name, const Bytes &Data) {
    // The temporary stream closes at the end of the statement, so the data is on disk before the
    // next shell command reads it.
    std::ofstream(Folder_ / Name, std::ios::binary).write(reinterpret_cast<const char *>(Data.data()), Data.size());
  }

  // fsck.fat on the volume alone: it must find nothing to fix.
  void ExpectClean() {
    // fsck.fat takes no offset, so the volume is copied to a file of its own, from Offset_ to the
    // end of the disk. The machine has to be shut down first for its writes to be complete.
    UINT64 Size = fs::file_size(Disk_) - Offset_;
    Bytes Part(Size);
    std::ifstream In(Disk_, std::ios::binary);
    In.seekg(std::streamoff(Offset_));
    In.read(reinterpret_cast<char *>(Part.data()), std::streamsize(Size));
    fs::path Volume = Folder_ / "volume.img";
    std::ofstream(Volume, std::ios::binary).write(reinterpret_cast<const char *>(Part.data()), std::streamsize(Size));
    int Status = 0;
    std::string Output = Shell("fsck.fat -n -v " + Quote(Volume.string()), &Status);
    EXPECT_EQ(Status, 0) << Output;
    // The report is searched as well as the exit status, so a remark that did not change the
    // status still fails the test. The search respects case, hence both "bad" and "Bad".
    for (const char *Complaint : {"differ", "wrong", "Free cluster", "Orphaned", "bad", "Bad", "invalid"}) {
      EXPECT_EQ(Output.find(Complaint), std::string::npos) << Complaint << " in\n" << Output;
    }
  }

  // Declared first because Disk_ is built from it, and destroyed last, after the machine that uses
  // the image inside.
  Host::TestFolder Folder_{"zel-fat"};
  fs::path Disk_ = Folder_ / "disk.img";
  UINT64 Offset_ = 0;
  std::string Image_;
  std::unique_ptr<Host::Machine> Machine_;
  // Belongs to the current Machine_; Boot sets it anew and it must not be used after ShutDown.
  EFI_BOOT_SERVICES *BS = nullptr;
  // Files still to be closed, filled by Root and OpenFile.
  std::vector<EFI_FILE_PROTOCOL *> Open_;
};

TEST_P(FatTest, ReadsNamesDirectoriesAttributesAndLabelThatMtoolsWrote) {
  Bytes Long = Pattern(9000, 3);
  Bytes Short = Pattern(5, 9);
  PutHostFile("long", Long);
  PutHostFile("short", Short);
  Shell("mmd -i " + Image_ + " ::/Docs ::/Docs/Deeper");
  Shell("mcopy -i " + Image_ + " " + Quote((Folder_ / "long").string()) + " '::/Docs/A long file name.text'");
  Shell("mcopy -i " + Image_ + " " + Quote((Folder_ / "short").string()) + " ::/README.TXT");
  Shell("mattrib -i " + Image_ + " +r +s ::/README.TXT");
  Shell("mattrib -i " + Image_ + " +h '::/Docs/A long file name.text'");
  Shell("mlabel -i " + Image_ + " ::MTOOLSVOL");
  // Taken before Boot, while mtools has the image to itself. The number of free bytes in it is
  // compared with the driver's further down.
  std::string Free = Shell("mdir -i " + Image_ + " ::/");
  Boot();
  EFI_FILE_PROTOCOL *Top = Root();
  ASSERT_NE(Top, nullptr);

  auto Names = List(Top);
  std::set<std::u16string> RootNames;
  for (auto &[Name, Attributes] : Names) {
    RootNames.insert(Name);
    if (Name == u"Docs") {
      EXPECT_EQ(Attributes, EFI_FILE_DIRECTORY);
    }
    if (Name == u"README.TXT") {
      EXPECT_EQ(Attributes, EFI_FILE_READ_ONLY | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE);
    }
  }
  // The label is itself stored as an entry of the root directory, so this exact set also shows
  // that the driver does not list it as a file.
  EXPECT_EQ(RootNames, (std::set<std::u16string>{u"Docs", u"README.TXT"}));

  EFI_FILE_PROTOCOL *Docs = nullptr;
  ASSERT_EQ(OpenFile(Top, u"docs", EFI_FILE_MODE_READ, 0, Docs), EFI_SUCCESS);
  auto Inside = List(Docs);
  // The dot entries come first, as they do on disk. The order of the other two is left open, hence
  // the set below.
  ASSERT_EQ(Inside.size(), 4u);
  EXPECT_EQ(Inside[0].first, u".");
  EXPECT_EQ(Inside[1].first, u"..");
  std::set<std::u16string> DocNames{Inside[2].first, Inside[3].first};
  EXPECT_EQ(DocNames, (std::set<std::u16string>{u"Deeper", u"A long file name.text"}));

  EFI_FILE_PROTOCOL *File = nullptr;
  // The path goes down into a folder and back up, then names the file in other letter case. One
  // open thus covers "..", several components and the case-blind comparison.
  ASSERT_EQ(OpenFile(Docs, u"Deeper\\..\\A LONG FILE NAME.TEXT", EFI_FILE_MODE_READ, 0, File), EFI_SUCCESS);
  std::u16string Name;
  EFI_FILE_INFO Shown = FileInfo(File, &Name);
  EXPECT_EQ(Name, u"A long file name.text");
  EXPECT_EQ(Shown.FileSize, Long.size());
  EXPECT_EQ(Shown.Attribute, EFI_FILE_HIDDEN | EFI_FILE_ARCHIVE);
  EXPECT_GE(Shown.PhysicalSize, Long.size());
  EXPECT_EQ(ReadAll(File), Long);
  // The short alias opens the same file.
  EFI_FILE_PROTOCOL *Alias = nullptr;
  // The alias is formed from the long name: spaces dropped, upper case, six characters, ~1 and the
  // first three letters of the extension. The leading backslash starts the path at the root,
  // whatever handle it is opened from.
  ASSERT_EQ(OpenFile(Top, u"\\DOCS\\ALONGF~1.TEX", EFI_FILE_MODE_READ, 0, Alias), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(Alias), Long);

  EFI_FILE_PROTOCOL *Readme = nullptr;
  // mattrib set the read-only attribute, so opening for writing must fail although the file
  // exists.
  EXPECT_EQ(OpenFile(Top, u"README.TXT", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0, Readme), EFI_ACCESS_DENIED);
  ASSERT_EQ(OpenFile(Top, u"README.TXT", EFI_FILE_MODE_READ, 0, Readme), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(Readme), Short);
  EXPECT_EQ(OpenFile(Top, u"Docs\\missing", EFI_FILE_MODE_READ, 0, File), EFI_NOT_FOUND);

  Bytes Raw = Info(Top, &gEfiFileSystemInfoGuid);
  EFI_FILE_SYSTEM_INFO System;
  std::memcpy(&System, Raw.data(), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(Raw.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO)),
            u"MTOOLSVOL");
  // mdir's count of free bytes, with its thousands separators dropped.
  size_t At = Free.find("bytes free");
  ASSERT_NE(At, std::string::npos) << Free;
  std::string Digits;
  // Goes from the start of the line that holds "bytes free" up to those words and keeps the
  // digits: "12 345 678" becomes 12345678. If it is the first line, rfind gives npos, and adding 1
  // wraps to 0.
  for (size_t Back = Free.rfind('\n', At) + 1; Back < At; Back++) {
    if (Free[Back] >= '0' && Free[Back] <= '9') {
      Digits += Free[Back];
    }
  }
  EXPECT_EQ(System.FreeSpace, std::stoull(Digits));
  EXPECT_FALSE(System.ReadOnly);

  // The driver stopped under open handles leaves them failing, not
  // dangling; connected again, the volume is back.
  std::vector<EFI_HANDLE> Volumes = FileSystems();
  ASSERT_EQ(BS->DisconnectController(Volumes[0], nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(FileSystems().empty());
  Bytes Buffer(10);
  UINTN Size = Buffer.size();
  ASSERT_EQ(Readme->SetPosition(Readme, 0), EFI_SUCCESS);
  EXPECT_EQ(Readme->Read(Readme, &Size, Buffer.data()), EFI_DEVICE_ERROR);
  // The files left over from the stopped driver are closed before it is connected again.
  CloseAll();
  ASSERT_EQ(BS->ConnectController(Volumes[0], nullptr, nullptr, TRUE), EFI_SUCCESS);
  EXPECT_EQ(FileSystems(), Volumes);
}

TEST_P(FatTest, WhatTheDriverWritesReadsBackWithMtoolsAndChecksClean) {
  Boot();
  EFI_FILE_PROTOCOL *Top = Root();
  ASSERT_NE(Top, nullptr);
  const UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
  EFI_FILE_PROTOCOL *Folder = nullptr;
  ASSERT_EQ(OpenFile(Top, u"\\Made Here", kCreate, EFI_FILE_DIRECTORY, Folder), EFI_SUCCESS);
  EXPECT_EQ(FileInfo(Folder).Attribute, EFI_FILE_DIRECTORY);

  Bytes Big = Pattern(70000, 1);
  EFI_FILE_PROTOCOL *File = nullptr;
  ASSERT_EQ(OpenFile(Folder, u"A File With A Rather Long Name.bin", kCreate, 0, File), EFI_SUCCESS);
  WriteAll(File, Big);
  // Shrinking through SetInfo frees the tail.
  Bytes Raw = Info(File, &gEfiFileInfoGuid);
  // The whole record is read, one field is changed and everything is handed back, so the other
  // attributes and the name stay as they were.
  auto *Record = reinterpret_cast<EFI_FILE_INFO *>(Raw.data());
  Record->FileSize = 50000;
  ASSERT_EQ(File->SetInfo(File, &gEfiFileInfoGuid, Raw.size(), Raw.data()), EFI_SUCCESS);
  Big.resize(50000);
  // A write past the end leaves zeros between.
  ASSERT_EQ(File->SetPosition(File, 52000), EFI_SUCCESS);
  WriteAll(File, Pattern(100, 5));
  Big.resize(52000, 0);
  Bytes Tail = Pattern(100, 5);
  Big.insert(Big.end(), Tail.begin(), Tail.end());
  CloseFile(File);

  EFI_FILE_PROTOCOL *Small = nullptr;
  ASSERT_EQ(OpenFile(Top, u"SHORT.TXT", kCreate, 0, Small), EFI_SUCCESS);
  WriteAll(Small, Pattern(11, 2));
  Raw = Info(Small, &gEfiFileInfoGuid);
  Record = reinterpret_cast<EFI_FILE_INFO *>(Raw.data());
  Record->Attribute |= EFI_FILE_HIDDEN | EFI_FILE_READ_ONLY;
  ASSERT_EQ(Small->SetInfo(Small, &gEfiFileInfoGuid, Raw.size(), Raw.data()), EFI_SUCCESS);
  CloseFile(Small);

  // Renamed into the folder, under a name of mixed case.
  EFI_FILE_PROTOCOL *Moving = nullptr;
  ASSERT_EQ(OpenFile(Top, u"first.txt", kCreate, 0, Moving), EFI_SUCCESS);
  WriteAll(Moving, Pattern(600, 7));
  std::u16string NewName = u"\\Made Here\\Moved Over.txt";
  // A new name in the file information means a rename, and a full path moves the file. The buffer
  // is filled with zeros, which supplies the terminator after the copied name.
  Bytes Rename(SIZE_OF_EFI_FILE_INFO + (NewName.size() + 1) * 2, 0);
  Raw = Info(Moving, &gEfiFileInfoGuid);
  std::memcpy(Rename.data(), Raw.data(), SIZE_OF_EFI_FILE_INFO);
  // The copied header still carries the length of the old record, which had a shorter name.
  reinterpret_cast<EFI_FILE_INFO *>(Rename.data())->Size = Rename.size();
  std::memcpy(Rename.data() + SIZE_OF_EFI_FILE_INFO, NewName.data(), NewName.size() * 2);
  ASSERT_EQ(Moving->SetInfo(Moving, &gEfiFileInfoGuid, Rename.size(), Rename.data()), EFI_SUCCESS);
  std::u16string Now;
  FileInfo(Moving, &Now);
  // The information gives the last part of the path alone, not the folder.
  EXPECT_EQ(Now, u"Moved Over.txt");
  CloseFile(Moving);

  // Deleted: a file, an empty directory; a full one stays.
  EFI_FILE_PROTOCOL *Gone = nullptr;
  ASSERT_EQ(OpenFile(Top, u"gone.txt", kCreate, 0, Gone), EFI_SUCCESS);
  WriteAll(Gone, Pattern(5000, 4));
  Forget(Gone);
  EXPECT_EQ(Gone->Delete(Gone), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *Empty = nullptr;
  ASSERT_EQ(OpenFile(Top, u"Empty", kCreate, EFI_FILE_DIRECTORY, Empty), EFI_SUCCESS);
  Forget(Empty);
  EXPECT_EQ(Empty->Delete(Empty), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *Full = nullptr;
  // A second handle to the folder that Folder still has open. Deleting it fails with a warning,
  // because the folder is not empty, but this handle is closed all the same.
  ASSERT_EQ(OpenFile(Top, u"Made Here", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0, Full), EFI_SUCCESS);
  Forget(Full);
  EXPECT_EQ(Full->Delete(Full), EFI_WARN_DELETE_FAILURE);

  EFI_FILE_PROTOCOL *Lower = nullptr;
  ASSERT_EQ(OpenFile(Folder, u"lower.txt", kCreate, 0, Lower), EFI_SUCCESS);
  CloseFile(Lower);

  // Many entries make the directory grow past its first cluster.
  for (int Index = 0; Index < 40; Index++) {
    EFI_FILE_PROTOCOL *Many = nullptr;
    ASSERT_EQ(OpenFile(Folder, U(("entry number " + std::to_string(Index) + " of many").c_str()), kCreate, 0, Many),
              EFI_SUCCESS);
    CloseFile(Many);
  }

  std::u16string Label = u"ZELVOL";
  Bytes LabelInfo(SIZE_OF_EFI_FILE_SYSTEM_INFO + (Label.size() + 1) * 2, 0);
  std::memcpy(LabelInfo.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, Label.data(), Label.size() * 2);
  ASSERT_EQ(Top->SetInfo(Top, &gEfiFileSystemInfoGuid, LabelInfo.size(), LabelInfo.data()), EFI_SUCCESS);
  // Closing the files and dropping the machine has to come before fsck.fat and mtools open the
  // image.
  ShutDown();

  ExpectClean();
  fs::path Out = Folder_ / "out";
  Shell("mcopy -n -i " + Image_ + " '::/Made Here/A File With A Rather Long Name.bin' " + Quote(Out.string()));
  std::ifstream In(Out, std::ios::binary);
  EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(In)), {}), Big);
  std::string Moved = Shell("mtype -i " + Image_ + " '::/Made Here/Moved Over.txt'");
  Bytes Expected = Pattern(600, 7);
  EXPECT_EQ(Bytes(Moved.begin(), Moved.end()), Expected);
  EXPECT_NE(Shell("mattrib -i " + Image_ + " ::/SHORT.TXT").find("A   HR     ::/SHORT.TXT"), std::string::npos);
  EXPECT_NE(Shell("mlabel -s -i " + Image_ + " ::").find("Volume label is ZELVOL"), std::string::npos);
  std::string Top1 = Shell("mdir -a -b -i " + Image_ + " ::/");
  // An exact match, so it also proves that first.txt left the root and that gone.txt and Empty
  // were really removed.
  EXPECT_EQ(Top1, "::/Made Here/\n::/SHORT.TXT\n");
  // A name that is 8.3 but for its case keeps that name as its short one.
  std::string Shorts = Shell("mdir -a -i " + Image_ + " '::/Made Here'");
  EXPECT_NE(Shorts.find("LOWER    TXT"), std::string::npos) << Shorts;
  EXPECT_NE(Shorts.find("MOVEDO~1 TXT"), std::string::npos) << Shorts;
  std::string Inner = Shell("mdir -a -b -i " + Image_ + " '::/Made Here'");
  EXPECT_NE(Inner.find("::/Made Here/Moved Over.txt\n"), std::string::npos) << Inner;
  // The last entry made lies farthest into the grown directory, so finding it shows that the added
  // part is linked correctly.
  EXPECT_NE(Inner.find("::/Made Here/entry number 39 of many\n"), std::string::npos) << Inner;
}

// Damaged volumes: each case spoils one structure of a FAT16 disk that
// mtools filled, and the driver refuses the volume or fails the access
// with an error.
class FatCorruptTest : public FatTest {
 protected:
  // Byte offsets into the whole image. They equal offsets into the volume because this suite uses
  // a disk without a partition table.
  struct Places {
    UINT64 Fat = 0;   // the first table
    UINT64 Root = 0;  // the root directory
    UINT64 File = 0;  // DATA.BIN's entry
    UINT64 Sub = 0;   // SUB's entry
    UINT16 FileCluster = 0;
    UINT16 SubCluster = 0;
  };

  // Follows the FAT16 layout: reserved sectors, then the tables, then a root directory of fixed
  // size. An entry that is not found leaves its offset at 0, which the test checks before it
  // spoils anything.
  Places Find(const Bytes &Disk) {
    Places Out;
    Host::Fat::BootSector Boot;
    std::memcpy(&Boot, Disk.data(), sizeof(Boot));
    Out.Fat = UINT64(Boot.ReservedSectors) * Boot.BytesPerSector;
    Out.Root = Out.Fat + UINT64(Boot.NumberOfFats) * Boot.FatSize16 * Boot.BytesPerSector;
    for (UINT64 At = Out.Root; At < Out.Root + Boot.RootEntries * 32u; At += 32) {
      // Names are stored as 8 + 3 characters padded with spaces and without a dot.
      if (std::memcmp(&Disk[At], "DATA    BIN", 11) == 0) {
        Out.File = At;
        // The first cluster is at bytes 26 and 27 of the entry, low byte first: 03 00 means
        // cluster 3. The upper half that FAT32 keeps elsewhere is not needed on FAT16.
        Out.FileCluster = UINT16(Disk[At + 26] | Disk[At + 27] << 8);
      }
      if (std::memcmp(&Disk[At], "SUB        ", 11) == 0) {
        Out.Sub = At;
        Out.SubCluster = UINT16(Disk[At + 26] | Disk[At + 27] << 8);
      }
    }
    return Out;
  }
};

TEST_P(FatCorruptTest, DamagedStructuresGiveErrorsNotCrashes) {
  // Where the damage has to show: no file system at all, an error when the file's data is read, an
  // error when the folder's entries are read, or an error as soon as the folder is opened.
  enum class Outcome { NoVolume, FileReadFails, SubListFails, SubOpenFails };
  struct Case {
    const char *Name;
    std::function<void(Bytes &, const Places &)> Spoil;
    Outcome Expected;
  };
  // FAT stores numbers low byte first. A table entry of FAT16 is 2 bytes wide, so the cases reach
  // the entry of cluster n at Fat + 2 * n.
  auto Put16 = [](Bytes &Disk, UINT64 At, UINT16 Value) {
    Disk[At] = UINT8(Value);
    Disk[At + 1] = UINT8(Value >> 8);
  };
  const Case Cases[] = {
      {"no bytes per sector", [&](Bytes &Disk, const Places &) { Put16(Disk, 11, 0); }, Outcome::NoVolume},
      {"more sectors than the disk", [&](Bytes &Disk, const Places &) { Put16(Disk, 19, 0xFFFF); }, Outcome::NoVolume},
      {"table smaller than the clusters", [&](Bytes &Disk, const Places &) { Put16(Disk, 22, 1); }, Outcome::NoVolume},
      {"a chain that loops",
       [&](Bytes &Disk, const Places &At) { Put16(Disk, At.Fat + 2 * At.FileCluster, At.FileCluster); },
       Outcome::FileReadFails},
      {"a chain into a free cluster",
       [&](Bytes &Disk, const Places &At) { Put16(Disk, At.Fat + 2 * At.FileCluster, 0); }, Outcome::FileReadFails},
      {"a first cluster past the volume", [&](Bytes &Disk, const Places &At) { Put16(Disk, At.File + 26, 0xFFF0); },
       Outcome::FileReadFails},
      {"a size past the chain",
       [&](Bytes &Disk, const Places &At) {
         // The size is a 32-bit field at byte 28, written here in two halves. Low 0 and high
         // 0x0100 make 0x01000000, or 16 MiB, as much as the entire disk and far more than the
         // file's 3000 bytes occupy.
         Put16(Disk, At.File + 28, 0);
         Put16(Disk, At.File + 30, 0x0100);
       },
       Outcome::FileReadFails},
      {"a directory in cluster 1", [&](Bytes &Disk, const Places &At) { Put16(Disk, At.Sub + 26, 1); },
       Outcome::SubOpenFails},
      {"a directory chain into a free cluster",
       [&](Bytes &Disk, const Places &At) { Put16(Disk, At.Fat + 2 * At.SubCluster, 0); }, Outcome::SubListFails},
      {"a directory in cluster 0, the root's", [&](Bytes &Disk, const Places &At) { Put16(Disk, At.Sub + 26, 0); },
       Outcome::SubOpenFails},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    // Each case starts from a new disk, so damage from the one before cannot add to it.
    MakeDisk();
    PutHostFile("data", Pattern(3000, 1));
    Shell("mcopy -i " + Image_ + " " + Quote((Folder_ / "data").string()) + " ::/DATA.BIN");
    // The inner folder gives the lookups below a real name to search for inside SUB.
    Shell("mmd -i " + Image_ + " ::/SUB ::/SUB/INNER");
    Bytes Disk(fs::file_size(Disk_));
    {
      // The block closes the input before the same file is opened again for writing.
      std::ifstream In(Disk_, std::ios::binary);
      In.read(reinterpret_cast<char *>(Disk.data()), std::streamsize(Disk.size()));
    }
    Places At = Find(Disk);
    ASSERT_NE(At.File, 0u);
    ASSERT_NE(At.Sub, 0u);
    Each.Spoil(Disk, At);
    std::ofstream(Disk_, std::ios::binary)
        .write(reinterpret_cast<const char *>(Disk.data()), std::streamsize(Disk.size()));
    Boot();
    if (Each.Expected == Outcome::NoVolume) {
      EXPECT_TRUE(FileSystems().empty());
      // The next round rebuilds the image, so the machine must have let go of it.
      ShutDown();
      continue;
    }
    EFI_FILE_PROTOCOL *Top = Root();
    ASSERT_NE(Top, nullptr);
    EFI_FILE_PROTOCOL *Target = nullptr;
    if (Each.Expected == Outcome::FileReadFails) {
      // Opening works because the directory entry can be read; the damage shows once the data is
      // needed. The failed read must also report 0 bytes rather than a partial result.
      ASSERT_EQ(OpenFile(Top, u"DATA.BIN", EFI_FILE_MODE_READ, 0, Target), EFI_SUCCESS);
      Bytes Buffer(4000);
      UINTN Size = Buffer.size();
      EXPECT_EQ(Target->Read(Target, &Size, Buffer.data()), EFI_VOLUME_CORRUPTED);
      EXPECT_EQ(Size, 0u);
    } else if (Each.Expected == Outcome::SubOpenFails) {
      // The entry's first cluster is already invalid, so neither the folder nor a path through it
      // may open.
      EXPECT_EQ(OpenFile(Top, u"SUB", EFI_FILE_MODE_READ, 0, Target), EFI_VOLUME_CORRUPTED);
      EXPECT_EQ(OpenFile(Top, u"SUB\\INNER", EFI_FILE_MODE_READ, 0, Target), EFI_VOLUME_CORRUPTED);
    } else {
      // The folder's first cluster is valid here and its chain is broken, so the folder opens.
      // Searching it must report damage, not EFI_NOT_FOUND, and so must listing it.
      EXPECT_EQ(OpenFile(Top, u"SUB\\INNER", EFI_FILE_MODE_READ, 0, Target), EFI_VOLUME_CORRUPTED);
      ASSERT_EQ(OpenFile(Top, u"SUB", EFI_FILE_MODE_READ, 0, Target), EFI_SUCCESS);
      alignas(8) UINT8 Buffer[512];
      UINTN Size = sizeof(Buffer);
      EXPECT_EQ(Target->Read(Target, &Size, Buffer), EFI_VOLUME_CORRUPTED);
    }
    ShutDown();
  }
}

// One FAT16 layout without partitions, because Find reads the boot sector at byte 0 and uses the
// 16-bit table size.
INSTANTIATE_TEST_SUITE_P(Damaged, FatCorruptTest, ::testing::Values(Layout{"Fat16WholeDisk", "none", "16", 16}),
                         [](const ::testing::TestParamInfo<Layout> &Info) { return std::string(Info.param.Name); });

// Runs the two FatTest cases on each of the layouts above; the damage test has its own
// instantiation and is not repeated here.
INSTANTIATE_TEST_SUITE_P(Layouts, FatTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout> &Info) { return std::string(Info.param.Name); });

}  // namespace
