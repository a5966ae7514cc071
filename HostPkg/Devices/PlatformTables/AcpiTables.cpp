// The ACPI root pointer, the XSDT and the ACPI table protocol.
#include <HostPkg/AcpiTables.h>

#include <Guid/Acpi.h>

#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// Keeps copies of ACPI tables in pages below 4 GiB and lists their addresses in an XSDT that
// shares one page with the root pointer. The constructor fills that page first and then publishes
// the pointer as a configuration table and the install protocol on a handle. The protocol's entry
// points find the object through the current machine and forward to Install and Uninstall, which
// change Tables_ and rebuild the XSDT from it. Destruction withdraws the protocol and the pointer
// before it frees the pages they lead to.
constexpr EFI_PHYSICAL_ADDRESS kBelow4GiB = 0xFFFFFFFF;
// The root pointer takes 36 bytes, so the two do not overlap. Behind the 36-byte XSDT header,
// (4096 - 64 - 36) / 8 = 499 entries fit in the page, a ceiling that kMaxTables must respect.
constexpr UINTN kXsdtOffset = 64;  // the XSDT follows the root pointer in its page

// Gives the byte that brings the range's sum to zero modulo 256, provided the checksum field
// inside the range is zero during the call. A Sum of 0xF4 gives 0x0C; a Sum of 0 gives 0x100,
// which the cast turns into 0.
UINT8 Checksum(const UINT8 *Bytes, size_t Length) {
  UINT8 Sum = 0;
  for (size_t Index = 0; Index < Length; Index++) {
    Sum = static_cast<UINT8>(Sum + Bytes[Index]);
  }
  return static_cast<UINT8>(0x100 - Sum);
}

// This is only tested for null; the object comes from the current machine. Both entry points turn
// a null result into EFI_INVALID_PARAMETER.
AcpiTables *OwnerOf(EFI_ACPI_TABLE_PROTOCOL *This) {
  return This != nullptr && Machine::Exists() ? Machine::Current().Acpi() : nullptr;
}

EFI_STATUS EFIAPI InstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *This, VOID *Buffer, UINTN Size, UINTN *Key) {
  AcpiTables *Owner = OwnerOf(This);
  return Owner == nullptr ? EFI_INVALID_PARAMETER : Owner->Install(Buffer, Size, Key);
}

EFI_STATUS EFIAPI UninstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *This, UINTN Key) {
  AcpiTables *Owner = OwnerOf(This);
  return Owner == nullptr ? EFI_INVALID_PARAMETER : Owner->Uninstall(Key);
}

}  // namespace

AcpiTables::AcpiTables(Machine &Owner) : Machine_(Owner) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  // AllocateMaxAddress reads this value as the highest acceptable address and then overwrites it
  // with the page it chose, so it must be set before the call.
  RootPage_ = kBelow4GiB;
  if (BootServices->AllocatePages(AllocateMaxAddress, EfiACPIReclaimMemory, 1, &RootPage_) != EFI_SUCCESS) {
    throw std::runtime_error("ACPI tables: no memory below 4 GiB");
  }
  UINT8 *Page = reinterpret_cast<UINT8 *>(static_cast<uintptr_t>(RootPage_));
  // The checksums below rely on this: their own fields must still be zero when the sums are taken.
  std::memset(Page, 0, EFI_PAGE_SIZE);
  Rsdp_ = reinterpret_cast<EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(Page);
  Xsdt_ = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Page + kXsdtOffset);
  Rsdp_->Signature = EFI_ACPI_RSDP_SIGNATURE;
  std::memcpy(Rsdp_->OemId, kOemId, sizeof(Rsdp_->OemId));
  Rsdp_->Revision = 2;
  Rsdp_->Length = sizeof(*Rsdp_);
  Rsdp_->XsdtAddress = RootPage_ + kXsdtOffset;
  // The first checksum covers only the 20 bytes of the ACPI 1.0 layout. The extended one covers
  // the whole structure, the first checksum included, so it has to come second.
  Rsdp_->Checksum = Checksum(Page, 20);
  Rsdp_->ExtendedChecksum = Checksum(Page, sizeof(*Rsdp_));
  Xsdt_->Signature = EFI_ACPI_XSDT_SIGNATURE;
  Xsdt_->Revision = 1;
  std::memcpy(Xsdt_->OemId, kOemId, sizeof(Xsdt_->OemId));
  std::memcpy(&Xsdt_->OemTableId, kOemTableId, sizeof(Xsdt_->OemTableId));
  RewriteXsdt();
  Protocol_ = {InstallAcpiTable, UninstallAcpiTable};
  if (BootServices->InstallConfigurationTable(&gEfiAcpi20TableGuid, Rsdp_) != EFI_SUCCESS ||
      BootServices->InstallMultipleProtocolInterfaces(&Handle_, &gEfiAcpiTableProtocolGuid, &Protocol_, nullptr) !=
          EFI_SUCCESS) {
    throw std::runtime_error("ACPI tables: cannot publish them");
  }
}

AcpiTables::~AcpiTables() {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  BootServices->UninstallMultipleProtocolInterfaces(Handle_, &gEfiAcpiTableProtocolGuid, &Protocol_, nullptr);
  BootServices->InstallConfigurationTable(&gEfiAcpi20TableGuid, nullptr);
  for (const auto &[Key, Table] : Tables_) {
    BootServices->FreePages(Table.Base, Table.Pages);
  }
  BootServices->FreePages(RootPage_, 1);
}

// Tables_ is the source and the XSDT is derived from it, so each change to Tables_ needs this
// call. Without tables the result is a bare header of 36 bytes.
void AcpiTables::RewriteXsdt() {
  UINT8 *Entries = reinterpret_cast<UINT8 *>(Xsdt_) + sizeof(EFI_ACPI_DESCRIPTION_HEADER);
  UINTN Index = 0;
  for (const auto &[Key, Table] : Tables_) {
    // Entries start 100 bytes into the page, which is no multiple of 8, hence the memcpy in place
    // of a UINT64 store.
    std::memcpy(Entries + 8 * Index++, &Table.Base, sizeof(UINT64));
  }
  Xsdt_->Length = static_cast<UINT32>(sizeof(EFI_ACPI_DESCRIPTION_HEADER) + 8 * Index);
  // The previous checksum would otherwise count towards the new sum.
  Xsdt_->Checksum = 0;
  Xsdt_->Checksum = Checksum(reinterpret_cast<UINT8 *>(Xsdt_), Xsdt_->Length);
}

EFI_STATUS AcpiTables::Install(const VOID *Table, UINTN Size, UINTN *Key) {
  if (Table == nullptr || Key == nullptr || Size < sizeof(EFI_ACPI_DESCRIPTION_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_ACPI_DESCRIPTION_HEADER Header;
  std::memcpy(&Header, Table, sizeof(Header));
  if (Header.Length != Size) {
    return EFI_INVALID_PARAMETER;
  }
  if (Tables_.size() == kMaxTables) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Base starts as the address ceiling for the allocation. The page count rounds up: 4096 bytes
  // take one page, 4097 take two.
  Installed Copy{kBelow4GiB, (Size + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE};
  if (Machine_.BootServices()->AllocatePages(AllocateMaxAddress, EfiACPIReclaimMemory, Copy.Pages, &Copy.Base) !=
      EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Memory = reinterpret_cast<UINT8 *>(static_cast<uintptr_t>(Copy.Base));
  std::memcpy(Memory, Table, Size);
  // The checksum is recomputed on the copy, so the caller's value does not matter and its buffer
  // stays unchanged.
  Memory[OFFSET_OF(EFI_ACPI_DESCRIPTION_HEADER, Checksum)] = 0;
  Memory[OFFSET_OF(EFI_ACPI_DESCRIPTION_HEADER, Checksum)] = Checksum(Memory, Size);
  *Key = NextKey_++;
  Tables_[*Key] = Copy;
  RewriteXsdt();
  Machine_.UpdateSystemTableCrc();
  return EFI_SUCCESS;
}

EFI_STATUS AcpiTables::Uninstall(UINTN Key) {
  auto Found = Tables_.find(Key);
  if (Found == Tables_.end()) {
    return EFI_NOT_FOUND;
  }
  // The pages are freed first because erase invalidates Found, which holds their address and
  // count.
  Machine_.BootServices()->FreePages(Found->second.Base, Found->second.Pages);
  Tables_.erase(Found);
  RewriteXsdt();
  return EFI_SUCCESS;
}

std::vector<std::vector<UINT8>> AcpiTables::Tables() const {
  std::vector<std::vector<UINT8>> Out;
  for (const auto &[Key, Table] : Tables_) {
    const UINT8 *Memory = reinterpret_cast<const UINT8 *>(static_cast<uintptr_t>(Table.Base));
    UINT32 Length;
    // The length is the 32-bit field behind the 4-byte signature. It is read from the live table,
    // so edits made in place since Install show up in the result.
    std::memcpy(&Length, Memory + 4, sizeof(Length));
    Out.emplace_back(Memory, Memory + Length);
  }
  return Out;
}

}  // namespace Host
