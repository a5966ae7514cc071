// Finding the machine's network interface behind a handle and detecting its
// medium.
#include <Library/NetLib.h>

#include <HostPkg/Network.h>
#include <Protocol/DevicePath.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>

#include <HostPkg/FirmwareTestMachine.h>

using NetLibTest = FirmwareMachineTest;

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;

EFI_GUID gMarkerGuid = {0x7d3b11e0, 0x52c4, 0x4a9e, {0xb0, 0x6f, 0x28, 0x91, 0xd4, 0x3a, 0xe5, 0x01}};

const Bytes kEnd = {0x7F, 0xFF, 0x04, 0x00};

class NetInterfaceTest : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    EFI_HANDLE *Handles = nullptr;
    UINTN Count = 0;
    ASSERT_EQ(BS()->LocateHandleBuffer(ByProtocol, &gEfiSimpleNetworkProtocolGuid, nullptr, &Count, &Handles),
              EFI_SUCCESS);
    ASSERT_EQ(Count, 1u) << "every machine has one interface";
    Nic = Handles[0];
    BS()->FreePool(Handles);
    ASSERT_EQ(BS()->HandleProtocol(Nic, &gEfiSimpleNetworkProtocolGuid, reinterpret_cast<VOID **>(&Snp)), EFI_SUCCESS);
    VOID *Path = nullptr;
    ASSERT_EQ(BS()->HandleProtocol(Nic, &gEfiDevicePathProtocolGuid, &Path), EFI_SUCCESS);
    NicPath = PathBytes(Path);
  }

  static Bytes PathBytes(const VOID *Path) {
    const UINT8 *Start = static_cast<const UINT8 *>(Path);
    const UINT8 *Node = Start;
    while (Node[0] != 0x7F || Node[1] != 0xFF) {
      Node += Node[2] | (Node[3] << 8);
    }
    return Bytes(Start, Node + 4);
  }

  // A handle with the given device path (and a marker, when it has none).
  EFI_HANDLE AddHandle(Bytes Path) {
    Paths.push_back(std::make_unique<Bytes>(std::move(Path)));
    EFI_HANDLE Handle = nullptr;
    EFI_STATUS Status = Paths.back()->empty()
                            ? BS()->InstallProtocolInterface(&Handle, &gMarkerGuid, EFI_NATIVE_INTERFACE, &Marker)
                            : BS()->InstallProtocolInterface(&Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                                             Paths.back()->data());
    EXPECT_EQ(Status, EFI_SUCCESS);
    return Handle;
  }

  // The interface's path with a VLAN node (VLAN 5) in place of its end.
  Bytes VlanChildPath() {
    Bytes Path(NicPath.begin(), NicPath.end() - kEnd.size());
    Bytes Vlan = {0x03, 0x14, 0x06, 0x00, 0x05, 0x00};
    Path.insert(Path.end(), Vlan.begin(), Vlan.end());
    Path.insert(Path.end(), kEnd.begin(), kEnd.end());
    return Path;
  }

  // Brings the interface into a state through its own members.
  void Enter(UINT32 State) {
    if (State >= EfiSimpleNetworkStarted) {
      ASSERT_EQ(Snp->Start(Snp), EFI_SUCCESS);
    }
    if (State >= EfiSimpleNetworkInitialized) {
      ASSERT_EQ(Snp->Initialize(Snp, 0, 0), EFI_SUCCESS);
    }
    ASSERT_EQ(Snp->Mode->State, State);
  }

  Host::NetworkDevice &Device() { return Machine_->Machine().Network(); }

  EFI_HANDLE Nic = nullptr;
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = nullptr;
  Bytes NicPath;
  std::vector<std::unique_ptr<Bytes>> Paths;
  UINT32 Marker = 0;
};

TEST_F(NetInterfaceTest, InterfaceSitsUnderThePciRootWithItsMacAddress) {
  Bytes Expected = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,  // PciRoot(0x0)
                    0x01, 0x01, 0x06, 0x00, 0x00, 0x03,                                      // Pci(0x3,0x0)
                    0x03, 0x0B, 0x25, 0x00};                                                 // MAC(...,0x1)
  Bytes Mac(32, 0);
  std::memcpy(Mac.data(), Snp->Mode->PermanentAddress.Addr, 6);
  Expected.insert(Expected.end(), Mac.begin(), Mac.end());
  Expected.push_back(0x01);
  Expected.insert(Expected.end(), kEnd.begin(), kEnd.end());
  EXPECT_EQ(NicPath, Expected);

  const EFI_SIMPLE_NETWORK_MODE *Mode = Snp->Mode;
  EXPECT_EQ(Mode->State, EfiSimpleNetworkStopped);
  EXPECT_EQ(Mode->HwAddressSize, 6u);
  EXPECT_EQ(Mode->PermanentAddress.Addr[0] & 0x03, 0x02) << "a locally administered unicast address";
  EXPECT_EQ(std::memcmp(Mode->CurrentAddress.Addr, Mode->PermanentAddress.Addr, 32), 0);
  EXPECT_TRUE(Mode->MediaPresentSupported);
  EXPECT_FALSE(Mode->MediaPresent);
}

TEST_F(NetInterfaceTest, GetSnpHandleFindsTheInterfaceItselfOrAlongTheDevicePath) {
  EFI_SIMPLE_NETWORK_PROTOCOL *Found = nullptr;
  EXPECT_EQ(NetLibGetSnpHandle(Nic, &Found), Nic);
  EXPECT_EQ(Found, Snp);
  EXPECT_EQ(NetLibGetSnpHandle(Nic, nullptr), Nic);

  EFI_HANDLE Vlan = AddHandle(VlanChildPath());
  Found = nullptr;
  EXPECT_EQ(NetLibGetSnpHandle(Vlan, &Found), Nic);
  EXPECT_EQ(Found, Snp);
  EXPECT_EQ(NetLibGetSnpHandle(Vlan, nullptr), Nic);

  // Another PCI function under the same root, and a handle with no path.
  Bytes Other = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00,
                 0x00, 0x01, 0x01, 0x06, 0x00, 0x00, 0x05, 0x7F, 0xFF, 0x04, 0x00};
  Found = nullptr;
  EXPECT_EQ(NetLibGetSnpHandle(AddHandle(Other), &Found), nullptr);
  EXPECT_EQ(NetLibGetSnpHandle(AddHandle({}), &Found), nullptr);
  EXPECT_EQ(Found, nullptr);
}

// Every state the interface can be found in, with and without a cable: the
// answer is the link, and the interface is left as it was found.
TEST_F(NetInterfaceTest, DetectMediaReadsTheLinkAndLeavesTheStateAsFound) {
  for (UINT32 State : {EfiSimpleNetworkStopped, EfiSimpleNetworkStarted, EfiSimpleNetworkInitialized}) {
    for (bool Link : {false, true}) {
      SCOPED_TRACE(testing::Message() << "state " << State << (Link ? ", cable in" : ", cable out"));
      Machine_.reset();
      Paths.clear();
      SetUp();
      Enter(State);
      Device().SetMediaPresent(Link);
      BOOLEAN MediaPresent = !Link;
      // Detection works from the interface's children too.
      EFI_HANDLE Through = Link ? AddHandle(VlanChildPath()) : Nic;
      EXPECT_EQ(NetLibDetectMedia(Through, &MediaPresent), EFI_SUCCESS);
      EXPECT_EQ(MediaPresent, Link ? TRUE : FALSE);
      EXPECT_EQ(Snp->Mode->State, State);
    }
  }
}

TEST_F(NetInterfaceTest, DetectMediaRestoresTheFiltersOfAnInterfaceInUse) {
  Enter(EfiSimpleNetworkInitialized);
  EFI_MAC_ADDRESS Groups[2] = {};
  Bytes First = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  Bytes Second = {0x33, 0x33, 0x00, 0x00, 0x00, 0x01};
  std::memcpy(Groups[0].Addr, First.data(), 6);
  std::memcpy(Groups[1].Addr, Second.data(), 6);
  UINT32 Enable =
      EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST | EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST;
  ASSERT_EQ(Snp->ReceiveFilters(Snp, Enable, 0, FALSE, 2, Groups), EFI_SUCCESS);

  BOOLEAN MediaPresent = TRUE;
  EXPECT_EQ(NetLibDetectMedia(Nic, &MediaPresent), EFI_SUCCESS);
  EXPECT_FALSE(MediaPresent);
  EXPECT_EQ(Snp->Mode->State, EfiSimpleNetworkInitialized);
  EXPECT_EQ(Snp->Mode->ReceiveFilterSetting, Enable);
  ASSERT_EQ(Snp->Mode->MCastFilterCount, 2u);
  EXPECT_EQ(std::memcmp(Snp->Mode->MCastFilter, Groups, sizeof(Groups)), 0);

  // Without a list, the cycle also leaves none.
  ASSERT_EQ(Snp->ReceiveFilters(Snp, 0, EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST, TRUE, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(NetLibDetectMedia(Nic, &MediaPresent), EFI_SUCCESS);
  EXPECT_EQ(Snp->Mode->ReceiveFilterSetting,
            UINT32(EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST));
  EXPECT_EQ(Snp->Mode->MCastFilterCount, 0u);
}

TEST_F(NetInterfaceTest, DetectMediaFailures) {
  BOOLEAN MediaPresent = TRUE;
  EXPECT_EQ(NetLibDetectMedia(AddHandle({}), &MediaPresent), EFI_INVALID_PARAMETER);

  // An interface that cannot tell: the caller's value stays.
  Device().SetMediaPresent(false);
  Snp->Mode->MediaPresentSupported = FALSE;
  EXPECT_EQ(NetLibDetectMedia(Nic, &MediaPresent), EFI_UNSUPPORTED);
  EXPECT_TRUE(MediaPresent);
  Snp->Mode->MediaPresentSupported = TRUE;

  // An interface in no valid state.
  Snp->Mode->State = EfiSimpleNetworkMaxState;
  EXPECT_EQ(NetLibDetectMedia(Nic, &MediaPresent), EFI_DEVICE_ERROR);
  EXPECT_TRUE(MediaPresent);
  Snp->Mode->State = EfiSimpleNetworkStopped;

  EXPECT_ASSERTS(NetLibDetectMedia(Nic, nullptr), "MediaPresent != ((void *) 0)");
}

// The interface's path with a node in place of its end.
Bytes PathWith(const Bytes &Base, const Bytes &Node) {
  Bytes Path(Base.begin(), Base.end() - kEnd.size());
  Path.insert(Path.end(), Node.begin(), Node.end());
  Path.insert(Path.end(), kEnd.begin(), kEnd.end());
  return Path;
}

Bytes VlanNode(UINT16 Id) {
  return {0x03, 0x14, 0x06, 0x00, static_cast<UINT8>(Id), static_cast<UINT8>(Id >> 8)};
}

std::u16string Text(const CHAR16 *String) {
  return std::u16string(reinterpret_cast<const char16_t *>(String));
}

TEST_F(NetInterfaceTest, MacTextNamesTheAddressAndAnyVlan) {
  const UINT8 Mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  std::memcpy(Snp->Mode->CurrentAddress.Addr, Mac, sizeof(Mac));
  struct Case {
    int Vlan;  // -1: the interface itself
    std::u16string Want;
  };
  const Case Cases[] = {
      {-1, u"001A2B3C4D5E"},
      {0, u"001A2B3C4D5E"},
      {10, u"001A2B3C4D5E\\000A"},
      {4094, u"001A2B3C4D5E\\0FFE"},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Vlan);
    EFI_HANDLE Handle = Each.Vlan < 0 ? Nic : AddHandle(PathWith(NicPath, VlanNode(Each.Vlan)));
    EXPECT_EQ(NetLibGetVlanId(Handle), Each.Vlan < 0 ? 0 : Each.Vlan);
    CHAR16 *String = nullptr;
    ASSERT_EQ(NetLibGetMacString(Handle, nullptr, &String), EFI_SUCCESS);
    EXPECT_EQ(Text(String), Each.Want);
    BS()->FreePool(String);
  }
}

TEST_F(NetInterfaceTest, VlanIdReadsOnlyWholeNodes) {
  struct Case {
    const char *Name;
    Bytes Path;
    UINT16 Want;
  };
  Bytes Vendor = {0x01, 0x04, 0x14, 0x00};
  Vendor.resize(0x14, 0xAB);
  const Case Cases[] = {
      {"after another node", PathWith(PathWith(NicPath, Vendor), VlanNode(7)), 7},
      {"the first of two", PathWith(PathWith(NicPath, VlanNode(3)), VlanNode(9)), 3},
      {"a node shorter than a VLAN node", PathWith(NicPath, {0x03, 0x14, 0x05, 0x00, 0x09, 0x00}), 0},
      {"a node shorter than a header", PathWith(NicPath, {0x03, 0x14, 0x00, 0x00, 0x09, 0x00}), 0},
      {"no VLAN node", NicPath, 0},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    EXPECT_EQ(NetLibGetVlanId(AddHandle(Each.Path)), Each.Want);
  }
  EXPECT_EQ(NetLibGetVlanId(AddHandle({})), 0);
}

TEST_F(NetInterfaceTest, MacAddressOfABrokenModeIsRefused) {
  Snp->Mode->HwAddressSize = sizeof(EFI_MAC_ADDRESS) + 1;
  EFI_MAC_ADDRESS Mac;
  UINTN Size = 0;
  EXPECT_EQ(NetLibGetMacAddress(Nic, &Mac, &Size), EFI_DEVICE_ERROR);
  CHAR16 *String = nullptr;
  EXPECT_EQ(NetLibGetMacString(Nic, nullptr, &String), EFI_DEVICE_ERROR);
  EXPECT_EQ(String, nullptr);
}

// A managed-network service whose children answer GetModeData with a set
// status, on a handle without a path to the simple network.
struct FakeMnp {
  EFI_SERVICE_BINDING_PROTOCOL Binding{CreateChild, DestroyChild};
  EFI_MANAGED_NETWORK_PROTOCOL Mnp{};
  EFI_BOOT_SERVICES *Bs = nullptr;
  EFI_STATUS ModeStatus = EFI_NOT_STARTED;
  int Children = 0;
  static FakeMnp *Self;

  static EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *Child) {
    Self->Children++;
    return Self->Bs->InstallProtocolInterface(Child, &gEfiManagedNetworkProtocolGuid, EFI_NATIVE_INTERFACE, &Self->Mnp);
  }
  static EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE Child) {
    Self->Children--;
    return Self->Bs->UninstallProtocolInterface(Child, &gEfiManagedNetworkProtocolGuid, &Self->Mnp);
  }
  static EFI_STATUS EFIAPI GetModeData(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_CONFIG_DATA *,
                                       EFI_SIMPLE_NETWORK_MODE *Mode) {
    *Mode = {};
    Mode->HwAddressSize = 6;
    const UINT8 Mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(Mode->CurrentAddress.Addr, Mac, sizeof(Mac));
    return Self->ModeStatus;
  }
};
FakeMnp *FakeMnp::Self = nullptr;

TEST_F(NetInterfaceTest, MacAddressThroughAManagedNetworkChild) {
  FakeMnp Fake;
  FakeMnp::Self = &Fake;
  Fake.Bs = BS();
  Fake.Mnp.GetModeData = FakeMnp::GetModeData;
  EFI_HANDLE Service = nullptr;
  ASSERT_EQ(BS()->InstallProtocolInterface(&Service, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &Fake.Binding),
            EFI_SUCCESS);
  struct Case {
    EFI_STATUS ModeStatus, Want;
  };
  const Case Cases[] = {
      {EFI_NOT_STARTED, EFI_SUCCESS}, {EFI_SUCCESS, EFI_SUCCESS}, {EFI_DEVICE_ERROR, EFI_DEVICE_ERROR}};
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.ModeStatus);
    Fake.ModeStatus = Each.ModeStatus;
    EFI_MAC_ADDRESS Mac{};
    UINTN Size = 0;
    EXPECT_EQ(NetLibGetMacAddress(Service, &Mac, &Size), Each.Want);
    EXPECT_EQ(Fake.Children, 0) << "the child is destroyed on every path";
    if (Each.Want == EFI_SUCCESS) {
      EXPECT_EQ(Size, 6u);
      EXPECT_EQ(Mac.Addr[5], 0x55);
    }
  }
  EFI_MAC_ADDRESS Mac;
  UINTN Size = 0;
  EXPECT_EQ(NetLibGetMacAddress(AddHandle({}), &Mac, &Size), EFI_UNSUPPORTED);
  FakeMnp::Self = nullptr;
}

TEST_F(NetInterfaceTest, NicHandleIsTheControllerThatOpenedByDriver) {
  EFI_HANDLE Child = AddHandle({});
  VOID *Interface = nullptr;
  EXPECT_EQ(NetLibGetNicHandle(Child, &gMarkerGuid), nullptr);
  ASSERT_EQ(
      BS()->OpenProtocol(Child, &gMarkerGuid, &Interface, Machine_->ImageHandle(), Nic, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
      EFI_SUCCESS);
  EXPECT_EQ(NetLibGetNicHandle(Child, &gMarkerGuid), nullptr);
  ASSERT_EQ(
      BS()->OpenProtocol(Child, &gMarkerGuid, &Interface, Machine_->ImageHandle(), Nic, EFI_OPEN_PROTOCOL_BY_DRIVER),
      EFI_SUCCESS);
  EXPECT_EQ(NetLibGetNicHandle(Child, &gMarkerGuid), Nic);
  EXPECT_EQ(NetLibGetNicHandle(Child, &gEfiSimpleNetworkProtocolGuid), nullptr);
}

}  // namespace
