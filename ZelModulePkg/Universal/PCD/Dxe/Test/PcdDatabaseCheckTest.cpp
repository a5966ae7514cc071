// The check every database passes before the driver uses it: a generated
// database passes; each damage below is refused with a status instead of
// being read past.
#include "PcdTestSupport.h"

#include <cstring>
#include <functional>

using namespace PcdTest;

namespace {

using Damage = std::function<void(std::vector<UINT8> &)>;

// The reference points into the vector's own bytes, so a write through it changes the database
// image itself. It is taken anew at each use, because a resize that reallocates would leave an
// older reference dangling.
PCD_DATABASE_HEADER &HeaderOf(std::vector<UINT8> &Db) {
  return *reinterpret_cast<PCD_DATABASE_HEADER *>(Db.data());
}

// Token numbers start at 1 and a descriptor takes 4 bytes, so token 3 lies 8 bytes into the table.
// Token 0 has no entry: it would write to the 4 bytes before the table.
void SetToken(std::vector<UINT8> &Db, UINTN Token, UINT32 Descriptor) {
  std::memcpy(Db.data() + HeaderOf(Db).LocalTokenTableOffset + (Token - 1) * 4, &Descriptor, 4);
}

// Lets a case change some bits of a descriptor and put the rest back unchanged through SetToken.
UINT32 TokenOf(std::vector<UINT8> &Db, UINTN Token) {
  UINT32 Descriptor;
  std::memcpy(&Descriptor, Db.data() + HeaderOf(Db).LocalTokenTableOffset + (Token - 1) * 4, 4);
  return Descriptor;
}

// A record field at the token's descriptor offset, plus Delta bytes.
void SetRecordField(std::vector<UINT8> &Db, UINTN Token, UINTN Delta, UINT32 Value, UINTN Size) {
  // The mask strips the type bits from the descriptor and leaves the record's offset. Only the low
  // Size bytes of Value are copied, so Size must not exceed 4: a value of 9 with Size 2 writes a
  // 16-bit 9 and leaves the next field alone.
  std::memcpy(Db.data() + (TokenOf(Db, Token) & PCD_TOKEN_OFFSET_MASK) + Delta, &Value, Size);
}

class PcdDatabaseCheckTest : public PcdMachineTest {
 protected:
  // A fresh copy on each call, so damage never reaches gServicesDb itself.
  std::vector<UINT8> Services() { return std::vector<UINT8>(gServicesDb, gServicesDb + gServicesDbSize); }
  // The vector's size is passed as the section's size, so a case that resizes the vector looks
  // like a shorter section. TokenBase is the number of tokens an earlier database holds; 0 means
  // there is none.
  EFI_STATUS Check(const std::vector<UINT8> &Db, UINT32 TokenBase = 0) {
    UINTN MemorySize = 0;
    return PcdCheckDatabase(Db.data(), Db.size(), TokenBase, &MemorySize);
  }
};

TEST_F(PcdDatabaseCheckTest, GeneratedDatabasesPass) {
  for (Image Db : {PCD_IMAGE(gServicesDb), PCD_IMAGE(gPeiDb), PCD_IMAGE(gThreePlainDb), PCD_IMAGE(gSizeRunsDb),
                   PCD_IMAGE(gPcdDxeDatabase)}) {
    UINTN MemorySize = 0;
    EXPECT_EQ(PcdCheckDatabase(Db.Bytes, Db.Size, 0, &MemorySize), EFI_SUCCESS);
    // The memory needed is the stored bytes plus the zero-filled tail, which takes no room in the
    // image.
    EXPECT_EQ(MemorySize, reinterpret_cast<const PCD_DATABASE_HEADER *>(Db.Bytes)->Length +
                              reinterpret_cast<const PCD_DATABASE_HEADER *>(Db.Bytes)->ZeroFillSize);
  }
  UINTN MemorySize = 0;
  // This database is numbered to follow the PEI one, so its ex rows only match its own token table
  // when the PEI token count is given as the base. With base 0 the same bytes are refused.
  EXPECT_EQ(PcdCheckDatabase(gAfterPeiDb, gAfterPeiDbSize, gPeiDbTokens::TokenCount, &MemorySize), EFI_SUCCESS);
  EXPECT_EQ(PcdCheckDatabase(gAfterPeiDb, gAfterPeiDbSize, 0, &MemorySize), EFI_VOLUME_CORRUPTED)
      << "its ex rows count the earlier tokens in";
}

TEST_F(PcdDatabaseCheckTest, DamagedDatabasesAreRefused) {
  const struct {
    const char *What;
    // Takes the vector and not just its bytes, so a case can cut the image as well as edit it.
    Damage Apply;
    EFI_STATUS Status;
  } Cases[] = {
      {"cut in its header", [](auto &Db) { Db.resize(71); }, EFI_INVALID_PARAMETER},
      {"version 5", [](auto &Db) { HeaderOf(Db).Version = 5; }, EFI_INCOMPATIBLE_VERSION},
      {"longer than the section", [](auto &Db) { HeaderOf(Db).Length = Db.size() + 1; }, EFI_VOLUME_CORRUPTED},
      {"cut before its string table",
       [](auto &Db) {
         // Keeps the first 4 bytes of the string table and drops the rest. Length is then set to
         // the new size, so header and section agree and the refusal has to come from what the
         // tables point to.
         Db.resize(HeaderOf(Db).StringTableOffset + 4);
         HeaderOf(Db).Length = Db.size();
       },
       EFI_VOLUME_CORRUPTED},
      {"token table past the end", [](auto &Db) { HeaderOf(Db).LocalTokenCount = 0xFFFF; }, EFI_VOLUME_CORRUPTED},
      {"more ex rows than tokens", [](auto &Db) { HeaderOf(Db).ExTokenCount = HeaderOf(Db).LocalTokenCount + 1; },
       EFI_VOLUME_CORRUPTED},
      {"GUID table past the end", [](auto &Db) { HeaderOf(Db).GuidTableOffset = Db.size() - 16; },
       EFI_VOLUME_CORRUPTED},
      {"GUID table out of alignment", [](auto &Db) { HeaderOf(Db).GuidTableOffset += 2; }, EFI_VOLUME_CORRUPTED},
      {"SKU-id table past the end", [](auto &Db) { HeaderOf(Db).SkuIdTableOffset = Db.size() - 4; },
       EFI_VOLUME_CORRUPTED},
      {"ex row naming a plain token", [](auto &Db) { Db[HeaderOf(Db).ExMapTableOffset + 4] = 1; },
       EFI_VOLUME_CORRUPTED},
      {"ex row with a GUID index past the table", [](auto &Db) { Db[HeaderOf(Db).ExMapTableOffset + 6] = 3; },
       EFI_VOLUME_CORRUPTED},
      {"ex number 0", [](auto &Db) { std::memset(Db.data() + HeaderOf(Db).ExMapTableOffset, 0, 4); },
       EFI_VOLUME_CORRUPTED},
      {"ex pair given twice",
       [](auto &Db) {
         // A row is 8 bytes: the ex number in 4, the token number at +4 and the GUID index at +6.
         // So +16 is the third row. Only the number is copied, which makes a repeated pair because
         // the first and third rows share a token space.
         std::memcpy(Db.data() + HeaderOf(Db).ExMapTableOffset + 16, Db.data() + HeaderOf(Db).ExMapTableOffset, 4);
       },
       EFI_VOLUME_CORRUPTED},
      {"GUID given twice",
       [](auto &Db) {
         // GUIDs are 16 bytes each, so this overwrites the second entry with the first.
         std::memcpy(Db.data() + HeaderOf(Db).GuidTableOffset + 16, Db.data() + HeaderOf(Db).GuidTableOffset, 16);
       },
       EFI_VOLUME_CORRUPTED},
      {"datum of 3 bytes",
       [](auto &Db) { SetToken(Db, Tokens::PcdU8, (TokenOf(Db, Tokens::PcdU8) & ~PCD_DATUM_MASK) | 0x03000000u); },
       EFI_VOLUME_CORRUPTED},
      {"a number in the string table",
       [](auto &Db) { SetToken(Db, Tokens::PcdText, TokenOf(Db, Tokens::PcdText) | PCD_DATUM_UINT16); },
       EFI_VOLUME_CORRUPTED},
      {"storage kind 3", [](auto &Db) { SetToken(Db, Tokens::PcdU8, TokenOf(Db, Tokens::PcdU8) | 0x30000000u); },
       EFI_VOLUME_CORRUPTED},
      {"value past the zero-filled tail",
       [](auto &Db) {
         // Only the offset bits are replaced. Datum type and storage kind stay valid, so the
         // offset alone is out of range.
         SetToken(Db, Tokens::PcdZero, (TokenOf(Db, Tokens::PcdZero) & ~PCD_TOKEN_OFFSET_MASK) | 0x000FFFF0u);
       },
       EFI_VOLUME_CORRUPTED},
      {"a value over the token table",
       [](auto &Db) {
         // This offset lies inside the database, so a plain bounds check would accept it. The
         // value would share its bytes with the first token descriptor, and setting the token
         // would rewrite that descriptor.
         UINT32 Table = HeaderOf(Db).LocalTokenTableOffset;
         SetToken(Db, Tokens::PcdU32, (TokenOf(Db, Tokens::PcdU32) & ~PCD_TOKEN_OFFSET_MASK) | Table);
       },
       EFI_VOLUME_CORRUPTED},
      {"a string value over a name",
       [](auto &Db) {
         // The first name-table entry is the offset of a string. Written into the first field of
         // PcdText's record, it makes the token's value and that name share the same bytes.
         UINT32 Name;
         std::memcpy(&Name, Db.data() + HeaderOf(Db).NameTableOffset, 4);
         SetRecordField(Db, Tokens::PcdText, 0, Name, 4);
       },
       EFI_VOLUME_CORRUPTED},
      {"a current size over the ex map",
       [](auto &Db) { HeaderOf(Db).SizeTableOffset = HeaderOf(Db).ExMapTableOffset - 2; }, EFI_VOLUME_CORRUPTED},
      {"string value past the end", [](auto &Db) { SetRecordField(Db, Tokens::PcdText, 0, 0x00FFFFFF, 4); },
       EFI_VOLUME_CORRUPTED},
      {"variable name past the end", [](auto &Db) { SetRecordField(Db, Tokens::PcdVarU32, 0, 0x00FFFFFF, 4); },
       EFI_VOLUME_CORRUPTED},
      {"variable name at an odd offset",
       [](auto &Db) {
         // The name is a CHAR16 string and needs an even offset. Adding 1 to the existing offset
         // breaks the alignment and nothing else.
         UINT32 Name;
         std::memcpy(&Name, Db.data() + (TokenOf(Db, Tokens::PcdVarU32) & PCD_TOKEN_OFFSET_MASK), 4);
         SetRecordField(Db, Tokens::PcdVarU32, 0, Name + 1, 4);
       },
       EFI_VOLUME_CORRUPTED},
      {"variable default past the end", [](auto &Db) { SetRecordField(Db, Tokens::PcdVarU32, 4, 0x00FFFFFF, 4); },
       EFI_VOLUME_CORRUPTED},
      {"vendor GUID index past the table", [](auto &Db) { SetRecordField(Db, Tokens::PcdVarU32, 8, 9, 2); },
       EFI_VOLUME_CORRUPTED},
      {"SKU table without SKU 0",
       [](auto &Db) {
         // The second field of a SKU token's record is the offset of its SKU-id table. The table
         // has 8-byte entries with the count first, so +8 is the first id. SKU 0 has to be there
         // because lookups fall back to it when the current SKU is not listed.
         UINT32 Table;
         std::memcpy(&Table, Db.data() + (TokenOf(Db, Tokens::PcdSku5) & PCD_TOKEN_OFFSET_MASK) + 4, 4);
         std::memset(Db.data() + Table + 8, 0x07, 1);  // {2; 0, 5} becomes {2; 7, 5}
       },
       EFI_VOLUME_CORRUPTED},
      {"current size above the maximum",
       [](auto &Db) {
         // The size table holds 16-bit entries, a maximum followed by the current size, so +2 is
         // the current size of the first pointer token.
         UINT16 Big = 17;
         std::memcpy(Db.data() + HeaderOf(Db).SizeTableOffset + 2, &Big, 2);
       },
       EFI_VOLUME_CORRUPTED},
      {"name without its terminator",
       [](auto &Db) {
         // The string table now starts at the last byte of the image, and that byte becomes 'x'.
         // No zero is left before the end, so reading a name there would run past the database.
         HeaderOf(Db).StringTableOffset = HeaderOf(Db).Length - 1;
         Db.back() = 'x';
       },
       EFI_VOLUME_CORRUPTED},
  };
  for (const auto &Case : Cases) {
    // Each case starts from an undamaged copy, so damages do not add up and the status belongs to
    // this one alone.
    std::vector<UINT8> Db = Services();
    Case.Apply(Db);
    EXPECT_EQ(Check(Db), Case.Status) << Case.What;
  }
}

// Each database passes on its own; together they hold one pair twice.
TEST_F(PcdDatabaseCheckTest, TwoDatabasesWithOnePairAreRefused) {
  UINTN MemorySize = 0;
  // Shows first that the second database is accepted by itself, with the PEI token count as its
  // base. The stop below can then only come from looking at both together.
  ASSERT_EQ(PcdCheckDatabase(gDuplicateAfterPeiDb, gDuplicateAfterPeiDbSize, gPeiDbTokens::TokenCount, &MemorySize),
            EFI_SUCCESS);
  // Installing does not return a status for this; it stops the machine, and the text of the stop
  // is what can be checked.
  std::string Report = Machine_->ExpectStop([] {
    PcdInstallDatabases(AllocateCopyPool(gDuplicateAfterPeiDbSize, gDuplicateAfterPeiDb), gDuplicateAfterPeiDbSize,
                        AllocateCopyPool(gPeiDbSize, gPeiDb), gPeiDbSize);
  });
  // This is the text that the %r print format gives for EFI_VOLUME_CORRUPTED.
  EXPECT_NE(Report.find("Volume Corrupt"), std::string::npos) << Report;
}

}  // namespace
