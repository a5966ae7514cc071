// The page's answers and "Save Changes" on one interface's working copy:
// each refused input gives its pop-up text and leaves the copy alone, the
// save checks run over what would be stored, and secrets never come back.
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "../IScsiConfig.h"
#include "../IScsiConfigForm.h"
#include "../IScsiDriver.h"

namespace {

// Drives the form code through three things the fixture shares: Entry, the working copy of one
// interface; Form, the browser's buffer; and Message, the pop-up text a call leaves behind. A test
// puts an answer into Form, passes the question's number to IScsiFormAnswerChanged, then looks at
// the status, Message and Entry. The save tests start from FillValidEntry, change a setting, save,
// and read the stored variables back. Those variables are named by Entry.MacString, so the name
// must be in place before a save or a read.
constexpr CHAR16 kMac[] = u"02-5A-45-4C-00-01";

// Writes a text over a field of the page's buffer and its End character,
// as the browser does; a text as long as both leaves no NUL.
template <size_t N>
void SetText(CHAR16 (&Field)[N], const std::u16string &Text) {
  // Both calls can reach N + 1 units, so pass only a field that has one more CHAR16 behind it.
  // Clearing that whole span first keeps the tail of a longer earlier answer from following a
  // shorter one.
  std::memset(Field, 0, (N + 1) * sizeof(CHAR16));
  std::memcpy(Field, Text.data(), std::min(Text.size(), N + 1) * sizeof(CHAR16));
}

template <size_t N>
void SetNarrow(CHAR8 (&Field)[N], const char *Text) {
  std::memset(Field, 0, sizeof(Field));
  // Copies at most N - 1 bytes, so the last byte keeps its zero from the memset, and a text that
  // is too long is cut but still terminated.
  std::strncpy(Field, Text, N - 1);
}

EFI_IPv4_ADDRESS Ip(UINT8 A, UINT8 B, UINT8 C, UINT8 D) {
  return {{A, B, C, D}};
}

// gtest builds a new fixture for each TEST_F, so changes to Entry or Form do not pass from test to
// test, only between the passes of a loop inside one test.
struct FormFixture : ::testing::Test {
  FirmwareTestMachine Machine;
  ISCSI_CONFIG_FORM_ENTRY Entry{};
  ISCSI_CONFIG_IFR_NVDATA Form{};
  // Out parameter of the form calls. It keeps its old value until something overwrites it, so the
  // loops that compare its text set it back to nullptr before the call.
  const CHAR16 *Message = nullptr;

  FormFixture() { std::memcpy(Entry.MacString, kMac, sizeof(kMac)); }

  // A static initiator and target with one-way CHAP that passes every check.
  void FillValidEntry() {
    ISCSI_SESSION_CONFIG_NVDATA &Session = Entry.SessionConfigData;
    Session.LocalIp = Ip(10, 0, 0, 5);
    Session.SubnetMask = Ip(255, 255, 255, 0);
    Session.Gateway = Ip(10, 0, 0, 1);
    Session.TargetIp = Ip(10, 0, 0, 9);
    SetNarrow(Session.TargetName, "iqn.2026-01.org.zel:disk");
    SetNarrow(Entry.AuthConfigData.CHAPName, "zel");
    SetNarrow(Entry.AuthConfigData.CHAPSecret, "initiator-12");
    SetNarrow(Entry.AuthConfigData.ReverseCHAPName, "target");
    SetNarrow(Entry.AuthConfigData.ReverseCHAPSecret, "target-secret");
    // The conversion fills Form from Entry, so the entry has to be complete first, and the form's
    // own choices are set afterwards so that the conversion cannot undo them.
    IScsiConfigToFormData(&Entry, &Form);
    Form.Enabled = 1;
    Form.CHAPType = ISCSI_CHAP_UNI;
    Form.TargetPort = 3261;
  }

  // A u16string cannot be built from a null pointer, so a missing message reads as empty text and
  // can be compared like one.
  std::u16string MessageText() const { return Message == nullptr ? u"" : std::u16string(Message); }
};

TEST_F(FormFixture, AddressAnswersAreCheckedAgainstTheStoredMask) {
  struct Case {
    EFI_QUESTION_ID Question;
    std::u16string Text;
    EFI_IPv4_ADDRESS StoredMask;
    const char16_t *Refusal;  // nullptr when taken
  };
  const EFI_IPv4_ADDRESS NoMask = Ip(0, 0, 0, 0);
  const EFI_IPv4_ADDRESS Mask24 = Ip(255, 255, 255, 0);
  const Case Cases[] = {
      {ISCSI_QUESTION_SUBNET_MASK, u"255.0.255.0", NoMask, u"Invalid Subnet Mask!"},
      {ISCSI_QUESTION_SUBNET_MASK, u"0.0.0.0", Mask24, nullptr},
      {ISCSI_QUESTION_SUBNET_MASK, u"255.255.240.0", NoMask, nullptr},
      {ISCSI_QUESTION_LOCAL_IP, u"10.0.0.5", Mask24, nullptr},
      {ISCSI_QUESTION_LOCAL_IP, u"10.0.0.255", Mask24, u"Invalid IP address!"},
      {ISCSI_QUESTION_LOCAL_IP, u"10.0.0.255", NoMask, nullptr},
      {ISCSI_QUESTION_LOCAL_IP, u"10.0.0", NoMask, u"Invalid IP address!"},
      {ISCSI_QUESTION_LOCAL_IP, u"10.0.0.\u0135", NoMask, u"Invalid IP address!"},
      {ISCSI_QUESTION_LOCAL_IP, u"1111111111111111", NoMask, u"Invalid IP address!"},
      {ISCSI_QUESTION_GATEWAY, u"0.0.0.0", NoMask, nullptr},
      {ISCSI_QUESTION_GATEWAY, u"10.0.0.0", Mask24, u"Invalid Gateway!"},
      {ISCSI_QUESTION_GATEWAY, u"10.0.0.1", Mask24, nullptr},
      {ISCSI_QUESTION_TARGET_IP, u"0.0.0.0", NoMask, u"Invalid IP address!"},
      {ISCSI_QUESTION_TARGET_IP, u"255.255.255.255", NoMask, u"Invalid IP address!"},
      {ISCSI_QUESTION_TARGET_IP, u"192.168.7.3", NoMask, nullptr},
  };
  for (const Case &Each : Cases) {
    std::string Label(Each.Text.begin(), Each.Text.end());
    // Addresses other than the answer's, so that taking it shows.
    Entry = {};
    Entry.SessionConfigData.LocalIp = Entry.SessionConfigData.Gateway = Entry.SessionConfigData.TargetIp =
        Ip(1, 2, 3, 4);
    Entry.SessionConfigData.SubnetMask = Each.StoredMask;
    // The four form fields must share one array type. Only then does the conditional yield a
    // reference to the field itself, with the length from which SetText deduces N.
    auto &Field = Each.Question == ISCSI_QUESTION_LOCAL_IP      ? Form.LocalIp
                  : Each.Question == ISCSI_QUESTION_SUBNET_MASK ? Form.SubnetMask
                  : Each.Question == ISCSI_QUESTION_GATEWAY     ? Form.Gateway
                                                                : Form.TargetIp;
    SetText(Field, Each.Text);
    const ISCSI_CONFIG_FORM_ENTRY Before = Entry;
    Message = nullptr;
    EFI_STATUS Status = IScsiFormAnswerChanged(&Entry, Each.Question, &Form, &Message);
    if (Each.Refusal != nullptr) {
      EXPECT_EQ(Status, EFI_INVALID_PARAMETER) << Label;
      EXPECT_EQ(MessageText(), Each.Refusal) << Label;
      // Compares the whole entry rather than the answered field, so a half-parsed address or a
      // write to a neighbouring field is caught too.
      EXPECT_EQ(std::memcmp(&Before, &Entry, sizeof(Entry)), 0) << Label << ": a refused answer changed the entry";
    } else {
      EXPECT_EQ(Status, EFI_SUCCESS) << Label;
      EXPECT_NE(std::memcmp(&Before, &Entry, sizeof(Entry)), 0) << Label << ": the answer was not taken";
    }
  }
}

TEST_F(FormFixture, NamesAndLunAreNormalisedOrRefused) {
  // Capitals are accepted and folded, so the stored name is the lower-case form of what was typed.
  SetText(Form.TargetName, u"IQN.2026-01.Org.Zel:Disk");
  ASSERT_EQ(IScsiFormAnswerChanged(&Entry, ISCSI_QUESTION_TARGET_NAME, &Form, &Message), EFI_SUCCESS);
  EXPECT_STREQ(Entry.SessionConfigData.TargetName, "iqn.2026-01.org.zel:disk");

  SetText(Form.TargetName, u"iqn.2026-01.org.zel:d\u00e9");
  EXPECT_EQ(IScsiFormAnswerChanged(&Entry, ISCSI_QUESTION_TARGET_NAME, &Form, &Message), EFI_INVALID_PARAMETER);
  EXPECT_EQ(MessageText(), u"Invalid iSCSI Name!");
  EXPECT_STREQ(Entry.SessionConfigData.TargetName, "iqn.2026-01.org.zel:disk");

  // Each group of four hex digits gives two bytes in reading order, 4752 becoming 0x47 0x52, and
  // digits of either case are taken.
  SetText(Form.BootLun, u"4752-3A4F-6b7e-2F99");
  ASSERT_EQ(IScsiFormAnswerChanged(&Entry, ISCSI_QUESTION_BOOT_LUN, &Form, &Message), EFI_SUCCESS);
  const std::array<UINT8, 8> Lun{0x47, 0x52, 0x3A, 0x4F, 0x6B, 0x7E, 0x2F, 0x99};
  EXPECT_EQ(std::memcmp(Entry.SessionConfigData.BootLun, Lun.data(), Lun.size()), 0);
  // The first group has five digits, more than its two bytes can hold.
  SetText(Form.BootLun, u"12345-1");
  EXPECT_EQ(IScsiFormAnswerChanged(&Entry, ISCSI_QUESTION_BOOT_LUN, &Form, &Message), EFI_INVALID_PARAMETER);
  EXPECT_EQ(MessageText(), u"Invalid LUN string!");
  EXPECT_EQ(std::memcmp(Entry.SessionConfigData.BootLun, Lun.data(), Lun.size()), 0);
}

TEST_F(FormFixture, TheInitiatorNameNeedsNoInterfaceAndABadOneIsRefused) {
  struct Case {
    std::u16string Text;
    bool Taken;
  };
  // The valid name goes first, so that the refused ones have something to damage; the read after
  // the loop must still find it.
  const Case Cases[] = {
      {u"iqn.2026-01.org.zel:host", true}, {u"not a name", false}, {u"iqn.2026-01.org.z\u00e9l", false}};
  for (const Case &Each : Cases) {
    std::string Label(Each.Text.begin(), Each.Text.end());
    SetText(Form.InitiatorName, Each.Text);
    Message = nullptr;
    EFI_STATUS Status = IScsiFormAnswerChanged(nullptr, ISCSI_QUESTION_INITIATOR_NAME, &Form, &Message);
    EXPECT_EQ(EFI_ERROR(Status), !Each.Taken) << Label;
    EXPECT_EQ(MessageText(), Each.Taken ? u"" : u"Invalid iSCSI Name!") << Label;
  }
  CHAR8 Name[ISCSI_NAME_MAX_SIZE] = {};
  UINTN Size = sizeof(Name);
  ASSERT_EQ(mIScsiInitiatorName.Get(&mIScsiInitiatorName, &Size, Name), EFI_SUCCESS);
  EXPECT_STREQ(Name, "iqn.2026-01.org.zel:host");
}

TEST_F(FormFixture, IsidTakesSixDigitsIntoItsLastThreeBytes) {
  const UINT8 Start[6] = {0x0A, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  struct Case {
    std::u16string Text;
    const char16_t *Shown;  // the rewritten text, nullptr when refused
  };
  // F07901 becomes F0 79 01 in place of DD EE FF while 0A BB CC stay, so the form then shows
  // 0ABBCCF07901, in upper case even when typed as f07901. That twelve-digit text is itself
  // refused as an answer, as are five digits or a G.
  const Case Cases[] = {{u"F07901", u"0ABBCCF07901"},
                        {u"f07901", u"0ABBCCF07901"},
                        {u"0ABBCCF07901", nullptr},
                        {u"F0790", nullptr},
                        {u"F0790G", nullptr}};
  for (const Case &Each : Cases) {
    std::string Label(Each.Text.begin(), Each.Text.end());
    // A row that is taken may change these bytes, so each pass puts Start back and a refused row
    // can be compared with it.
    std::memcpy(Entry.SessionConfigData.IsId, Start, sizeof(Start));
    SetText(Form.IsId, Each.Text);
    Message = nullptr;
    EFI_STATUS Status = IScsiFormAnswerChanged(&Entry, ISCSI_QUESTION_ISID, &Form, &Message);
    if (Each.Shown == nullptr) {
      EXPECT_EQ(Status, EFI_INVALID_PARAMETER) << Label;
      EXPECT_EQ(MessageText(), u"Error! Input is incorrect, please input 6 hex numbers!\n") << Label;
      EXPECT_EQ(std::memcmp(Entry.SessionConfigData.IsId, Start, sizeof(Start)), 0) << Label;
    } else {
      EXPECT_EQ(Status, EFI_SUCCESS) << Label;
      EXPECT_EQ(std::u16string(Form.IsId), Each.Shown) << Label;
    }
  }
}

TEST_F(FormFixture, SecretsAreNeverShownBackAndAnEmptyAnswerKeepsTheStoredOne) {
  FillValidEntry();
  // Entry holds both secrets by now, yet their form fields stay empty, while the name is copied
  // across.
  EXPECT_EQ(Form.CHAPSecret[0], u'\0');
  EXPECT_EQ(Form.ReverseCHAPSecret[0], u'\0');
  EXPECT_EQ(std::u16string(Form.CHAPName), u"zel");

  // Form.CHAPSecret is still empty here. Taking that literally would wipe the stored secret
  // whenever the user left the field alone.
  ASSERT_EQ(IScsiFormAnswerChanged(&Entry, ISCSI_QUESTION_CHAP_SECRET, &Form, &Message), EFI_SUCCESS);
  EXPECT_STREQ(Entry.AuthConfigData.CHAPSecret, "initiator-12");

  SetText(Form.CHAPSecret, u"another-secret");
  ASSERT_EQ(IScsiFormAnswerChanged(&Entry, ISCSI_QUESTION_CHAP_SECRET, &Form, &Message), EFI_SUCCESS);
  EXPECT_STREQ(Entry.AuthConfigData.CHAPSecret, "another-secret");
  EXPECT_EQ(Form.CHAPSecret[0], u'\0') << "a typed secret stayed in the browser's copy";

  SetText(Form.ReverseCHAPSecret, u"caf\u00e9-secret-1");
  EXPECT_EQ(IScsiFormAnswerChanged(&Entry, ISCSI_QUESTION_REVERSE_CHAP_SECRET, &Form, &Message), EFI_INVALID_PARAMETER);
  EXPECT_EQ(MessageText(), u"Invalid CHAP Secret!");
  EXPECT_STREQ(Entry.AuthConfigData.ReverseCHAPSecret, "target-secret");
}

// Each text field is stored whole, so a shorter answer must leave no tail of
// the longer one (a secret's, above all) behind its NUL.
TEST_F(FormFixture, AShorterAnswerLeavesNothingOfTheLongerOneInTheStoredField) {
  // Plain pointers let fields of different lengths share one table; StoredSize carries the length
  // that a CHAR8 pointer no longer knows.
  struct Case {
    EFI_QUESTION_ID Question;
    CHAR16 *FormField;
    CHAR8 *Stored;
    size_t StoredSize;
  };
  FillValidEntry();
  ISCSI_CHAP_AUTH_CONFIG_NVDATA &Auth = Entry.AuthConfigData;
  const Case Cases[] = {
      {ISCSI_QUESTION_CHAP_NAME, Form.CHAPName, Auth.CHAPName, sizeof(Auth.CHAPName)},
      {ISCSI_QUESTION_CHAP_SECRET, Form.CHAPSecret, Auth.CHAPSecret, sizeof(Auth.CHAPSecret)},
      {ISCSI_QUESTION_REVERSE_CHAP_SECRET, Form.ReverseCHAPSecret, Auth.ReverseCHAPSecret,
       sizeof(Auth.ReverseCHAPSecret)},
      {ISCSI_QUESTION_TARGET_NAME, Form.TargetName, Entry.SessionConfigData.TargetName,
       sizeof(Entry.SessionConfigData.TargetName)},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Question);
    // X in each byte but the last stands for the longest value the field can hold, so an X still
    // there after the answer is a leftover.
    std::memset(Each.Stored, 'X', Each.StoredSize);
    Each.Stored[Each.StoredSize - 1] = '\0';
    std::u16string Short = Each.Question == ISCSI_QUESTION_TARGET_NAME ? u"iqn.2026-01.org.zel:d" : u"short-secret";
    // SetText needs the array type, which FormField has lost, so the text and its NUL are copied
    // by hand.
    std::memcpy(Each.FormField, Short.c_str(), (Short.size() + 1) * sizeof(CHAR16));
    ASSERT_EQ(IScsiFormAnswerChanged(&Entry, Each.Question, &Form, &Message), EFI_SUCCESS);
    // The expected field is the short text followed by zeros up to its full size. A string
    // comparison would stop at the first NUL and miss a tail.
    std::vector<CHAR8> Expected(Each.StoredSize, '\0');
    std::copy(Short.begin(), Short.end(), Expected.begin());
    EXPECT_EQ(std::vector<CHAR8>(Each.Stored, Each.Stored + Each.StoredSize), Expected);
  }
}

TEST_F(FormFixture, SaveRefusesEachInconsistentSettingWithItsMessage) {
  struct Case {
    const char *What;
    // The lambdas capture nothing, so they convert to plain function pointers. They get both
    // structures because the save takes addresses, names and secrets from the entry, but Enabled,
    // CHAPType and the DHCP flags from the form.
    void (*Change)(ISCSI_CONFIG_FORM_ENTRY &, ISCSI_CONFIG_IFR_NVDATA &);
    const char16_t *Refusal;
  };
  const Case Cases[] = {
      {"gateway outside the subnet",
       [](ISCSI_CONFIG_FORM_ENTRY &E, ISCSI_CONFIG_IFR_NVDATA &) { E.SessionConfigData.Gateway = Ip(10, 0, 1, 1); },
       u"Local IP and Gateway are not in the same subnet."},
      {"gateway without a mask",
       [](ISCSI_CONFIG_FORM_ENTRY &E, ISCSI_CONFIG_IFR_NVDATA &) { E.SessionConfigData.SubnetMask = Ip(0, 0, 0, 0); },
       u"Gateway address is set but subnet mask is zero."},
      {"no target address",
       [](ISCSI_CONFIG_FORM_ENTRY &E, ISCSI_CONFIG_IFR_NVDATA &) { E.SessionConfigData.TargetIp = Ip(0, 0, 0, 0); },
       u"Target IP is invalid!"},
      {"no target name",
       [](ISCSI_CONFIG_FORM_ENTRY &E, ISCSI_CONFIG_IFR_NVDATA &) { E.SessionConfigData.TargetName[0] = '\0'; },
       u"iSCSI target name is NULL!"},
      {"CHAP without a secret",
       [](ISCSI_CONFIG_FORM_ENTRY &E, ISCSI_CONFIG_IFR_NVDATA &) { E.AuthConfigData.CHAPSecret[0] = '\0'; },
       u"CHAP Name or CHAP Secret is invalid!"},
      {"mutual CHAP without a reverse name",
       [](ISCSI_CONFIG_FORM_ENTRY &E, ISCSI_CONFIG_IFR_NVDATA &F) {
         F.CHAPType = ISCSI_CHAP_MUTUAL;
         E.AuthConfigData.ReverseCHAPName[0] = '\0';
       },
       u"Reverse CHAP Name or Reverse CHAP Secret is invalid!"},
      {"mutual CHAP with one secret both ways",
       [](ISCSI_CONFIG_FORM_ENTRY &E, ISCSI_CONFIG_IFR_NVDATA &F) {
         F.CHAPType = ISCSI_CHAP_MUTUAL;
         // The same text FillValidEntry stores as CHAPSecret. It is acceptable on its own, so
         // being equal is the one thing left to refuse.
         SetNarrow(E.AuthConfigData.ReverseCHAPSecret, "initiator-12");
       },
       u"CHAP Secret and Reverse CHAP Secret must differ!"},
      {"gateway 0.0.0.0 without a mask",
       [](ISCSI_CONFIG_FORM_ENTRY &E, ISCSI_CONFIG_IFR_NVDATA &) {
         // Clearing the mask alone is refused above, as the gateway is then still 10.0.0.1. With
         // the gateway zero as well, the pair is consistent.
         E.SessionConfigData.SubnetMask = Ip(0, 0, 0, 0);
         E.SessionConfigData.Gateway = Ip(0, 0, 0, 0);
       },
       nullptr},
      {"target from DHCP needs no static target",
       [](ISCSI_CONFIG_FORM_ENTRY &E, ISCSI_CONFIG_IFR_NVDATA &F) {
         // With both flags set, the empty target address and name, each refused above for a static
         // target, are let through.
         F.InitiatorInfoFromDhcp = 1;
         F.TargetInfoFromDhcp = 1;
         E.SessionConfigData.TargetIp = Ip(0, 0, 0, 0);
         E.SessionConfigData.TargetName[0] = '\0';
       },
       nullptr},
      {"mutual CHAP with two secrets",
       [](ISCSI_CONFIG_FORM_ENTRY &, ISCSI_CONFIG_IFR_NVDATA &F) { F.CHAPType = ISCSI_CHAP_MUTUAL; }, nullptr},
      {"disabled settings are not checked",
       [](ISCSI_CONFIG_FORM_ENTRY &E, ISCSI_CONFIG_IFR_NVDATA &F) {
         // A zero target address is refused while Enabled is 1, so a successful save shows that
         // the check was skipped.
         F.Enabled = 0;
         E.SessionConfigData.TargetIp = Ip(0, 0, 0, 0);
       },
       nullptr},
  };
  for (const Case &Each : Cases) {
    // Size zero deletes a variable. Both records must go, or one saved by an earlier row would
    // still be found after a refused save. The status is ignored because the first pass has
    // nothing to delete. The name is read from Entry, so this comes before the reset below.
    gRT->SetVariable(Entry.MacString, &gEfiIScsiInitiatorNameProtocolGuid, 0, 0, nullptr);
    gRT->SetVariable(Entry.MacString, &gIScsiConfigVariableGuid, 0, 0, nullptr);
    Entry = {};
    std::memcpy(Entry.MacString, kMac, sizeof(kMac));
    FillValidEntry();
    Each.Change(Entry, Form);
    Message = nullptr;
    EFI_STATUS Status = IScsiFormAnswerChanged(&Entry, ISCSI_QUESTION_SAVE, &Form, &Message);
    ISCSI_SESSION_CONFIG_NVDATA Stored;
    // Asks the variable store itself, not just the save's status. Stored has no initial value, so
    // it may be compared only once this read has succeeded.
    EFI_STATUS Read =
        IScsiReadConfigVariable(Entry.MacString, &gEfiIScsiInitiatorNameProtocolGuid, sizeof(Stored), &Stored);
    if (Each.Refusal != nullptr) {
      EXPECT_EQ(Status, EFI_INVALID_PARAMETER) << Each.What;
      EXPECT_EQ(MessageText(), Each.Refusal) << Each.What;
      EXPECT_EQ(Read, EFI_NOT_FOUND) << Each.What << ": a refused save stored settings";
    } else {
      EXPECT_EQ(Status, EFI_SUCCESS) << Each.What << ": " << std::string(MessageText().begin(), MessageText().end());
      ASSERT_EQ(Read, EFI_SUCCESS) << Each.What;
      // Equality also means that the save wrote the form's choices into the working copy, not just
      // into the variable.
      EXPECT_EQ(std::memcmp(&Stored, &Entry.SessionConfigData, sizeof(Stored)), 0) << Each.What;
    }
  }
}

TEST_F(FormFixture, SaveStoresBothRecordsAndPortZeroBecomesTheDefault) {
  FillValidEntry();
  Form.TargetPort = 0;
  ASSERT_EQ(IScsiFormSave(&Entry, &Form, &Message), EFI_SUCCESS);
  ISCSI_SESSION_CONFIG_NVDATA Session;
  ISCSI_CHAP_AUTH_CONFIG_NVDATA Auth;
  ASSERT_EQ(IScsiReadConfigVariable(Entry.MacString, &gEfiIScsiInitiatorNameProtocolGuid, sizeof(Session), &Session),
            EFI_SUCCESS);
  // Both records use the MAC string as their variable name; the GUID alone tells them apart.
  ASSERT_EQ(IScsiReadConfigVariable(Entry.MacString, &gIScsiConfigVariableGuid, sizeof(Auth), &Auth), EFI_SUCCESS);
  UINT16 Port = Session.TargetPort;
  EXPECT_EQ(Port, ISCSI_DEFAULT_TARGET_PORT);
  EXPECT_EQ(Session.Enabled, 1);
  EXPECT_EQ(Auth.CHAPType, ISCSI_CHAP_UNI);
  EXPECT_STREQ(Auth.CHAPSecret, "initiator-12");
  UINT32 Attributes = 0;
  UINTN Size = sizeof(Auth);
  // Goes to GetVariable directly because IScsiReadConfigVariable hands back no attributes. Without
  // EFI_VARIABLE_RUNTIME_ACCESS the record holding the secrets cannot be read through runtime
  // services after ExitBootServices.
  ASSERT_EQ(gRT->GetVariable(Entry.MacString, &gIScsiConfigVariableGuid, &Attributes, &Size, &Auth), EFI_SUCCESS);
  EXPECT_EQ(Attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
}

TEST_F(FormFixture, AFailedWriteAtSaveIsReportedNotSwallowed) {
  FillValidEntry();
  // MacString names the variables and UEFI refuses an empty variable name, so the settings still
  // pass their checks and it is the write that fails.
  Entry.MacString[0] = u'\0';
  EXPECT_TRUE(EFI_ERROR(IScsiFormSave(&Entry, &Form, &Message)));
  EXPECT_EQ(MessageText(), u"The iSCSI settings could not be stored!");
}

}  // namespace
