// dmpstore in-process: selection, the save file (CRCs checked with zlib's
// crc32, written by no one here), delete then load giving the same
// standard-format listing, damaged files that set nothing, and the
// argument errors.
#include <Library/UefiRuntimeServicesTableLib.h>
#include <gmock/gmock.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Shell.h"
#include "ShellCoreFixture/ShellCoreFixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace Debug1Test {
namespace {

// Runs dmpstore against the variable services and checks its listings, its save files and what
// remains in the store afterwards. The fixture stores three variables under this GUID before each
// test, and the command lines select them with -guid, so other variables stay out of the results.
// Saved files are decoded with Le32, and damaged ones are built with Record, which follows the
// same layout. Output holds the latest run alone, so a listing needed for a later comparison is
// copied first.
EFI_GUID kVendor = {0x1D3E2A47, 0x55AA, 0x4B0C, {0x9F, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
constexpr const char16_t *kVendorText = u"1D3E2A47-55AA-4B0C-9F10-223344556677";

struct TestVariable {
  const char16_t *Name;
  // Bit 0 is non-volatile, bit 1 boot service access and bit 2 runtime access: 0x07 is listed as
  // NV+RT+BS and 0x03 as NV+BS.
  UINT32 Attributes;
  std::string Data;
};

// Beta's data begins with a zero byte, so its length of 4 has to be given or the string would come
// out empty. Gamma's 300 bytes appear as 0x12C in the listing.
const TestVariable kVariables[] = {
    {u"Alpha", 0x07, "first value"},
    {u"Beta", 0x03, std::string("\x00\x01\x02\xFF", 4)},
    {u"Gamma", 0x07, std::string(300, 'g')},
};

class DmpStoreCommandTest : public ShellTest::ShellCoreTest {
 protected:
  void SetUp() override {
    ShellTest::ShellCoreTest::SetUp();
    for (const TestVariable &Variable : kVariables) {
      // A failed ASSERT in SetUp keeps the test body from running, so no test works on a partly
      // filled store.
      ASSERT_EQ(SetVar(Variable.Name, Variable.Attributes, Variable.Data), EFI_SUCCESS);
    }
  }
  // The casts are there because SetVariable takes non-const pointers. Data must not be empty here,
  // since a size of 0 asks the service to delete the variable.
  EFI_STATUS SetVar(const char16_t *Name, UINT32 Attributes, const std::string &Data) {
    return gRT->SetVariable(const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Name)), &kVendor, Attributes,
                            Data.size(), const_cast<char *>(Data.data()));
  }
  // Asks with a buffer of size 0: a stored variable answers that the buffer is too small, a
  // missing one that it was not found. No data needs to be read.
  bool VarExists(const char16_t *Name) {
    UINTN Size = 0;
    return gRT->GetVariable(const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Name)), &kVendor, nullptr, &Size,
                            nullptr) == EFI_BUFFER_TOO_SMALL;
  }
  // Run's own status tells whether the shell carried out the line; the command's result is read
  // from lasterror. If that is not set, the text "unset" makes the caller's comparison fail.
  std::u16string RunStatus(const std::u16string &Line) {
    EXPECT_EQ(Run(Line), EFI_SUCCESS);
    return Variable(u"lasterror").value_or(u"unset");
  }
  // Rest is appended straight after the GUID, so it has to be empty or begin with a blank, as in "
  // -d".
  std::u16string Vendor(const std::u16string &Rest) { return u"dmpstore -guid " + std::u16string(kVendorText) + Rest; }
};

// Each char goes through uint8_t first, or a byte of 0x80 and above would be sign-extended and
// spoil the higher bits. The top byte is widened to 32 bits unsigned so that the shift by 24
// cannot reach an int's sign bit.
uint32_t Le32(const std::string &Bytes, size_t Offset) {
  return static_cast<uint8_t>(Bytes[Offset]) | static_cast<uint8_t>(Bytes[Offset + 1]) << 8 |
         static_cast<uint8_t>(Bytes[Offset + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(Bytes[Offset + 3])) << 24;
}

TEST_F(DmpStoreCommandTest, ShowsTheSelectedVariables) {
  EXPECT_EQ(RunStatus(Vendor(u"")), u"0x0");
  const std::string Shown = Output();
  EXPECT_THAT(Shown, HasSubstr("Variable NV+RT+BS '1D3E2A47-55AA-4B0C-9F10-223344556677:Alpha' DataSize = 0x0B"));
  EXPECT_THAT(Shown, HasSubstr("Variable NV+BS '1D3E2A47-55AA-4B0C-9F10-223344556677:Beta' DataSize = 0x04"));
  EXPECT_THAT(Shown, HasSubstr("first value"));
  EXPECT_EQ(RunStatus(Vendor(u" G* -sfo")), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("VariableInfo,\"Gamma\",\"1D3E2A47-55AA-4B0C-9F10-223344556677\",\"0x7\",\"0x12C\""));
  EXPECT_THAT(Output(), Not(HasSubstr("Alpha")));
  EXPECT_EQ(RunStatus(Vendor(u" Beta -sfo")), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("\"0x3\",\"0x4\",\"000102FF\""));
  // A selection that matches nothing is a failure, 0xE for not found, and not an empty listing.
  EXPECT_EQ(RunStatus(Vendor(u" Nothing*")), u"0xE");
  EXPECT_THAT(Output(), HasSubstr("dmpstore: No matching variables found. Guid 1D3E2A47-55AA-4B0C-9F10-223344556677, "
                                  "Name Nothing*"));
}

TEST_F(DmpStoreCommandTest, SaveFileRecordsCarryTheirCrc) {
  EXPECT_EQ(RunStatus(Vendor(u" -s vars.bin")), u"0x0") << Output();
  const std::string File = ReadHostFile("vars.bin");
  size_t Offset = 0;
  size_t Records = 0;
  // A record is name size, data size, name, GUID, attributes, data and CRC. The fixed parts before
  // the CRC take 4 + 4 + 16 + 4 = 28 bytes. For Alpha, with a 12-byte name and 11 data bytes, the
  // CRC is at 28 + 12 + 11 = 51 and the next record starts at 55.
  while (Offset < File.size()) {
    // This check and the one on CrcAt come before the reads they guard, so a short file ends the
    // test instead of being read past its end.
    ASSERT_LE(Offset + 8, File.size());
    const uint32_t NameSize = Le32(File, Offset);
    const uint32_t DataSize = Le32(File, Offset + 4);
    const size_t CrcAt = Offset + 28 + NameSize + DataSize;
    ASSERT_LE(CrcAt + 4, File.size());
    // The CRC covers the record from its name size up to the last data byte, and leaves out the
    // CRC field itself.
    const uLong Crc = crc32(0L, reinterpret_cast<const Bytef *>(File.data() + Offset), CrcAt - Offset);
    EXPECT_EQ(Le32(File, CrcAt), Crc) << Records;
    Offset = CrcAt + 4;
    Records++;
  }
  EXPECT_EQ(Records, 3u);
  // A second save replaces the file whole.
  WriteFile("vars.bin", std::string(10000, 'x'));
  EXPECT_EQ(RunStatus(Vendor(u" Alpha -s vars.bin")), u"0x0");
  // 32 is the 28 fixed bytes plus the CRC, 12 is "Alpha" with its terminator in two-byte
  // characters, and 11 is its data. A leftover of the 10,000 old bytes would make the file longer.
  EXPECT_EQ(ReadHostFile("vars.bin").size(), 32u + 12 + 11);
}

TEST_F(DmpStoreCommandTest, DeleteThenLoadRestoresTheSameListing) {
  EXPECT_EQ(RunStatus(Vendor(u" -sfo")), u"0x0");
  const std::string Before = Output();
  EXPECT_EQ(RunStatus(Vendor(u" -s vars.bin")), u"0x0");
  EXPECT_EQ(RunStatus(Vendor(u" -d")), u"0x0");
  // Confirms that the variables are really gone, or the equal listing at the end could come from a
  // delete that did nothing.
  for (const TestVariable &Variable : kVariables) {
    EXPECT_FALSE(VarExists(Variable.Name));
  }
  EXPECT_EQ(RunStatus(Vendor(u" -l vars.bin")), u"0x0") << Output();
  EXPECT_EQ(RunStatus(Vendor(u" -sfo")), u"0x0");
  // The -sfo listing carries name, GUID, attributes, size and data, so equal text means that all
  // of these came back, and in the same order.
  EXPECT_EQ(Output(), Before);
}

// A store of 10,000 variables: every one is listed with -all, saved, deleted
// and loaded back, under the sanitizers; the times are printed as a
// measurement of the walk.
TEST_F(DmpStoreCommandTest, TenThousandVariablesRoundTrip) {
  // A GUID apart from kVendor keeps the fixture's three variables out of the counts and out of the
  // delete.
  EFI_GUID Many = {0x5C0FFEE0, 0x1234, 0x4ABC, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
  constexpr int kCount = 10000;
  for (int Index = 0; Index < kCount; Index++) {
    std::u16string Name = u"Many";
    for (char Digit : std::to_string(Index)) {
      Name.push_back(static_cast<char16_t>(Digit));
    }
    std::string Data = "value " + std::to_string(Index);
    ASSERT_EQ(gRT->SetVariable(reinterpret_cast<CHAR16 *>(Name.data()), &Many, 0x03, Data.size(), Data.data()),
              EFI_SUCCESS);
  }
  const std::u16string Guid = u" -guid 5C0FFEE0-1234-4ABC-8000-000000000001";
  auto Count = [](const std::string &Text, const std::string &What) {
    size_t Found = 0;
    // The search resumes one character after each hit. Neither text counted here can overlap
    // itself, so each occurrence counts once.
    for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1)) {
      Found++;
    }
    return Found;
  };
  // The clock covers RunStatus with its output capture, not the command alone. No limit is set on
  // the time, so a slow machine cannot fail the test.
  auto Timed = [&](const std::u16string &Line) {
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunStatus(Line), u"0x0");
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    std::printf("%s: %.2f s\n", std::string(Line.begin(), Line.end()).c_str(), Seconds);
  };
  Timed(u"dmpstore -all");
  // The -all listing prints the GUID once for each variable, so the number of hits is the number
  // of variables shown.
  EXPECT_EQ(Count(Output(), "5C0FFEE0-1234-4ABC-8000-000000000001"), size_t{kCount});
  Timed(u"dmpstore" + Guid + u" -sfo");
  const std::string Before = Output();
  EXPECT_EQ(Count(Before, "VariableInfo,"), size_t{kCount});
  Timed(u"dmpstore" + Guid + u" -s many.bin");
  Timed(u"dmpstore" + Guid + u" -d");
  UINTN Size = 0;
  // Probes one deleted name as a sample; without it, a delete that did nothing would still let the
  // final comparison pass.
  EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"Many0"), &Many, nullptr, &Size, nullptr), EFI_NOT_FOUND);
  Timed(u"dmpstore" + Guid + u" -l many.bin");
  Timed(u"dmpstore" + Guid + u" -sfo");
  EXPECT_EQ(Output(), Before);
}

// Builds one save-file record. NameSize is separate from Name so that a test can store a size that
// does not fit the text. The CRC is taken over the bytes as written, so the records with no name,
// an unterminated name or an early terminator carry a matching CRC and have to be refused for the
// name itself.
std::string Record(const std::u16string &Name, uint32_t NameSize, const std::string &Data) {
  std::string Out;
  auto Put = [&](uint32_t Value) {
    for (int Shift = 0; Shift < 32; Shift += 8) {
      // Writes the low byte first, the order Le32 reads: 12 becomes 0C 00 00 00.
      Out.push_back(static_cast<char>(Value >> Shift));
    }
  };
  Put(NameSize);
  Put(static_cast<uint32_t>(Data.size()));
  for (char16_t Char : Name) {
    Out.push_back(static_cast<char>(Char));
    Out.push_back(static_cast<char>(Char >> 8));
  }
  Out.append(reinterpret_cast<const char *>(&kVendor), sizeof(kVendor));
  Put(7);
  Out += Data;
  Put(static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef *>(Out.data()), Out.size())));
  return Out;
}

TEST_F(DmpStoreCommandTest, DamagedFilesSetNothing) {
  const std::string Good = Record(std::u16string(u"Delta") + u'\0', 12, "dd");
  std::string Flipped = Good;
  // Offset 14 is 8 bytes of sizes plus 6, the low byte of the 't' in Delta, which turns into 'u'.
  // The sizes and the terminator stay valid, so the CRC is what gives the change away.
  Flipped[14] ^= 0x01;
  const struct {
    const char *Name;
    std::string File;
  } Cases[] = {
      {"byte changed", Good + Flipped},
      {"cut short", Good + Good.substr(0, Good.size() - 1)},
      {"extra bytes", Good + "zz"},
      {"zero name size", Good + Record(u"", 0, "d")},
      {"odd name size", Good + Record(std::u16string(u"Ab") + u'\0' + u"x", 7, "")},
      {"unterminated name", Good + Record(u"Abc", 6, "d")},
      {"early terminator", Good + Record(std::u16string(u"A") + u'\0' + u"b" + u'\0', 8, "d")},
      {"sizes past the file", Good + Record(std::u16string(u"E") + u'\0', 0xFFFFFFF0u, "d")},
  };
  // Each file starts with the good record for Delta. A loader that set variables while reading
  // would leave Delta behind, so its absence shows that the whole file is checked first. In the
  // last case a 32-bit sum of the sizes would wrap: 28 + 0xFFFFFFF0 + 1 gives 13, which looks like
  // a short record.
  for (const auto &Case : Cases) {
    WriteFile("bad.bin", Case.File);
    EXPECT_EQ(RunStatus(Vendor(u" -l bad.bin")), u"0xA") << Case.Name;
    EXPECT_THAT(Output(), HasSubstr("dmpstore: Incorrect file format.")) << Case.Name;
    EXPECT_FALSE(VarExists(u"Delta")) << Case.Name;
  }
  WriteFile("good.bin", Good);
  // The counter-check: the same record loads when it stands alone, so the refusals above came from
  // what followed it.
  EXPECT_EQ(RunStatus(Vendor(u" -l good.bin")), u"0x0");
  EXPECT_TRUE(VarExists(u"Delta"));
}

TEST_F(DmpStoreCommandTest, ArgumentErrorsChangeNothing) {
  // Several lines carry -d, so a command that went on after the error would delete variables and
  // fail the check at the end. Of the two bad GUIDs, the first is one digit short and the second
  // has the right length but ends in 'G'.
  const struct {
    std::u16string Line;
    const char *Message;
  } Cases[] = {
      {u"dmpstore -d -guid", "dmpstore: Missing argument for flag - '-guid'"},
      {u"dmpstore -s", "dmpstore: Missing argument for flag - '-s'"},
      {u"dmpstore -d -guid 1D3E2A47-55AA-4B0C-9F10-22334455667", "Invalid argument"},
      {u"dmpstore -d -guid 1D3E2A47-55AA-4B0C-9F10-22334455667G", "Invalid argument"},
      {u"dmpstore -all -guid " + std::u16string(kVendorText), "Flags conflict with - '-all' and '-guid'"},
      {u"dmpstore -s a -l b", "Flags conflict with - '-l' and '-s'"},
      {u"dmpstore -d -s a", "Flags conflict with - '-l or -s' and '-d'"},
      {u"dmpstore -sfo -l a", "Flags conflict with - '-l or -s' and '-sfo'"},
      {u"dmpstore a b", "dmpstore: Too many arguments."},
      {u"dmpstore -q", "dmpstore: Unknown flag - '-q'"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), u"0x2") << ShellTest::Narrow(Case.Line);
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Line);
  }
  for (const TestVariable &Variable : kVariables) {
    EXPECT_TRUE(VarExists(Variable.Name));
  }
}

TEST_F(DmpStoreCommandTest, BreakEndsTheWalkAbortedBeforeAnyDelete) {
  // Signalled before the command starts, so the break is already pending when the walk begins.
  // Status 0x15 is the shell's aborted.
  ASSERT_EQ(gBS->SignalEvent(ShellInfoObject.NewEfiShellProtocol->ExecutionBreak), EFI_SUCCESS);
  EXPECT_EQ(RunStatus(Vendor(u" -d")), u"0x15");
  EXPECT_THAT(Output(), HasSubstr("dmpstore: Aborted."));
  for (const TestVariable &Variable : kVariables) {
    EXPECT_TRUE(VarExists(Variable.Name));
  }
}

}  // namespace
}  // namespace Debug1Test
