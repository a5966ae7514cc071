// SMBIOS entry points and tables placed in machine memory and published.
#include <HostPkg/SmbiosTables.h>

#include <Guid/SmbiosTable.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Host {

namespace {

// Takes a dump holding an SMBIOS entry point and its table, copies it into runtime memory below 4
// GiB and announces it as a configuration table. Publish treats the table address in the dump as
// an offset into the dump, then rewrites it, and the event log addresses, for the place the copy
// got. Copies_ holds one slot for the 32-bit entry point and one for the 3.0 entry point, so both
// can be out together. Withdraw empties a slot, before a new dump takes it and at destruction.
constexpr UINT64 kBelow4GiB = 0xFFFFFFFF;
constexpr UINT8 kEventLogType = 15;
constexpr UINT8 kMemoryMapped32 = 3;

// Returns the byte that brings the sum of the range to zero modulo 256, provided the checksum
// field itself holds zero during the call. A sum of 0x30 gives 0xD0; a sum of 0 gives 0x100, which
// the cast cuts to 0.
UINT8 Checksum(const UINT8 *Bytes, UINTN Size) {
  UINT8 Sum = 0;
  for (UINTN I = 0; I < Size; I++) {
    Sum = static_cast<UINT8>(Sum + Bytes[I]);
  }
  return static_cast<UINT8>(0x100 - Sum);
}

// Moves the address of every memory-mapped event log in the structures by
// Delta; the walk stops at the first structure that does not fit.
void RelocateEventLogs(UINT8 *Table, UINTN Size, UINT64 Delta) {
  UINTN At = 0;
  while (At + 4 <= Size) {
    const UINT8 Type = Table[At];
    const UINT8 Length = Table[At + 1];
    if (Length < 4 || At + Length > Size) {
      return;
    }
    // The length test keeps the four address bytes at 0x10 to 0x13 inside the structure.
    if (Type == kEventLogType && Length >= 0x14 && Table[At + 0x0A] == kMemoryMapped32) {
      UINT32 Address;
      std::memcpy(&Address, Table + At + 0x10, 4);
      Address = static_cast<UINT32>(Address + Delta);
      std::memcpy(Table + At + 0x10, &Address, 4);
    }
    UINTN End = At + Length;
    // The strings after the formatted area end with two zero bytes, and a structure without
    // strings has just those two, so the next structure starts two bytes past the first such pair.
    while (End + 1 < Size && (Table[End] != 0 || Table[End + 1] != 0)) {
      End++;
    }
    At = End + 2;
    if (Type == 127) {
      return;
    }
  }
}

}  // namespace

std::vector<UINT8> ReadBinaryFile(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    throw std::runtime_error("cannot read " + Path);
  }
  return std::vector<UINT8>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

SmbiosTables::~SmbiosTables() {
  Withdraw(0);
  Withdraw(1);
}

void SmbiosTables::Withdraw(UINTN Kind) {
  if (Copies_[Kind].Base == 0) {
    return;
  }
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  // Installing a null table removes the entry, which has to happen before the pages it points to
  // are freed.
  BootServices->InstallConfigurationTable(Kind == 0 ? &gEfiSmbiosTableGuid : &gEfiSmbios3TableGuid, nullptr);
  BootServices->FreePages(Copies_[Kind].Base, Copies_[Kind].Pages);
  Copies_[Kind] = {};
}

void SmbiosTables::Publish(const std::vector<UINT8> &Dump) {
  const bool Is64 = Dump.size() >= 5 && std::memcmp(Dump.data(), "_SM3_", 5) == 0;
  const bool Is32 = Dump.size() >= 4 && std::memcmp(Dump.data(), "_SM_", 4) == 0;
  const UINTN EntrySize = Is64 ? sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) : sizeof(SMBIOS_TABLE_ENTRY_POINT);
  if ((!Is64 && !Is32) || Dump.size() < EntrySize) {
    throw std::runtime_error("SMBIOS dump: no entry point");
  }
  UINT64 TableOffset = 0;
  if (Is64) {
    SMBIOS_TABLE_3_0_ENTRY_POINT Entry;
    std::memcpy(&Entry, Dump.data(), sizeof(Entry));
    TableOffset = Entry.TableAddress;
  } else {
    SMBIOS_TABLE_ENTRY_POINT Entry;
    std::memcpy(&Entry, Dump.data(), sizeof(Entry));
    TableOffset = Entry.TableAddress;
  }
  // A table may not overlap the entry point; an offset equal to the dump size passes and means an
  // empty table.
  if (TableOffset < EntrySize || TableOffset > Dump.size()) {
    throw std::runtime_error("SMBIOS dump: table outside the dump");
  }
  const UINTN Kind = Is64 ? 1 : 0;
  Withdraw(Kind);
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  // Rounds up to whole pages: 5000 bytes take 2 pages of 4096.
  const UINTN Pages = (Dump.size() + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE;
  EFI_PHYSICAL_ADDRESS Base = kBelow4GiB;
  if (BootServices->AllocatePages(AllocateMaxAddress, EfiRuntimeServicesData, Pages, &Base) != EFI_SUCCESS) {
    throw std::runtime_error("SMBIOS tables: no memory below 4 GiB");
  }
  UINT8 *Memory = reinterpret_cast<UINT8 *>(static_cast<uintptr_t>(Base));
  std::memcpy(Memory, Dump.data(), Dump.size());
  RelocateEventLogs(Memory + TableOffset, Dump.size() - TableOffset, Base);
  const UINTN TableSize = Dump.size() - TableOffset;
  // The 3.0 table takes precedence in the protocol: a 32-bit dump is loaded there only while no
  // 3.0 copy is published.
  if (Is64 || Copies_[1].Base == 0) {
    Protocol_.Load(Memory + TableOffset, TableSize, Dump[Is64 ? 7 : 6], Dump[Is64 ? 8 : 7]);
  }
  if (Is64) {
    SMBIOS_TABLE_3_0_ENTRY_POINT Entry;
    std::memcpy(&Entry, Memory, sizeof(Entry));
    Entry.TableAddress = Base + TableOffset;
    Entry.EntryPointStructureChecksum = 0;
    std::memcpy(Memory, &Entry, sizeof(Entry));
    Memory[5] = Checksum(Memory, Entry.EntryPointLength < EntrySize ? EntrySize : Entry.EntryPointLength);
  } else {
    SMBIOS_TABLE_ENTRY_POINT Entry;
    std::memcpy(&Entry, Memory, sizeof(Entry));
    Entry.TableAddress = static_cast<UINT32>(Base + TableOffset);
    Entry.IntermediateChecksum = 0;
    Entry.EntryPointStructureChecksum = 0;
    std::memcpy(Memory, &Entry, sizeof(Entry));
    // The intermediate checksum covers 15 bytes from 0x10 and lies inside the range of the outer
    // one, so it must be stored first.
    Memory[0x15] = Checksum(Memory + 0x10, 0x0F);
    Memory[4] = Checksum(Memory, Entry.EntryPointLength < EntrySize ? EntrySize : Entry.EntryPointLength);
  }
  // Recorded before the install, so that a failed install still leaves the pages for Withdraw to
  // free.
  Copies_[Kind] = {Base, Pages};
  if (BootServices->InstallConfigurationTable(Is64 ? &gEfiSmbios3TableGuid : &gEfiSmbiosTableGuid, Memory) !=
      EFI_SUCCESS) {
    throw std::runtime_error("SMBIOS tables: cannot install the configuration table");
  }
}

void SmbiosTables::PublishFile(const std::string &Path) {
  Publish(ReadBinaryFile(Path));
}

}  // namespace Host
