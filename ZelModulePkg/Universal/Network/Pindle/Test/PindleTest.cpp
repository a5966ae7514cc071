// The Pindle image over the managed network, ARP and Tessary images on a
// slirp card, driven through its page's configuration access as the form
// browser drives it.
#include "PindleFixture.h"

#include <HostPkg/Console.h>
#include <HostPkg/ConsoleScreen.h>

#include <filesystem>
#include <functional>

namespace {

using namespace PindleTest;

// Drives the VLAN page the way a browser would and checks what comes of it: changes go in through
// the page's callback, and results are read back from the VLAN protocol, the page's list and
// strings, the device handles and the console screen. This fixture boots the default machine
// before each of its tests, while the restart test uses PindleMachine directly because it must
// name a variables file and boot twice. Configured asks the protocol itself, so a test can tell
// what is set from what the page lists. Remove takes places in that list, counted from 0, not VLAN
// ids.
class PindlePageTest : public PindleMachine {
 protected:
  void SetUp() override { Boot(); }

  std::vector<EFI_VLAN_FIND_DATA> Configured() {
    UINT16 Count = 0;
    EFI_VLAN_FIND_DATA *Entries = nullptr;
    std::vector<EFI_VLAN_FIND_DATA> Found;
    // Find reports an empty configuration as an error, so a failure of any kind gives an empty
    // vector. On success the entries arrive in a pool buffer that the caller owns, hence the copy
    // before the free.
    if (Vlans()->Find(Vlans(), nullptr, &Count, &Entries) == EFI_SUCCESS) {
      Found.assign(Entries, Entries + Count);
      Bs->FreePool(Entries);
    }
    return Found;
  }

  std::string ScreenText() { return Machine_->Machine().Console().Screen().Text(); }
};

TEST_F(PindlePageTest, EachCardGetsOnePageTitledWithItsMacText) {
  const EFI_HANDLE Page = PageHandle();
  ASSERT_NE(Page, nullptr);
  EXPECT_NE(PageHiiHandle(), nullptr);
  EXPECT_EQ(PageString(2), u"VLAN Configuration");
  EXPECT_EQ(PageString(3), u"VLAN Configuration (MAC:025A454C0001)");
  EXPECT_EQ(PageString(5), u"VLAN Configuration (MAC:025A454C0001)");
  EXPECT_EQ(PageString(4), u"VLAN Configuration");
  // The page's path is the card's with the vendor node of the formset.
  const auto *CardPath =
      reinterpret_cast<const UINT8 *>(Protocol<EFI_DEVICE_PATH_PROTOCOL>(Card(), &gEfiDevicePathProtocolGuid));
  const auto *PagePath =
      reinterpret_cast<const UINT8 *>(Protocol<EFI_DEVICE_PATH_PROTOCOL>(Page, &gEfiDevicePathProtocolGuid));
  std::size_t CardLength = 0;
  // Walks the path node by node: bytes 2 and 3 of a node hold its length, low byte first, and the
  // shift binds before the OR. CardLength ends as the byte count in front of the end node, which
  // is the part both paths must share.
  while (CardPath[CardLength] != END_DEVICE_PATH_TYPE) {
    CardLength += CardPath[CardLength + 2] | CardPath[CardLength + 3] << 8;
  }
  EXPECT_EQ(std::memcmp(CardPath, PagePath, CardLength), 0);
  // A vendor node is a 4-byte header and a 16-byte GUID, so exactly one such node puts the page's
  // end node 20 bytes after the shared part.
  EXPECT_EQ(PagePath[CardLength + 20], END_DEVICE_PATH_TYPE);
  // A second connect starts nothing new.
  Machine_->Machine().ConnectAll();
  // The card's VLAN protocol is already open by driver, so the binding does not start on the card
  // again and no second page child appears.
  EXPECT_EQ(PageHandles().size(), 1u);
  EXPECT_EQ(ListedPrompts(), std::vector<std::u16string>{});
}

TEST_F(PindlePageTest, AddingAVlanSetsItListsItAndTessaryBindsIt) {
  const Answer Added = Add(10, 3);
  EXPECT_EQ(Added.Status, EFI_SUCCESS);
  EXPECT_EQ(Added.Request, EFI_BROWSER_ACTION_REQUEST_FORM_APPLY);
  // The callback writes its cleared copy back to the browser, which is where Shown reads the zeros
  // from.
  const Store Left = Shown();
  EXPECT_EQ(Left.VlanId, 0) << "the input is cleared for the next VLAN";
  EXPECT_EQ(Left.Priority, 0);
  auto Vlans = Configured();
  ASSERT_EQ(Vlans.size(), 1u);
  EXPECT_EQ(Vlans[0].VlanId, 10);
  EXPECT_EQ(Vlans[0].Priority, 3);
  EXPECT_TRUE(HasIp4(VlanHandle(10))) << "the VLAN device was connected";

  ASSERT_EQ(Add(4094, 0).Status, EFI_SUCCESS);
  // Both numbers after a prompt are 3 plus the entry's place in the list, so the second VLAN has 4
  // and 4. The id is padded to four characters, which keeps the prompts aligned.
  EXPECT_EQ(Listed(),
            (std::vector<Entry>{{u"  VLAN ID:  10, Priority:3", 3, 3}, {u"  VLAN ID:4094, Priority:0", 4, 4}}));
  // The same id again updates its priority.
  ASSERT_EQ(Add(10, 7).Status, EFI_SUCCESS);
  EXPECT_EQ(ListedPrompts(),
            (std::vector<std::u16string>{u"  VLAN ID:  10, Priority:7", u"  VLAN ID:4094, Priority:0"}));
  EXPECT_TRUE(HasIp4(VlanHandle(10)));
  EXPECT_TRUE(HasIp4(VlanHandle(4094)));
}

TEST_F(PindlePageTest, RemovingSelectedVlansDropsTheirDevicesAndTheLastReconnectsTheCard) {
  ASSERT_EQ(Add(10, 3).Status, EFI_SUCCESS);
  ASSERT_EQ(Add(20, 1).Status, EFI_SUCCESS);
  ASSERT_EQ(Add(30, 2).Status, EFI_SUCCESS);
  // Places 0 and 2 of the list 10, 20, 30 are VLANs 10 and 30. The list is rebuilt only after the
  // last removal, so place 2 still means VLAN 30 once VLAN 10 is gone.
  const Answer Removed = Remove({0, 2});
  EXPECT_EQ(Removed.Status, EFI_SUCCESS);
  EXPECT_EQ(Removed.Request, EFI_BROWSER_ACTION_REQUEST_FORM_APPLY);
  EXPECT_EQ(ListedPrompts(), std::vector<std::u16string>{u"  VLAN ID:  20, Priority:1"});
  EXPECT_EQ(VlanHandle(10), nullptr);
  EXPECT_EQ(VlanHandle(30), nullptr);
  EXPECT_TRUE(HasIp4(VlanHandle(20)));
  const Store Left = Shown();
  // The marks must be gone after the removal: VLAN 20 has moved to place 0, and a mark left there
  // would select it.
  EXPECT_EQ(std::vector<UINT8>(Left.VlanList, Left.VlanList + 100), std::vector<UINT8>(100, 0));

  // With no VLAN left the card itself carries the untagged network again.
  ASSERT_EQ(Remove({0}).Status, EFI_SUCCESS);
  EXPECT_EQ(ListedPrompts(), std::vector<std::u16string>{});
  EXPECT_EQ(VlanHandle(20), nullptr);
  // Removing the last VLAN leaves the list empty, which makes RemoveVlans connect the card's own
  // handle again.
  EXPECT_TRUE(HasIp4(Card()));
}

TEST_F(PindlePageTest, RefusedChangesShowTheirStatusInAPopup) {
  ASSERT_EQ(Add(10, 3).Status, EFI_SUCCESS);
  // VLAN 10 goes by other means after the list was built; the failed
  // removal refreshes the list, so the add comes second.
  ASSERT_EQ(Vlans()->Remove(Vlans(), 10), EFI_SUCCESS);
  struct Case {
    const char *What;
    std::function<Answer()> Change;
    const char *Popup;
  };
  // The first case relies on the page's stale list: place 0 still names VLAN 10 although the
  // protocol no longer has it. Swapping the cases would break it, since the add also rebuilds the
  // list and place 0 would then be empty.
  const Case Cases[] = {
      {"a VLAN no longer there", [&] { return Remove({0}); }, "Failed to remove VLAN 10: Not Found"},
      {"VLAN 0 is the untagged network", [&] { return Add(0, 2); }, "Failed to add VLAN 0: Invalid Parameter"},
  };
  for (const Case &Each : Cases) {
    // The key has to be queued before the change, because the popup waits for one inside the
    // callback and the test would not get past Change without it.
    Machine_->Machine().Console().PushKey({SCAN_NULL, u'\r', 0});
    const Answer Result = Each.Change();
    // A refused change still returns success from the callback; the operator learns of the refusal
    // from the popup alone.
    EXPECT_EQ(Result.Status, EFI_SUCCESS) << Each.What;
    EXPECT_NE(ScreenText().find(Each.Popup), std::string::npos) << Each.What << ":\n" << ScreenText();
    EXPECT_NE(ScreenText().find("Press any key to continue"), std::string::npos) << Each.What;
    EXPECT_EQ(Machine_->Machine().Console().QueuedKeys(), 0u) << Each.What << ": the popup waited for the key";
    EXPECT_EQ(ListedPrompts(), std::vector<std::u16string>{}) << Each.What;
  }
}

TEST_F(PindlePageTest, AFailedFindGivesAnEmptyList) {
  ASSERT_EQ(Add(10, 3).Status, EFI_SUCCESS);
  ASSERT_EQ(ListedPrompts().size(), 1u);
  // Gone by other means: Find fails with nothing configured, and entering
  // the page shows no stale entry.
  ASSERT_EQ(Vlans()->Remove(Vlans(), 10), EFI_SUCCESS);
  EXPECT_EQ(Ask(EFI_BROWSER_ACTION_CHANGING, kEnterQuestion).Status, EFI_SUCCESS);
  EXPECT_EQ(ListedPrompts(), std::vector<std::u16string>{});
  // Nothing listed, so a remove with any box set removes nothing.
  EXPECT_EQ(Remove({0}).Status, EFI_SUCCESS);
  EXPECT_EQ(ScreenText().find("Failed"), std::string::npos);
}

TEST_F(PindlePageTest, EnteringThePageListsVlansAddedByOtherMeans) {
  // As many as the managed network keeps (16), set without the page.
  std::vector<Entry> Expected;
  for (UINT16 Place = 0; Place < 16; Place++) {
    // The ids run from 1 to 15 * 270 + 1 = 4051, so they are distinct, within the valid range and
    // of one to four digits, which also tests the padding in the prompt. Priorities go through 0
    // to 7 twice.
    const UINT16 Id = static_cast<UINT16>(Place * 270 + 1);
    ASSERT_EQ(Vlans()->Set(Vlans(), Id, static_cast<UINT8>(Place % 8)), EFI_SUCCESS);
    char Text[40];
    std::snprintf(Text, sizeof(Text), "  VLAN ID:%4u, Priority:%u", Id, Place % 8);
    Expected.push_back({std::u16string(Text, Text + std::strlen(Text)), static_cast<EFI_QUESTION_ID>(3 + Place),
                        static_cast<UINT16>(3 + Place)});
  }
  // VLANs set directly on the protocol do not reach the page's list by themselves; the enter
  // question makes the callback rebuild it.
  EXPECT_EQ(Ask(EFI_BROWSER_ACTION_CHANGING, kEnterQuestion).Status, EFI_SUCCESS);
  EXPECT_EQ(Listed(), Expected);
  // The last place removes the last VLAN listed.
  ASSERT_EQ(Remove({15}).Status, EFI_SUCCESS);
  Expected.pop_back();
  EXPECT_EQ(Listed(), Expected);
}

TEST_F(PindlePageTest, ConfigAccessKeepsNothingAndAnswersZeros) {
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = Page();
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  ASSERT_EQ(Access->ExtractConfig(Access, nullptr, &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ(Progress, nullptr);
  // The width 0x68 is 104 bytes, the size of the whole varstore block, and each byte takes two hex
  // digits, which gives 208 zeros.
  const std::u16string Whole = ConfigHeader() + u"&OFFSET=0&WIDTH=0000000000000068&VALUE=" + std::u16string(208, u'0');
  EXPECT_EQ(std::u16string(Results), Whole);
  Bs->FreePool(Results);

  // A header alone asks for the whole block; Progress then ends the request.
  std::u16string Header = ConfigHeader();
  ASSERT_EQ(Access->ExtractConfig(Access, Header.data(), &Progress, &Results), EFI_SUCCESS);
  // Progress must point into the caller's own string, not into the longer request that the driver
  // builds from the header.
  EXPECT_EQ(Progress, Header.data() + Header.size());
  EXPECT_EQ(std::u16string(Results), Whole);
  Bs->FreePool(Results);

  // Even after an add the block reads as zeros.
  ASSERT_EQ(Add(10, 3).Status, EFI_SUCCESS);
  std::u16string Part = ConfigHeader() + u"&OFFSET=0&WIDTH=0003";
  ASSERT_EQ(Access->ExtractConfig(Access, Part.data(), &Progress, &Results), EFI_SUCCESS);
  // Three bytes were asked for, so the value has six digits. A request that names its own offset
  // and width is answered as it stands, not widened to the whole block.
  EXPECT_EQ(std::u16string(Results), ConfigHeader() + u"&OFFSET=0&WIDTH=0003&VALUE=000000");
  Bs->FreePool(Results);

  std::u16string Other = u"GUID=00000000000000000000000000000000&NAME=" + NameHex(u"VlanNvData") + u"&PATH=00";
  struct Refusal {
    EFI_STRING Request;
    EFI_STATUS Extract;
    EFI_STATUS Route;
  };
  for (const Refusal &Each : {Refusal{Other.data(), EFI_NOT_FOUND, EFI_NOT_FOUND}}) {
    Progress = nullptr;
    EXPECT_EQ(Access->ExtractConfig(Access, Each.Request, &Progress, &Results), Each.Extract);
    // On a refusal Progress points at the start of the request, meaning that nothing of it was
    // taken.
    EXPECT_EQ(Progress, Each.Request);
    Progress = nullptr;
    EXPECT_EQ(Access->RouteConfig(Access, Each.Request, &Progress), Each.Route);
    EXPECT_EQ(Progress, Each.Request);
  }
  EXPECT_EQ(Access->ExtractConfig(Access, Header.data(), nullptr, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Access->ExtractConfig(Access, Header.data(), &Progress, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Access->RouteConfig(Access, nullptr, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Access->RouteConfig(Access, Header.data(), nullptr), EFI_INVALID_PARAMETER);

  // A route of the page's own varstore stores nothing and reads to its end.
  std::u16string Route = Whole;
  ASSERT_EQ(Access->RouteConfig(Access, Route.data(), &Progress), EFI_SUCCESS);
  EXPECT_EQ(Progress, Route.data() + Route.size());
  // The one VLAN is the one added above: routing a block of zeros neither adds a VLAN nor removes
  // it.
  EXPECT_EQ(Configured().size(), 1u);
}

TEST_F(PindlePageTest, CallbackAnswersOnlyTheBrowsersChangeActions) {
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = Page();
  EFI_IFR_TYPE_VALUE Value{};
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  struct Case {
    EFI_BROWSER_ACTION Action;
    EFI_STATUS Status;
  };
  for (const Case &Each :
       {Case{EFI_BROWSER_ACTION_FORM_OPEN, EFI_SUCCESS}, Case{EFI_BROWSER_ACTION_FORM_CLOSE, EFI_SUCCESS},
        Case{EFI_BROWSER_ACTION_RETRIEVE, EFI_UNSUPPORTED},
        Case{EFI_BROWSER_ACTION_DEFAULT_STANDARD, EFI_UNSUPPORTED}}) {
    // The question is the add button's, so an action mistaken for a change would try to add a VLAN
    // and set Request. The checks after the loop show that neither happened.
    EXPECT_EQ(Access->Callback(Access, Each.Action, kAddQuestion, EFI_IFR_TYPE_OTHER, &Value, &Request), Each.Status)
        << Each.Action;
  }
  EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_NONE);
  EXPECT_EQ(Configured().size(), 0u);
}

TEST_F(PindlePageTest, StopTakesOnlyThePageAsItsChild) {
  // The binding that opened the card's VLAN configuration by driver.
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Opens = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs->OpenProtocolInformation(Card(), &gEfiVlanConfigProtocolGuid, &Opens, &Count), EFI_SUCCESS);
  EFI_HANDLE Agent = nullptr;
  for (UINTN Index = 0; Index < Count; Index++) {
    // A protocol interface can be open by driver for only one agent at a time, so the entry with
    // this attribute names the driver that manages the card's VLAN configuration.
    if ((Opens[Index].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
      Agent = Opens[Index].AgentHandle;
    }
  }
  Bs->FreePool(Opens);
  auto *Binding = Protocol<EFI_DRIVER_BINDING_PROTOCOL>(Agent, &gEfiDriverBindingProtocolGuid);
  ASSERT_NE(Binding, nullptr);
  EXPECT_EQ(Binding->Version, 0x0Au);
  EXPECT_EQ(Protocol<VOID>(Agent, &gEfiComponentNameProtocolGuid), nullptr) << "only the binding is installed";
  EXPECT_EQ(Protocol<VOID>(Agent, &gEfiComponentName2ProtocolGuid), nullptr);

  EFI_HANDLE Page = PageHandle();
  EFI_HANDLE Two[] = {Page, Card()};
  EFI_HANDLE Foreign[] = {Card()};
  // The first handle is the real page, yet the call is refused on the count alone, before anything
  // is uninstalled; the page is therefore still there below.
  EXPECT_EQ(Binding->Stop(Binding, Card(), 2, Two), EFI_DEVICE_ERROR);
  EXPECT_EQ(Binding->Stop(Binding, Card(), 1, Foreign), EFI_DEVICE_ERROR);
  EXPECT_EQ(PageHandles().size(), 1u);

  // With no child named, the driver model first calls Stop for the page child and then once more
  // with no children, so this goes through both halves of Stop.
  ASSERT_EQ(Bs->DisconnectController(Card(), Agent, nullptr), EFI_SUCCESS);
  EXPECT_EQ(PageHandles().size(), 0u);
  EXPECT_EQ(Bs->OpenProtocolInformation(Card(), &gEfiVlanConfigProtocolGuid, &Opens, &Count), EFI_SUCCESS);
  for (UINTN Index = 0; Index < Count; Index++) {
    EXPECT_NE(Opens[Index].AgentHandle, Agent) << "every open of the driver is closed";
  }
  Bs->FreePool(Opens);
  // A connect that is not recursive is enough, because the driver binds to the card itself.
  ASSERT_EQ(Bs->ConnectController(Card(), nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(PageHandles().size(), 1u);
  EXPECT_EQ(PageString(3), u"VLAN Configuration (MAC:025A454C0001)");
}

TEST_F(PindleMachine, VlansAddedOnThePageComeBackAfterARestart) {
  const std::filesystem::path Variables = std::filesystem::temp_directory_path() / "PindleRestart.vars";
  // A file left by an earlier run would bring its VLANs back at the first boot.
  std::filesystem::remove(Variables);
  Boot({"slirp"}, Variables.string());
  ASSERT_EQ(Add(10, 3).Status, EFI_SUCCESS);
  // The second machine starts from the same variables file, the only thing that carries the VLAN
  // over from the first.
  Boot({"slirp"}, Variables.string());
  EXPECT_EQ(Ask(EFI_BROWSER_ACTION_CHANGING, kEnterQuestion).Status, EFI_SUCCESS);
  EXPECT_EQ(ListedPrompts(), std::vector<std::u16string>{u"  VLAN ID:  10, Priority:3"});
  EXPECT_TRUE(HasIp4(VlanHandle(10)));
  // The machine goes before its variables file is deleted, so it cannot use or write the file
  // afterwards.
  Machine_.reset();
  std::filesystem::remove(Variables);
}

}  // namespace
