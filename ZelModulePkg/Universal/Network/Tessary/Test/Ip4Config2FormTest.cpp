// The IPv4 configuration page through its config access on the page's child
// handle: a static address saved from the page is applied and stored, bad
// input gives its message and leaves the interface as it was, and
// configurations reaching past the varstore are refused; the address texts
// both ways, with a DNS list longer than its field.
#include "../Ip4Config2Form.h"
#include "Ip4ServiceFixture.h"

#include <HostPkg/Console.h>

#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigRouting.h>

#include <cstring>
#include <vector>

namespace Ip4Test {
namespace {

// Drives the configuration page the way a form browser does and looks at what it shows, stores and
// reports. The texts here default to a valid setup, so a case names only the field it wants to
// spoil; StaticForm turns them into a varstore image. Save sends that image through the
// configuration routing protocol to the page, and Shown brings the page's current values back the
// same way. Changed instead hands the image to a fake browser and calls the page's callback for
// one question. The tests of plain text conversion call the helpers directly, without booting a
// machine.
struct FormTexts {
  std::u16string Station = u"10.0.2.15";
  std::u16string Mask = u"255.255.255.0";
  std::u16string Gateway = u"10.0.2.2";
  std::u16string Dns = u"10.0.2.3";
};

// Clears the field first, so leftovers do not follow a shorter text. A text of N or more
// characters fills the field and leaves no terminator.
template <std::size_t N>
void Put(CHAR16 (&Field)[N], const std::u16string &Text) {
  std::memset(Field, 0, sizeof(Field));
  std::memcpy(Field, Text.data(), std::min(Text.size(), N) * sizeof(CHAR16));
}

// Works on a copy one character longer, so a field filled to its end still reads as a terminated
// string.
template <std::size_t N>
std::u16string Read(const CHAR16 (&Field)[N]) {
  CHAR16 Copy[N + 1] = {};
  std::memcpy(Copy, Field, sizeof(Field));
  return Copy;
}

// Compares raw bytes, which includes whatever follows a text's terminator; this works because the
// forms compared start out zeroed.
bool Same(const IP4_CONFIG2_IFR_NVDATA &One, const IP4_CONFIG2_IFR_NVDATA &Other) {
  return std::memcmp(&One, &Other, sizeof(One)) == 0;
}

// DhcpEnable stays zero, which makes this a static configuration.
IP4_CONFIG2_IFR_NVDATA StaticForm(const FormTexts &Texts) {
  IP4_CONFIG2_IFR_NVDATA Form{};
  Form.Configure = 1;
  Put(Form.StationAddress, Texts.Station);
  Put(Form.SubnetMask, Texts.Mask);
  Put(Form.GatewayAddress, Texts.Gateway);
  Put(Form.DnsAddress, Texts.Dns);
  return Form;
}

// Takes over a pool string: copies it, frees it and gives an empty string for NULL.
std::u16string Owned(CHAR16 *Text) {
  std::u16string Out = Text == nullptr ? u"" : Text;
  if (Text != nullptr) {
    FreePool(Text);
  }
  return Out;
}

// A browser whose current copy of the varstore is Elements.
struct FakeBrowser {
  // Static because the protocol's functions are; Changed sets it anew before each callback.
  static inline std::u16string Elements;
  EFI_FORM_BROWSER2_PROTOCOL Protocol = {SendForm, BrowserCallback};

  static EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *, UINTN, EFI_GUID *,
                                    EFI_FORM_ID, const EFI_SCREEN_DESCRIPTOR *, EFI_BROWSER_ACTION_REQUEST *) {
    return EFI_UNSUPPORTED;
  }
  // Retrieval only, with the usual size exchange: a buffer that is too small gets the needed size
  // in bytes, terminator included, and no data.
  static EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *Size, EFI_STRING Data,
                                           BOOLEAN Retrieve, const EFI_GUID *, const CHAR16 *) {
    const UINTN Needed = (Elements.size() + 1) * sizeof(CHAR16);
    if (!Retrieve) {
      return EFI_UNSUPPORTED;
    }
    if (*Size < Needed) {
      *Size = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(Data, Elements.c_str(), Needed);
    return EFI_SUCCESS;
  }
};

class Ip4Config2FormTest : public Ip4ServiceTest {
 protected:
  void SetUp() override { Boot("slirp", true); }

  EFI_HANDLE Page() { return IpSb->Ip4Config2Instance.CallbackInfo.ChildHandle; }

  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access() {
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Found = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Page(), &gEfiHiiConfigAccessProtocolGuid, reinterpret_cast<VOID **>(&Found)),
              EFI_SUCCESS);
    return Found;
  }

  std::u16string Header() {
    return Owned(HiiBuildConfigHeader(&gIp4Config2FormSetGuid, IP4_CONFIG2_VARSTORE_NAME, Page()));
  }

  // The configuration string the browser would route for the whole form.
  std::u16string ConfigurationOf(const IP4_CONFIG2_IFR_NVDATA &Form) {
    // The width is in hexadecimal: 0260 is 608 bytes, the whole form. It has to follow the
    // structure when that changes size.
    std::u16string Request = Header() + u"&OFFSET=0&WIDTH=0260";
    EFI_STRING Results = nullptr;
    EFI_STRING Progress = nullptr;
    EXPECT_EQ(
        gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Request.data(), reinterpret_cast<const UINT8 *>(&Form),
                                         sizeof(Form), &Results, &Progress),
        EFI_SUCCESS);
    return Owned(Results);
  }

  // Takes the string by value because RouteConfig wants a writable one; Progress may point into it
  // and is not used after the call.
  EFI_STATUS Route(std::u16string Configuration) {
    EFI_STRING Progress = nullptr;
    return Access()->RouteConfig(Access(), Configuration.data(), &Progress);
  }

  EFI_STATUS Save(const IP4_CONFIG2_IFR_NVDATA &Form) { return Route(ConfigurationOf(Form)); }

  // The whole form as the page shows it now.
  IP4_CONFIG2_IFR_NVDATA Shown() {
    EFI_STRING Progress = nullptr;
    EFI_STRING Results = nullptr;
    IP4_CONFIG2_IFR_NVDATA Form{};
    // A NULL request asks for every element of the form, so there is no request text for Progress
    // to point into.
    EXPECT_EQ(Access()->ExtractConfig(Access(), nullptr, &Progress, &Results), EFI_SUCCESS);
    EXPECT_EQ(Progress, nullptr);
    UINTN Size = sizeof(Form);
    EXPECT_EQ(gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Results, reinterpret_cast<UINT8 *>(&Form), &Size,
                                               &Progress),
              EFI_SUCCESS);
    // Called only to free the string.
    Owned(Results);
    return Form;
  }

  // The first call has no buffer and only learns the size; the second fetches the data.
  std::vector<UINT8> Stored() {
    UINTN Size = 0;
    gRT->GetVariable(IpSb->MacString, &gEfiIp4Config2ProtocolGuid, nullptr, &Size, nullptr);
    std::vector<UINT8> Out(Size);
    gRT->GetVariable(IpSb->MacString, &gEfiIp4Config2ProtocolGuid, nullptr, &Size, Out.data());
    return Out;
  }

  std::string Screen() { return Machine_->Machine().Console().Screen().Text(); }

  // The page's callback with Form as the browser's current values.
  EFI_STATUS Changed(EFI_QUESTION_ID Question, const IP4_CONFIG2_IFR_NVDATA &Form, EFI_BROWSER_ACTION_REQUEST *Request,
                     EFI_BROWSER_ACTION Action = EFI_BROWSER_ACTION_CHANGED) {
    // The HII library keeps the browser it found first: this one outlives the test.
    static FakeBrowser Browser;
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(
        Bs->InstallProtocolInterface(&Handle, &gEfiFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE, &Browser.Protocol),
        EFI_SUCCESS);
    const std::u16string Configuration = ConfigurationOf(Form);
    // Cuts the header off, together with the ampersand before the first element, so Elements
    // starts with "OFFSET=".
    FakeBrowser::Elements = Configuration.substr(Configuration.find(u"&OFFSET=") + 1);
    // The value passed is empty, so what the page finds wrong must come from the browser's copy of
    // the form.
    EFI_IFR_TYPE_VALUE Value{};
    return Access()->Callback(Access(), Action, Question, EFI_IFR_TYPE_STRING, &Value, Request);
  }
};

TEST_F(Ip4Config2FormTest, StaticAddressSavedFromThePageIsAppliedAndStored) {
  const IP4_CONFIG2_IFR_NVDATA Before = Shown();
  EXPECT_EQ(Before.Configure, 0);
  ASSERT_EQ(Save(StaticForm({})), EFI_SUCCESS);
  const IP4_CONFIG2_IFR_NVDATA After = Shown();
  EXPECT_EQ(After.Configure, 1);
  EXPECT_EQ(After.DhcpEnable, 0);
  EXPECT_EQ(Read(After.StationAddress), u"10.0.2.15");
  EXPECT_EQ(Read(After.SubnetMask), u"255.255.255.0");
  EXPECT_EQ(Read(After.GatewayAddress), u"10.0.2.2");
  EXPECT_EQ(Read(After.DnsAddress), u"10.0.2.3");
  // The next start of the driver replays what the page stored.
  const std::vector<UINT8> Variable = Stored();
  // The original Transmit goes back before Stop, while IpSb still leads to the Mnp it belongs to.
  IpSb->Mnp->Transmit = OriginalTransmit;
  ASSERT_EQ(gIp4DriverBinding.Stop(&gIp4DriverBinding, Card(), 0, nullptr), EFI_SUCCESS);
  // Stop ends this service, so the pointer is cleared until the restarted driver's service has
  // been found through its binding.
  IpSb = nullptr;
  ASSERT_EQ(gIp4DriverBinding.Start(&gIp4DriverBinding, Card(), nullptr), EFI_SUCCESS);
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Card(), &gEfiIp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding)),
            EFI_SUCCESS);
  IpSb = IP4_SERVICE_FROM_PROTOCOL(Binding);
  // Starting again must neither rewrite nor lose the stored variable, and the page must show the
  // address that came from it.
  EXPECT_EQ(Stored(), Variable);
  EXPECT_EQ(Read(Shown().StationAddress), u"10.0.2.15");
}

TEST_F(Ip4Config2FormTest, SavingDhcpOnlySwitchesThePolicy) {
  // With DHCP on, the static texts are not looked at: an unreadable station address must not make
  // the save fail.
  IP4_CONFIG2_IFR_NVDATA Form = StaticForm({.Station = u"not an address"});
  Form.DhcpEnable = 1;
  EXPECT_EQ(Save(Form), EFI_SUCCESS);
  UINT32 Policy = 0;
  UINTN Size = sizeof(Policy);
  auto *Config = &IpSb->Ip4Config2Instance.Ip4Config2;
  EXPECT_EQ(Config->GetData(Config, Ip4Config2DataTypePolicy, &Size, &Policy), EFI_SUCCESS);
  EXPECT_EQ(Policy, static_cast<UINT32>(Ip4Config2PolicyDhcp));
}

TEST_F(Ip4Config2FormTest, BadInputShowsItsMessageAndKeepsTheInterface) {
  struct Case {
    FormTexts Texts;
    const char *Message;
  };
  const Case Cases[] = {
      {{.Mask = u"0.0.0.0"}, "Invalid Subnet Mask!"},         {{.Mask = u"255.0.255.0"}, "Invalid Subnet Mask!"},
      {{.Station = u"192.168.1.300"}, "Invalid IP address!"}, {{.Station = u"10.0.2.255"}, "Invalid IP address!"},
      {{.Gateway = u"10.0.2.0"}, "Invalid Gateway!"},         {{.Dns = u"10.0.2.3 0.0.0.0"}, "Invalid Dns Server!"},
  };
  // Gives the interface an address first, so that "unchanged" means more than "still empty".
  Configure(kSlirpFirstLease);
  const IP4_CONFIG2_IFR_NVDATA Kept = Shown();
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Message);
    // The message waits for a key. Enter is queued beforehand, and the empty queue checked below
    // shows that a message really took it.
    Machine_->Machine().Console().PushKey({SCAN_NULL, u'\r', 0});
    EXPECT_EQ(Save(StaticForm(Each.Texts)), EFI_INVALID_PARAMETER);
    EXPECT_NE(Screen().find(Each.Message), std::string::npos);
    EXPECT_EQ(Machine_->Machine().Console().QueuedKeys(), 0u);
    EXPECT_TRUE(Same(Kept, Shown()));
  }
}

// A comma does not separate servers, so this list cannot be read at all. Unlike the readable but
// unusable server in the test above, that costs only the DNS setting: the message appears, yet the
// save succeeds.
TEST_F(Ip4Config2FormTest, UnreadableDnsTextIsReportedAndTheAddressStillApplied) {
  Machine_->Machine().Console().PushKey({SCAN_NULL, u'\r', 0});
  EXPECT_EQ(Save(StaticForm({.Dns = u"10.0.2.3,10.0.2.4"})), EFI_SUCCESS);
  EXPECT_NE(Screen().find("Invalid Dns Server!"), std::string::npos);
  const IP4_CONFIG2_IFR_NVDATA After = Shown();
  EXPECT_EQ(Read(After.StationAddress), u"10.0.2.15");
  EXPECT_EQ(Read(After.DnsAddress), u"");
}

TEST_F(Ip4Config2FormTest, ConfigurationPastTheVarstoreIsRefusedUnwritten) {
  Configure(kSlirpFirstLease);
  const IP4_CONFIG2_IFR_NVDATA Kept = Shown();
  // Two hexadecimal digits for each of the 16 bytes that the first element declares.
  const std::u16string Zeros(2 * 16, u'0');
  // The form ends at 0x260. The first element starts inside it but ends at 0x268; the second
  // starts at zero and is one byte too long.
  for (const std::u16string Element : {u"&OFFSET=0258&WIDTH=0010&VALUE=", u"&OFFSET=0000&WIDTH=0261&VALUE="}) {
    // Each value has as many digits as its width calls for, so the refusal is about the range and
    // not about a malformed element.
    const std::u16string Value =
        Element.find(u"0261") != std::u16string::npos ? std::u16string(2 * 0x261, u'0') : Zeros;
    EXPECT_EQ(Route(Header() + Element + Value), EFI_INVALID_PARAMETER);
    EXPECT_TRUE(Same(Kept, Shown()));
  }
}

TEST_F(Ip4Config2FormTest, CallbackChecksTheQuestionThatChanged) {
  struct Case {
    EFI_QUESTION_ID Question;
    FormTexts Texts;
    EFI_STATUS Status;
    const char *Message;
  };
  const Case Cases[] = {
      {KEY_LOCAL_IP, {.Station = u"192.168.1.300"}, EFI_INVALID_PARAMETER, "Invalid IP address!"},
      {KEY_LOCAL_IP, {.Station = u"255.255.255.255"}, EFI_INVALID_PARAMETER, "Invalid IP address!"},
      {KEY_LOCAL_IP, {.Station = u"10.0.0.1."}, EFI_SUCCESS, nullptr},
      {KEY_SUBNET_MASK, {.Mask = u"0.0.0.0"}, EFI_SUCCESS, nullptr},
      {KEY_SUBNET_MASK, {.Mask = u"255.0.255.0"}, EFI_INVALID_PARAMETER, "Invalid Subnet Mask!"},
      {KEY_GATE_WAY, {.Gateway = u"255.255.255.255"}, EFI_INVALID_PARAMETER, "Invalid Gateway!"},
      {KEY_DNS, {.Dns = u"10.0.2.3,10.0.2.4"}, EFI_INVALID_PARAMETER, "Invalid Dns Server!"},
      {KEY_DNS, {.Dns = u"10.0.2.3 255.255.255.255"}, EFI_INVALID_PARAMETER, "Invalid Dns Server!"},
      {KEY_DNS, {.Dns = u" 10.0.2.3  10.0.2.4 "}, EFI_SUCCESS, nullptr},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Question);
    // A key is queued only where a message is expected; otherwise it would stay behind and fail
    // the queue check.
    if (Each.Message != nullptr) {
      Machine_->Machine().Console().PushKey({SCAN_NULL, u'\r', 0});
    }
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    EXPECT_EQ(Changed(Each.Question, StaticForm(Each.Texts), &Request), Each.Status);
    // Checking a field must not ask the browser for anything, whether the text was good or bad.
    EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_NONE);
    EXPECT_EQ(Machine_->Machine().Console().QueuedKeys(), 0u);
    if (Each.Message != nullptr) {
      EXPECT_NE(Screen().find(Each.Message), std::string::npos);
    }
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  // The same question with a valid address is turned down because of the action: here the page
  // answers to a finished change, not to one in progress.
  EXPECT_EQ(Changed(KEY_LOCAL_IP, StaticForm({}), &Request, EFI_BROWSER_ACTION_CHANGING), EFI_UNSUPPORTED);
  // Save Changes and Exit applies the form and asks the browser to submit.
  EXPECT_EQ(Changed(KEY_SAVE_CHANGES, StaticForm({}), &Request), EFI_SUCCESS);
  EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_SUBMIT);
  EXPECT_EQ(Read(Shown().StationAddress), u"10.0.2.15");
}

TEST(Ip4Config2Text, AddressTexts) {
  struct Case {
    const char16_t *Text;
    EFI_STATUS Status;
    std::array<UINT8, 4> Address;
  };
  // One trailing dot is accepted but two are not, and an empty part counts as zero, so "10..0.1"
  // reads as 10.0.0.1. Too few parts, too many, a part above 255 or a letter make the text
  // invalid.
  const Case Cases[] = {
      {u"192.168.1.30", EFI_SUCCESS, {192, 168, 1, 30}},
      {u"10.0.0.1.", EFI_SUCCESS, {10, 0, 0, 1}},
      {u"10..0.1", EFI_SUCCESS, {10, 0, 0, 1}},
      {u"192.168.1.300", EFI_INVALID_PARAMETER, {}},
      {u"10.0.1", EFI_INVALID_PARAMETER, {}},
      {u"10.0.0.1.5", EFI_INVALID_PARAMETER, {}},
      {u"10.0.0.1..", EFI_INVALID_PARAMETER, {}},
      {u"10.0.0.a", EFI_INVALID_PARAMETER, {}},
      {u"", EFI_INVALID_PARAMETER, {}},
  };
  for (const Case &Each : Cases) {
    EFI_IPv4_ADDRESS Address{};
    EXPECT_EQ(Ip4Config2StringToAddress(reinterpret_cast<const CHAR16 *>(Each.Text), &Address), Each.Status);
    // The output is compared only after success; nothing is required of it after a failure.
    if (Each.Status == EFI_SUCCESS) {
      EXPECT_EQ(std::memcmp(Address.Addr, Each.Address.data(), 4), 0);
    }
  }
}

// The list is pool memory, so this one needs the machine.
TEST_F(Ip4Config2FormTest, AddressListsAreSplitAtRunsOfSpaces) {
  EFI_IPv4_ADDRESS *List = nullptr;
  // Starts at a wrong value, so the check for two shows that the function wrote the count.
  UINTN Count = 9;
  ASSERT_EQ(Ip4Config2StringToAddressList(u" 10.0.2.3  10.0.2.4 ", &List, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(List[1].Addr[3], 4);
  FreePool(List);
  // List still holds the address freed above, so this also checks that a failure resets both
  // outputs and leaves nothing to free.
  EXPECT_EQ(Ip4Config2StringToAddressList(u"10.0.2.3,10.0.2.4", &List, &Count), EFI_INVALID_PARAMETER);
  EXPECT_EQ(List, nullptr);
  EXPECT_EQ(Count, 0u);
  // Spaces alone are a valid list with no servers, not an error.
  EXPECT_EQ(Ip4Config2StringToAddressList(u"   ", &List, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 0u);
}

TEST(Ip4Config2Text, LongDnsListKeepsOnlyWholeServersThatFit) {
  // Seventeen servers of 15 characters: sixteen with their spaces fill 255.
  std::vector<EFI_IPv4_ADDRESS> Servers;
  // The last part runs from 100 to 116, which keeps every address at exactly 15 characters.
  for (UINT8 Index = 0; Index < 17; Index++) {
    Servers.push_back({{192, 168, 100, static_cast<UINT8>(100 + Index)}});
  }
  CHAR16 Text[IP4_CONFIG2_DNS_CHARS + 1];
  for (const std::size_t Count : {std::size_t{16}, std::size_t{17}}) {
    Ip4Config2AddressListToString(Servers.data(), Count, Text, IP4_CONFIG2_DNS_CHARS + 1);
    const std::u16string Shown = Text;
    // Sixteen addresses of 15 characters and 15 spaces make 240 + 15 = 255. A seventeenth would
    // need 16 more, so both counts give the same text, ending with the sixteenth server, 100 + 15
    // = 115.
    EXPECT_EQ(Shown.size(), 255u);
    EXPECT_EQ(Shown.substr(Shown.size() - 15), u"192.168.100.115");
  }
  // One character less leaves the last server out, not a part of it.
  Ip4Config2AddressListToString(Servers.data(), 16, Text, IP4_CONFIG2_DNS_CHARS);
  // Fifteen servers and 14 spaces: 225 + 14 = 239. The size passed includes the terminator, so 255
  // leaves room for 254 characters, one too few for the sixteenth.
  EXPECT_EQ(std::u16string(Text).size(), 239u);
}

// The formset carries the class and subclass codes older setup front ends
// sort pages by (4 and 3), as extension opcodes in the formset's scope
// before its first form.
TEST(Ip4Config2Page, FormSetCarriesClassFourAndSubclassThree) {
  // The array begins with a 32-bit length of its own; the package header follows it.
  const UINT8 *Package = Ip4Config2PageForms + sizeof(UINT32);
  UINT32 Length = 0;
  std::memcpy(&Length, Package, sizeof(Length));
  // The header's first 32 bits hold the length in the low 24 and the package type in the high 8.
  Length &= 0xFFFFFF;
  const UINT8 kExtension[] = {0x35, 0x17, 0x0b, 0x0f, 0xa0, 0x87, 0x93, 0x41,
                              0xb2, 0x66, 0x53, 0x8c, 0x38, 0xaf, 0x48, 0xce};
  std::vector<std::pair<UINT8, UINT16>> Codes;
  for (UINT32 At = sizeof(EFI_HII_PACKAGE_HEADER); At + 2 <= Length && Package[At] != EFI_IFR_FORM_OP;) {
    // An opcode's second byte holds its length in the low seven bits; the top bit says whether it
    // opens a scope.
    const UINT8 Size = Package[At + 1] & 0x7F;
    // A length below 2 could not cover the opcode's own header, and a length of zero would keep
    // the loop in place for good.
    ASSERT_GE(Size, 2);
    ASSERT_LE(At + Size, Length);
    // The 21 bytes are 2 of opcode header, 16 of GUID, 1 for the kind of code at offset 18 and 2
    // for its value at offset 19.
    if (Package[At] == EFI_IFR_GUID_OP && Size == 21 && std::memcmp(Package + At + 2, kExtension, 16) == 0) {
      UINT16 Value = 0;
      // Copied bytewise because the value need not be aligned inside the package.
      std::memcpy(&Value, Package + At + 19, sizeof(Value));
      Codes.emplace_back(Package[At + 18], Value);
    }
    At += Size;
  }
  // Each pair is kind, then value: kind 3 is the class with value 4, kind 4 the subclass with
  // value 3. The order in the package counts as well.
  const std::vector<std::pair<UINT8, UINT16>> Expected = {{3, 4}, {4, 3}};
  EXPECT_EQ(Codes, Expected);
}

TEST(Ip4Config2Text, MaskPrefixLengths) {
  // Zero is the answer both for an empty mask and for one with a gap in its one bits, so the
  // length alone does not tell them apart.
  const std::pair<std::array<UINT8, 4>, UINTN> Cases[] = {{{255, 255, 255, 0}, 24},
                                                          {{255, 255, 255, 255}, 32},
                                                          {{128, 0, 0, 0}, 1},
                                                          {{0, 0, 0, 0}, 0},
                                                          {{255, 0, 255, 0}, 0}};
  for (const auto &[Bytes, Length] : Cases) {
    EFI_IPv4_ADDRESS Mask;
    std::memcpy(Mask.Addr, Bytes.data(), 4);
    EXPECT_EQ(Ip4Config2GetMaskPrefixLength(Mask), Length);
  }
}

}  // namespace
}  // namespace Ip4Test
