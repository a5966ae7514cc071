// Adapter information on the network interface: its media state follows
// what the interface saw of the cable.
#include <HostPkg/AdapterInformation.h>
#include <HostPkg/Network.h>
#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Follows the media state reported by the network interface's adapter information protocol from no
// cable to a working link. The protocol is taken from the network handle, its single supported
// type is checked, and the state is read before and after the interface is brought up. Last come
// the requests it must refuse: an unknown type, a write and a null result pointer.
TEST(AdapterInformationTest, MediaStateFollowsTheInterface) {
  auto Machine = Host::MakeTestMachine();
  EFI_BOOT_SERVICES *BS = Machine->BootServices();
  EFI_ADAPTER_INFORMATION_PROTOCOL *Aip = nullptr;
  ASSERT_EQ(BS->HandleProtocol(Machine->Network().Handle(), &gEfiAdapterInformationProtocolGuid,
                               reinterpret_cast<VOID **>(&Aip)),
            EFI_SUCCESS);
  EFI_GUID *Types = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Aip->GetSupportedTypes(Aip, &Types, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  EXPECT_EQ(std::memcmp(Types, &gEfiAdapterInfoMediaStateGuid, sizeof(EFI_GUID)), 0);
  BS->FreePool(Types);

  // Asks anew on each call and frees the returned block, so each result shows the state at that
  // moment.
  auto MediaState = [&]() {
    VOID *Block = nullptr;
    UINTN Size = 0;
    EXPECT_EQ(Aip->GetInformation(Aip, &gEfiAdapterInfoMediaStateGuid, &Block, &Size), EFI_SUCCESS);
    EXPECT_EQ(Size, sizeof(EFI_ADAPTER_INFO_MEDIA_STATE));
    EFI_STATUS State = static_cast<EFI_ADAPTER_INFO_MEDIA_STATE *>(Block)->MediaState;
    BS->FreePool(Block);
    return State;
  };
  EXPECT_EQ(MediaState(), EFI_NO_MEDIA);
  Machine->Network().SetMediaPresent(true);
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = Machine->Network().Protocol();
  // The simple network protocol must be started before it can be initialized; the state is read
  // again after both.
  ASSERT_EQ(Snp->Start(Snp), EFI_SUCCESS);
  ASSERT_EQ(Snp->Initialize(Snp, 0, 0), EFI_SUCCESS);
  EXPECT_EQ(MediaState(), EFI_SUCCESS);

  VOID *Block = nullptr;
  UINTN Size = 0;
  EXPECT_EQ(Aip->GetInformation(Aip, &gEfiAdapterInfoNetworkBootGuid, &Block, &Size), EFI_UNSUPPORTED);
  EFI_ADAPTER_INFO_MEDIA_STATE State{EFI_SUCCESS};
  EXPECT_EQ(Aip->SetInformation(Aip, &gEfiAdapterInfoMediaStateGuid, &State, sizeof(State)), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Aip->GetInformation(Aip, &gEfiAdapterInfoMediaStateGuid, nullptr, &Size), EFI_INVALID_PARAMETER);
}

}  // namespace
