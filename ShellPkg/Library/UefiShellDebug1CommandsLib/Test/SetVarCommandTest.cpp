// setvar in-process: the data forms as stored bytes, the attributes of new
// and existing variables, the show form, deletion and the refusals.
#include <Library/UefiRuntimeServicesTableLib.h>
#include <gmock/gmock.h>

#include <string>

#include "ShellCoreFixture/ShellCoreFixture.h"

using ::testing::HasSubstr;

namespace Debug1Test {
namespace {

// Runs setvar command lines and reads the variable back through gRT->GetVariable, so what was
// stored is checked apart from what the command printed. The lines that store data contain
// kGuidOption, which spells the same GUID as kVendor; Stored looks only under kVendor, so the two
// have to change together. The status comes from the lasterror variable, and nullopt from Stored
// shows that a deletion or a refusal left nothing behind.
EFI_GUID kVendor = {0x1D3E2A47, 0x55AA, 0x4B0C, {0x9F, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
constexpr const char16_t *kGuidOption = u" -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 ";

class SetVarCommandTest : public ShellTest::ShellCoreTest {
 protected:
  std::u16string RunStatus(const std::u16string &Line) {
    // Run succeeds even when the command fails; the command's own status is in lasterror, and
    // "unset" matches no expected value if that is missing.
    EXPECT_EQ(Run(Line), EFI_SUCCESS);
    return Variable(u"lasterror").value_or(u"unset");
  }
  // The stored bytes and attributes, or nullopt when there is none.
  std::optional<std::pair<std::string, UINT32>> Stored(const char16_t *Name) {
    char Buffer[512];
    // Size goes in as the room in Buffer and comes back as the length of the data. Any error gives
    // nullopt, also the one for data over 512 bytes.
    UINTN Size = sizeof(Buffer);
    UINT32 Attributes = 0;
    if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Name)), &kVendor, &Attributes,
                                   &Size, Buffer))) {
      return std::nullopt;
    }
    return std::make_pair(std::string(Buffer, Size), Attributes);
  }
};

TEST_F(SetVarCommandTest, DataFormsStoreTheirBytes) {
  const struct {
    const char16_t *Data;
    // Lengths are spelled out where NULs in the data would end a plain literal: L"ok" is 4 bytes.
    // The device path is 24 bytes, a node of 4 header bytes and the 16 of kVendor, then 4 for the
    // end node.
    std::string Bytes;
  } Cases[] = {
      {u"=0A0bFF", std::string("\x0A\x0B\xFF", 3)},
      {u"=^\"hi,there^\"", "hi,there"},
      {u"=L^\"ok^\"", std::string("o\0k\0", 4)},
      {u"=--VenHw(1D3E2A47-55AA-4B0C-9F10-223344556677)",
       std::string("\x01\x04\x14\x00", 4) + std::string(reinterpret_cast<const char *>(&kVendor), 16) +
           std::string("\x7F\xFF\x04\x00", 4)},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(u"setvar Probe" + std::u16string(kGuidOption) + u"-bs " + Case.Data), u"0x0")
        << ShellTest::Narrow(Case.Data) << Output();
    ASSERT_TRUE(Stored(u"Probe").has_value()) << ShellTest::Narrow(Case.Data);
    EXPECT_EQ(Stored(u"Probe")->first, Case.Bytes) << ShellTest::Narrow(Case.Data);
  }
}

TEST_F(SetVarCommandTest, NewVariablesTakeTheFlagsAndOldOnesKeepTheirs) {
  EXPECT_EQ(RunStatus(u"setvar Fresh" + std::u16string(kGuidOption) + u"-rt -nv =01"), u"0x0");
  // Non-volatile 1, boot service 2 and runtime 4 make 7: boot access is there although only -rt
  // and -nv were given.
  EXPECT_EQ(Stored(u"Fresh")->second, 0x07u);
  // On the existing variable -bs changes nothing: the two new bytes are stored and the attributes
  // stay 7.
  EXPECT_EQ(RunStatus(u"setvar Fresh" + std::u16string(kGuidOption) + u"-bs =0203"), u"0x0");
  EXPECT_EQ(Stored(u"Fresh")->second, 0x07u);
  EXPECT_EQ(Stored(u"Fresh")->first, "\x02\x03");
  // Without = the line shows the variable; with = and nothing after it, as further down, it
  // deletes it.
  EXPECT_EQ(RunStatus(u"setvar Fresh" + std::u16string(kGuidOption)), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("1D3E2A47-55AA-4B0C-9F10-223344556677 - Fresh - 0002 Bytes\n02 03"));
  EXPECT_EQ(RunStatus(u"setvar Fresh" + std::u16string(kGuidOption) + u"="), u"0x0");
  EXPECT_FALSE(Stored(u"Fresh").has_value());
  EXPECT_EQ(RunStatus(u"setvar Fresh" + std::u16string(kGuidOption)), u"0xF");
  EXPECT_THAT(Output(), HasSubstr("setvar: Unable to get - 1D3E2A47-55AA-4B0C-9F10-223344556677 - Fresh"));
}

TEST_F(SetVarCommandTest, RefusedTextsSetNothing) {
  const struct {
    const char16_t *Rest;
    const char16_t *Status;
    const char *Message;
  } Cases[] = {
      {u"=ABC", u"0x2", "setvar: Invalid argument - 'ABC'"},
      {u"=^\"open", u"0x2", "setvar: Invalid argument - '\"open'"},
      {u"=L^\"open", u"0x2", "setvar: Invalid argument - 'L\"open'"},
      {u"=^\"", u"0x2", "setvar: Invalid argument"},
      {u"=xyz", u"0x2", "setvar: Invalid argument - 'xyz'"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(u"setvar Refused" + std::u16string(kGuidOption) + u"-bs " + Case.Rest), Case.Status)
        << ShellTest::Narrow(Case.Rest);
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Rest);
    EXPECT_FALSE(Stored(u"Refused").has_value()) << ShellTest::Narrow(Case.Rest);
  }
  // These fail on the command line itself. The GUID in the third row ends in 11 digits where 12
  // are needed.
  const struct {
    const char16_t *Line;
    const char *Message;
  } Arguments[] = {
      {u"setvar", "setvar: Too few arguments."},
      {u"setvar a =01 b", "setvar: Too many arguments."},
      {u"setvar a -guid 1D3E2A47-55AA-4B0C-9F10-22334455667 =01", "setvar: Invalid argument"},
      {u"setvar a -guid", "setvar: Missing argument for flag - '-guid'"},
      {u"setvar a -x", "setvar: Unknown flag - '-x'"},
  };
  for (const auto &Case : Arguments) {
    EXPECT_EQ(RunStatus(Case.Line), u"0x2") << ShellTest::Narrow(Case.Line);
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Line);
  }
}

}  // namespace
}  // namespace Debug1Test
