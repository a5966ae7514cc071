// The Sarrow image loading the device tree from slirp's TFTP folder over
// the built network drivers (MNP, ARP, Tessary, UDP4, DHCP4, MTFTP4): the
// installed table is the file byte for byte, and a file larger than the
// loader takes installs nothing.
#include "SarrowNetworkMachine.h"

#include <HostPkg/Console.h>

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::Not;
using namespace SarrowNetwork;

namespace {

constexpr size_t kLargestFile = 16 * 1024 * 1024;
const std::u16string kDhcpNode = u"/IPv4(10.0.2.2)/";
const std::u16string kStaticNode = u"/IPv4(10.0.2.2,UDP,Static,10.0.2.15,10.0.2.2,255.255.255.0)/";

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
    Machine = MakeMachine(Folder);
    Host::StartDrivers(
        *Machine, {"HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe", "Tessary", "Udp4Dxe", "Dhcp4Dxe", "Mtftp4Dxe"});
  }

  Host::TestFolder Folder{"sarrow-tftp"};
  std::unique_ptr<Host::TestMachine> Machine;
};

TEST_P(SarrowTftp, Case) {
  const TftpCase &Case = kCases[GetParam()];
  SetFdtVariable(*Machine, kCard + Case.Node + Case.File);
  ASSERT_EQ(Host::StartImageFile(*Machine, Host::BuiltImage("Sarrow")), EFI_SUCCESS) << Case.Name;
  std::filesystem::path File = Folder / std::filesystem::path(std::string(Case.File.begin(), Case.File.end()));
  EXPECT_EQ(InstalledTable(*Machine), Case.Installed ? FileBytes(File) : std::vector<UINT8>()) << Case.Name;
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
