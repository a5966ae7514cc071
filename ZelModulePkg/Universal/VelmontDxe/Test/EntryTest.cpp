// The driver entry's hot keys through the browser's extension protocol, and
// the save question the browser asks through the display protocol.
#include "DisplayFixture.h"

namespace {

struct Registered {
  UINT16 ScanCode;
  UINT32 Action;
  UINT16 DefaultId;
  std::u16string Help;
};
std::vector<Registered> gRegistered;

EFI_STATUS EFIAPI AddHotKey(EFI_INPUT_KEY *KeyData, UINT32 Action, UINT16 DefaultId, CHAR16 *HelpString) {
  gRegistered.push_back({KeyData->ScanCode, Action, DefaultId, HelpString != nullptr ? HelpString : u""});
  // Like the browser, the fake keeps its own copy: the engine frees its
  // text after the call, and a leak of it shows at the machine's end.
  return EFI_SUCCESS;
}

FORM_BROWSER_EXTENSION_PROTOCOL mExtension = {nullptr, nullptr, AddHotKey};

class EntryTest : public DisplayTest {
 protected:
  // The engine started again, now with a browser extension present.
  void RestartWithExtension() {
    ASSERT_EQ(UnloadFormDisplay(Machine_->ImageHandle()), EFI_SUCCESS);
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(
        gBS->InstallProtocolInterface(&Handle, &gFormBrowserExtensionProtocolGuid, EFI_NATIVE_INTERFACE, &mExtension),
        EFI_SUCCESS);
    gRegistered.clear();
    ASSERT_EQ(InitializeFormDisplay(Machine_->ImageHandle(), Machine_->SystemTable()), EFI_SUCCESS);
  }
};

TEST_F(EntryTest, WithoutAnExtensionNoHotKeysAreRegisteredAndTheProtocolIsThere) {
  VOID *Protocol = nullptr;
  EXPECT_EQ(gBS->LocateProtocol(&gFormDisplayProtocolGuid, nullptr, &Protocol), EFI_SUCCESS);
  auto *Display = static_cast<FORM_DISPLAY_PROTOCOL *>(Protocol);
  EXPECT_EQ(Display->ShowForm, FormDisplay);
  EXPECT_EQ(Display->ConfirmSave, ConfirmSave);
}

TEST_F(EntryTest, F10ThenF9AreRegisteredWithTheBrowser) {
  RestartWithExtension();
  ASSERT_EQ(gRegistered.size(), 2u);
  EXPECT_EQ(gRegistered[0].ScanCode, SCAN_F10);
  EXPECT_EQ(gRegistered[0].Action, BROWSER_ACTION_SUBMIT);
  EXPECT_EQ(gRegistered[0].Help, u"F10=Save");
  EXPECT_EQ(gRegistered[1].ScanCode, SCAN_F9);
  EXPECT_EQ(gRegistered[1].Action, BROWSER_ACTION_DEFAULT);
  EXPECT_EQ(gRegistered[1].DefaultId, 0);
  EXPECT_EQ(gRegistered[1].Help, u"F9=Reset to Defaults");
}

class FrenchEntryTest : public EntryTest {
 protected:
  FrenchEntryTest() { Language = "fr-FR"; }
};

TEST_F(FrenchEntryTest, TheHotKeyHelpComesInThePlatformLanguage) {
  RestartWithExtension();
  ASSERT_EQ(gRegistered.size(), 2u);
  EXPECT_EQ(gRegistered[0].Help, u"F10=\u00c9conomiser");
  EXPECT_EQ(gRegistered[1].Help, u"F9=Reset \u00e0 D\u00e9fauts");
}

struct SaveCase {
  const char *Name;
  std::u16string Keys;  // the first key is dropped unread, as a pending one
  UINTN Action;
};

class ConfirmSaveTest : public DisplayTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(ConfirmSaveTest, OnlyYNAndEscAnswer) {
  TypeKeys(GetParam().Keys);
  EXPECT_EQ(ConfirmSave(), GetParam().Action);
  EXPECT_NE(ScreenText().find("Changes have not saved. Save Changes and exit?"), std::string::npos);
  EXPECT_EQ(Machine_->Machine().Console().QueuedKeys(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, ConfirmSaveTest,
                         ::testing::Values(SaveCase{"YesSubmits", u"xy", BROWSER_ACTION_SUBMIT},
                                           SaveCase{"CapitalNoDiscards", u"xN", BROWSER_ACTION_DISCARD},
                                           SaveCase{"EscDoesNothing", u"x\x1b", BROWSER_ACTION_NONE},
                                           SaveCase{"OtherKeysAreIgnored", u"xq\r y", BROWSER_ACTION_SUBMIT},
                                           SaveCase{"ThePendingKeyIsDropped", u"yn", BROWSER_ACTION_DISCARD}),
                         [](const ::testing::TestParamInfo<SaveCase> &Info) { return std::string(Info.param.Name); });

}  // namespace
