// The page through its config access: ExtractConfig answers only for its
// varstore and serves the whole buffer when no elements are asked for;
// RouteConfig stores nothing; NULL arguments are refused.
#include <gtest/gtest.h>

#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>

#include <string>

#include "../IScsiConfigPage.h"
#include "HiiRoutingTestMachine.h"

namespace {

// Calls the page's config access protocol as a browser would, with strings made of a config header
// and, in some requests, OFFSET, WIDTH and VALUE elements. PageFixture sets the page up before
// each test and unloads it afterwards, so Access is usable only in between. Status and Progress
// are checked together: Progress ends at the string's NUL when all of it was used, and at its
// start when the header was not the page's own. Results belongs to the caller, who frees it.
EFI_GUID kOtherGuid = {0x1b2c3d4e, 0x5f60, 0x4172, {0x83, 0x94, 0xa5, 0xb6, 0xc7, 0xd8, 0xe9, 0xfa}};

struct PageFixture : ::testing::Test {
  HiiRoutingTestMachine Machine;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;

  void SetUp() override {
    ASSERT_EQ(IScsiConfigFormInit(), EFI_SUCCESS);
    Access = IScsiConfigAccess();
  }
  void TearDown() override { EXPECT_EQ(IScsiConfigFormUnload(), EFI_SUCCESS); }

  std::u16string Header(const EFI_GUID *Guid, const CHAR16 *Name) {
    // The library allocates the header from the pool, so it is copied and freed here and the tests
    // need not track it. The NULL driver handle leaves PATH without a device path.
    EFI_STRING Text = HiiBuildConfigHeader(Guid, Name, NULL);
    std::u16string Result(Text);
    FreePool(Text);
    return Result;
  }
};

TEST_F(PageFixture, ExtractConfigServesTheWholeBufferOnlyForItsVarstore) {
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  ASSERT_EQ(Access->ExtractConfig(Access, NULL, &Progress, &Results), EFI_SUCCESS);
  ASSERT_NE(Results, nullptr);
  std::u16string Answer(Results);
  FreePool(Results);
  EXPECT_EQ(Progress, nullptr);
  EXPECT_NE(Answer.find(u"NAME=00490053004300530049005f0043004f004e004600490047005f004900460052005f004e0056004400410054"
                        u"0041"),
            std::u16string::npos);
  // Numbers in a config string are hex: WIDTH 68A is 1674 bytes, the whole buffer. A layout change
  // that alters the buffer's size has to change this text too.
  EXPECT_NE(
      Answer.find(u"&PATH=0104140061ed56647935c9418a260a0bd62b78fc7fff0400&OFFSET=0&WIDTH=000000000000068A&VALUE="),
      std::u16string::npos)
      << std::string(Answer.begin(), Answer.end());

  std::u16string Own = Header(&gIScsiConfigFormSetGuid, u"ISCSI_CONFIG_IFR_NVDATA");
  Results = nullptr;
  ASSERT_EQ(Access->ExtractConfig(Access, Own.data(), &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ(Progress, Own.data() + Own.size()) << "a request without elements is answered whole";
  FreePool(Results);

  struct Case {
    std::u16string Request;
  };
  // The first row has the right name under another GUID. The second has the right GUID but only
  // the beginning of the name, so a prefix match would wrongly accept it.
  const Case Refused[] = {{Header(&kOtherGuid, u"ISCSI_CONFIG_IFR_NVDATA")},
                          {Header(&gIScsiConfigFormSetGuid, u"ISCSI_CONFIG")}};
  // Each is a copy because the call takes a writable string, and data() on the const table would
  // give a const pointer.
  for (Case Each : Refused) {
    Results = nullptr;
    EXPECT_EQ(Access->ExtractConfig(Access, Each.Request.data(), &Progress, &Results), EFI_NOT_FOUND);
    EXPECT_EQ(Progress, Each.Request.data());
    EXPECT_EQ(Results, nullptr);
  }
  EXPECT_EQ(Access->ExtractConfig(Access, Own.data(), NULL, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Access->ExtractConfig(Access, Own.data(), &Progress, NULL), EFI_INVALID_PARAMETER);
}

TEST_F(PageFixture, RouteConfigAcceptsItsVarstoreAndStoresNothing) {
  // Asks for the one byte at hex offset 448, Enabled, to become 1, so a page that applied the
  // string would answer VALUE=01 further down.
  std::u16string Own = Header(&gIScsiConfigFormSetGuid, u"ISCSI_CONFIG_IFR_NVDATA") + u"&OFFSET=448&WIDTH=1&VALUE=01";
  EFI_STRING Progress = nullptr;
  EXPECT_EQ(Access->RouteConfig(Access, Own.data(), &Progress), EFI_SUCCESS);
  EXPECT_EQ(Progress, Own.data() + Own.size());

  // The buffer the page serves afterwards is unchanged: Enabled stays 0.
  std::u16string Ask = Header(&gIScsiConfigFormSetGuid, u"ISCSI_CONFIG_IFR_NVDATA") + u"&OFFSET=448&WIDTH=1";
  EFI_STRING Results = nullptr;
  ASSERT_EQ(Access->ExtractConfig(Access, Ask.data(), &Progress, &Results), EFI_SUCCESS);
  std::u16string Answer(Results);
  FreePool(Results);
  EXPECT_NE(Answer.find(u"&OFFSET=448&WIDTH=1&VALUE=00"), std::u16string::npos)
      << std::string(Answer.begin(), Answer.end());

  std::u16string Other = Header(&kOtherGuid, u"ISCSI_CONFIG_IFR_NVDATA");
  EXPECT_EQ(Access->RouteConfig(Access, Other.data(), &Progress), EFI_NOT_FOUND);
  EXPECT_EQ(Progress, Other.data());
  EXPECT_EQ(Access->RouteConfig(Access, NULL, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Access->RouteConfig(Access, Own.data(), NULL), EFI_INVALID_PARAMETER);
}

TEST_F(PageFixture, CallbackAnswersOnlyChangingAndChanged) {
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_IFR_TYPE_VALUE Value{};
  for (EFI_BROWSER_ACTION Action : {EFI_BROWSER_ACTION_RETRIEVE, EFI_BROWSER_ACTION_FORM_OPEN,
                                    EFI_BROWSER_ACTION_FORM_CLOSE, EFI_BROWSER_ACTION_SUBMITTED}) {
    EXPECT_EQ(Access->Callback(Access, Action, 0x103, EFI_IFR_TYPE_STRING, &Value, &Request), EFI_UNSUPPORTED)
        << Action;
  }
  // Turning an action down must also leave the request alone, or the browser could be told to
  // submit, reset or exit.
  EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_NONE);
}

}  // namespace
