// ACPI tables as a platform publishes them: a revision-2 root pointer and
// an XSDT in ACPI memory below 4 GiB, the pointer installed as the ACPI 2.0
// configuration table, and the ACPI table protocol that adds tables to the
// XSDT and takes them out again (each copied into memory of its own, its
// checksum made right).
#pragma once

#include <HostPkg/Machine.h>

#include <IndustryStandard/Acpi.h>
#include <Protocol/AcpiTable.h>

#include <map>
#include <vector>

namespace Host {

class AcpiTables {
 public:
  explicit AcpiTables(Machine &Owner);
  ~AcpiTables();
  AcpiTables(const AcpiTables &) = delete;
  AcpiTables &operator=(const AcpiTables &) = delete;

  static constexpr char kOemId[7] = "ZELHST";
  static constexpr char kOemTableId[9] = "ZELHOST ";
  static constexpr UINTN kMaxTables = 64;

  // The installed tables, in XSDT order, as bytes.
  std::vector<std::vector<UINT8>> Tables() const;
  EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp() const { return Rsdp_; }

  EFI_STATUS Install(const VOID *Table, UINTN Size, UINTN *Key);
  EFI_STATUS Uninstall(UINTN Key);

 private:
  struct Installed {
    EFI_PHYSICAL_ADDRESS Base;
    UINTN Pages;
  };
  void RewriteXsdt();

  Machine &Machine_;
  EFI_ACPI_TABLE_PROTOCOL Protocol_{};
  EFI_HANDLE Handle_ = nullptr;
  EFI_PHYSICAL_ADDRESS RootPage_ = 0;
  EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp_ = nullptr;
  EFI_ACPI_DESCRIPTION_HEADER *Xsdt_ = nullptr;
  std::map<UINTN, Installed> Tables_;  // by key, which grows with each install
  UINTN NextKey_ = 1;
};

}  // namespace Host
