// The machine's HOB list.
#include <HostPkg/HobList.h>

#include <HostPkg/Memory.h>
#include <HostPkg/Serial.h>

#include <Guid/HobList.h>
#include <Guid/PcdDatabase.h>
#include <Guid/MemoryTypeInformation.h>
#include <HostMmio.h>

#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// The owner GUID of the resource descriptors the machine itself reports.
constexpr EFI_GUID kMachineOwner = {0x3b1f0c52, 0x9d4e, 0x4a77, {0x8c, 0x2e, 0x61, 0x0d, 0x5a, 0x9f, 0x43, 0xe8}};

// Rounds up to a multiple of 8, the alignment HOBs need: 24 stays 24, 25 becomes 32.
constexpr size_t AlignUp(size_t Value) {
  return (Value + 7) & ~size_t{7};
}

}  // namespace

// Pairs of memory type and page count, closed by EfiMaxMemoryType. Start puts them in a HOB, and
// the ready-to-boot listener walks the same list for its types, so a change here alters both.
const std::vector<std::pair<UINT32, UINT32>> &HobListTable::MemoryTypeInformation() {
  static const std::vector<std::pair<UINT32, UINT32>> Pages = {
      {EfiACPIReclaimMemory, 0x40},    {EfiACPIMemoryNVS, 0x20},       {EfiReservedMemoryType, 0x80},
      {EfiRuntimeServicesData, 0x100}, {EfiRuntimeServicesCode, 0x80}, {EfiMaxMemoryType, 0},
  };
  return Pages;
}

// UINT64 elements give the HOBs their 8-byte alignment. The full capacity is allocated at once,
// because the list contains and publishes addresses into this storage and must not move.
HobListTable::HobListTable(Machine &Owner) : Machine_(Owner), Storage_(kCapacity / sizeof(UINT64)) {}

HobListTable::~HobListTable() {
  if (Installed_) {
    Machine_.BootServices()->InstallConfigurationTable(&gEfiHobListGuid, nullptr);
  }
}

// Valid only once Start has appended the hand-off HOB, which has to be the first in the storage.
EFI_HOB_HANDOFF_INFO_TABLE &HobListTable::HandOff() {
  return *reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Storage_.data());
}

// Reserves zeroed space at Used_, writes the generic header and moves the end marker behind it, so
// the list is properly terminated after each call. Length must be a multiple of 8 and include the
// header; the caller fills in the rest.
VOID *HobListTable::Append(UINT16 Type, size_t Length) {
  // 0xFFF8 is the largest multiple of 8 that the 16-bit HobLength can hold. The second test keeps
  // 8 bytes back for the end marker, and subtracting from the capacity avoids an overflow in Used_
  // + Length.
  if (Length > 0xFFF8 || kCapacity - sizeof(EFI_HOB_GENERIC_HEADER) - Used_ < Length) {
    throw std::length_error("HOB list: no room for the HOB");
  }
  auto *Bytes = reinterpret_cast<UINT8 *>(Storage_.data());
  auto *Hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Bytes + Used_);
  std::memset(Hob, 0, Length);
  Hob->HobType = Type;
  Hob->HobLength = static_cast<UINT16>(Length);
  Used_ += Length;
  auto *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Bytes + Used_);
  *End = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0};
  // For the very first HOB this field lies in the HOB just reserved, which is why Start leaves it
  // alone when it fills in the others.
  HandOff().EfiEndOfHobList = reinterpret_cast<UINTN>(End);
  return Hob;
}

void HobListTable::Start() {
  MemoryServices &Memory = Machine_.Memory();
  UINT64 Bottom = Memory.ArenaBase();
  UINT64 Top = Bottom + Memory.ArenaPages() * EFI_PAGE_SIZE;
  // Nothing may be appended before this one: each Append updates the hand-off HOB at the start of
  // the storage.
  auto *Table =
      static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Append(EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE)));
  Table->Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  Table->BootMode = BOOT_WITH_FULL_CONFIGURATION;
  Table->EfiMemoryTop = Top;
  Table->EfiMemoryBottom = Bottom;
  Table->EfiFreeMemoryTop = Top;
  Table->EfiFreeMemoryBottom = Bottom;

  struct Resource {
    UINT32 Type;
    UINT32 Attributes;
    UINT64 Start;
    UINT64 Length;
  };
  constexpr UINT32 kMemoryAttributes =
      EFI_RESOURCE_ATTRIBUTE_PRESENT | EFI_RESOURCE_ATTRIBUTE_INITIALIZED | EFI_RESOURCE_ATTRIBUTE_TESTED;
  constexpr UINT32 kDeviceAttributes =
      EFI_RESOURCE_ATTRIBUTE_PRESENT | EFI_RESOURCE_ATTRIBUTE_INITIALIZED | EFI_RESOURCE_ATTRIBUTE_UNCACHEABLE;
  const Resource Resources[] = {
      {EFI_RESOURCE_SYSTEM_MEMORY, kMemoryAttributes, Bottom, Top - Bottom},
      {EFI_RESOURCE_MEMORY_MAPPED_IO, kDeviceAttributes, SerialDevice::kBase, SerialDevice::kSize},
      {EFI_RESOURCE_MEMORY_MAPPED_IO, kDeviceAttributes, HOST_MACHINE_CONTROL_BASE, 0x1000},
  };
  for (const Resource &Entry : Resources) {
    auto *Descriptor = static_cast<EFI_HOB_RESOURCE_DESCRIPTOR *>(
        Append(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, sizeof(EFI_HOB_RESOURCE_DESCRIPTOR)));
    Descriptor->Owner = kMachineOwner;
    Descriptor->ResourceType = Entry.Type;
    Descriptor->ResourceAttribute = Entry.Attributes;
    Descriptor->PhysicalStart = Entry.Start;
    Descriptor->ResourceLength = Entry.Length;
  }

  std::vector<EFI_MEMORY_TYPE_INFORMATION> Information;
  for (auto [Type, Pages] : MemoryTypeInformation()) {
    Information.push_back({Type, Pages});
  }
  // Six entries of 8 bytes behind a 24-byte GUID HOB header make a HOB of 72 bytes.
  AddGuidHob(gEfiMemoryTypeInformationGuid, Information.data(), Information.size() * sizeof(Information[0]));

  if (Machine_.BootServices()->InstallConfigurationTable(&gEfiHobListGuid, Storage_.data()) != EFI_SUCCESS) {
    throw std::runtime_error("HOB list: cannot install the configuration table");
  }
  Installed_ = true;
}

void HobListTable::AddGuidHob(const EFI_GUID &Name, const VOID *Data, size_t Size) {
  // Checked before the sum below, so that cannot overflow, and the aligned length stays within
  // Append's 0xFFF8 limit. The largest payload is 65528 - 24 = 65504 bytes.
  if (Size > 0xFFF8 - sizeof(EFI_HOB_GUID_TYPE)) {
    throw std::length_error("HOB list: GUID HOB data too long");
  }
  // Padding stays zero from Append but counts in the HOB's length: 5 bytes of data give 24 + 5 =
  // 29, rounded to 32, so a reader sees 3 extra bytes.
  auto *Hob =
      static_cast<EFI_HOB_GUID_TYPE *>(Append(EFI_HOB_TYPE_GUID_EXTENSION, AlignUp(sizeof(EFI_HOB_GUID_TYPE) + Size)));
  Hob->Name = Name;
  if (Size != 0) {
    std::memcpy(Hob + 1, Data, Size);
  }
}

void HobListTable::AddPcdDatabase(const VOID *Image, size_t Size) {
  PCD_DATABASE_HEADER Header;
  if (Image == nullptr || Size < sizeof(Header)) {
    throw std::invalid_argument("HOB list: a PCD database is shorter than its header");
  }
  std::memcpy(&Header, Image, sizeof(Header));
  // Length must cover at least the header just read and stay inside the image; image bytes beyond
  // it are ignored.
  if (Header.Length < sizeof(Header) || Header.Length > Size) {
    throw std::invalid_argument("HOB list: a PCD database's length passes its image");
  }
  // The database occupies more memory than its image: a Length of 0x200 and a ZeroFillSize of 0x40
  // give 0x240 bytes, the last 0x40 of them zero. Widening to size_t first keeps the sum from
  // wrapping at 32 bits.
  std::vector<UINT8> Memory(size_t{Header.Length} + Header.ZeroFillSize, 0);
  std::memcpy(Memory.data(), Image, Header.Length);
  AddGuidHob(gPcdDatabaseHobGuid, Memory.data(), Memory.size());
}

// Call it after Start, which creates the hand-off HOB and sets its own boot mode.
void HobListTable::SetBootMode(EFI_BOOT_MODE BootMode) {
  HandOff().BootMode = BootMode;
}

}  // namespace Host
