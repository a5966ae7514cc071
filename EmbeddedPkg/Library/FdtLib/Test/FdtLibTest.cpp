// FdtLib gives the same verdicts and values as Debian's libfdt: on dtc's
// and QEMU's blobs, on copies damaged in chosen ways, and on every blob one
// changed header byte or structure word away from a fixture.
#include "FdtReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

// Every test here loads a fixture into an aligned Blob, usually a fresh copy with some bytes
// changed, and lets ExpectSameReading run both readers over it and compare the two Readings whole.
// Expected numbers are written out only where a test must also fail if both readers went wrong
// together. FindToken locates the place to damage by way of libfdt's own reading, so it has to run
// while the blob is still sound.
constexpr uint32_t kTokenBeginNode = 1, kTokenProp = 3, kTokenEnd = 9;
// Both readers return errors negated, so these are the FDT_ERR_* numbers with a minus sign.
constexpr int kTruncated = -8, kBadStructure = -11, kBadOffset = -4, kBadMagic = -9, kBadVersion = -10;

std::filesystem::path FixtureDir() {
  return std::filesystem::path(ZEL_BUILD_DIR) / "fdt-fixtures";
}

// Bytes at an 8-byte aligned address, as both readers expect.
struct Blob {
  std::vector<uint64_t> Storage;
  size_t Size = 0;
  // Storage never falls below 40 bytes, because the header checks read a full version 17 header
  // whatever the file's length. Size keeps the true length: 41 bytes take six words, 48 bytes, but
  // Size stays 41.
  explicit Blob(const std::vector<uint8_t> &Bytes)
      : Storage((std::max<size_t>(Bytes.size(), 40) + 7) / 8), Size(Bytes.size()) {
    memcpy(Storage.data(), Bytes.data(), Bytes.size());
  }
  uint8_t *Data() { return reinterpret_cast<uint8_t *>(Storage.data()); }
  void Put32(size_t At, uint32_t Value) {
    for (int Byte = 0; Byte < 4; Byte++) {
      Data()[At + Byte] = (uint8_t)(Value >> (24 - 8 * Byte));
    }
  }
  uint32_t Get32(size_t At) {
    return (uint32_t)Data()[At] << 24 | (uint32_t)Data()[At + 1] << 16 | (uint32_t)Data()[At + 2] << 8 | Data()[At + 3];
  }
};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::filesystem::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> Fixtures() {
  std::vector<std::filesystem::path> Paths;
  for (const auto &Entry : std::filesystem::directory_iterator(FixtureDir())) {
    if (Entry.path().extension() == ".dtb") {
      Paths.push_back(Entry.path());
    }
  }
  // Directory order is unspecified; sorting keeps runs and their messages comparable.
  std::sort(Paths.begin(), Paths.end());
  return Paths;
}

void ExpectSameReading(Blob &B, const std::string &What) {
  FdtDiff::Reading Ours = FdtDiff::ReadWithFdtLib(B.Data(), B.Size);
  FdtDiff::Reading Theirs = FdtDiff::ReadWithLibfdt(B.Data(), B.Size);
  EXPECT_EQ(Ours, Theirs) << What << "\n  FdtLib: " << FdtDiff::Describe(Ours)
                          << "\n  libfdt: " << FdtDiff::Describe(Theirs);
}

TEST(FdtLib, FixturesReadAsLibfdtReadsThemToTheirEnd) {
  std::vector<std::filesystem::path> Paths = Fixtures();
  // Without a minimum, a directory holding no blobs would pass the loop below unchecked.
  ASSERT_GE(Paths.size(), 6u);
  for (const auto &Path : Paths) {
    Blob B(ReadFile(Path));
    ASSERT_EQ(FdtDiff::LibfdtFullCheck(B.Data(), B.Size), 0) << Path;
    FdtDiff::Reading Ours = FdtDiff::ReadWithFdtLib(B.Data(), B.Size);
    EXPECT_EQ(Ours.HeaderCheck, 0) << Path;
    EXPECT_EQ(Ours.WalkStatus, 0) << Path;
    ASSERT_FALSE(Ours.Items.empty()) << Path;
    // A walk status of 0 also follows an unknown token, so only the last item shows that FDT_END
    // was reached.
    EXPECT_EQ(Ours.Items.back().Token, kTokenEnd) << Path;
    ExpectSameReading(B, Path.string());
  }
}

TEST(FdtLib, BoardReservationsAreTheOnesItsSourceLists) {
  Blob B(ReadFile(FixtureDir() / "Board-v17.dtb"));
  FdtDiff::Reading Ours = FdtDiff::ReadWithFdtLib(B.Data(), B.Size);
  // This must stop the test on a mismatch, since the next lines index two entries.
  ASSERT_EQ(Ours.ReserveCount, 2);
  EXPECT_EQ(Ours.Reserves[0], (std::pair<uint64_t, uint64_t>{0x80000000, 0x1000}));
  // The halves of this address differ, so a 64-bit read that swapped or dropped one would show.
  EXPECT_EQ(Ours.Reserves[1], (std::pair<uint64_t, uint64_t>{0x1234567800000000, 0x10000}));
}

// Offset of the first structure token of Kind (with Name, when given).
size_t FindToken(Blob &B, uint32_t Kind, const std::string &Name) {
  // Items carry no offsets, so the loop adds up the encoded sizes until the wanted item comes up.
  FdtDiff::Reading R = FdtDiff::ReadWithLibfdt(B.Data(), B.Size);
  size_t StructBase = B.Get32(8), Offset = 0;
  for (const FdtDiff::Item &I : R.Items) {
    if (I.Token == Kind && (Name.empty() || I.Name == Name)) {
      return StructBase + Offset;
    }
    // A node is its token, name and terminating zero; a property is token, length and name offset
    // (12 bytes) plus its value. Node "chosen" takes 4 + 6 + 1 = 11 bytes, rounded up to 12. The
    // extra value alignment of versions before 16 is not counted, so the blob must be of a later
    // version.
    size_t Length = I.Token == kTokenBeginNode ? 4 + I.Name.size() + 1
                    : I.Token == kTokenProp    ? 12 + I.Value.size()
                                               : 4;
    Offset = (Offset + Length + 3) & ~size_t(3);
  }
  ADD_FAILURE() << "no token " << Kind << " " << Name;
  return 0;
}

struct Damage {
  const char *Name;
  std::function<void(Blob &)> Apply;
  int HeaderCheck;
  // Stays 0 in cases that fail the header check, as no walk is made then.
  int WalkStatus;
};

TEST(FdtLib, DamagedBlobsFailAsLibfdtFailsThem) {
  // Header offsets used below: 0 magic, 4 total size, 8 structure offset, 16 reservation offset,
  // 20 version, 24 last compatible version, 32 strings size, 36 structure size. Growing the
  // strings size by one fails only because that block ends the blob. The length 0xFFFFFFF8 would
  // wrap to a step back of 8 in 32-bit arithmetic; FdtLib adds in 64 bits and sees it overrun.
  const Damage Cases[] = {
      {"bad magic", [](Blob &B) { B.Put32(0, 0xD00DFEEE); }, kBadMagic, 0},
      {"version 1", [](Blob &B) { B.Put32(20, 1); }, kBadVersion, 0},
      {"compatible with 18 only", [](Blob &B) { B.Put32(24, 18); }, kBadVersion, 0},
      {"version below its compatible one", [](Blob &B) { B.Put32(20, 15), B.Put32(24, 16); }, kBadVersion, 0},
      {"total size inside the header", [](Blob &B) { B.Put32(4, 39); }, kTruncated, 0},
      {"total size above 2 GiB", [](Blob &B) { B.Put32(4, 0x80000000); }, kTruncated, 0},
      {"reservations after the end", [](Blob &B) { B.Put32(16, B.Get32(4) + 1); }, kTruncated, 0},
      {"structure block past the end", [](Blob &B) { B.Put32(36, B.Get32(4)); }, kTruncated, 0},
      {"strings block past the end", [](Blob &B) { B.Put32(32, B.Get32(32) + 1); }, kTruncated, 0},
      {"structure size ends inside a token", [](Blob &B) { B.Put32(36, B.Get32(36) - 2); }, 0, kTruncated},
      {"node name without its end",
       [](Blob &B) {
         size_t Node = FindToken(B, kTokenBeginNode, "chosen");
         // The block now ends 6 bytes into the node: the token's four and "ch". The token still
         // fits, so the error is the unterminated name and not a truncated token.
         B.Put32(36, (uint32_t)(Node - B.Get32(8) + 6));
       },
       0, kBadStructure},
      {"property longer than the structure block",
       [](Blob &B) { B.Put32(FindToken(B, kTokenProp, "model") + 4, B.Get32(36)); }, 0, kBadStructure},
      {"property length near 4 GiB", [](Blob &B) { B.Put32(FindToken(B, kTokenProp, "model") + 4, 0xFFFFFFF8); }, 0,
       kBadStructure},
      {"name offset outside the strings", [](Blob &B) { B.Put32(FindToken(B, kTokenProp, "model") + 8, B.Get32(32)); },
       0, kBadOffset},
      {"last name without its end", [](Blob &B) { B.Put32(32, B.Get32(32) - 1); }, 0, kTruncated},
  };
  for (const Damage &Case : Cases) {
    Blob B(ReadFile(FixtureDir() / "Board-v17.dtb"));
    Case.Apply(B);
    FdtDiff::Reading Ours = FdtDiff::ReadWithFdtLib(B.Data(), B.Size);
    EXPECT_EQ(Ours.HeaderCheck, Case.HeaderCheck) << Case.Name;
    EXPECT_EQ(Ours.WalkStatus, Case.WalkStatus) << Case.Name << ": " << FdtDiff::Describe(Ours);
    ExpectSameReading(B, Case.Name);
  }
}

TEST(FdtLib, EveryHeaderByteChangeReadsAsLibfdtReadsIt) {
  for (const char *Name : {"Board-v16.dtb", "Board-v17.dtb", "Board-nops.dtb"}) {
    std::vector<uint8_t> Original = ReadFile(FixtureDir() / Name);
    for (size_t At = 0; At < 40; At++) {
      // The last value wraps, so a byte of 0xFF becomes 0.
      for (uint8_t Value : {uint8_t(0), uint8_t(0xFF), uint8_t(Original[At] ^ 0x80), uint8_t(Original[At] + 1)}) {
        std::vector<uint8_t> Bytes = Original;
        Bytes[At] = Value;
        Blob B(Bytes);
        ExpectSameReading(B, std::string(Name) + " byte " + std::to_string(At) + " = " + std::to_string(Value));
      }
    }
  }
}

// Each version's header ends at another size: every block offset and the
// total size set near those ends, in every version from 1 to 18.
TEST(FdtLib, HeaderFieldsAtTheHeaderSizesOfEachVersionReadAsLibfdtReadsThem) {
  std::vector<uint8_t> Original = ReadFile(FixtureDir() / "Board-v17.dtb");
  for (uint32_t Version = 1; Version <= 18; Version++) {
    for (size_t Field : {4, 8, 12, 16}) {
      // Headers end at 28 bytes for version 1, 32 for version 2, 36 for 3 to 16 and 40 from 17 on.
      // These values fall on and beside those ends: in version 16 a reservation offset of 35 is
      // refused and 36 accepted.
      for (uint32_t Value : {27u, 28u, 31u, 32u, 35u, 36u, 39u, 40u, 41u}) {
        Blob B(Original);
        B.Put32(20, Version);
        // Capped at 16 so that version 18 still counts as readable, and never above Version, which
        // would be refused for that alone.
        B.Put32(24, std::min<uint32_t>(Version, 16));
        B.Put32(Field, Value);
        ExpectSameReading(B, "version " + std::to_string(Version) + " field " + std::to_string(Field) + " = " +
                                 std::to_string(Value));
      }
    }
  }
}

TEST(FdtLib, EveryStructureWordChangeReadsAsLibfdtReadsIt) {
  for (const char *Name : {"Board-v16.dtb", "Board-v17.dtb", "Board-nops.dtb"}) {
    std::vector<uint8_t> Original = ReadFile(FixtureDir() / Name);
    Blob Pristine(Original);
    // Runs to the end of the file, so words after the structure block are changed too.
    for (size_t At = Pristine.Get32(8); At + 4 <= Original.size(); At += 4) {
      // The same values act as tokens, lengths, name offsets or text, depending on the word they
      // land on.
      for (uint32_t Value : {0u, 1u, 2u, 3u, 4u, 9u, 0xFFFFFFFFu, 0x7FFFFFF0u, Pristine.Get32(At) + 1}) {
        Blob B(Original);
        B.Put32(At, Value);
        ExpectSameReading(B, std::string(Name) + " word at " + std::to_string(At) + " = " + std::to_string(Value));
      }
    }
  }
}

}  // namespace
