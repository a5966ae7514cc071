// SMBIOS tables as a platform publishes them: each entry point and its
// structure table copied into machine memory below 4 GiB and installed as
// the configuration table of its GUID. A table comes as the dump file
// `dmidecode --dump-bin` writes (entry point at 0, structures at the
// offset its address field names); bytes after the structures (a system
// event log area) come along, and a type-15 structure with a
// memory-mapped log has its address moved with them.
#pragma once

#include <HostPkg/Machine.h>

#include <string>
#include <vector>

namespace Host {

class SmbiosTables {
 public:
  explicit SmbiosTables(Machine &Owner) : Machine_(Owner) {}
  ~SmbiosTables();
  SmbiosTables(const SmbiosTables &) = delete;
  SmbiosTables &operator=(const SmbiosTables &) = delete;

  // Publishes a dump; its anchor says which entry point it is. A second
  // dump of the same kind replaces the first. Throws std::runtime_error on
  // a dump too short for its entry point and table.
  void Publish(const std::vector<UINT8> &Dump);
  void PublishFile(const std::string &Path);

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
};

std::vector<UINT8> ReadBinaryFile(const std::string &Path);

}  // namespace Host
