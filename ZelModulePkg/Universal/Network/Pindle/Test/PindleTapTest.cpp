// Run by Tests/Network/RunTapCase.py (mode pindle) in a namespace it made:
// the page adds VLAN 10 at priority 3, Tessary's child on the VLAN device
// takes 10.9.10.2 and answers Linux on VLAN 10; the machine restarts with
// the VLAN back and answers again; the page removes it, and the machine
// stays silent on VLAN 10.
#include "PindleFixture.h"

#include <HostPkg/TapMarks.h>
#include <Protocol/Ip4Config2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace PindleTest;

class PindleTapTest : public PindleMachine {
 protected:
  // Gives the VLAN device its address through its configuration protocol.
  void Configure(EFI_HANDLE Device) {
    auto *Config = Protocol<EFI_IP4_CONFIG2_PROTOCOL>(Device, &gEfiIp4Config2ProtocolGuid);
    ASSERT_NE(Config, nullptr);
    EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual{{{10, 9, 10, 2}}, {{255, 255, 255, 0}}};
    ASSERT_EQ(Config->SetData(Config, Ip4Config2DataTypeManualAddress, sizeof(Manual), &Manual), EFI_SUCCESS);
  }

  // Keeps the machine running, in real time, until Linux's side marks Name
  // (at most 30 seconds).
  bool ServeUntil(const std::filesystem::path &Name) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(Name) && std::chrono::steady_clock::now() < Deadline) {
      Bs->Stall(2000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::filesystem::exists(Name);
  }
};

TEST_F(PindleTapTest, VlanPageCarriesTaggedTrafficUntilRemovedOnATapLink) {
  const char *Tap = std::getenv("ZEL_TAP");
  const char *Marks = std::getenv("ZEL_TAP_MARKS");
  if (Tap == nullptr || Marks == nullptr) {
    GTEST_SKIP() << "needs the namespace that Tests/Network/RunTapCase.py makes";
  }
  const std::filesystem::path Folder = Marks;
  const std::string Nic = std::string("tap:") + Tap;
  const std::string Variables = (Folder / "vars").string();

  Boot({Nic}, Variables);
  ASSERT_EQ(Add(10, 3).Status, EFI_SUCCESS);
  ASSERT_TRUE(HasIp4(VlanHandle(10))) << "Tessary bound the VLAN device";
  Configure(VlanHandle(10));
  Host::WriteTapMark(Folder / "resolved", "VLAN 10 up\n");
  EXPECT_TRUE(ServeUntil(Folder / "pinged-1"));

  Boot({Nic}, Variables);
  ASSERT_EQ(Ask(EFI_BROWSER_ACTION_CHANGING, kEnterQuestion).Status, EFI_SUCCESS);
  EXPECT_EQ(ListedPrompts(), std::vector<std::u16string>{u"  VLAN ID:  10, Priority:3"});
  ASSERT_TRUE(HasIp4(VlanHandle(10))) << "the VLAN came back with the restart";
  Configure(VlanHandle(10));
  Host::WriteTapMark(Folder / "restarted", "VLAN 10 up again\n");
  EXPECT_TRUE(ServeUntil(Folder / "pinged-2"));

  ASSERT_EQ(Remove({0}).Status, EFI_SUCCESS);
  EXPECT_EQ(VlanHandle(10), nullptr);
  EXPECT_EQ(ListedPrompts(), std::vector<std::u16string>{});
  Host::WriteTapMark(Folder / "removed", "VLAN 10 gone\n");
  EXPECT_TRUE(ServeUntil(Folder / "done"));
}

}  // namespace
