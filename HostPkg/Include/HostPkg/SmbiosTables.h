// SMBIOS tables as a platform publishes them: each entry point and its
// structure table copied into machine memory below 4 GiB and installed as
// the configuration table of its GUID. A table comes as the dump file
// `dmidecode --dump-bin` writes (entry point at 0, structures at the
// offset its address field names); bytes after the structures (a system
// event log area) come along, and a type-15 structure with a
// memory-mapped log has its address moved with them. The SMBIOS protocol
// serves the records of the 64-bit table when there is one, else those of
// the 32-bit table, as a platform that builds both from one set would.
#pragma once

#include <HostPkg/Machine.h>
#include <HostPkg/SmbiosProtocol.h>

#include <string>
#include <vector>

namespace Host {

class SmbiosTables {
 public:
  explicit SmbiosTables(Machine &Owner) : Machine_(Owner), Protocol_(Owner) {}
  ~SmbiosTables();
  SmbiosTables(const SmbiosTables &) = delete;
  SmbiosTables &operator=(const SmbiosTables &) = delete;

  // Publishes a dump; its anchor says which entry point it is. A second
  // dump of the same kind replaces the first. Throws std::runtime_error on
  // a dump too short for its entry point and table.
  void Publish(const std::vector<UINT8> &Dump);
  void PublishFile(const std::string &Path);

  // Installs the SMBIOS protocol on Handle, which outlives this.
  void StartProtocol(EFI_HANDLE Handle) { Protocol_.Start(Handle); }
  EFI_SMBIOS_PROTOCOL *Protocol() { return Protocol_.Protocol(); }

  // Where the entry points lie in machine memory, or 0.
  UINT64 EntryPoint32() const { return Copies_[0].Base; }
  UINT64 EntryPoint64() const { return Copies_[1].Base; }

 private:
  struct Copy {
    UINT64 Base = 0;
    UINTN Pages = 0;
  };
  void Withdraw(UINTN Kind);

  Machine &Machine_;
  Copy Copies_[2];
  SmbiosProtocol Protocol_;
};

std::vector<UINT8> ReadBinaryFile(const std::string &Path);

}  // namespace Host
