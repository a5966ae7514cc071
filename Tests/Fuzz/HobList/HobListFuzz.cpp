// The HOB list walker on arbitrary bytes: the input is every HOB after the
// hand-off information table, which records the input's end as the list's
// end. No walk may read at or past that end (the list is an exact-size
// buffer), return a HOB that does not fit, or fail to stop.
#include <HostPkg/FuzzMachine.h>
#include <Library/HobLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/UefiBootServicesTableLib.h>

#include <Guid/HobList.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr EFI_BOOT_MODE kBootMode = BOOT_ON_S3_RESUME;

// Every HOB a walk of Type finds lies inside [Start, End) whole.
void WalkType(UINT16 Type, const UINT8 *Start, const UINT8 *End) {
  size_t Found = 0;
  for (const VOID *From = Start;;) {
    auto *Hob = static_cast<const EFI_HOB_GENERIC_HEADER *>(GetNextHob(Type, From));
    if (Hob == nullptr) {
      break;
    }
    const UINT8 *At = reinterpret_cast<const UINT8 *>(Hob);
    Host::FuzzCheck(At >= Start && At < End && Hob->HobType == Type && Hob->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST);
    Host::FuzzCheck(Hob->HobLength >= sizeof(EFI_HOB_GENERIC_HEADER) && Hob->HobLength <= End - At);
    Host::FuzzCheck(++Found <= static_cast<size_t>(End - Start) / sizeof(EFI_HOB_GENERIC_HEADER));
    From = At + Hob->HobLength;
  }
}

void WalkGuid(const EFI_GUID &Name, const UINT8 *Start, const UINT8 *End) {
  size_t Found = 0;
  for (const VOID *From = Start;;) {
    auto *Hob = static_cast<const EFI_HOB_GUID_TYPE *>(GetNextGuidHob(&Name, From));
    if (Hob == nullptr) {
      break;
    }
    const UINT8 *At = reinterpret_cast<const UINT8 *>(Hob);
    Host::FuzzCheck(At >= Start && At < End && Hob->Header.HobLength >= sizeof(EFI_HOB_GUID_TYPE));
    Host::FuzzCheck(Hob->Header.HobLength <= End - At && std::memcmp(&Hob->Name, &Name, sizeof(Name)) == 0);
    Host::FuzzCheck(++Found <= static_cast<size_t>(End - Start) / sizeof(EFI_HOB_GUID_TYPE));
    From = At + Hob->Header.HobLength;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  EFI_BOOT_SERVICES *Bs = Host::FuzzMachine().BootServices();
  // The table, then the input, in a buffer of exactly that size: the end
  // HOB would follow, but a walk must never need to read it.
  std::vector<UINT8> List(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + Size);
  EFI_HOB_HANDOFF_INFO_TABLE Table{};
  Table.Header = {EFI_HOB_TYPE_HANDOFF, sizeof(Table), 0};
  Table.Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  Table.BootMode = kBootMode;
  Table.EfiEndOfHobList = reinterpret_cast<UINTN>(List.data() + List.size());
  std::memcpy(List.data(), &Table, sizeof(Table));
  if (Size != 0) {
    std::memcpy(List.data() + sizeof(Table), Data, Size);
  }
  Host::FuzzCheck(Bs->InstallConfigurationTable(&gEfiHobListGuid, List.data()) == EFI_SUCCESS);
  Host::FuzzCheck(HobLibConstructor(gImageHandle, gST) == EFI_SUCCESS);
  Host::FuzzCheck(GetBootModeHob() == kBootMode);

  const UINT8 *Start = List.data();
  const UINT8 *End = List.data() + List.size();
  for (UINT16 Type :
       {(UINT16)EFI_HOB_TYPE_HANDOFF, (UINT16)EFI_HOB_TYPE_MEMORY_ALLOCATION, (UINT16)EFI_HOB_TYPE_RESOURCE_DESCRIPTOR,
        (UINT16)EFI_HOB_TYPE_GUID_EXTENSION, (UINT16)EFI_HOB_TYPE_END_OF_HOB_LIST}) {
    WalkType(Type, Start, End);
  }
  // The name of the input's first GUID HOB, when it has room for one.
  EFI_GUID Name{};
  if (Size >= sizeof(EFI_HOB_GUID_TYPE)) {
    std::memcpy(&Name, Data + OFFSET_OF(EFI_HOB_GUID_TYPE, Name), sizeof(Name));
  }
  WalkGuid(Name, Start, End);
  Host::FuzzCheck(FindFirstGuidHob(&Name) == GetNextGuidHob(&Name, GetHobList()));
  return 0;
}
