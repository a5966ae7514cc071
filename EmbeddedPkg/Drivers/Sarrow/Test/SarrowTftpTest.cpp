// The Sarrow image loading the device tree from slirp's TFTP folder over
// the built network drivers (MNP, ARP, Tessary, UDP4, DHCP4, MTFTP4): the
// installed table is the file byte for byte, and a file larger than the
// loader takes installs nothing.
#include <Guid/Fdt.h>
#include <HostPkg/Console.h>
#include <HostPkg/DriverImageTest.h>
#include <HostPkg/TestFolder.h>

#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(ZEL_BUILD_DIR) / "fdt-fixtures";
constexpr size_t kLargestFile = 16 * 1024 * 1024;
// The slirp card (HostPkg: card 0) and its network's server.
const std::u16string kCard = u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(025A454C0001,0x1)";
const std::u16string kDhcpNode = u"/IPv4(10.0.2.2)/";
const std::u16string kStaticNode = u"/IPv4(10.0.2.2,UDP,Static,10.0.2.15,10.0.2.2,255.255.255.0)/";

std::vector<UINT8> FileBytes(const std::filesystem::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(File), {});
}

struct TftpCase {
  const char *Name;
  std::u16string Node;
  std::u16string File;
  bool Installed;
  std::vector<const char *> Shown;
};

const TftpCase kCases[] = {
    {"announced size, address from DHCP",
     kDhcpNode,
     u"virt.dtb",
     true,
     {"Downloading the file <virt.dtb> from the TFTP server", "[=======================================>]    1024 Kb"}},
    {"static address",
     kStaticNode,
     u"Board-v17.dtb",
     true,
     {"Downloading the file <Board-v17.dtb> from the TFTP server"}},
    {"a folder on the server", kDhcpNode, u"trees/Board-v16.dtb", true, {"<trees/Board-v16.dtb>"}},
    // The announced size is past the largest buffer: nothing is fetched.
    {"16 MiB and one byte",
     kDhcpNode,
     u"big.dtb",
     false,
     {"Downloading failed, file larger than expected.", "Failed to download the file - Error=Bad Buffer Size"}},
    {"missing file", kDhcpNode, u"absent.dtb", false, {"Failed to download the file - Error="}},
};

class SarrowTftp : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(Folder / "trees");
    std::filesystem::copy_file(kFixtures / "virt.dtb", Folder / "virt.dtb");
    std::filesystem::copy_file(kFixtures / "Board-v17.dtb", Folder / "Board-v17.dtb");
    std::filesystem::copy_file(kFixtures / "Board-v16.dtb", Folder / "trees" / "Board-v16.dtb");
    // A valid tree padded past the largest buffer by one byte.
    std::vector<UINT8> Big = FileBytes(kFixtures / "virt.dtb");
    Big.resize(kLargestFile + 1);
    std::ofstream(Folder / "big.dtb", std::ios::binary).write((const char *)Big.data(), Big.size());
    Machine = std::make_unique<Host::TestMachine>(
        Host::MachineConfig{.Headless = true, .VirtualClock = true, .Nics = {"slirp,tftp=" + Folder.String()}});
    Host::StartDrivers(
        *Machine, {"HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe", "Tessary", "Udp4Dxe", "Dhcp4Dxe", "Mtftp4Dxe"});
  }

  void SetFdtVariable(const std::u16string &Text) {
    ASSERT_EQ(Machine->RuntimeServices()->SetVariable(const_cast<CHAR16 *>(FDT_VARIABLE_NAME), &gFdtVariableGuid,
                                                      FDT_VARIABLE_ATTRIBUTES, (Text.size() + 1) * 2,
                                                      const_cast<char16_t *>(Text.c_str())),
              EFI_SUCCESS);
  }

  // The installed table's bytes (its header's total size), empty when none.
  std::vector<UINT8> InstalledTable() {
    EFI_SYSTEM_TABLE *System = Machine->SystemTable();
    for (UINTN Index = 0; Index < System->NumberOfTableEntries; Index++) {
      if (memcmp(&System->ConfigurationTable[Index].VendorGuid, &gFdtTableGuid, sizeof(EFI_GUID)) == 0) {
        const UINT8 *Blob = (const UINT8 *)System->ConfigurationTable[Index].VendorTable;
        UINT32 Size = (UINT32)Blob[4] << 24 | (UINT32)Blob[5] << 16 | (UINT32)Blob[6] << 8 | Blob[7];
        return std::vector<UINT8>(Blob, Blob + Size);
      }
    }
    return {};
  }

  Host::TestFolder Folder{"sarrow-tftp"};
  std::unique_ptr<Host::TestMachine> Machine;
};

TEST_P(SarrowTftp, Case) {
  const TftpCase &Case = kCases[GetParam()];
  SetFdtVariable(kCard + Case.Node + Case.File);
  ASSERT_EQ(Host::StartImageFile(*Machine, Host::BuiltImage("Sarrow")), EFI_SUCCESS) << Case.Name;
  std::filesystem::path File = Folder / std::filesystem::path(std::string(Case.File.begin(), Case.File.end()));
  EXPECT_EQ(InstalledTable(), Case.Installed ? FileBytes(File) : std::vector<UINT8>()) << Case.Name;
  const std::string &Shown = Machine->Machine().Console().Transcript();
  for (const char *Text : Case.Shown) {
    EXPECT_THAT(Shown, HasSubstr(Text)) << Case.Name;
  }
  if (Case.Installed) {
    EXPECT_THAT(Shown, Not(HasSubstr("Failed"))) << Case.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(Sarrow, SarrowTftp, ::testing::Range(0, (int)std::size(kCases)));

}  // namespace
