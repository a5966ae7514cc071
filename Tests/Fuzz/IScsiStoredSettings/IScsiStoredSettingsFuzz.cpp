// The iSCSI driver's stored settings on whatever a damaged or hostile store
// holds: the device list of any size and count is reconciled with up to
// three present interfaces, and an interface's session and CHAP records of
// any size are read. A list is trusted only when its count matches its
// size, the present interfaces keep their settings whatever it names, the
// list written back is exactly the present one, and a record is read only
// at its exact size.
#include <HostPkg/FuzzMachine.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../../../ZelModulePkg/Universal/Network/Quorrel/IScsiConfig.h"
#include "../../../ZelModulePkg/Universal/Network/Quorrel/IScsiConfigPage.h"
#include "../../../ZelModulePkg/Universal/Network/Quorrel/IScsiDeviceList.h"
#include "../../../ZelModulePkg/Universal/Network/Quorrel/IScsiMisc.h"
#include "../../../ZelModulePkg/Universal/Network/Quorrel/Test/DeviceListEntry.h"

namespace {

constexpr UINT32 kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
// Up to nine entries, so that lists both longer and shorter than the
// present set are reached.
constexpr size_t kMaxListBytes = 1 + 9 * sizeof(ISCSI_MAC_INFO);

void NameOf(const ISCSI_MAC_INFO &Info, CHAR16 *Name) {
  EFI_MAC_ADDRESS Mac{};
  std::memcpy(&Mac, Info.Mac, Info.Len);
  UINT16 Vlan;
  std::memcpy(&Vlan, &Info.Vlan, sizeof(Vlan));
  IScsiMacAddrToStr(&Mac, Info.Len, Vlan, Name);
}

// Takes up to Want bytes of the input.
std::vector<UINT8> Take(const uint8_t *&Data, size_t &Size, size_t Want) {
  const size_t Count = std::min(Size, Want);
  std::vector<UINT8> Out(Data, Data + Count);
  Data += Count;
  Size -= Count;
  return Out;
}

// Stores Record as the variable, or leaves none (the store's own limits
// refuse what it cannot keep); Record is emptied then.
void Store(CHAR16 *Name, EFI_GUID *Vendor, std::vector<UINT8> &Record) {
  gRT->SetVariable(Name, Vendor, 0, 0, nullptr);
  if (!Record.empty() && gRT->SetVariable(Name, Vendor, kAttributes, Record.size(), Record.data()) != EFI_SUCCESS) {
    Record.clear();
  }
}

bool Stored(CHAR16 *Name, EFI_GUID *Vendor) {
  UINTN Size = 0;
  return gRT->GetVariable(Name, Vendor, nullptr, &Size, nullptr) == EFI_BUFFER_TOO_SMALL;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  if (Size < 4) {
    return 0;
  }
  // The present interfaces: how many, and the VLAN of the first.
  const size_t PresentCount = Data[0] % 4;
  const UINT16 FirstVlan = static_cast<UINT16>(Data[1] << 8 | Data[2]) & 0x0FFF;
  const size_t ListBytes = Data[3] % (kMaxListBytes + 1);
  Data += 4;
  Size -= 4;
  std::vector<ISCSI_MAC_INFO> Present;
  for (size_t Index = 0; Index < PresentCount; Index++) {
    Present.push_back(DeviceListEntry(static_cast<UINT8>(Index + 1), Index == 0 ? FirstVlan : 0));
  }
  CHAR16 Name[ISCSI_MAX_MAC_STRING_LEN];
  CHAR16 *List = const_cast<CHAR16 *>(ISCSI_DEVICE_LIST_NAME);

  // The stored list, as the input has it (an empty one is no list at all).
  std::vector<UINT8> StoredList = Take(Data, Size, ListBytes);
  Store(List, &gIScsiConfigFormSetGuid, StoredList);
  UINT8 Byte = 1;
  for (const ISCSI_MAC_INFO &Each : Present) {
    NameOf(Each, Name);
    Host::FuzzCheck(gRT->SetVariable(Name, &gEfiIScsiInitiatorNameProtocolGuid, kAttributes, 1, &Byte) == EFI_SUCCESS);
    Host::FuzzCheck(gRT->SetVariable(Name, &gIScsiConfigVariableGuid, kAttributes, 1, &Byte) == EFI_SUCCESS);
  }

  Host::FuzzCheck(IScsiReconcileDeviceList(Present.data(), Present.size()) == EFI_SUCCESS);
  for (const ISCSI_MAC_INFO &Each : Present) {
    NameOf(Each, Name);
    Host::FuzzCheck(Stored(Name, &gEfiIScsiInitiatorNameProtocolGuid) && Stored(Name, &gIScsiConfigVariableGuid));
  }
  std::vector<UINT8> Written(kMaxListBytes);
  UINTN WrittenSize = Written.size();
  Host::FuzzCheck(gRT->GetVariable(List, &gIScsiConfigFormSetGuid, nullptr, &WrittenSize, Written.data()) ==
                  EFI_SUCCESS);
  Host::FuzzCheck(WrittenSize == 1 + Present.size() * sizeof(ISCSI_MAC_INFO) && Written[0] == Present.size());
  Host::FuzzCheck(Present.empty() ||
                  std::memcmp(Written.data() + 1, Present.data(), Present.size() * sizeof(ISCSI_MAC_INFO)) == 0);

  // The first interface's records, of whatever size the input leaves.
  const ISCSI_MAC_INFO First = DeviceListEntry(1, FirstVlan);
  NameOf(First, Name);
  const size_t Half = Size / 2;
  std::vector<UINT8> SessionRecord = Take(Data, Size, Half);
  std::vector<UINT8> AuthRecord = Take(Data, Size, Size);
  Store(Name, &gEfiIScsiInitiatorNameProtocolGuid, SessionRecord);
  Store(Name, &gIScsiConfigVariableGuid, AuthRecord);
  ISCSI_SESSION_CONFIG_NVDATA Session;
  ISCSI_CHAP_AUTH_CONFIG_NVDATA Auth;
  const EFI_STATUS SessionRead =
      IScsiReadConfigVariable(Name, &gEfiIScsiInitiatorNameProtocolGuid, sizeof(Session), &Session);
  const EFI_STATUS AuthRead = IScsiReadConfigVariable(Name, &gIScsiConfigVariableGuid, sizeof(Auth), &Auth);
  const auto Expected = [](size_t Size, size_t Exact) {
    return Size == 0 ? EFI_NOT_FOUND : Size == Exact ? EFI_SUCCESS : EFI_COMPROMISED_DATA;
  };
  Host::FuzzCheck(SessionRead == Expected(SessionRecord.size(), sizeof(Session)));
  Host::FuzzCheck(AuthRead == Expected(AuthRecord.size(), sizeof(Auth)));
  if (SessionRead == EFI_SUCCESS) {
    Host::FuzzCheck(std::memcmp(&Session, SessionRecord.data(), sizeof(Session)) == 0);
  }
  return 0;
}
