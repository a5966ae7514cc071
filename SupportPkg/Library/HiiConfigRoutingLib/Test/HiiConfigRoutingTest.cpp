// The configuration routing on the machine, installed in place of the
// machine's stand-in: block conversions over a driver's real varstore,
// requests and configurations routed to sample drivers by their headers,
// and strings from outside refused at the character where they go wrong.
#include <Library/HiiConfigRoutingLib.h>
#include <Library/HiiConfigStringLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>

#include <gtest/gtest.h>

#include "HiiRoutingTestMachine.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "SampleConfigDriver.h"

namespace {

// Takes ownership of a pool string the routing returned and frees it once it is copied. NULL
// becomes an empty string, so a test that must tell the two apart checks the pointer before
// calling this.
std::u16string Take(EFI_STRING String) {
  std::u16string Copy = String == nullptr ? u"" : String;
  if (String != nullptr) {
    FreePool(String);
  }
  return Copy;
}

// A string with "|" where the fault lies: the text without the mark and
// the mark's position.
struct Marked {
  std::u16string Text;
  size_t At;
};
// The position is found before the mark is erased, so it is the index of the character that
// followed the mark: "ab|c" gives "abc" and 2. A mark at the end gives the text's length, which is
// where the terminator stands.
Marked Mark(const std::u16string &WithMark) {
  size_t At = WithMark.find(u'|');
  std::u16string Text = WithMark;
  if (At != std::u16string::npos) {
    Text.erase(At, 1);
  }
  return {Text, At};
}

// A well-formed header for tests that need no driver. NAME carries four hex digits for each
// character, so 0041 is "A", and PATH is a single zero byte, which is too short to be a device
// path and so matches no driver.
const std::u16string kHeader = u"GUID=00112233445566778899aabbccddeeff&NAME=0041&PATH=00";

// Every test gets its own machine, built before the test body runs. Drivers declared in the body
// are destroyed before the machine is, so their destructors can still call its services.
class Routing : public ::testing::Test {
 protected:
  EFI_HII_CONFIG_ROUTING_PROTOCOL *R() { return gHiiConfigRouting; }

  // Built from the driver's real handle, so the PATH text is the one the routing has to match
  // against the registered device path.
  std::u16string Header(const SampleConfigDriver &Driver) {
    return Take(HiiBuildConfigHeader(&Driver.Guid(), SampleConfigDriver::kName, Driver.Handle()));
  }

  HiiRoutingTestMachine Machine;
};

// The other tests go through gHiiConfigRouting, so this one shows that they reach the routing
// under test and not another instance.
TEST_F(Routing, TheInstalledRoutingIsTheOneTheLibraryFinds) {
  EXPECT_EQ(gHiiConfigRouting, &gZelHiiConfigRouting);
}

// Takes the bytes to text and back. The expected text is put together from the table, and the way
// back is judged against the stored bytes, so an error made alike in both directions does not go
// unseen.
TEST_F(Routing, BlockToConfigAndBackRoundTripsTheDriversVarStore) {
  SampleConfigDriver Driver(1);
  SampleVarStore Stored = Driver.Stored();
  // Offsets and widths are hexadecimal, so WIDTH=10 covers sixteen bytes. Values are written from
  // the highest address down: Count lies at offset 1 as the bytes 34 12 and reads "1234", and the
  // three letters at offset 7 come out as l, e, z. Commas separate the values of successive
  // elements.
  struct {
    const char16_t *Elements;
    const char16_t *Values;  // what BlockToConfig must write after each element
  } Cases[] = {
      {u"&OFFSET=0&WIDTH=1", u"01"},
      {u"&OFFSET=1&WIDTH=2", u"1234"},
      {u"&OFFSET=3&WIDTH=4&OFFSET=1&WIDTH=2", u"a1b2c3d4,1234"},
      {u"&OFFSET=0&WIDTH=10", u"000000006c0065007aa1b2c3d4123401"},
      {u"&OFFSET=7&WIDTH=6", u"006c0065007a"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Elements, Case.Elements + std::char_traits<char16_t>::length(Case.Elements)));
    std::u16string Request = Header(Driver) + Case.Elements;
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    ASSERT_EQ(R()->BlockToConfig(R(), (EFI_STRING)Request.c_str(), (const UINT8 *)&Stored, sizeof(Stored), &Config,
                                 &Progress),
              EFI_SUCCESS);
    // On success Progress points at the terminator, which shows that the whole request was
    // consumed.
    EXPECT_EQ(Progress, Request.c_str() + Request.size());
    std::u16string Response = Take(Config);

    // Each element gains its VALUE, the block's bytes from the last one.
    std::u16string Expected = Header(Driver);
    std::u16string Elements = Case.Elements;
    std::u16string Values = Case.Values;
    size_t Element = 0;
    while (Element != std::u16string::npos) {
      size_t Next = Elements.find(u"&OFFSET=", Element + 1);
      size_t Comma = Values.find(u',');
      // In the third case Next is 17 and Comma is 8, so the first round adds "&OFFSET=3&WIDTH=4",
      // "&VALUE=" and "a1b2c3d4". In the last round both are npos, and substr then runs to the end
      // of its string.
      Expected += Elements.substr(Element, Next - Element) + u"&VALUE=" + Values.substr(0, Comma);
      Values = Comma == std::u16string::npos ? u"" : Values.substr(Comma + 1);
      Element = Next;
    }
    EXPECT_EQ(Response, Expected);

    // Back into a block of another content: the named bytes come back.
    SampleVarStore Back;
    // No byte of the stored value is 0xEE, so a byte the conversion failed to write shows up in
    // the comparison below.
    std::memset(&Back, 0xEE, sizeof(Back));
    UINTN Size = sizeof(Back);
    ASSERT_EQ(R()->ConfigToBlock(R(), (EFI_STRING)Response.c_str(), (UINT8 *)&Back, &Size, &Progress), EFI_SUCCESS);
    EXPECT_EQ(Progress, Response.c_str() + Response.size());
    // Only the ranges the elements name are compared, because the other bytes of Back still hold
    // the filler. Each round cuts the text at the current element, so sscanf reads that element's
    // numbers.
    for (size_t Start = 0; Start != std::u16string::npos; Start = Elements.find(u"&OFFSET=", Start + 1)) {
      unsigned Offset = 0, Width = 0;
      std::string Narrow(Elements.begin() + Start, Elements.end());
      ASSERT_EQ(std::sscanf(Narrow.c_str(), "&OFFSET=%x&WIDTH=%x", &Offset, &Width), 2);
      EXPECT_EQ(std::memcmp((UINT8 *)&Back + Offset, (UINT8 *)&Stored + Offset, Width), 0) << Offset;
    }
  }
}

// The last element covers 0x10 and 0x11, so the block must hold 0x12 bytes. Block[0] keeps its 1
// although the first element would have fitted, which shows that the size is settled before
// anything is written. After success Size has another meaning: the last index written, 0x11, and
// not a count.
TEST_F(Routing, ConfigToBlockReportsTheSizeItNeedsAndWritesNothingThen) {
  std::u16string Response = kHeader + u"&OFFSET=0&WIDTH=1&VALUE=aa&OFFSET=10&WIDTH=2&VALUE=bbcc";
  UINT8 Block[4] = {1, 2, 3, 4};
  UINTN Size = sizeof(Block);
  EFI_STRING Progress = nullptr;
  EXPECT_EQ(R()->ConfigToBlock(R(), (EFI_STRING)Response.c_str(), Block, &Size, &Progress), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 0x12u);
  EXPECT_EQ(Block[0], 1);
  UINT8 Large[0x12] = {};
  Size = sizeof(Large);
  ASSERT_EQ(R()->ConfigToBlock(R(), (EFI_STRING)Response.c_str(), Large, &Size, &Progress), EFI_SUCCESS);
  EXPECT_EQ(Size, 0x11u);  // the largest index written
  EXPECT_EQ(Large[0], 0xAA);
  // The last digits of a value belong to the lowest address, so "bbcc" puts CC at 0x10 and BB at
  // 0x11.
  EXPECT_EQ(Large[0x10], 0xCC);
  EXPECT_EQ(Large[0x11], 0xBB);
}

// Strings from outside, each refused at its marked character with nothing
// written.
TEST_F(Routing, ConfigToBlockRefusesMalformedResponsesAtTheFault) {
  // Two of these turn on limits that are easy to get wrong. The seventeenth digit of an offset is
  // refused although the number is only 1, so digits are counted whatever their value. An offset
  // of ffffffffffffffff plus a width of 2 would wrap round to 1 and slip past a plain check of the
  // sum against the block size.
  const char16_t *Cases[] = {
      u"&OFFSET=0&WIDTH=1&VALUE=12|34",                 // more digits than the width holds
      u"&OFFSET=0&WIDTH=2&VALUE=12|3",                  // an odd count of digits
      u"&OFFSET=0&WIDTH=2&VALUE=1|g",                   // not a hex digit
      u"&OFFSET=0&WIDTH=2|",                            // no value
      u"&OFFSET=0&WIDTH=2|&VALU=12",                    // a misspelt label
      u"&OFFSET=0000000000000000|1&WIDTH=1&VALUE=00",   // a number past 64 bits
      u"&OFFSET=|&WIDTH=1&VALUE=00",                    // an empty number
      u"&OFFSET=0&WIDTH=1&VALUE=00|&NAME=x",            // a name/value element in a block response
      u"&OFFSET=ffffffffffffffff&WIDTH=2|&VALUE=0000",  // a range past the address space
  };
  for (const char16_t *Case : Cases) {
    Marked Bad = Mark(kHeader + Case);
    SCOPED_TRACE(std::string(Bad.Text.begin(), Bad.Text.end()));
    // The block starts as zeros so that any write shows in the comparison at the end.
    UINT8 Block[8] = {};
    UINTN Size = sizeof(Block);
    EFI_STRING Progress = nullptr;
    EXPECT_EQ(R()->ConfigToBlock(R(), (EFI_STRING)Bad.Text.c_str(), Block, &Size, &Progress), EFI_INVALID_PARAMETER);
    // The mark was placed after the header was prepended, so both sides count from the start of
    // the whole string.
    EXPECT_EQ(Progress - Bad.Text.c_str(), (ptrdiff_t)Bad.At);
    EXPECT_EQ(std::memcmp(Block, "\0\0\0\0\0\0\0\0", 8), 0);
  }
}

TEST_F(Routing, HeadersAreReadWithBounds) {
  // The marks record where each field gives up. A NAME with digits left over is reported after its
  // last whole character, while a PATH with an odd count is reported at its first digit.
  const char16_t *Cases[] = {
      u"GUID=0011|&NAME=0041&PATH=00",                                // a short GUID
      u"GUID=00112233445566778899aabbccddeeff|00&NAME=0041&PATH=00",  // a long GUID
      u"GUID=00112233445566778899aabbccddeeff&NAME=0041|00&PATH=00",  // part of a character
      u"GUID=00112233445566778899aabbccddeeff&NAME=0041&PATH=|0",     // an odd path
      u"GUID=00112233445566778899aabbccddeeff|",                      // no NAME
      u"|NAME=0041&PATH=00",                                          // no GUID
      u"GUID=00112233445566778899aabbccddeeff&NAME=0041&PATH=00|x",   // trailing text
  };
  for (const char16_t *Case : Cases) {
    Marked Bad = Mark(Case);
    SCOPED_TRACE(std::string(Bad.Text.begin(), Bad.Text.end()));
    UINT8 Block[1];
    UINTN Size = sizeof(Block);
    EFI_STRING Progress = nullptr;
    EXPECT_EQ(R()->ConfigToBlock(R(), (EFI_STRING)Bad.Text.c_str(), Block, &Size, &Progress), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Progress - Bad.Text.c_str(), (ptrdiff_t)Bad.At);
  }
}

// The string really ends seven characters past the limit, so a reader that ignored the limit would
// still stay inside this buffer. The text is also wrong much earlier, since WIDTH=1 allows two
// digits. Progress at the limit therefore shows that the length is checked before the elements are
// read.
TEST_F(Routing, AStringWithoutATerminatorIsRefusedAtTheLimit) {
  std::u16string Long = kHeader + u"&OFFSET=0&WIDTH=1&VALUE=";
  Long.resize(HII_CONFIG_STRING_MAX_LENGTH + 8, u'0');
  Long[HII_CONFIG_STRING_MAX_LENGTH + 7] = 0;  // far past the limit, so the read is bounded by it
  UINT8 Block[1];
  UINTN Size = sizeof(Block);
  EFI_STRING Progress = nullptr;
  EXPECT_EQ(R()->ConfigToBlock(R(), (EFI_STRING)Long.c_str(), Block, &Size, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress - Long.c_str(), (ptrdiff_t)HII_CONFIG_STRING_MAX_LENGTH);
}

// A range that is empty or leaves the block is reported at the "&" that opens its element, while a
// fault in the text is reported at the character itself. The first case needs bytes 7 and 8 of a
// block whose last index is 7, and it has a status of its own.
TEST_F(Routing, BlockToConfigRefusesRequestsAtTheFault) {
  struct {
    const char16_t *Elements;
    EFI_STATUS Status;
  } Cases[] = {
      {u"|&OFFSET=7&WIDTH=2", EFI_DEVICE_ERROR},       // past the 8-byte block
      {u"|&OFFSET=0&WIDTH=0", EFI_INVALID_PARAMETER},  // an empty range
      {u"&OFFSET=0&WIDTH=1|&VALUE=00", EFI_INVALID_PARAMETER},
      {u"&OFFSET=0|", EFI_INVALID_PARAMETER},
      {u"&OFFSET=0&WIDTH=|x", EFI_INVALID_PARAMETER},
  };
  for (const auto &Case : Cases) {
    Marked Bad = Mark(kHeader + Case.Elements);
    SCOPED_TRACE(std::string(Bad.Text.begin(), Bad.Text.end()));
    UINT8 Block[8] = {};
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    EXPECT_EQ(R()->BlockToConfig(R(), (EFI_STRING)Bad.Text.c_str(), Block, sizeof(Block), &Config, &Progress),
              Case.Status);
    // A refused request hands back no string, so the caller has nothing to free.
    EXPECT_EQ(Config, nullptr);
    EXPECT_EQ(Progress - Bad.Text.c_str(), (ptrdiff_t)Bad.At);
  }
}

// One request mixes both forms: the first part names a range, while the second is a bare header
// that asks for everything.
TEST_F(Routing, ExtractConfigAsksEachDriverItsHeaderNames) {
  SampleConfigDriver First(1);
  SampleConfigDriver Second(2);
  SampleVarStore Changed = Second.Stored();
  // Both drivers start with the same values, so the second is changed to make its answer
  // distinguishable from the first one's.
  Changed.Count = 0xBEEF;
  Second.Store(Changed);

  std::u16string Request = Header(First) + u"&OFFSET=1&WIDTH=2&" + Header(Second);
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  ASSERT_EQ(R()->ExtractConfig(R(), (EFI_STRING)Request.c_str(), &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ(Progress, Request.c_str() + Request.size());
  std::u16string Answer = Take(Results);
  std::u16string FirstPart = Header(First) + u"&OFFSET=1&WIDTH=2&VALUE=1234";
  ASSERT_EQ(Answer.substr(0, FirstPart.size() + 1), FirstPart + u"&");

  // The second driver answered its whole varstore: it converts back.
  std::u16string SecondPart = Answer.substr(FirstPart.size() + 1);
  SampleVarStore Back{};
  UINTN Size = sizeof(Back);
  ASSERT_EQ(R()->ConfigToBlock(R(), (EFI_STRING)SecondPart.c_str(), (UINT8 *)&Back, &Size, &Progress), EFI_SUCCESS);
  // The whole structure can be compared, because the answer to a bare header covers all of its
  // bytes.
  EXPECT_EQ(std::memcmp(&Back, &Changed, sizeof(Back)), 0);
}

TEST_F(Routing, HeadersAloneAskEachDriverForItsWholeVarStore) {
  SampleConfigDriver First(1);
  SampleConfigDriver Second(2);
  std::u16string Request = Header(First) + u"&" + Header(Second);
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  ASSERT_EQ(R()->ExtractConfig(R(), (EFI_STRING)Request.c_str(), &Progress, &Results), EFI_SUCCESS);
  std::u16string Answer = Take(Results);
  for (SampleConfigDriver *Driver : {&First, &Second}) {
    // The width is hexadecimal: 13 stands for the varstore's 19 bytes.
    EXPECT_NE(Answer.find(Header(*Driver) + u"&OFFSET=0&WIDTH=13&VALUE="), std::u16string::npos);
  }
  // The answer opens with "GUID=" and no "&", so the first "&GUID=" is the joint between the two
  // parts. The second driver's header must start one character after it, which fixes the order of
  // the answers.
  EXPECT_EQ(Answer.find(Header(Second)), Answer.find(u"&GUID=") + 1);
}

TEST_F(Routing, ExtractConfigStopsAtAPartNoDriverOwns) {
  SampleConfigDriver Driver(1);
  std::u16string Owned = Header(Driver) + u"&OFFSET=0&WIDTH=1";
  std::u16string Foreign = kHeader;  // its path is no registered driver's
  std::u16string Request = Owned + u"&" + Foreign;
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  EXPECT_EQ(R()->ExtractConfig(R(), (EFI_STRING)Request.c_str(), &Progress, &Results), EFI_NOT_FOUND);
  // The extra 1 steps over the joining "&", so Progress names the first character of the part that
  // has no owner.
  EXPECT_EQ(Progress - Request.c_str(), (ptrdiff_t)(Owned.size() + 1));
  // The first part had a driver to answer it, yet a failure later in the request leaves the caller
  // no partial result.
  EXPECT_EQ(Results, nullptr);
}

TEST_F(Routing, ADriversProgressIsReportedInTheCallersString) {
  SampleConfigDriver First(1);
  SampleConfigDriver Second(2);
  // The second varstore has 19 bytes: the range 0x12..0x15 passes it.
  std::u16string Before = Header(First) + u"&OFFSET=0&WIDTH=1&" + Header(Second) + u"&OFFSET=0&WIDTH=1";
  std::u16string Request = Before + u"&OFFSET=12&WIDTH=4";
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  EXPECT_EQ(R()->ExtractConfig(R(), (EFI_STRING)Request.c_str(), &Progress, &Results), EFI_DEVICE_ERROR);
  // The fault lies in the second driver's part. Its position must be counted from the start of the
  // full request, with the first driver's part included, and it falls on the "&" of the element
  // that is out of range.
  EXPECT_EQ(Progress - Request.c_str(), (ptrdiff_t)Before.size());
  EXPECT_EQ(Results, nullptr);
}

// ForcedAnswer makes the sample driver return this text with EFI_SUCCESS, so the refusal has to
// come from the routing's own check of the answer.
TEST_F(Routing, AMalformedAnswerOfADriverIsNotPassedOn) {
  SampleConfigDriver Driver(1);
  const char16_t *Answers[] = {
      u"&OFFSET=0&WIDTH=1&VALUE=123",   // odd digits
      u"&OFFSET=0&WIDTH=1&VALUE=1234",  // longer than its width
      u"&OFFSET=0&WIDTH=1&VALUE",       // an element without its "="
  };
  for (const char16_t *Answer : Answers) {
    Driver.ForcedAnswer = Header(Driver) + Answer;
    std::u16string Request = Header(Driver);
    EFI_STRING Progress = nullptr;
    EFI_STRING Results = nullptr;
    EXPECT_EQ(R()->ExtractConfig(R(), (EFI_STRING)Request.c_str(), &Progress, &Results), EFI_INVALID_PARAMETER);
    // The request itself is well formed, so Progress names the start of the part whose driver
    // answered badly and not a place inside the answer.
    EXPECT_EQ(Progress, Request.c_str());
    EXPECT_EQ(Results, nullptr);
  }
}

TEST_F(Routing, RouteConfigStoresWhatTheConfigurationSays) {
  SampleConfigDriver First(1);
  SampleConfigDriver Second(2);
  SampleVarStore Wanted = First.Stored();
  // Both changed fields lie within the first sixteen bytes, the range routed below. The three
  // bytes after it are equal already, because Wanted began as a copy of the stored value, so the
  // whole structure can be compared at the end.
  Wanted.Mask = 0x0BADF00D;
  Wanted.Title[0] = u'Q';
  std::u16string Request = Header(First) + u"&OFFSET=0&WIDTH=10";
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = nullptr;
  ASSERT_EQ(
      R()->BlockToConfig(R(), (EFI_STRING)Request.c_str(), (const UINT8 *)&Wanted, sizeof(Wanted), &Config, &Progress),
      EFI_SUCCESS);
  // The second part names a single byte, which lets the last checks show that Enabled changes to 7
  // while Count beside it keeps its old value.
  std::u16string Configuration = Take(Config) + u"&" + Header(Second) + u"&OFFSET=0&WIDTH=1&VALUE=07";
  ASSERT_EQ(R()->RouteConfig(R(), (EFI_STRING)Configuration.c_str(), &Progress), EFI_SUCCESS);
  EXPECT_EQ(Progress, Configuration.c_str() + Configuration.size());
  SampleVarStore Stored = First.Stored();
  EXPECT_EQ(std::memcmp(&Stored, &Wanted, sizeof(Stored)), 0);
  EXPECT_EQ(Second.Stored().Enabled, 7);
  EXPECT_EQ((UINT16)Second.Stored().Count, 0x1234);
}

TEST_F(Routing, RouteConfigRefusesAMalformedConfigurationBeforeAnyDriverSeesIt) {
  SampleConfigDriver First(1);
  SampleConfigDriver Second(2);
  // The first part is valid by itself and would set Enabled to 9. Were each part checked only when
  // its turn came, the first driver would have stored it before the fault in the second was found.
  Marked Bad = Mark(Header(First) + u"&OFFSET=0&WIDTH=1&VALUE=09&" + Header(Second) + u"&OFFSET=0&WIDTH=1&VALUE=|0");
  EFI_STRING Progress = nullptr;
  EXPECT_EQ(R()->RouteConfig(R(), (EFI_STRING)Bad.Text.c_str(), &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress - Bad.Text.c_str(), (ptrdiff_t)Bad.At);
  EXPECT_EQ(First.Stored().Enabled, 1);
  EXPECT_EQ(Second.Stored().Enabled, 1);
}

TEST_F(Routing, ExportConfigCollectsEveryRegisteredVarStore) {
  SampleConfigDriver First(1);
  SampleConfigDriver Second(2);
  EFI_STRING Results = nullptr;
  ASSERT_EQ(R()->ExportConfig(R(), &Results), EFI_SUCCESS);
  std::u16string All = Take(Results);
  for (SampleConfigDriver *Driver : {&First, &Second}) {
    std::u16string Part = Header(*Driver) + u"&OFFSET=0&WIDTH=13&VALUE=";
    size_t At = All.find(Part);
    ASSERT_NE(At, std::u16string::npos);
    EFI_STRING Answer = nullptr;
    // Picks one driver's part out of the joined export by GUID, name and path. A null alternative
    // id asks for the current configuration, and the part must then convert back to exactly what
    // the driver has stored.
    ASSERT_EQ(R()->GetAltConfig(R(), (EFI_STRING)All.c_str(), &Driver->Guid(), (EFI_STRING)SampleConfigDriver::kName,
                                Driver->Path(), nullptr, &Answer),
              EFI_SUCCESS);
    std::u16string One = Take(Answer);
    SampleVarStore Back{};
    UINTN Size = sizeof(Back);
    EFI_STRING Progress = nullptr;
    ASSERT_EQ(R()->ConfigToBlock(R(), (EFI_STRING)One.c_str(), (UINT8 *)&Back, &Size, &Progress), EFI_SUCCESS);
    SampleVarStore Stored = Driver->Stored();
    EXPECT_EQ(std::memcmp(&Back, &Stored, sizeof(Back)), 0);
  }
}

TEST_F(Routing, AVarStoreDeclaredTwiceIsExportedOnce) {
  SampleConfigDriver Driver(1);
  // The second package list declares the same GUID, name and size on the same driver handle, so
  // both declarations lead to one header.
  std::vector<UINT8> Again = VarStoreFormsArray(Driver.Guid(), "SampleData", sizeof(SampleVarStore));
  EFI_HII_HANDLE Second = HiiAddPackages(&Driver.Guid(), Driver.Handle(), Again.data(), nullptr);
  ASSERT_NE(Second, nullptr);
  EFI_STRING Results = nullptr;
  ASSERT_EQ(R()->ExportConfig(R(), &Results), EFI_SUCCESS);
  std::u16string All = Take(Results);
  size_t First = All.find(Header(Driver));
  ASSERT_NE(First, std::u16string::npos);
  // The search resumes one character after the first match, so it finds only a second copy of the
  // header.
  EXPECT_EQ(All.find(Header(Driver), First + 1), std::u16string::npos);
  // The driver's destructor removes only the list it added itself, so this one is removed here.
  HiiRemovePackages(Second);
}

TEST_F(Routing, ExportConfigWithoutDriversFindsNothing) {
  EFI_STRING Results = nullptr;
  EXPECT_EQ(R()->ExportConfig(R(), &Results), EFI_NOT_FOUND);
  EXPECT_EQ(Results, nullptr);
}

// The response holds a current configuration, an alternative numbered 0001 under the same header,
// and a part with another GUID. An alternative is returned without its ALTCFG element, as a plain
// response that could be converted like any other.
TEST_F(Routing, GetAltConfigPicksTheCurrentOrTheNamedAlternative) {
  std::u16string Other = u"GUID=ffeeddccbbaa99887766554433221100&NAME=0041&PATH=00";
  std::u16string Response = kHeader + u"&OFFSET=0&WIDTH=1&VALUE=01&" + kHeader +
                            u"&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=02&" + Other + u"&OFFSET=0&WIDTH=1&VALUE=03";
  // Header text gives the GUID's bytes in memory order, and the first three fields are
  // little-endian. The text 00112233 is therefore the field 0x33221100, while the last eight bytes
  // read the same both ways.
  EFI_GUID Guid = {0x33221100, 0x5544, 0x7766, {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}};
  EFI_GUID OtherGuid = {0xccddeeff, 0xaabb, 0x8899, {0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00}};
  UINT16 Manufacturing = 1;
  UINT16 Missing = 2;
  struct {
    const EFI_GUID *Guid;
    const UINT16 *Id;
    EFI_STATUS Status;
    std::u16string Expected;
  } Cases[] = {
      {&Guid, nullptr, EFI_SUCCESS, kHeader + u"&OFFSET=0&WIDTH=1&VALUE=01"},
      {&Guid, &Manufacturing, EFI_SUCCESS, kHeader + u"&OFFSET=0&WIDTH=1&VALUE=02"},
      {&OtherGuid, nullptr, EFI_SUCCESS, Other + u"&OFFSET=0&WIDTH=1&VALUE=03"},
      {&Guid, &Missing, EFI_NOT_FOUND, u""},
  };
  for (const auto &Case : Cases) {
    EFI_STRING Answer = nullptr;
    EXPECT_EQ(
        R()->GetAltConfig(R(), (EFI_STRING)Response.c_str(), Case.Guid, (EFI_STRING)u"A", nullptr, Case.Id, &Answer),
        Case.Status);
    // Take turns a null answer into an empty string, which is what the case with the missing id
    // expects.
    EXPECT_EQ(Take(Answer), Case.Expected);
  }
  EFI_STRING Answer = nullptr;
  // A single digit cannot fill a byte. The header would match the GUID, so the status shows that a
  // malformed response is refused and not returned.
  std::u16string Bad = kHeader + u"&OFFSET=0&WIDTH=1&VALUE=1";
  EXPECT_EQ(R()->GetAltConfig(R(), (EFI_STRING)Bad.c_str(), &Guid, nullptr, nullptr, nullptr, &Answer),
            EFI_INVALID_PARAMETER);
}

}  // namespace
