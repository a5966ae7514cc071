// The browser's protocols as drivers and the display engine meet them: the
// browser steps aside for one that exists, hot keys are registered,
// replaced and taken away, the members check their arguments, and a
// password handed to a driver leaves no text behind in the package list.
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormBrowserTestStrDefs.h"
#include "IfrBuilder.h"

// Starts the browser through its entry point and calls the two protocols it installs, with a fresh
// machine for each test. The fixture looks both protocols up and unloads the browser at the end.
// The password test goes around SendForm: it builds a session by hand, publishes it in
// gBrowserSession and calls BrowserPasswordCheck and ApplyUserInput directly. Its callback and the
// test share the gSeen, gSeenIds and gStrings globals, so the text a driver could read during a
// call can be compared with what the same string id holds afterwards.
EFI_STATUS EFIAPI FormBrowserEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI FormBrowserUnload(IN EFI_HANDLE ImageHandle);

namespace {

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FormBrowserEntry(Machine_.ImageHandle(), Machine_.SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Browser_)),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->LocateProtocol(&gFormBrowserExtensionProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Extension_)),
              EFI_SUCCESS);
  }
  // The status is checked too, so a test that leaves the browser unable to unload fails here.
  void TearDown() override { EXPECT_EQ(FormBrowserUnload(Machine_.ImageHandle()), EFI_SUCCESS); }

  FirmwareTestMachine Machine_;
  EFI_FORM_BROWSER2_PROTOCOL *Browser_ = nullptr;
  FORM_BROWSER_EXTENSION_PROTOCOL *Extension_ = nullptr;
};

TEST_F(ProtocolTest, ASecondBrowserStepsAside) {
  // SetUp has already started one browser. The refused start must leave that one whole, because
  // TearDown still unloads it and expects success.
  EXPECT_EQ(FormBrowserEntry(Machine_.ImageHandle(), Machine_.SystemTable()), EFI_ALREADY_STARTED);
}

TEST_F(ProtocolTest, HotKeysAreRegisteredReplacedAndTakenAway) {
  EFI_INPUT_KEY F2 = {SCAN_F2, CHAR_NULL};
  CHAR16 Help[] = u"F2=Help";
  EXPECT_FALSE(Extension_->IsHotKeyRegistered(&F2));
  ASSERT_EQ(Extension_->AddHotKey(&F2, BROWSER_ACTION_DISCARD, 0, Help), EFI_SUCCESS);
  Help[0] = u'X';  // the browser keeps its own copy
  EXPECT_TRUE(Extension_->IsHotKeyRegistered(&F2));
  CHAR16 Save[] = u"F2=Save";
  // The same key with another action, default id and help text must overwrite the first record,
  // not add a second.
  ASSERT_EQ(Extension_->AddHotKey(&F2, BROWSER_ACTION_SUBMIT, 3, Save), EFI_SUCCESS);
  LIST_ENTRY *Head = &mDisplayForm.HotKeyListHead;
  // The list is circular, so two steps from the head lead back to it only when it holds a single
  // entry; an empty list is caught by the next lines' values at the latest.
  ASSERT_EQ(Head->ForwardLink->ForwardLink, Head) << "one record for the key";
  auto *HotKey = BASE_CR(Head->ForwardLink, FORM_DISPLAY_HOT_KEY, Link);
  EXPECT_EQ(HotKey->Action, static_cast<UINT32>(BROWSER_ACTION_SUBMIT));
  EXPECT_EQ(HotKey->DefaultId, 3);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(HotKey->HelpString)), u"F2=Save");
  EXPECT_EQ(HotKey->KeyData->ScanCode, SCAN_F2);
  // Action 0 without a help text takes the key away. Doing so again finds no record, hence
  // EFI_NOT_FOUND two lines on.
  EXPECT_EQ(Extension_->AddHotKey(&F2, 0, 0, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(Extension_->IsHotKeyRegistered(&F2));
  EXPECT_EQ(Extension_->AddHotKey(&F2, 0, 0, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Extension_->AddHotKey(nullptr, BROWSER_ACTION_SUBMIT, 0, Help), EFI_INVALID_PARAMETER);
  // A missing help text is accepted only together with action 0; with a real action it is an
  // error.
  EXPECT_EQ(Extension_->AddHotKey(&F2, BROWSER_ACTION_SUBMIT, 0, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolTest, MembersCheckTheirArgumentsAndNeedAFormOnScreen) {
  // Not a real handle. It serves only to be non-null, as each call below fails on another argument
  // or for want of an engine.
  EFI_HII_HANDLE Handle = reinterpret_cast<EFI_HII_HANDLE>(1);
  EXPECT_EQ(Browser_->SendForm(Browser_, nullptr, 1, nullptr, 0, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Browser_->SendForm(Browser_, &Handle, 0, nullptr, 0, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // The left and right columns are both 10, so the area has no width.
  EFI_SCREEN_DESCRIPTOR Empty = {10, 10, 0, 20};
  EXPECT_EQ(Browser_->SendForm(Browser_, &Handle, 1, nullptr, 0, &Empty, nullptr), EFI_INVALID_PARAMETER);
  // No display engine on this machine.
  EXPECT_EQ(Browser_->SendForm(Browser_, &Handle, 1, nullptr, 0, nullptr, nullptr), EFI_UNSUPPORTED);
  CHAR16 Results[8] = {};
  UINTN Size = sizeof(Results);
  // The arguments are good here, but no form is on screen to give results. The null size in the
  // next call is an argument error instead.
  EXPECT_EQ(Browser_->BrowserCallback(Browser_, &Size, Results, TRUE, nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Browser_->BrowserCallback(Browser_, nullptr, Results, TRUE, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Extension_->ExecuteAction(BROWSER_ACTION_SUBMIT, 0), EFI_NOT_READY);
}

// What the driver read from each string id it was given, and the id.
std::vector<std::u16string> gSeen;
std::vector<EFI_STRING_ID> gSeenIds;
// Set by the test before the first callback, since RecordingCallback and StringText both look
// their ids up in it.
EFI_HII_HANDLE gStrings = nullptr;

// Reads the text while the call is still running, because the browser blanks the string once the
// callback returns. String id 0 carries no text and is recorded as "(reset)". The id is kept as
// well, so that the test can look at the same string later.
EFI_STATUS EFIAPI RecordingCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                                    IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                    OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  CHAR16 *Text = Value->string == 0 ? nullptr : HiiGetString(gStrings, Value->string, nullptr);
  gSeen.push_back(Text == nullptr ? u"(reset)" : std::u16string(reinterpret_cast<char16_t *>(Text)));
  gSeenIds.push_back(Value->string);
  if (Text != nullptr) {
    FreePool(Text);
  }
  return EFI_SUCCESS;
}

// Tells a string that is gone, "(none)", from one that is still there but blank; the password test
// expects the blank one.
std::u16string StringText(EFI_STRING_ID Id) {
  CHAR16 *Text = HiiGetString(gStrings, Id, nullptr);
  std::u16string Result = Text == nullptr ? u"(none)" : std::u16string(reinterpret_cast<char16_t *>(Text));
  if (Text != nullptr) {
    FreePool(Text);
  }
  return Result;
}

TEST_F(ProtocolTest, APasswordsTextIsGoneFromThePackageListOnceTheDriverHasIt) {
  gSeen.clear();
  gSeenIds.clear();
  gStrings = HiiAddPackages(&kTestFormSet, nullptr, FormBrowserTestStrings, nullptr);
  ASSERT_NE(gStrings, nullptr);
  // A password of 1 to 8 characters takes 16 bytes at offset 0, the whole of the varstore declared
  // below.
  Bytes Password = Op(EFI_IFR_PASSWORD_OP, false, {Question(0x30, 1, 0, EFI_IFR_FLAG_CALLBACK), U16(1), U16(8)});
  UINTN Size = 0;
  UINT8 *List = PackageList({FormSet(), VarStore(1, 16), Form(1), Password, End(), End()}, &Size);
  // Zeroed, so that the session fields the test does not set start out as null or 0.
  auto *Session = static_cast<BROWSER_SESSION *>(AllocateZeroPool(sizeof(BROWSER_SESSION)));
  ASSERT_EQ(ReadFormSet(List, Size, nullptr, &Session->FormSet), EFI_SUCCESS);
  // Only the callback is filled in: nothing in this test may extract or route a configuration.
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access = {nullptr, nullptr, RecordingCallback};
  Session->FormSet.HiiHandle = gStrings;
  Session->FormSet.ConfigAccess = &Access;
  Session->Form = FindForm(&Session->FormSet, 1);
  BROWSER_STATEMENT *Question = FindQuestion(&Session->FormSet, 0x30);
  // BrowserPasswordCheck is passed no session, so this global has to be set before it is called.
  gBrowserSession = Session;

  EXPECT_EQ(BrowserPasswordCheck(&mDisplayForm, &Question->Display, const_cast<CHAR16 *>(u"old-one")), EFI_SUCCESS);
  ASSERT_EQ(gSeenIds.size(), 1u);
  EXPECT_EQ(StringText(gSeenIds[0]), u"") << "the typed password is still in the package list";
  // A null password reaches the driver as string id 0, the second entry in gSeen.
  EXPECT_EQ(BrowserPasswordCheck(&mDisplayForm, &Question->Display, nullptr), EFI_SUCCESS);
  // The new password as the engine answers it: a pool buffer and the text
  // in the session's scratch string.
  FORM_DISPLAY_USER_INPUT Input = {};
  Input.SelectedStatement = &Question->Display;
  Input.InputValue.Type = EFI_IFR_TYPE_STRING;
  // Seven characters and the null make 8 * 2 = 16 bytes, which is also the question's full width.
  Input.InputValue.BufferLen = 16;
  Input.InputValue.Buffer = static_cast<UINT8 *>(AllocateCopyPool(sizeof(u"new-one"), u"new-one"));
  Input.InputValue.Value.string = SetScratchString(Session, u"new-one");
  ApplyUserInput(nullptr, Session, &Input);
  EXPECT_EQ(Input.InputValue.Buffer, nullptr) << "the answer's buffer is freed";

  ASSERT_EQ(gSeen.size(), 3u);
  EXPECT_EQ(gSeen[0], u"old-one");
  EXPECT_EQ(gSeen[1], u"(reset)");
  EXPECT_EQ(gSeen[2], u"new-one");
  EXPECT_EQ(StringText(gSeenIds[2]), u"") << "the new password is still in the package list";
  std::vector<UINT8> Zero(16, 0);
  EXPECT_EQ(std::vector<UINT8>(QuestionBytes(Question), QuestionBytes(Question) + 16), Zero)
      << "the password is the driver's, not the varstore's";
  // Cleared before the session is freed, so that the unload in TearDown does not find a dangling
  // pointer.
  gBrowserSession = nullptr;
  FreeFormSet(&Session->FormSet);
  FreePool(Session);
  HiiRemovePackages(gStrings);
}

}  // namespace
