// loadpcirom in-process: option ROMs built here around the probe driver,
// plain and compressed with our compressor, next to legacy and damaged
// images; what started is counted by the probe's handles.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../Compress.h"
#include "Debug1CommandTest.h"
#include "LoadPciRomProbe.h"
#include "Protocol/Decompress.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace Debug1Test {
namespace {

constexpr size_t kPcirOffset = 0x1C;
// The PCI data structure starts at 0x1C and is given a length of 24 bytes, so it ends at 0x34,
// short of the payload at 0x40. Moving either offset must keep that gap.
constexpr size_t kEfiImageOffset = 0x40;

// One image of an option ROM as a test wants it.
struct RomPart {
  std::string Payload;
  // PE subsystem numbers: 10 is an application, 11 a boot service driver, 12 a runtime driver. The
  // cases below expect 11 and 12 to start and 10 to be passed over.
  UINT16 Subsystem = 11;
  UINT16 Compression = 0;
  UINT8 CodeType = 3;
  bool Last = true;
  UINT16 Signature = 0xAA55;
  bool ZeroLength = false;
};

// Little-endian, as PCI ROM fields are: 0xAA55 at offset 0 becomes the bytes 55 AA. The string is
// not grown, so Offset + 1 must already lie inside it.
void Put16(std::string &Bytes, size_t Offset, UINT16 Value) {
  Bytes[Offset] = static_cast<char>(Value & 0xFF);
  Bytes[Offset + 1] = static_cast<char>(Value >> 8);
}

void Put32(std::string &Bytes, size_t Offset, UINT32 Value) {
  Put16(Bytes, Offset, static_cast<UINT16>(Value));
  Put16(Bytes, Offset + 2, static_cast<UINT16>(Value >> 16));
}

// The image laid out as a card's expansion ROM holds it: header, PCI data
// structure, then the payload, padded to 512-byte blocks.
std::string RomImage(const RomPart &Part) {
  // Rounds up to whole blocks: a payload of 448 bytes gives (64 + 448 + 511) / 512 = 1 block, one
  // of 449 gives 2. The count is stored in 16 bits, so an image has to stay below 65,536 blocks.
  const size_t Blocks = (kEfiImageOffset + Part.Payload.size() + 511) / 512;
  std::string Bytes(Blocks * 512, '\0');
  Put16(Bytes, 0, Part.Signature);
  Put16(Bytes, 2, static_cast<UINT16>(Blocks));
  // Written for legacy parts as well, so a part with CodeType 0 still carries an EFI header and is
  // told apart by its code type.
  Put32(Bytes, 4, 0x0EF1);
  Put16(Bytes, 8, Part.Subsystem);
  Put16(Bytes, 10, 0x8664);
  Put16(Bytes, 12, Part.Compression);
  Put16(Bytes, 22, kEfiImageOffset);
  Put16(Bytes, 24, kPcirOffset);
  Bytes.replace(kPcirOffset, 4, "PCIR");
  Put16(Bytes, kPcirOffset + 10, 24);
  // ZeroLength clears the length here but leaves the block count at offset 2 and the image's bytes
  // as they are, so a reader that advances by this length would stay at the same image.
  Put16(Bytes, kPcirOffset + 16, Part.ZeroLength ? 0 : static_cast<UINT16>(Blocks));
  Bytes[kPcirOffset + 20] = static_cast<char>(Part.CodeType);
  // Bit 7 marks the last image. While it is clear, a reader has to look for another image behind
  // this one.
  Bytes[kPcirOffset + 21] = static_cast<char>(Part.Last ? 0x80 : 0);
  // Replaces as many bytes as it inserts, so the string keeps its block-aligned size and the next
  // image appended to it starts on a 512-byte boundary.
  Bytes.replace(kEfiImageOffset, Part.Payload.size(), Part.Payload);
  return Bytes;
}

// A file that cannot be opened yields an empty string, not an error; SetUp turns that into a
// failure.
std::string ProbeImage() {
  std::ifstream File(std::filesystem::path(ZEL_BUILD_DIR) / "test-images" / "LoadPciRomProbe.efi", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(File), {});
}

// The first call has no output buffer and serves to learn the size, so its status is not looked
// at. The second fills a buffer of exactly that size and has to succeed.
std::string Compressed(const std::string &Input) {
  UINT64 Size = 0;
  Compress(Input.data(), Input.size(), nullptr, &Size);
  std::string Output(Size, '\0');
  EXPECT_EQ(Compress(Input.data(), Input.size(), Output.data(), &Size), EFI_SUCCESS);
  return Output;
}

class LoadPciRomTest : public Debug1CommandTest {
 protected:
  // The base SetUp runs first. A fatal failure of the assertion keeps the test body from running,
  // so no test builds a ROM around an empty driver.
  void SetUp() override {
    Debug1CommandTest::SetUp();
    Probe_ = ProbeImage();
    ASSERT_FALSE(Probe_.empty());
  }
  // How many times the probe driver started so far.
  size_t ProbeStarts() {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    // The driver installs its protocol on a new handle at every start, so handles equal starts.
    // With no such handle the call fails, which reads as 0 here; on success the buffer belongs to
    // the caller.
    if (gBS->LocateHandleBuffer(ByProtocol, &gLoadPciRomProbeGuid, nullptr, &Count, &Handles) != EFI_SUCCESS) {
      return 0;
    }
    gBS->FreePool(Handles);
    return Count;
  }
  std::string Probe_;
};

TEST_F(LoadPciRomTest, StartsTheDriversOfEachRom) {
  // Cut short, a stream is refused whatever its bytes; flipped bytes in the
  // middle can still decode, into an image that is no longer one.
  const std::string Damaged = Compressed(Probe_).substr(0, Compressed(Probe_).size() / 2);
  // The parts are filled by position: payload, subsystem, compression, code type, last, signature,
  // zero length. A part followed by another image, or by a tail that is to be read as one, needs
  // Last = false.
  const struct {
    const char *Name;
    std::vector<RomPart> Parts;
    // The header's last field sits at offset 24 and takes two bytes, so a header needs 26. The 25
    // bytes of "header cut short" miss that by one, after a first image that has already started
    // and keeps the status at 0x0.
    std::string Tail;  // bytes after the last image
    size_t Started;
    const char16_t *Status;
    const char *Message;  // expected in the output, or empty
  } Cases[] = {
      {"plain", {{Probe_}}, "", 1, u"0x0", "load result: Success"},
      {"compressed", {{Compressed(Probe_), 11, 1}}, "", 1, u"0x0", "load result: Success"},
      {"runtime driver after a legacy image", {{"legacy code", 0, 0, 0, false}, {Probe_, 12}}, "", 1, u"0x0", ""},
      {"two drivers", {{Probe_, 11, 0, 3, false}, {Compressed(Probe_), 11, 1}}, "", 2, u"0x0", ""},
      {"application", {{Probe_, 10}}, "", 0, u"0xE", "load result: Not Found"},
      {"unknown compression", {{Probe_, 11, 2}}, "", 0, u"0xE", "load result: Not Found"},
      {"damaged compressed data", {{Damaged, 11, 1}}, "", 0, u"0xE", "load result: Not Found"},
      {"wrong signature", {{Probe_, 11, 0, 3, true, 0x55AA}}, "", 0, u"0xE", "Image 0 is corrupt."},
      {"header cut short", {{Probe_, 11, 0, 3, false}}, std::string(25, '\x55'), 1, u"0x0", "Image 1 is corrupt."},
      {"image of length 0", {{Probe_, 11, 0, 3, false, 0xAA55, true}}, "", 0, u"0xE", "Image 0 is corrupt."},
  };
  size_t Before = ProbeStarts();
  for (const auto &Case : Cases) {
    std::string Rom;
    for (const RomPart &Part : Case.Parts) {
      Rom += RomImage(Part);
    }
    WriteFile("card.rom", Rom + Case.Tail);
    EXPECT_EQ(RunStatus(u"loadpcirom card.rom"), Case.Status) << Case.Name << "\n" << Output();
    // Probe handles stay after a run, so the difference from the previous count is compared, and
    // Before is taken anew at the end of the loop.
    EXPECT_EQ(ProbeStarts() - Before, Case.Started) << Case.Name;
    // An empty Message matches any output, which leaves the text of that case unchecked.
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << Case.Name;
    Before = ProbeStarts();
  }
}

// The machine's decompress protocol restores what our compressor made and
// refuses a stream cut short.
TEST_F(LoadPciRomTest, DecompressProtocolRestoresOurStreams) {
  EFI_DECOMPRESS_PROTOCOL *Decompress = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gEfiDecompressProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Decompress)),
            EFI_SUCCESS);
  std::string Stream = Compressed(Probe_);
  UINT32 Size = 0, Scratch = 0;
  ASSERT_EQ(Decompress->GetInfo(Decompress, Stream.data(), static_cast<UINT32>(Stream.size()), &Size, &Scratch),
            EFI_SUCCESS);
  ASSERT_EQ(Size, Probe_.size());
  std::string Restored(Size, '\0');
  // The extra byte keeps the vector from being empty, so data() points at real storage even if
  // Scratch is 0.
  std::vector<UINT8> Work(Scratch + 1);
  EXPECT_EQ(Decompress->Decompress(Decompress, Stream.data(), static_cast<UINT32>(Stream.size()), Restored.data(), Size,
                                   Work.data(), Scratch),
            EFI_SUCCESS);
  EXPECT_EQ(Restored, Probe_);
  // Size, Scratch and both buffers stay those of the full stream, so the shortened source is what
  // has to cause the refusal.
  Stream.resize(Stream.size() / 2);
  EXPECT_EQ(Decompress->Decompress(Decompress, Stream.data(), static_cast<UINT32>(Stream.size()), Restored.data(), Size,
                                   Work.data(), Scratch),
            EFI_INVALID_PARAMETER);
  // A stream begins with two 32-bit sizes, compressed and original. Seven bytes are one too few to
  // hold them.
  EXPECT_EQ(Decompress->GetInfo(Decompress, Stream.data(), 7, &Size, &Scratch), EFI_INVALID_PARAMETER);
}

TEST_F(LoadPciRomTest, ReadOnlyFilesLoad) {
  WriteFile("card.rom", RomImage({Probe_}));
  // Replacing the whole permission set takes write access away from the owner too, so loading must
  // manage with a file opened for reading.
  std::filesystem::permissions(Folder() / "card.rom", std::filesystem::perms::owner_read,
                               std::filesystem::perm_options::replace);
  EXPECT_EQ(RunStatus(u"loadpcirom -nc card.rom"), u"0x0") << Output();
  // An absolute count: it holds as long as no probe handle exists when the test begins.
  EXPECT_EQ(ProbeStarts(), 1u);
}

TEST_F(LoadPciRomTest, FirstFailureIsTheStatus) {
  WriteFile("good.rom", RomImage({Probe_}));
  WriteFile("bad.rom", RomImage({Probe_, 11, 0, 3, true, 0x1234}));
  std::filesystem::create_directory(Folder() / "roms.dir");
  // The missing file stops the command before good.rom, named first, is started, while the
  // directory is reported and good.rom still starts. A corrupt ROM gives 0xE alone but 0x0 when a
  // good one follows.
  const struct {
    const char16_t *Line;
    const char16_t *Status;
    const char *Message;
    size_t Started;
  } Cases[] = {
      {u"loadpcirom", u"0x2", "Too few arguments.", 0},
      {u"loadpcirom -x good.rom", u"0x2", "Unknown flag - '-x'", 0},
      {u"loadpcirom good.rom missing.rom", u"0xF", "Cannot open file - 'missing.rom'", 0},
      {u"loadpcirom roms.dir good.rom", u"0x2", "Directories are not permitted", 1},
      {u"loadpcirom bad.rom good.rom", u"0x0", "Image 0 is corrupt.", 1},
      {u"loadpcirom bad.rom", u"0xE", "load result: Not Found", 0},
  };
  for (const auto &Case : Cases) {
    // Taken inside the loop because drivers started by earlier lines keep their handles.
    const size_t Before = ProbeStarts();
    EXPECT_EQ(RunStatus(Case.Line), Case.Status) << ShellTest::Narrow(Case.Line) << "\n" << Output();
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Line);
    EXPECT_EQ(ProbeStarts() - Before, Case.Started) << ShellTest::Narrow(Case.Line);
  }
  EXPECT_THAT(Output(), Not(HasSubstr("unable to")));
}

}  // namespace
}  // namespace Debug1Test
