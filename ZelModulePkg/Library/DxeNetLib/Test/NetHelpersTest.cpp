// IPv6 address tests, the ones'-complement add and service-binding children.
#include <Library/NetLib.h>

#include <Protocol/ServiceBinding.h>

#include <HostPkg/FirmwareTestMachine.h>

using NetLibTest = FirmwareMachineTest;

#include <vector>

namespace {

// Checks IPv6 address classification, ones'-complement addition and the creation of service
// children. Addresses are written as text and go through the library's parser, so a parsing
// failure is reported here with the text. For the child tests, the fixture installs a small
// service binding on a controller handle; the library finds it there and calls back into
// TestService, which puts a marker protocol on the child or takes it off. The presence of that
// marker tells whether a child exists.
EFI_IPv6_ADDRESS Ip6(const char *Text) {
  EFI_IPv6_ADDRESS Address{};
  EXPECT_EQ(NetLibAsciiStrToIp6(Text, &Address), EFI_SUCCESS) << Text;
  return Address;
}

TEST_F(NetLibTest, Ip6AddressTests) {
  struct Case {
    const char *Text;
    bool LinkLocal;
    bool Unspecified;
  };
  // Link-local here requires fe80 followed by zeros up to the eighth byte. In fe80:0:0:1::1 the
  // fourth group puts a 1 in that byte, so the answer is no; febf::1 and fe81::1 are also turned
  // down.
  const Case Cases[] = {
      {"fe80::1", true, false},        {"fe80::", true, false},   {"fe80:0:0:0:1:2:3:4", true, false},
      {"fe80:0:0:1::1", false, false},  // a non-zero byte within the first eight
      {"febf::1", false, false},       {"fe81::1", false, false}, {"ff80::1", false, false},
      {"::1", false, false},           {"8000::", false, false},  {"::", false, true},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Text);
    EFI_IPv6_ADDRESS Address = Ip6(Each.Text);
    EXPECT_EQ(NetIp6IsLinkLocalAddr(&Address), Each.LinkLocal ? TRUE : FALSE);
    EXPECT_EQ(NetIp6IsUnspecifiedAddr(&Address), Each.Unspecified ? TRUE : FALSE);
  }
}

TEST_F(NetLibTest, Ip6LinkLocalAssertsOnNull) {
  EXPECT_ASSERTS(NetIp6IsLinkLocalAddr(nullptr), "Ip6 != ((void *) 0)");
}

TEST_F(NetLibTest, AddChecksumCarriesAroundOnce) {
  struct Case {
    UINT16 A, B, Sum;
  };
  // A carry out of bit 15 is added back at the bottom: 0x8000 + 0x8000 is 0x10000, which becomes
  // 0x0001. One fold is enough, because the largest sum, 0x1FFFE, becomes 0xFFFF without a new
  // carry.
  const Case Cases[] = {
      {0xFFFF, 0x0001, 0x0001}, {0x0001, 0xFFFF, 0x0001}, {0x0000, 0x0000, 0x0000},
      {0xFFFF, 0x0000, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF}, {0x8000, 0x8000, 0x0001},
      {0x1234, 0x4321, 0x5555}, {0xFFFE, 0x0001, 0xFFFF}, {0xF000, 0x1001, 0x0002},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(NetAddChecksum(Each.A, Each.B), Each.Sum) << std::hex << Each.A << " + " << Each.B;
  }
}

// A small service: each child is a handle carrying the child protocol.
EFI_GUID gTestServiceBindingGuid = {0x5b0e7a62, 0x3c19, 0x4f8d, {0x9a, 0x41, 0x6e, 0x2d, 0x80, 0xc7, 0x15, 0x01}};
// Only the last byte differs from the binding's GUID, which is enough to make this a separate
// protocol.
EFI_GUID gTestChildGuid = {0x5b0e7a62, 0x3c19, 0x4f8d, {0x9a, 0x41, 0x6e, 0x2d, 0x80, 0xc7, 0x15, 0x02}};

struct TestService {
  // Must stay the first member: the callbacks receive a pointer to it and cast that straight to
  // TestService.
  EFI_SERVICE_BINDING_PROTOCOL Binding;
  EFI_BOOT_SERVICES *BootServices;
  // Its address, not its value, is the interface installed on the children. Uninstalling has to
  // pass the same address, or the protocol would not match.
  UINT32 ChildMarker;

  static EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
    auto *Self = reinterpret_cast<TestService *>(This);
    // A null *ChildHandle makes the boot service create a new handle; a handle already set would
    // receive the protocol itself.
    return Self->BootServices->InstallProtocolInterface(ChildHandle, &gTestChildGuid, EFI_NATIVE_INTERFACE,
                                                        &Self->ChildMarker);
  }
  static EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
    auto *Self = reinterpret_cast<TestService *>(This);
    // Removing the last protocol from a handle also destroys the handle, so the child cannot be
    // used afterwards.
    return Self->BootServices->UninstallProtocolInterface(ChildHandle, &gTestChildGuid, &Self->ChildMarker);
  }
};

class NetServiceChildTest : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    Service = {{TestService::CreateChild, TestService::DestroyChild}, BS(), 0};
    ASSERT_EQ(
        BS()->InstallProtocolInterface(&Controller, &gTestServiceBindingGuid, EFI_NATIVE_INTERFACE, &Service.Binding),
        EFI_SUCCESS);
    // The marker gives this handle a protocol to exist by, which makes it live but without a
    // service binding.
    ASSERT_EQ(BS()->InstallProtocolInterface(&Bare, &gTestChildGuid, EFI_NATIVE_INTERFACE, &Service.ChildMarker),
              EFI_SUCCESS);
  }

  bool HasChildProtocol(EFI_HANDLE Handle) {
    VOID *Interface = nullptr;
    return BS()->HandleProtocol(Handle, &gTestChildGuid, &Interface) == EFI_SUCCESS;
  }

  // The handle database keeps pointers into this object, so it has to last as long as the handles
  // are used.
  TestService Service{};
  EFI_HANDLE Controller = nullptr;
  EFI_HANDLE Bare = nullptr;  // no service binding on it
};

TEST_F(NetServiceChildTest, CreateAndDestroyGoThroughTheControllersBinding) {
  EFI_HANDLE Image = Machine_->ImageHandle();
  EFI_HANDLE Child = nullptr;
  ASSERT_EQ(NetLibCreateServiceChild(Controller, Image, &gTestServiceBindingGuid, &Child), EFI_SUCCESS);
  ASSERT_NE(Child, nullptr);
  EXPECT_NE(Child, Controller);
  EXPECT_TRUE(HasChildProtocol(Child));

  // The binding was opened for the image on behalf of the controller.
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(BS()->OpenProtocolInformation(Controller, &gTestServiceBindingGuid, &Entries, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  EXPECT_EQ(Entries[0].AgentHandle, Image);
  EXPECT_EQ(Entries[0].ControllerHandle, Controller);
  EXPECT_EQ(Entries[0].Attributes, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  // OpenProtocolInformation allocates the entries from pool and leaves them to the caller to free.
  BS()->FreePool(Entries);

  // A second child is another handle.
  EFI_HANDLE Second = nullptr;
  ASSERT_EQ(NetLibCreateServiceChild(Controller, Image, &gTestServiceBindingGuid, &Second), EFI_SUCCESS);
  EXPECT_NE(Second, Child);

  EXPECT_EQ(NetLibDestroyServiceChild(Controller, Image, &gTestServiceBindingGuid, Child), EFI_SUCCESS);
  EXPECT_FALSE(HasChildProtocol(Child));
  EXPECT_TRUE(HasChildProtocol(Second));
  // The binding's own answer comes back: this child is gone.
  EXPECT_NE(NetLibDestroyServiceChild(Controller, Image, &gTestServiceBindingGuid, Child), EFI_SUCCESS);
  EXPECT_EQ(NetLibDestroyServiceChild(Controller, Image, &gTestServiceBindingGuid, Second), EFI_SUCCESS);
}

TEST_F(NetServiceChildTest, ControllerWithoutTheBindingIsUnsupported) {
  EFI_HANDLE Child = nullptr;
  EFI_HANDLE Image = Machine_->ImageHandle();
  // This status comes from the lookup on the controller. CreateChild is not reached, so the child
  // handle stays null.
  EXPECT_EQ(NetLibCreateServiceChild(Bare, Image, &gTestServiceBindingGuid, &Child), EFI_UNSUPPORTED);
  EXPECT_EQ(Child, nullptr);
  EXPECT_EQ(NetLibDestroyServiceChild(Bare, Image, &gTestServiceBindingGuid, Bare), EFI_UNSUPPORTED);
  // The marker is still there, which shows that DestroyChild was not run on the handle passed as
  // the child.
  EXPECT_TRUE(HasChildProtocol(Bare));
}

TEST_F(NetServiceChildTest, MissingArgumentsAssert) {
  // The assertion comes first, so the handles need not be live.
  EFI_HANDLE Child = nullptr;
  EFI_HANDLE Image = Machine_->ImageHandle();
  const char *CreateText = "(ServiceBindingGuid != ((void *) 0)) && (ChildHandle != ((void *) 0))";
  EXPECT_ASSERTS(NetLibCreateServiceChild(Controller, Image, nullptr, &Child), CreateText);
  Restart();
  EXPECT_ASSERTS(NetLibCreateServiceChild(Controller, Image, &gTestServiceBindingGuid, nullptr), CreateText);
  Restart();
  EXPECT_ASSERTS(NetLibDestroyServiceChild(Controller, Image, nullptr, Child), "ServiceBindingGuid != ((void *) 0)");
}

}  // namespace
