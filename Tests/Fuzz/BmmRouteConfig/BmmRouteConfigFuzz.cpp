// RouteConfig strings into the boot maintenance manager's savers: each
// input is a list of (offset, width, value) answers for the BmmData buffer,
// sent as the browser's submit would send them over a store with four boot
// options (one hidden) and two driver options. Whatever is accepted, the
// stored orders name only options that exist, each once, BootNext names an
// existing option, and a refusal points Progress into the string.
#include <HostPkg/TestMachine.h>
#include <Library/HiiConfigRoutingLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <Guid/GlobalVariable.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../../../ZelModulePkg/Library/BootMaintenanceManagerUiLib/BootMaintenance.h"

namespace {

constexpr UINT32 kNv = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

void FuzzCheck(bool Condition) {
  if (!Condition) {
    __builtin_trap();
  }
}

// A load option whose path is one file node: Attributes, the path length,
// the description, the path.
std::vector<UINT8> LoadOption(UINT32 Attributes, const std::u16string &Description, const std::u16string &File) {
  std::vector<UINT8> Path = {0x04, 0x04, 0, 0};
  const UINT16 NodeLength = static_cast<UINT16>(4 + (File.size() + 1) * 2);
  Path[2] = NodeLength & 0xFF;
  Path[3] = NodeLength >> 8;
  const auto *FileBytes = reinterpret_cast<const UINT8 *>(File.c_str());
  Path.insert(Path.end(), FileBytes, FileBytes + (File.size() + 1) * 2);
  Path.insert(Path.end(), {0x7F, 0xFF, 0x04, 0x00});
  std::vector<UINT8> Option(6);
  std::memcpy(Option.data(), &Attributes, 4);
  const UINT16 PathLength = static_cast<UINT16>(Path.size());
  std::memcpy(Option.data() + 4, &PathLength, 2);
  const auto *Text = reinterpret_cast<const UINT8 *>(Description.c_str());
  Option.insert(Option.end(), Text, Text + (Description.size() + 1) * 2);
  Option.insert(Option.end(), Path.begin(), Path.end());
  return Option;
}

void SetGlobal(const char16_t *Name, const void *Data, size_t Size) {
  gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, kNv, Size, const_cast<void *>(Data));
}

// The store every input starts from.
void WriteStore() {
  const UINT32 Active = LOAD_OPTION_ACTIVE;
  const struct {
    const char16_t *Name;
    UINT32 Attributes;
    const char16_t *Description;
  } Options[] = {{u"Boot0000", Active, u"Zel Shell"},
                 {u"Boot0001", Active, u"Disk"},
                 {u"Boot0002", Active | LOAD_OPTION_HIDDEN, u"Hidden"},
                 {u"Boot0005", 0, u"Inactive"},
                 {u"Driver0001", Active, u"Driver one"},
                 {u"Driver0007", Active, u"Driver seven"}};
  for (const auto &Each : Options) {
    std::vector<UINT8> Option = LoadOption(Each.Attributes, Each.Description, u"\\EFI\\a.efi");
    SetGlobal(Each.Name, Option.data(), Option.size());
  }
  const UINT16 BootOrder[] = {0, 2, 1, 5};
  SetGlobal(u"BootOrder", BootOrder, sizeof(BootOrder));
  const UINT16 DriverOrder[] = {7, 1};
  SetGlobal(u"DriverOrder", DriverOrder, sizeof(DriverOrder));
  for (const char16_t *Name : {u"BootNext", u"Timeout"}) {
    SetGlobal(Name, nullptr, 0);
  }
}

struct Start {
  BMM_FAKE_NV_DATA Answers;
  BMM_FAKE_NV_DATA Saved;
};

Start &Machine() {
  static Start *Made = [] {
    auto *Machine = new Host::TestMachine({.StandInConfigRouting = false});
    gBS = Machine->SystemTable()->BootServices;
    gRT = Machine->SystemTable()->RuntimeServices;
    EFI_HANDLE Handle = nullptr;
    FuzzCheck(HiiConfigRoutingInstall(&Handle) == EFI_SUCCESS);
    WriteStore();
    RunLibraryConstructors(Machine->ImageHandle(), Machine->SystemTable());
    return new Start{mBmmCallbackInfo->BmmFakeNvData, mBmmCallbackInfo->BmmOldNvData};
  }();
  return *Made;
}

std::vector<UINT16> Order(const char16_t *Name) {
  UINTN Size = 0;
  std::vector<UINT16> Entries(64);
  Size = Entries.size() * sizeof(UINT16);
  if (gRT->GetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, nullptr, &Size, Entries.data()) !=
      EFI_SUCCESS) {
    return {};
  }
  FuzzCheck(Size % sizeof(UINT16) == 0);
  Entries.resize(Size / sizeof(UINT16));
  return Entries;
}

bool Exists(const char16_t *Kind, UINT16 Number) {
  char16_t Name[16];
  UnicodeSPrint(reinterpret_cast<CHAR16 *>(Name), sizeof(Name), u"%s%04X", Kind, Number);
  UINTN Size = 0;
  return gRT->GetVariable(reinterpret_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, nullptr, &Size, nullptr) ==
         EFI_BUFFER_TOO_SMALL;
}

void CheckOrder(const char16_t *OrderName, const char16_t *Kind) {
  std::set<UINT16> Seen;
  for (UINT16 Number : Order(OrderName)) {
    FuzzCheck(Seen.insert(Number).second);
    FuzzCheck(Exists(Kind, Number));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Start &Initial = Machine();
  // Only a save changes the store and the menus, so they are rebuilt only
  // then.
  static bool Saved = false;
  if (Saved) {
    WriteStore();
    BmmBuildBootOptionMenu(mBmmCallbackInfo);
    BmmBuildDriverOptionMenu(mBmmCallbackInfo);
  }
  mBmmCallbackInfo->BmmFakeNvData = Initial.Answers;
  mBmmCallbackInfo->BmmOldNvData = Initial.Saved;

  CHAR16 *Header = HiiBuildConfigHeader(&gBootMaintFormSetGuid, kBmmVarStoreName, mBmmCallbackInfo->BmmDriverHandle);
  FuzzCheck(Header != nullptr);
  std::u16string Configuration(reinterpret_cast<char16_t *>(Header));
  FreePool(Header);
  // Records of three bytes (offset high and low, width) and the value's
  // bytes as the buffer holds them, written as the browser writes them:
  // offset and width of four digits, or of as few as they need when the
  // width byte's bit 4 is set, the value as a number, last byte first.
  for (size_t At = 0; At + 3 <= Size;) {
    const size_t Offset = ((Data[At] << 8) | Data[At + 1]) % sizeof(BMM_FAKE_NV_DATA);
    const size_t Width = 1 + Data[At + 2] % 16;
    const bool Unpadded = (Data[At + 2] & 0x10) != 0;
    At += 3;
    char Element[64];
    std::snprintf(Element, sizeof(Element),
                  Unpadded ? "&OFFSET=%zx&WIDTH=%zx&VALUE=" : "&OFFSET=%04zx&WIDTH=%04zx&VALUE=", Offset, Width);
    Configuration.append(Element, Element + std::strlen(Element));
    std::string Value;
    for (size_t Byte = 0; Byte < Width; Byte++) {
      char Hex[3];
      std::snprintf(Hex, sizeof(Hex), "%02x", At < Size ? Data[At++] : 0);
      Value.insert(0, Hex);
    }
    Configuration.append(Value.begin(), Value.end());
  }
  EFI_STRING Progress = nullptr;
  std::vector<CHAR16> Text(Configuration.begin(), Configuration.end());
  Text.push_back(0);
  EFI_STATUS Status =
      mBmmCallbackInfo->ConfigAccess.RouteConfig(&mBmmCallbackInfo->ConfigAccess, Text.data(), &Progress);
  // A refused answer is found before anything is saved; a save that
  // succeeded changed the store only when the saved answers moved.
  Saved = Status == EFI_SUCCESS
              ? std::memcmp(&mBmmCallbackInfo->BmmOldNvData, &Initial.Saved, sizeof(Initial.Saved)) != 0
              : Status != EFI_INVALID_PARAMETER;
  if (EFI_ERROR(Status)) {
    FuzzCheck(Progress >= Text.data() && Progress < Text.data() + Text.size());
  }
  CheckOrder(u"BootOrder", u"Boot");
  CheckOrder(u"DriverOrder", u"Driver");
  std::vector<UINT16> Next = Order(u"BootNext");
  FuzzCheck(Next.size() <= 1 && (Next.empty() || Exists(u"Boot", Next[0])));
  return 0;
}
