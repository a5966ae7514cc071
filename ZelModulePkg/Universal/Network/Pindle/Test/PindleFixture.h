// A machine with the network drivers below and above IPv4's VLAN children
// and Pindle, a form browser that keeps the page's varstore as its text
// (what a real browser hands a driver's callback), and readers of what the
// page shows: its title and the entries of its VLAN list.
#pragma once

#include <HostPkg/DriverImageTest.h>
#include <HostPkg/Network.h>

#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>
#include <Protocol/Ip4.h>
#include <Protocol/VlanConfig.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace PindleTest {

// Boots a machine with the page's drivers and plays the browser's part towards them. Type turns a
// Store into configuration text held by Browser, Ask then calls the page's config access callback,
// and Shown turns the text left behind back into a Store. The page itself is found by the vendor
// node ending its device path, and its list is read from the form packages it registered in the
// HII database. Boot has to run first, since the other helpers use the boot services and routing
// pointers it sets.
inline constexpr EFI_GUID kFormSetGuid = {0xd79df6b0, 0xef44, 0x43bd, {0x97, 0x97, 0x43, 0xe9, 0x3b, 0xcf, 0x5f, 0xa8}};
inline constexpr EFI_QUESTION_ID kAddQuestion = 0x1000;
inline constexpr EFI_QUESTION_ID kRemoveQuestion = 0x2000;
inline constexpr EFI_QUESTION_ID kEnterQuestion = 0x3000;
inline constexpr std::size_t kStoreSize = 104;

// The "VlanNvData" varstore as the page lays it out.
struct Store {
  UINT16 VlanId = 0;
  UINT8 Priority = 0;
  // The list starts at offset 3, after the two-byte id and the priority, so the entry at place 2
  // lies at varstore offset 5.
  UINT8 VlanList[100] = {};
  // Named so that the byte rounding the structure up to an even size is a defined zero: the whole
  // Store is converted to text, this byte included.
  UINT8 Padding = 0;
};
static_assert(sizeof(Store) == kStoreSize);

// A form browser that holds one varstore text, as a browser holds the
// values of the form it shows.
struct Browser {
  EFI_FORM_BROWSER2_PROTOCOL Protocol = {SendForm, Callback};
  // Static because Callback is a plain function that makes no use of its protocol argument. The
  // text is therefore shared by all Browser objects and outlasts a machine, until Type or the page
  // replaces it.
  static inline std::u16string Results;

  static EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *, UINTN, EFI_GUID *,
                                    EFI_FORM_ID, const EFI_SCREEN_DESCRIPTOR *, EFI_BROWSER_ACTION_REQUEST *) {
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI Callback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *Size, EFI_STRING Data, BOOLEAN Retrieve,
                                    const EFI_GUID *, const CHAR16 *) {
    if (!Retrieve) {
      Results = Data;
      return EFI_SUCCESS;
    }
    // Sizes are in bytes and include the terminating null: 10 characters need 22. A caller with
    // too small a buffer learns the size and can call again, and Data is not touched before the
    // size fits.
    const UINTN Needed = (Results.size() + 1) * sizeof(CHAR16);
    if (*Size < Needed) {
      *Size = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(Data, Results.c_str(), Needed);
    return EFI_SUCCESS;
  }
};

class PindleMachine : public ::testing::Test {
 protected:
  // Returns void because the fatal assertions inside need it. They leave only Boot, not the
  // calling test. Each call replaces the machine, so handles and protocol pointers obtained from
  // the previous one must not be used afterwards.
  void Boot(std::vector<std::string> Nics = {"slirp"}, std::string VariableFile = "") {
    Machine_.reset();  // one machine at a time
    Machine_ = std::make_unique<Host::TestMachine>(Host::MachineConfig{
        .VariableFile = std::move(VariableFile), .Nics = std::move(Nics), .StandInConfigRouting = false});
    Bs = Machine_->BootServices();
    // The browser is installed before any driver starts, so that it is already there whenever the
    // page looks for it.
    EFI_HANDLE BrowserHandle = nullptr;
    ASSERT_EQ(Bs->InstallProtocolInterface(&BrowserHandle, &gEfiFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE,
                                           &Browser_.Protocol),
              EFI_SUCCESS);
    // The completion driver brings the real configuration routing, which
    // the page's config access and this browser convert with.
    Host::StartDrivers(*Machine_, {"HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe", "Tessary", "Pindle"});
    // Located only now because the completion driver started above is what provides it.
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Routing)),
              EFI_SUCCESS);
  }

  EFI_HANDLE Card() { return Machine_->Machine().Network().Handle(); }

  EFI_VLAN_CONFIG_PROTOCOL *Vlans() {
    EFI_VLAN_CONFIG_PROTOCOL *Found = nullptr;
    Bs->HandleProtocol(Card(), &gEfiVlanConfigProtocolGuid, reinterpret_cast<VOID **>(&Found));
    return Found;
  }

  template <typename T>
  T *Protocol(EFI_HANDLE Handle, EFI_GUID *Guid) {
    // A missing protocol gives null rather than a test failure, which lets HasIp4 ask about
    // absence.
    T *Found = nullptr;
    return Bs->HandleProtocol(Handle, Guid, reinterpret_cast<VOID **>(&Found)) == EFI_SUCCESS ? Found : nullptr;
  }

  // The handles with a config access whose device path ends in the page's
  // vendor node.
  std::vector<EFI_HANDLE> PageHandles() {
    std::vector<EFI_HANDLE> Found;
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    if (Bs->LocateHandleBuffer(ByProtocol, &gEfiHiiConfigAccessProtocolGuid, nullptr, &Count, &Handles) !=
        EFI_SUCCESS) {
      return Found;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      // A handle without a device path gives null, which skips the walk and leaves Last null, so
      // it is not counted as a page.
      const auto *Node = reinterpret_cast<const UINT8 *>(
          Protocol<EFI_DEVICE_PATH_PROTOCOL>(Handles[Index], &gEfiDevicePathProtocolGuid));
      const UINT8 *Last = nullptr;
      while (Node != nullptr && Node[0] != END_DEVICE_PATH_TYPE) {
        Last = Node;
        // Bytes 2 and 3 hold the node's length, low byte first, header included; the shift binds
        // tighter than the or. When the walk stops at the end node, Last is the node before it.
        Node += Node[2] | Node[3] << 8;
      }
      // A vendor node with nothing but its GUID is 20 bytes long: 4 of header and 16 of GUID.
      if (Last != nullptr && Last[0] == HARDWARE_DEVICE_PATH && Last[1] == HW_VENDOR_DP && Last[2] == 20 &&
          std::memcmp(Last + 4, &kFormSetGuid, sizeof(EFI_GUID)) == 0) {
        Found.push_back(Handles[Index]);
      }
    }
    // LocateHandleBuffer allocates the array from pool and leaves freeing it to the caller.
    Bs->FreePool(Handles);
    return Found;
  }

  EFI_HANDLE PageHandle() {
    std::vector<EFI_HANDLE> Pages = PageHandles();
    // Not a fatal assertion, since those cannot be used in a function returning a value. With no
    // page the caller gets null, with several the first.
    EXPECT_EQ(Pages.size(), 1u);
    return Pages.empty() ? nullptr : Pages[0];
  }

  EFI_HII_CONFIG_ACCESS_PROTOCOL *Page() {
    return Protocol<EFI_HII_CONFIG_ACCESS_PROTOCOL>(PageHandle(), &gEfiHiiConfigAccessProtocolGuid);
  }

  std::u16string ConfigHeader() {
    const UINT8 *Path =
        reinterpret_cast<const UINT8 *>(Protocol<EFI_DEVICE_PATH_PROTOCOL>(PageHandle(), &gEfiDevicePathProtocolGuid));
    std::size_t Length = 0;
    while (Path[Length] != END_DEVICE_PATH_TYPE) {
      Length += Path[Length + 2] | Path[Length + 3] << 8;
    }
    // The walk stops in front of the end node; its 4 bytes are part of the path and go into the
    // PATH text as well.
    Length += 4;
    // The GUID is written byte by byte as it lies in memory, so its first field 0xd79df6b0 appears
    // as b0f69dd7 on a little-endian machine.
    std::u16string Header = u"GUID=" + Hex(reinterpret_cast<const UINT8 *>(&kFormSetGuid), sizeof(EFI_GUID)) +
                            u"&NAME=" + NameHex(u"VlanNvData") + u"&PATH=" + Hex(Path, Length);
    return Header;
  }

  // The browser's values become Values, as typed on the page.
  void Type(const Store &Values) {
    // WIDTH is hexadecimal: 0068 is 104, the size of Store, so one block covers the whole
    // varstore.
    std::u16string Request = ConfigHeader() + u"&OFFSET=0&WIDTH=0068";
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    ASSERT_EQ(Routing->BlockToConfig(Routing, Request.data(), reinterpret_cast<const UINT8 *>(&Values), sizeof(Values),
                                     &Config, &Progress),
              EFI_SUCCESS);
    std::u16string Text(Config);
    Bs->FreePool(Config);
    // Drops the header and the ampersand, so the kept text begins with "OFFSET=". Shown puts both
    // back before converting.
    Browser::Results = Text.substr(Text.find(u"&OFFSET=") + 1);
  }

  // The values the page left in the browser.
  Store Shown() {
    Store Values;
    std::u16string Config = ConfigHeader() + u"&" + Browser::Results;
    // On input this is the room in the block, in bytes.
    UINTN Size = sizeof(Values);
    EFI_STRING Progress = nullptr;
    EXPECT_EQ(Routing->ConfigToBlock(Routing, Config.data(), reinterpret_cast<UINT8 *>(&Values), &Size, &Progress),
              EFI_SUCCESS);
    return Values;
  }

  struct Answer {
    EFI_STATUS Status;
    EFI_BROWSER_ACTION_REQUEST Request;
  };

  // Types Values and answers Question as the browser does.
  Answer Ask(EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Question, const Store &Values = {}) {
    // The values have to be in the browser before the callback runs, because the page fetches them
    // from there and not from Value, which stays zeroed.
    Type(Values);
    EFI_IFR_TYPE_VALUE Value{};
    // The request starts as none, so any other value in the answer was set by the page.
    Answer Result{EFI_NOT_READY, EFI_BROWSER_ACTION_REQUEST_NONE};
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = Page();
    Result.Status = Access->Callback(Access, Action, Question, EFI_IFR_TYPE_OTHER, &Value, &Result.Request);
    return Result;
  }

  Answer Add(UINT16 VlanId, UINT8 Priority) {
    Store Values;
    Values.VlanId = VlanId;
    Values.Priority = Priority;
    return Ask(EFI_BROWSER_ACTION_CHANGED, kAddQuestion, Values);
  }

  // Removes the entries of the list at the given places.
  Answer Remove(const std::vector<std::size_t> &Places) {
    Store Values;
    for (std::size_t Place : Places) {
      // Places count from 0 and must stay below 100; {0, 2} ticks the bytes at varstore offsets 3
      // and 5.
      Values.VlanList[Place] = 1;
    }
    return Ask(EFI_BROWSER_ACTION_CHANGED, kRemoveQuestion, Values);
  }

  EFI_HII_HANDLE PageHiiHandle() {
    EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
    Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Database));
    // Room for 64 package lists; with more of them the call below fails the test.
    EFI_HII_HANDLE Handles[64];
    UINTN Size = sizeof(Handles);
    EXPECT_EQ(Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, Handles), EFI_SUCCESS);
    const EFI_HANDLE Page = PageHandle();
    for (UINTN Index = 0; Index < Size / sizeof(EFI_HII_HANDLE); Index++) {
      EFI_HANDLE Driver = nullptr;
      // A package list belongs to the page when it was registered with the page's own driver
      // handle.
      if (Database->GetPackageListHandle(Database, Handles[Index], &Driver) == EFI_SUCCESS && Driver == Page) {
        return Handles[Index];
      }
    }
    return nullptr;
  }

  std::u16string PageString(EFI_STRING_ID Id) {
    EFI_HII_STRING_PROTOCOL *Strings = nullptr;
    Bs->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Strings));
    CHAR16 Text[256] = {};
    // In bytes, thus 512 for the 256 characters.
    UINTN Size = sizeof(Text);
    if (Strings->GetString(Strings, "en-US", PageHiiHandle(), Id, Text, &Size, nullptr) != EFI_SUCCESS) {
      // A marker instead of an empty text, so that a missing string shows up in a failed
      // comparison.
      return u"(none)";
    }
    return Text;
  }

  struct Entry {
    std::u16string Prompt;
    EFI_QUESTION_ID Question;
    // The varstore offset of the check box, which ties it to a byte of VlanList: offset 3 is place
    // 0.
    UINT16 Offset;
    bool operator==(const Entry &) const = default;
  };

  // The check boxes of the page's forms: the VLAN list.
  std::vector<Entry> Listed() {
    EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
    Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Database));
    const EFI_HII_HANDLE Handle = PageHiiHandle();
    UINTN Size = 0;
    // The first call passes no buffer and is expected to fail, leaving the needed size in Size for
    // the second.
    EXPECT_EQ(Database->ExportPackageLists(Database, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<UINT8> List(Size);
    EXPECT_EQ(Database->ExportPackageLists(Database, Handle, &Size,
                                           reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data())),
              EFI_SUCCESS);
    std::vector<Entry> Found;
    for (std::size_t Offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER); Offset + 4 <= List.size();) {
      UINT32 Word = 0;
      // Copied rather than read through a pointer, as packages need not start at an aligned
      // offset.
      std::memcpy(&Word, &List[Offset], 4);
      // The low 24 bits are the package's length with its header, the top 8 its type: 0x02000010
      // is a package of type 2 with 16 bytes.
      const std::size_t Length = Word & 0xFFFFFF;
      // A length below 4 could keep the loop from advancing, and one past the end would read
      // outside the list.
      if (Length < 4 || Offset + Length > List.size()) {
        ADD_FAILURE() << "package length " << Length;
        break;
      }
      // The type test sits in the loop condition, so packages other than forms are stepped over
      // whole.
      for (std::size_t At = Offset + 4; (Word >> 24) == EFI_HII_PACKAGE_FORMS && At + 2 <= Offset + Length;) {
        // The top bit of this byte tells whether the opcode opens a scope and is masked off: 0x8E
        // means 14 bytes.
        const std::size_t OpLength = List[At + 1] & 0x7F;
        if (OpLength < 2) {
          ADD_FAILURE() << "opcode length " << OpLength;
          break;
        }
        if (List[At] == EFI_IFR_CHECKBOX_OP) {
          EFI_IFR_CHECKBOX Box;
          std::memcpy(&Box, &List[At], sizeof(Box));
          Found.push_back({PageString(Box.Question.Header.Prompt), Box.Question.QuestionId, Box.Question.VarOffset});
        }
        At += OpLength;
      }
      Offset += Length;
    }
    return Found;
  }

  std::vector<std::u16string> ListedPrompts() {
    std::vector<std::u16string> Prompts;
    for (const Entry &Each : Listed()) {
      Prompts.push_back(Each.Prompt);
    }
    return Prompts;
  }

  // The VLAN device of VlanId: the handle whose path is the card's with a
  // VLAN node.
  EFI_HANDLE VlanHandle(UINT16 VlanId) {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    EFI_HANDLE Found = nullptr;
    if (Bs->LocateHandleBuffer(ByProtocol, &gEfiDevicePathProtocolGuid, nullptr, &Count, &Handles) != EFI_SUCCESS) {
      return nullptr;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      const auto *Node = reinterpret_cast<const UINT8 *>(
          Protocol<EFI_DEVICE_PATH_PROTOCOL>(Handles[Index], &gEfiDevicePathProtocolGuid));
      const UINT8 *Last = nullptr;
      // No null test is needed here, as the handles were searched for by this very protocol.
      while (Node[0] != END_DEVICE_PATH_TYPE) {
        Last = Node;
        Node += Node[2] | Node[3] << 8;
      }
      // The last node decides, so children further down the path do not match. The id follows the
      // header, low byte first: 0x64, 0x00 is VLAN 100.
      if (Last != nullptr && Last[0] == MESSAGING_DEVICE_PATH && Last[1] == MSG_VLAN_DP &&
          (Last[4] | Last[5] << 8) == VlanId) {
        Found = Handles[Index];
      }
    }
    Bs->FreePool(Handles);
    return Found;
  }

  bool HasIp4(EFI_HANDLE Handle) {
    // A null handle counts as no IPv4, so the result of VlanHandle can be passed straight in even
    // when that VLAN does not exist.
    return Handle != nullptr && Protocol<VOID>(Handle, &gEfiIp4ServiceBindingProtocolGuid) != nullptr;
  }

  // A configuration name: each character as four hex digits.
  static std::u16string NameHex(const std::u16string &Name) {
    std::u16string Text;
    for (char16_t Char : Name) {
      // High byte first, unlike the raw bytes of GUID and PATH: 'V' (0x56) becomes 0056.
      const UINT8 Bytes[2] = {static_cast<UINT8>(Char >> 8), static_cast<UINT8>(Char)};
      Text += Hex(Bytes, 2);
    }
    return Text;
  }

  static std::u16string Hex(const UINT8 *Bytes, std::size_t Size) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string Text;
    for (std::size_t Index = 0; Index < Size; Index++) {
      Text += kDigits[Bytes[Index] >> 4];
      Text += kDigits[Bytes[Index] & 0xF];
    }
    return Text;
  }

  std::unique_ptr<Host::TestMachine> Machine_;
  // Both pointers belong to the current machine: null until Boot, and set anew by each Boot.
  EFI_BOOT_SERVICES *Bs = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = nullptr;
  Browser Browser_;
};

}  // namespace PindleTest
