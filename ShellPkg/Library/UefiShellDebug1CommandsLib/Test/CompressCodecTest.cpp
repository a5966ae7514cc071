// The encoder and decoder: fixed streams byte-exact, a corpus round trip,
// the size query, damaged streams refused, and the stream read by lhasa
// (an -lh5- decoder written elsewhere) when it is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../Compress.h"
#include "ShellCoreFixture/ShellCoreFixture.h"

namespace Debug1Test {
namespace {

using Bytes = std::vector<UINT8>;

// The codec allocates pool memory, so it runs on a machine.
class CompressCodecTest : public ShellTest::ShellCoreTest {};

// Calls the encoder twice: with no buffer and a size of 0 to learn the length, then with a buffer
// of exactly that length. Both calls must agree on the size. The checks are EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value.
Bytes CompressBytes(const Bytes &Input) {
  UINT64 Size = 0;
  EXPECT_EQ(Compress(Input.data(), Input.size(), nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  Bytes Output(Size);
  // Compress writes back through its size argument, so a copy goes in and Size stays available for
  // the comparison.
  UINT64 Filled = Size;
  EXPECT_EQ(Compress(Input.data(), Input.size(), Output.data(), &Filled), EFI_SUCCESS);
  EXPECT_EQ(Filled, Size);
  return Output;
}

// Returns the status of whichever step failed first. When the header is refused, Output is left as
// the caller passed it.
EFI_STATUS DecompressBytes(const Bytes &Stream, Bytes &Output) {
  UINT32 Size = 0;
  EFI_STATUS Status = DecompressGetInfo(Stream.data(), Stream.size(), &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The extra byte keeps data() pointing at real storage when the original size is 0; the resize
  // below drops it again.
  Output.assign(Size + 1, 0);
  Status = Decompress(Stream.data(), Stream.size(), Output.data(), Size);
  Output.resize(Size);
  return Status;
}

Bytes Text(const std::string &Value) {
  return Bytes(Value.begin(), Value.end());
}

// The standard fixes the sequence mt19937 gives for a seed, so the same bytes come out with every
// library. Taking the low eight bits directly keeps that, where a standard distribution could
// differ between libraries.
Bytes Random(size_t Size, uint32_t Seed) {
  std::mt19937 Generator(Seed);
  Bytes Result(Size);
  for (UINT8 &Byte : Result) {
    Byte = static_cast<UINT8>(Generator());
  }
  return Result;
}

// Words drawn from a small vocabulary: text-like, with many matches at all
// distances.
Bytes Prose(size_t Size, uint32_t Seed) {
  // The modulus below must equal the number of words here, which is 16.
  const char *Words[] = {"the ", "firmware ", "shell ", "loads ",  "a ",    "driver ", "from ", "volume ",
                         "and ", "maps ",     "every ", "device ", "path ", "to ",     "its ",  "name.\n"};
  std::mt19937 Generator(Seed);
  std::string Result;
  while (Result.size() < Size) {
    Result += Words[Generator() % 16];
  }
  // The last word usually overshoots, so the text is cut to the exact size, perhaps in mid-word.
  Result.resize(Size);
  return Text(Result);
}

// Name appears in the failure messages only; the archive test gives its files names of their own.
struct CorpusEntry {
  std::string Name;
  Bytes Data;
};

// Two entries start empty and are filled below by position: index 5 is the two-byte pattern and
// the last is the mixed one. Adding or moving a row means checking both.
std::vector<CorpusEntry> Corpus() {
  std::vector<CorpusEntry> Entries = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"two bytes", {0x00, 0xFF}},
      {"three equal", {7, 7, 7}},
      {"run of 100000", Bytes(100000, 0x5A)},
      {"two-byte pattern", {}},
      {"random 200000", Random(200000, 1)},
      {"prose 300000", Prose(300000, 2)},
      {"mixed 1 MiB", {}},
  };
  for (int Index = 0; Index < 50000; Index++) {
    Entries[5].Data.push_back(Index % 2 ? 'a' : 'b');
  }
  // Runs, random stretches and text in turn, so that blocks change codes.
  Bytes &Mixed = Entries.back().Data;
  // Part 0 gives 3000 zero bytes, part 1 gives 5000 random ones, part 2 gives 20000 of prose, and
  // part 3 starts over with 3003 bytes of value 3. Mixed refers to an element of Entries, so this
  // must finish before the push_back calls below can move the elements.
  for (uint32_t Part = 0; Mixed.size() < 1024 * 1024; Part++) {
    Bytes Piece = Part % 3 == 0   ? Bytes(3000 + Part, static_cast<UINT8>(Part))
                  : Part % 3 == 1 ? Random(5000, Part)
                                  : Prose(20000, Part);
    Mixed.insert(Mixed.end(), Piece.begin(), Piece.end());
  }
  Mixed.resize(1024 * 1024);
  // Sizes at the window, lookahead and buffer edges.
  for (size_t Size :
       {255u, 256u, 257u, 8191u, 8192u, 8193u, 8447u, 8448u, 8449u, 16383u, 16384u, 16385u, 16640u, 16641u, 24832u}) {
    Entries.push_back({"prose " + std::to_string(Size), Prose(Size, static_cast<uint32_t>(Size))});
    Entries.push_back({"random " + std::to_string(Size), Random(Size, static_cast<uint32_t>(Size))});
  }
  return Entries;
}

TEST_F(CompressCodecTest, FixedInputsGiveTheKnownStreams) {
  const struct {
    const char *Name;
    Bytes Input;
    Bytes Stream;
  } Cases[] = {
      {"empty", {}, {0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"abc",
       Text("abc"),
       {0x0B, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x03, 0x28, 0x08, 0x44, 0xC9, 0x13, 0x58, 0x02, 0x60,
        0x00}},
  };
  for (const auto &Case : Cases) {
    // Comparing with a literal stream catches a change made to both encoder and decoder, which a
    // round trip alone would let through.
    EXPECT_EQ(CompressBytes(Case.Input), Case.Stream) << Case.Name;
    Bytes Output;
    EXPECT_EQ(DecompressBytes(Case.Stream, Output), EFI_SUCCESS) << Case.Name;
    EXPECT_EQ(Output, Case.Input) << Case.Name;
  }
}

TEST_F(CompressCodecTest, CorpusRoundTrips) {
  for (const CorpusEntry &Entry : Corpus()) {
    const Bytes Stream = CompressBytes(Entry.Data);
    // An ASSERT, because the header bytes and back() are read next and a shorter stream would be
    // indexed out of range.
    ASSERT_GE(Stream.size(), 9u) << Entry.Name;
    // The first four bytes hold, lowest byte first, the number of bytes after the 8-byte header.
    // The 19-byte stream for "abc" starts with 0x0B, and 19 - 8 = 11.
    const UINT32 Claimed = Stream[0] | Stream[1] << 8 | Stream[2] << 16 | static_cast<UINT32>(Stream[3]) << 24;
    EXPECT_EQ(Claimed, Stream.size() - 8) << Entry.Name;
    EXPECT_EQ(Stream.back(), 0) << Entry.Name;
    Bytes Output;
    ASSERT_EQ(DecompressBytes(Stream, Output), EFI_SUCCESS) << Entry.Name;
    EXPECT_TRUE(Output == Entry.Data) << Entry.Name;
  }
}

// Upper bounds rather than exact sizes: 100000 equal bytes must fit in under 200, header included,
// and prose must shrink to less than a third.
TEST_F(CompressCodecTest, RunsAndTextShrink) {
  EXPECT_LT(CompressBytes(Bytes(100000, 0)).size(), 200u);
  EXPECT_LT(CompressBytes(Prose(300000, 3)).size(), 300000u / 3);
}

// The buffer is larger than the stream, but only half the stream's size is offered. If the whole
// were 2000 bytes, 1000 would be offered, 2000 must be reported back, and bytes 1000 to 2015 must
// keep their 0xEE fill.
TEST_F(CompressCodecTest, ShortRoomStoresOnlyWhatFits) {
  const Bytes Input = Prose(5000, 4);
  const Bytes Whole = CompressBytes(Input);
  Bytes Room(Whole.size() + 16, 0xEE);
  UINT64 Size = Whole.size() / 2;
  EXPECT_EQ(Compress(Input.data(), Input.size(), Room.data(), &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Whole.size());
  for (size_t Index = Whole.size() / 2; Index < Room.size(); Index++) {
    ASSERT_EQ(Room[Index], 0xEE) << Index;
  }
}

// The source is really one byte long, so the length has to be refused before any of it is read.
// 1ULL << 32 is the smallest length that does not fit in 32 bits.
TEST_F(CompressCodecTest, SourcesOf4GiBAreRefused) {
  UINT8 Byte = 0;
  UINT64 Size = 0;
  EXPECT_EQ(Compress(&Byte, 1ULL << 32, nullptr, &Size), EFI_INVALID_PARAMETER);
  UINT32 Out = 0;
  EXPECT_EQ(DecompressGetInfo(&Byte, 1, &Out), EFI_VOLUME_CORRUPTED);
}

TEST_F(CompressCodecTest, DamagedStreamsAreRefusedWithinTheirBounds) {
  const Bytes Input = Prose(20000, 5);
  const Bytes Stream = CompressBytes(Input);
  // Truncated data with the header still claiming the whole.
  for (size_t Cut : {size_t(0), size_t(4), size_t(7)}) {
    Bytes Short(Stream.begin(), Stream.begin() + static_cast<long>(Cut));
    Bytes Output;
    EXPECT_EQ(DecompressBytes(Short, Output), EFI_VOLUME_CORRUPTED) << Cut;
  }
  // A header that claims fewer compressed bytes: the reads stop there.
  for (UINT32 Claim : {0u, 1u, 10u, static_cast<UINT32>(Stream.size() / 2)}) {
    Bytes Cut = Stream;
    // The claims fit in 16 bits, so the two low bytes carry them and the two high ones are
    // cleared.
    Cut[0] = static_cast<UINT8>(Claim);
    Cut[1] = static_cast<UINT8>(Claim >> 8);
    Cut[2] = Cut[3] = 0;
    Bytes Output;
    EXPECT_EQ(DecompressBytes(Cut, Output), EFI_VOLUME_CORRUPTED) << Claim;
  }
  // An original size larger than the stream holds.
  Bytes Longer = Stream;
  // Byte 6 holds bits 16 to 23 of the original size. 20000 is 0x4E20, so the header now claims
  // 0x7F4E20, or 8343072 bytes, and the decoder must run out of input.
  Longer[6] = 0x7F;
  Bytes Output;
  EXPECT_EQ(DecompressBytes(Longer, Output), EFI_VOLUME_CORRUPTED);
  // Flipped bits anywhere: refused or decoded, never past the buffers (the
  // sanitizers watch).
  std::mt19937 Generator(6);
  for (int Round = 0; Round < 300; Round++) {
    Bytes Damaged = Stream;
    // Flips one bit past the header, so both sizes stay right and the damage reaches the decoder
    // itself. The fixed seed makes a failing round repeatable.
    Damaged[8 + Generator() % (Damaged.size() - 8)] ^= static_cast<UINT8>(1u << (Generator() % 8));
    Bytes Result;
    DecompressBytes(Damaged, Result);
  }
}

// ---- lhasa ----

uint16_t Crc16(const Bytes &Data) {
  uint16_t Crc = 0;
  for (UINT8 Byte : Data) {
    Crc ^= Byte;
    for (int Bit = 0; Bit < 8; Bit++) {
      Crc = static_cast<uint16_t>((Crc & 1) ? (Crc >> 1) ^ 0xA001 : Crc >> 1);
    }
  }
  return Crc;
}

// Appends the lowest byte first: 0x00210000 becomes 00 00 21 00.
void Put32(Bytes &Out, uint32_t Value) {
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Out.push_back(static_cast<UINT8>(Value >> Shift));
  }
}

// A level-0 archive of one -lh5- member whose data is our bit stream.
Bytes LhaArchive(const Bytes &Original, const Bytes &Stream, const std::string &Name) {
  // Collects the header without its first two bytes, the length and the checksum, since both are
  // computed from the rest.
  Bytes Header;
  for (char Char : std::string("-lh5-")) {
    Header.push_back(static_cast<UINT8>(Char));
  }
  // The 8-byte header of our stream is not part of an LHA member, so it is left out of the size
  // here and out of the data below.
  Put32(Header, static_cast<uint32_t>(Stream.size() - 8));
  Put32(Header, static_cast<uint32_t>(Original.size()));
  Put32(Header, 0x00210000);  // 1980-01-01 00:00 in MS-DOS form
  Header.push_back(0x20);
  Header.push_back(0);
  // The name's length is one byte, and so is the header's, which is 22 plus the name. A name like
  // "m0" gives 24.
  Header.push_back(static_cast<UINT8>(Name.size()));
  Header.insert(Header.end(), Name.begin(), Name.end());
  const uint16_t Crc = Crc16(Original);
  Header.push_back(static_cast<UINT8>(Crc));
  Header.push_back(static_cast<UINT8>(Crc >> 8));
  UINT8 Sum = 0;
  for (UINT8 Byte : Header) {
    Sum = static_cast<UINT8>(Sum + Byte);
  }
  Bytes Archive = {static_cast<UINT8>(Header.size()), Sum};
  Archive.insert(Archive.end(), Header.begin(), Header.end());
  Archive.insert(Archive.end(), Stream.begin() + 8, Stream.end());
  // A zero where the next header's length would stand ends the archive.
  Archive.push_back(0);
  return Archive;
}

TEST_F(CompressCodecTest, LhasaDecodesTheStreams) {
  if (std::system("command -v lha >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "lhasa is not installed";
  }
  const std::filesystem::path Dir = std::filesystem::temp_directory_path() /
                                    ("zel-lhasa-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  std::filesystem::create_directories(Dir);
  int Index = 0;
  for (const CorpusEntry &Entry : Corpus()) {
    // Corpus names contain blanks and vary in length; a short numbered name serves as the file
    // name and goes into the header.
    const std::string Name = "m" + std::to_string(Index++);
    const Bytes Archive = LhaArchive(Entry.Data, CompressBytes(Entry.Data), Name);
    const std::filesystem::path ArchivePath = Dir / (Name + ".lzh");
    // The unnamed stream is closed at the end of this statement, so the archive is fully written
    // before lha opens it.
    std::ofstream(ArchivePath, std::ios::binary)
        .write(reinterpret_cast<const char *>(Archive.data()), static_cast<std::streamsize>(Archive.size()));
    // lha extracts into the current directory, hence the cd before it.
    const std::string Command = "cd '" + Dir.string() + "' && lha -xq '" + ArchivePath.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(Command.c_str()), 0) << Entry.Name;
    std::ifstream Extracted(Dir / Name, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const Bytes Got((std::istreambuf_iterator<char>(Extracted)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(Got == Entry.Data) << Entry.Name;
  }
  std::filesystem::remove_all(Dir);
}

}  // namespace
}  // namespace Debug1Test
