// The boot maintenance manager's RouteConfig on a store with a hidden boot
// option: answers it cannot take, sent behind a good one, are each refused
// with Progress at their own field and nothing is saved, not even the good
// answer (which alone is saved, so a refusal is the bad field's doing); a
// delete and new terminal settings each replace their variables in one
// write, never deleting them first.
#include <HostPkg/TestMachine.h>

#include <Guid/GlobalVariable.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiConfigRoutingLib.h>
#include <Library/HiiLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootManagerLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../../ZelModulePkg/Library/BootMaintenanceManagerUiLib/BootMaintenance.h"
#include "../../ZelModulePkg/Library/BootMaintenanceManagerUiLib/Terminal.h"

namespace {

using Bytes = std::vector<UINT8>;

// Stores an option for a file and puts it last in its order.
void AddOption(EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type, UINT32 Attributes, const CHAR16 *Description) {
  EFI_DEVICE_PATH_PROTOCOL *Path = FileDevicePath(nullptr, u"\\EFI\\a.efi");
  ASSERT_NE(Path, nullptr);
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  ASSERT_EQ(EfiBootManagerInitializeLoadOption(&Option, LoadOptionNumberUnassigned, Type, Attributes,
                                               const_cast<CHAR16 *>(Description), Path, nullptr, 0),
            EFI_SUCCESS);
  EXPECT_EQ(EfiBootManagerAddLoadOptionVariable(&Option, MAX_UINTN), EFI_SUCCESS);
  EfiBootManagerFreeLoadOption(&Option);
  FreePool(Path);
}

// A global variable's bytes, or nothing when it is not stored.
Bytes Stored(const CHAR16 *Name) {
  Bytes Data(1024);
  UINTN Size = Data.size();
  if (gRT->GetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, nullptr, &Size, Data.data()) !=
      EFI_SUCCESS) {
    return {};
  }
  Data.resize(Size);
  return Data;
}

// One OFFSET/WIDTH/VALUE element as the browser writes it: the value's bytes
// in hex, last byte first.
std::u16string Element(UINTN Offset, const Bytes &Value) {
  char Head[48];
  std::snprintf(Head, sizeof(Head), "&OFFSET=%04zx&WIDTH=%04zx&VALUE=", static_cast<size_t>(Offset), Value.size());
  std::string Text = Head;
  for (auto Byte = Value.rbegin(); Byte != Value.rend(); ++Byte) {
    char Hex[3];
    std::snprintf(Hex, sizeof(Hex), "%02x", *Byte);
    Text += Hex;
  }
  return std::u16string(Text.begin(), Text.end());
}

template <typename T>
Bytes BytesOf(const T &Value) {
  const auto *First = reinterpret_cast<const UINT8 *>(&Value);
  return Bytes(First, First + sizeof(Value));
}

// An order field naming the options Numbers (stored as number + 1).
Bytes Order(std::initializer_list<UINT32> Numbers) {
  UINT32 Field[BMM_MAX_ENTRIES] = {};
  UINTN At = 0;
  for (UINT32 Number : Numbers) {
    Field[At++] = Number + 1;
  }
  return BytesOf(Field);
}

// A text field filled to its end, with no terminator.
Bytes Unterminated(UINTN Chars) {
  std::vector<CHAR16> Field(Chars, u'A');
  const auto *First = reinterpret_cast<const UINT8 *>(Field.data());
  return Bytes(First, First + Field.size() * sizeof(CHAR16));
}

struct Sent {
  EFI_STATUS Status;
  // Where Progress points, as an offset into the configuration.
  size_t ProgressAt;
  std::u16string Configuration;
};

Sent Route(const std::u16string &Elements) {
  CHAR16 *Header = HiiBuildConfigHeader(&gBootMaintFormSetGuid, kBmmVarStoreName, mBmmCallbackInfo->BmmDriverHandle);
  EXPECT_NE(Header, nullptr);
  std::u16string Configuration = std::u16string(reinterpret_cast<char16_t *>(Header)) + Elements;
  FreePool(Header);
  std::vector<CHAR16> Text(Configuration.begin(), Configuration.end());
  Text.push_back(0);
  EFI_STRING Progress = nullptr;
  EFI_STATUS Status =
      mBmmCallbackInfo->ConfigAccess.RouteConfig(&mBmmCallbackInfo->ConfigAccess, Text.data(), &Progress);
  const size_t At = Progress == nullptr ? std::u16string::npos : static_cast<size_t>(Progress - Text.data());
  return {Status, At, Configuration};
}

// Every variable write, by name: the sizes written (0 deletes).
std::map<std::u16string, std::vector<UINTN>> gWrites;
EFI_SET_VARIABLE gStoreSetVariable = nullptr;

EFI_STATUS EFIAPI RecordingSetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data) {
  gWrites[reinterpret_cast<char16_t *>(Name)].push_back(Size);
  return gStoreSetVariable(Name, Guid, Attributes, Size, Data);
}

// Boot0000 and Boot0002 shown, the hidden Boot0001 between them in
// BootOrder; one driver option; one UART, with UID 7.
class BmmRouteConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    gBS = Machine.BootServices();
    gRT = Machine.RuntimeServices();
    EFI_HANDLE Routing = nullptr;
    ASSERT_EQ(HiiConfigRoutingInstall(&Routing), EFI_SUCCESS);
    AddOption(LoadOptionTypeBoot, LOAD_OPTION_ACTIVE, u"Zel Shell");
    AddOption(LoadOptionTypeBoot, LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN, u"Hidden");
    AddOption(LoadOptionTypeBoot, LOAD_OPTION_ACTIVE, u"Disk");
    AddOption(LoadOptionTypeDriver, LOAD_OPTION_ACTIVE, u"Driver");
    RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
    ASSERT_NE(mBmmCallbackInfo, nullptr);
    ASSERT_EQ(BootOptionMenu.MenuNumber, 2u);
    ASSERT_GT(DriverOptionMenu.MenuNumber, 0u);
    ASSERT_GT(SerialTerminalMenu.MenuNumber, 0u);
    gStoreSetVariable = gRT->SetVariable;
    gRT->SetVariable = RecordingSetVariable;
    gWrites.clear();
  }
  void TearDown() override {
    if (gRT->SetVariable == RecordingSetVariable) {
      gRT->SetVariable = gStoreSetVariable;
    }
    BMM_PRIVATE_DATA *Private = mBmmCallbackInfo;
    RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable());
    // A loaded image's data starts empty; the next test's machine needs the
    // same of the library's handle.
    if (Private != nullptr) {
      Private->BmmDriverHandle = nullptr;
    }
  }

  Host::TestMachine Machine{{.SerialUids = {7}, .StandInConfigRouting = false}};
};

TEST_F(BmmRouteConfig, RefusesEachBadAnswerAtItsField) {
  const BMM_FAKE_NV_DATA Initial = mBmmCallbackInfo->BmmFakeNvData;
  const Bytes BootOrder = Stored(u"BootOrder");
  const Bytes DriverOrder = Stored(u"DriverOrder");
  ASSERT_FALSE(BootOrder.empty());
  ASSERT_TRUE(Stored(u"Timeout").empty());
  const UINT16 NewTimeout = static_cast<UINT16>(Initial.BootTimeout + 4);
  const std::u16string GoodAnswer = Element(OFFSET_OF(BMM_FAKE_NV_DATA, BootTimeout), BytesOf(NewTimeout));

  const UINT8 Beyond = 0xFF;
  const struct {
    const char *Name;
    UINTN Offset;
    Bytes Value;
  } Cases[] = {
      {"BootNext past the boot options", OFFSET_OF(BMM_FAKE_NV_DATA, BootNextIndex),
       BytesOf(static_cast<UINT32>(BootOptionMenu.MenuNumber))},
      {"boot order naming no option", OFFSET_OF(BMM_FAKE_NV_DATA, BootOptionOrder), Order({0x0F})},
      {"boot order naming an option twice", OFFSET_OF(BMM_FAKE_NV_DATA, BootOptionOrder), Order({0, 0})},
      {"driver order naming no option", OFFSET_OF(BMM_FAKE_NV_DATA, DriverOptionOrder), Order({0x0F})},
      {"console mode the console lacks", OFFSET_OF(BMM_FAKE_NV_DATA, ConOutModeIndex),
       BytesOf(static_cast<UINT16>(0x7FFF))},
      {"boot description without its end", OFFSET_OF(BMM_FAKE_NV_DATA, NewBootDescription),
       Unterminated(BMM_DESCRIPTION_CHARS)},
      {"driver data without its end", OFFSET_OF(BMM_FAKE_NV_DATA, NewDriverOptionalData),
       Unterminated(BMM_OPTIONAL_DATA_CHARS)},
      {"baud rate past the list", OFFSET_OF(BMM_FAKE_NV_DATA, COMBaudRate), BytesOf(Beyond)},
      {"terminal type past the list", OFFSET_OF(BMM_FAKE_NV_DATA, COMTermType), BytesOf(Beyond)},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::u16string Bad = Element(Case.Offset, Case.Value);
    Sent Result = Route(GoodAnswer + Bad);
    EXPECT_EQ(Result.Status, EFI_INVALID_PARAMETER);
    EXPECT_EQ(Result.ProgressAt, Result.Configuration.size() - Bad.size());
    EXPECT_EQ(std::memcmp(&mBmmCallbackInfo->BmmFakeNvData, &Initial, sizeof(Initial)), 0);
    EXPECT_TRUE(gWrites.empty());
    EXPECT_TRUE(Stored(u"Timeout").empty());
    EXPECT_EQ(Stored(u"BootOrder"), BootOrder);
    EXPECT_EQ(Stored(u"DriverOrder"), DriverOrder);
  }

  Sent Good = Route(GoodAnswer);
  EXPECT_EQ(Good.Status, EFI_SUCCESS);
  EXPECT_EQ(Stored(u"Timeout"), BytesOf(NewTimeout));
}

TEST_F(BmmRouteConfig, DeleteRemovesOnlyItsNumberInOneWrite) {
  UINT8 Delete[BMM_MAX_ENTRIES] = {0, 1};
  ASSERT_EQ(Route(Element(OFFSET_OF(BMM_FAKE_NV_DATA, BootOptionDel), BytesOf(Delete))).Status, EFI_SUCCESS);
  EXPECT_EQ(Stored(u"BootOrder"), BytesOf(std::array<UINT16, 2>{0, 1}));
  EXPECT_EQ(gWrites[u"BootOrder"], std::vector<UINTN>{2 * sizeof(UINT16)});
  EXPECT_EQ(gWrites[u"Boot0002"], std::vector<UINTN>{0});
  EXPECT_FALSE(Stored(u"Boot0001").empty());
  EXPECT_TRUE(gWrites[u"Boot0001"].empty());
}

TEST_F(BmmRouteConfig, TerminalSettingsReplaceEachConsoleInOneWrite) {
  const UINT8 Baud = static_cast<UINT8>((mBmmCallbackInfo->BmmFakeNvData.COMBaudRate[0] + 1) % BMM_BAUD_RATE_COUNT);
  ASSERT_EQ(Route(Element(OFFSET_OF(BMM_FAKE_NV_DATA, COMBaudRate), BytesOf(Baud))).Status, EFI_SUCCESS);
  for (const char16_t *Console : {u"ConIn", u"ConOut", u"ErrOut"}) {
    SCOPED_TRACE(std::string(Console, Console + std::char_traits<char16_t>::length(Console)));
    ASSERT_LE(gWrites[Console].size(), 1u);
    if (!gWrites[Console].empty()) {
      EXPECT_NE(gWrites[Console][0], 0u);
    }
  }
  EXPECT_FALSE(gWrites[u"ConOut"].empty());
}

}  // namespace
