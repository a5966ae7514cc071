// dblk in-process on a machine with a disk of 512-byte blocks, one of
// 4096-byte blocks and an empty removable drive: the dumps agree with od(1)
// on the images, and the argument, device and read errors.
#include <Protocol/BlockIo.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <regex>
#include <string>

#include "Debug1CommandTest.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace Debug1Test {
namespace {

// The images, made before the machine that uses them.
struct DiskImages {
  // Members are initialised in the order declared, so Folder must stay above the two paths built
  // from it.
  Host::TestFolder Folder{"zel-dblk"};
  std::string Small = (Folder / "small.img").string();
  std::string Large = (Folder / "large.img").string();
  DiskImages() {
    std::string Bytes(8 * 512, '\0');
    for (size_t Index = 0; Index < Bytes.size(); Index++) {
      // Without the second term all blocks would be alike, because 512 * 7 = 3584 is a multiple of
      // 256. Index / 512 shifts each block by one, so block 0 starts with 00 and block 3 with 03,
      // and a dump of the wrong block shows.
      Bytes[Index] = static_cast<char>((Index * 7 + Index / 512) & 0xFF);
    }
    ShellTest::WriteHostFile(Small, Bytes);
    std::string LargeBytes(3 * 4096, '\0');
    for (size_t Index = 0; Index < LargeBytes.size(); Index++) {
      // Block 0 holds 0x20 to 0x2C, block 1 0x30 to 0x3C and block 2 0x40 to 0x4C, so each byte
      // tells its block. The period of 13 does not divide 4096.
      LargeBytes[Index] = static_cast<char>(0x20 + (Index / 4096) * 0x10 + Index % 13);
    }
    ShellTest::WriteHostFile(Large, LargeBytes);
  }
};

// Made on first use and then shared by the tests of the process.
DiskImages &Images() {
  static DiskImages Made;
  return Made;
}

class DblkTest : public Debug1CommandTest {
 protected:
  // Images() is called while the base class's arguments are built, so the files exist before the
  // machine that opens them.
  DblkTest() : Debug1CommandTest({.DiskEntries = {Images().Small, Images().Large + ":block-size=4096", "no-media"}}) {}

  // The mapping of the disk whose block 0 dump has BlockBytes bytes.
  std::u16string MappingWithBlocks(unsigned BlockBytes) {
    // The size is matched as dblk prints it, in eight hexadecimal digits: 512 is 00000200 and 4096
    // is 00001000.
    char Wanted[32];
    std::snprintf(Wanted, sizeof(Wanted), "Size %08X bytes", BlockBytes);
    // The order of the mappings is not assumed, so blk0 to blk5 are tried in turn. A name that
    // cannot be read prints no size and is passed over; callers must check for "none".
    for (int Index = 0; Index < 6; Index++) {
      std::u16string Name = u"blk" + std::u16string(1, static_cast<char16_t>(u'0' + Index));
      Run(u"dblk " + Name);
      if (Output().find(Wanted) != std::string::npos) {
        return Name;
      }
    }
    return u"none";
  }

  // What od(1) reads from the image: Count bytes from Offset.
  static std::string OdBytes(const std::string &Image, size_t Offset, size_t Count) {
    // -An drops the offsets, which would otherwise be read as data, and -v prints repeated lines
    // in full where od would put a single asterisk.
    const std::string Command =
        "od -An -v -tx1 -j" + std::to_string(Offset) + " -N" + std::to_string(Count) + " " + Image;
    const std::string Text = Host::HostCommandOutput(Command);
    std::string Bytes;
    static const std::regex Byte("[0-9a-f]{2}");
    for (std::sregex_iterator B(Text.begin(), Text.end(), Byte), End; B != End; ++B) {
      Bytes.push_back(static_cast<char>(std::stoi(B->str(), nullptr, 16)));
    }
    return Bytes;
  }
};

TEST_F(DblkTest, DumpsAgreeWithOd) {
  const std::u16string Small = MappingWithBlocks(512);
  const std::u16string Large = MappingWithBlocks(4096);
  ASSERT_NE(Small, u"none");
  ASSERT_NE(Large, u"none");
  // A null Header marks the case that must fail to read; its image, offset and count are then not
  // used. For ": 3 2" the dump starts at byte 3 * 512 = 1536 and covers 2 * 512 = 1024 bytes,
  // shown as 00000400.
  const struct {
    std::u16string Line;
    const std::string *Image;
    size_t Offset;
    size_t Count;
    const char *Header;
  } Cases[] = {
      {u"dblk " + Small, &Images().Small, 0, 512, "LBA 0000000000000000 Size 00000200 bytes"},
      {u"dblk " + Small + u": 3 2", &Images().Small, 3 * 512, 1024, "LBA 0000000000000003 Size 00000400 bytes"},
      {u"dblk " + Small + u" 1 20", &Images().Small, 512, 7 * 512, nullptr},  // cut to 0x10, past the end
      {u"dblk " + Large + u" 1", &Images().Large, 4096, 4096, "LBA 0000000000000001 Size 00001000 bytes"},
      {u"dblk " + Large + u" 0 3", &Images().Large, 0, 3 * 4096, "Size 00003000 bytes"},
  };
  for (const auto &Case : Cases) {
    const std::u16string Status = RunStatus(Case.Line);
    const std::string Shown = Output();
    if (Case.Header == nullptr) {
      EXPECT_EQ(Status, u"0x7") << ShellTest::Narrow(Case.Line);
      EXPECT_THAT(Shown, HasSubstr("dblk: Read file error - 'BlockIo'"));
      continue;
    }
    EXPECT_EQ(Status, u"0x0") << ShellTest::Narrow(Case.Line);
    EXPECT_THAT(Shown, HasSubstr(Case.Header)) << ShellTest::Narrow(Case.Line);
    EXPECT_THAT(Shown, HasSubstr("\n  00000000: ")) << "indented by two blanks";
    // The length is checked on its own so that two empty or equally short results cannot pass as
    // agreement.
    EXPECT_EQ(DumpedBytes(Shown).size(), Case.Count) << ShellTest::Narrow(Case.Line);
    EXPECT_EQ(DumpedBytes(Shown), OdBytes(*Case.Image, Case.Offset, Case.Count)) << ShellTest::Narrow(Case.Line);
  }
}

TEST_F(DblkTest, ErrorsOfArgumentsDevicesAndReads) {
  const std::u16string Small = MappingWithBlocks(512);
  ASSERT_NE(Small, u"none");
  // "xyz pq" expects two messages, so parsing must go on after the first bad argument. Block 8 is
  // a valid number but the small disk has blocks 0 to 7, so it is the read that fails, with 0x7 in
  // place of 0x2.
  const struct {
    std::u16string Line;
    const char16_t *Status;
    std::vector<const char *> Messages;
  } Cases[] = {
      {u"dblk", u"0x2", {"dblk: Too few arguments."}},
      {u"dblk " + Small + u" 0 1 2", u"0x2", {"dblk: Too many arguments."}},
      {u"dblk " + Small + u" xyz", u"0x2", {"dblk: Invalid argument - 'xyz'"}},
      {u"dblk " + Small + u" 12 0", u"0x2", {"dblk: Invalid argument - '0'"}},
      {u"dblk " + Small + u" xyz pq", u"0x2", {"dblk: Invalid argument - 'xyz'", "dblk: Invalid argument - 'pq'"}},
      {u"dblk nomap", u"0x2", {"dblk: Invalid argument - 'nomap'"}},
      {u"dblk " + Small + u" 8", u"0x7", {"dblk: Read file error - 'BlockIo'"}},
      {u"dblk -x " + Small, u"0x2", {"dblk: Unknown flag - '-x'"}},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), Case.Status) << ShellTest::Narrow(Case.Line);
    for (const char *Message : Case.Messages) {
      EXPECT_THAT(Output(), HasSubstr(Message)) << ShellTest::Narrow(Case.Line);
    }
    // The header line must not appear before an error is found.
    EXPECT_THAT(Output(), Not(HasSubstr("LBA "))) << ShellTest::Narrow(Case.Line);
  }
}

// The empty drive has a mapping but no medium: the read fails.
TEST_F(DblkTest, AnEmptyDriveCannotBeRead) {
  std::u16string Empty;
  // The drive is found through its Block I/O media state, since dblk prints no size for it that a
  // search could match.
  for (int Index = 0; Index < 6 && Empty.empty(); Index++) {
    std::u16string Name = u"blk" + std::u16string(1, static_cast<char16_t>(u'0' + Index));
    // LocateDevicePath moves the pointer it is given along the path, so it gets this local copy.
    // The cast removes const only to fit its signature.
    EFI_DEVICE_PATH_PROTOCOL *Path = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(
        gShellProtocol->GetDevicePathFromMap(reinterpret_cast<const CHAR16 *>(Name.c_str())));
    EFI_HANDLE Handle = nullptr;
    EFI_BLOCK_IO_PROTOCOL *Io = nullptr;
    // The order matters: Path is null for a name with no mapping, Handle is valid only after the
    // lookup, and Io only after the protocol was opened.
    if (Path != nullptr && gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Path, &Handle) == EFI_SUCCESS &&
        gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&Io)) == EFI_SUCCESS &&
        !Io->Media->MediaPresent) {
      Empty = Name;
    }
  }
  ASSERT_FALSE(Empty.empty()) << "the empty drive has a mapping";
  EXPECT_EQ(RunStatus(u"dblk " + Empty), u"0x7");
  EXPECT_THAT(Output(), HasSubstr("dblk: Read file error - 'BlockIo'"));
  EXPECT_THAT(Output(), Not(HasSubstr("LBA ")));
}

}  // namespace
}  // namespace Debug1Test
