// A machine whose network card reaches slirp's TFTP folder, for the runs of
// the Sarrow image that load the device tree over the network: the "Fdt"
// variable names the path, and the installed table is read back.
#pragma once

#include <Guid/Fdt.h>
#include <HostPkg/DriverImageTest.h>
#include <HostPkg/TestFolder.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace SarrowNetwork {

inline const std::filesystem::path kFixtures = std::filesystem::path(ZEL_BUILD_DIR) / "fdt-fixtures";
// The slirp card: HostPkg's card 0.
inline const std::u16string kCard = u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(025A454C0001,0x1)";

inline std::vector<UINT8> FileBytes(const std::filesystem::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(File), {});
}

// Card Options are added to "slirp,tftp=FOLDER".
inline std::unique_ptr<Host::TestMachine> MakeMachine(const Host::TestFolder &Folder, const std::string &Options = "") {
  return std::make_unique<Host::TestMachine>(
      Host::MachineConfig{.Headless = true, .VirtualClock = true, .Nics = {"slirp,tftp=" + Folder.String() + Options}});
}

inline void SetFdtVariable(Host::TestMachine &Machine, const std::u16string &Text) {
  ASSERT_EQ(Machine.RuntimeServices()->SetVariable(const_cast<CHAR16 *>(FDT_VARIABLE_NAME), &gFdtVariableGuid,
                                                   FDT_VARIABLE_ATTRIBUTES, (Text.size() + 1) * 2,
                                                   const_cast<char16_t *>(Text.c_str())),
            EFI_SUCCESS);
}

// The installed table's bytes (its header's total size), empty when none.
inline std::vector<UINT8> InstalledTable(Host::TestMachine &Machine) {
  EFI_SYSTEM_TABLE *System = Machine.SystemTable();
  for (UINTN Index = 0; Index < System->NumberOfTableEntries; Index++) {
    if (memcmp(&System->ConfigurationTable[Index].VendorGuid, &gFdtTableGuid, sizeof(EFI_GUID)) == 0) {
      const UINT8 *Blob = (const UINT8 *)System->ConfigurationTable[Index].VendorTable;
      UINT32 Size = (UINT32)Blob[4] << 24 | (UINT32)Blob[5] << 16 | (UINT32)Blob[6] << 8 | Blob[7];
      return std::vector<UINT8>(Blob, Blob + Size);
    }
  }
  return {};
}

}  // namespace SarrowNetwork
