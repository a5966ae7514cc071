// Driver-model relations on a bus driver that the machine's
// ConnectController starts: it manages controllers, creates children on
// some of them, and names itself.
#include <Library/HandleParsingLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DriverBinding.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include <HostPkg/FirmwareTestMachine.h>

namespace {

// The bus the driver binds to, and what its children carry.
EFI_GUID kBusGuid = {0x7c4e9a10, 0x1f3b, 0x4d2a, {0x8b, 0x55, 0x0e, 0x61, 0x9c, 0x2d, 0x73, 0xa4}};
// Supported and Start look for kBusGuid alone, so an interface under this GUID can sit on the same
// controller and be opened by a second driver without competing for the first driver's open.
EFI_GUID kOtherBusGuid = {0x91d3f6a2, 0x2c47, 0x4e0b, {0xb1, 0x6d, 0x38, 0x0a, 0xe5, 0x7c, 0x4f, 0x12}};
EFI_GUID kChildGuid = {0x0b8d2e44, 0x6a1c, 0x48f0, {0xa7, 0x3e, 0x5c, 0x92, 0x10, 0xfe, 0x28, 0x6b}};

// The bus: how many children a driver makes on it.
struct Bus {
  int Children;
};

// Binding must stay the first member: the firmware hands back a pointer to it, and DriverOf casts
// that straight to the TestDriver, which works while both have the same address.
struct TestDriver {
  EFI_DRIVER_BINDING_PROTOCOL Binding;
  EFI_HANDLE Handle = nullptr;
  // Children by controller, in the order Start opened them; the tests compare the library's lists
  // against this record, order included.
  std::map<EFI_HANDLE, std::vector<EFI_HANDLE>> Made;
  // A child to share with another driver instead of making a new one.
  EFI_HANDLE Shared = nullptr;
};

TestDriver *DriverOf(EFI_DRIVER_BINDING_PROTOCOL *This) {
  return reinterpret_cast<TestDriver *>(This);
}

// A TEST_PROTOCOL open checks for the bus protocol without returning an interface, so the null
// pointer is allowed and there is no open left to close before Start runs.
EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  return gBS->OpenProtocol(Controller, &kBusGuid, nullptr, This->DriverBindingHandle, Controller,
                           EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

// Leaves in the handle database the records that the library reads relations from: one BY_DRIVER
// open for managing the controller, then one BY_CHILD_CONTROLLER open per child. A Bus with
// Children 2 gives three opens; one with 0 gives a managed controller without children.
EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  TestDriver *Driver = DriverOf(This);
  Bus *TheBus = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol(Controller, &kBusGuid, (VOID **)&TheBus, This->DriverBindingHandle, Controller,
                                        EFI_OPEN_PROTOCOL_BY_DRIVER);
  // The BY_DRIVER open comes first, so a refusal returns before a child handle exists and there is
  // nothing to undo.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Static because the database keeps this address as the children's interface after Start has
  // returned.
  static int ChildMark;
  for (int Index = 0; Index < TheBus->Children; Index++) {
    EFI_HANDLE Child = Driver->Shared;
    // A null handle makes InstallProtocolInterface create a new one, which is how a child comes
    // into being here.
    if (Child == nullptr) {
      EXPECT_EQ(gBS->InstallProtocolInterface(&Child, &kChildGuid, EFI_NATIVE_INTERFACE, &ChildMark), EFI_SUCCESS);
    }
    VOID *Unused = nullptr;
    // The agent is the driver and the controller argument is the child, while the protocol opened
    // is the parent's. That combination is what ties Child to Controller under this driver.
    EXPECT_EQ(gBS->OpenProtocol(Controller, &kBusGuid, &Unused, This->DriverBindingHandle, Child,
                                EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
              EFI_SUCCESS);
    Driver->Made[Controller].push_back(Child);
  }
  return EFI_SUCCESS;
}

// Refuses to stop, so the opens and children left by Start are not taken down through the driver.
EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, UINTN, EFI_HANDLE *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI DriverName(EFI_COMPONENT_NAME2_PROTOCOL *, CHAR8 *, CHAR16 **Name) {
  // Static, since the caller gets a pointer to the text itself and reads it after the return.
  static CHAR16 Text[] = u"Test bus driver";
  *Name = Text;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI ControllerName(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *, CHAR16 **) {
  return EFI_UNSUPPORTED;
}
CHAR8 kLanguages[] = "en-US";
EFI_COMPONENT_NAME2_PROTOCOL kName = {DriverName, ControllerName, kLanguages};

// googletest builds a new fixture for each test, so handles and opens of one test are not carried
// by the machine of the next, and exact handle lists can be expected.
class HandleRelationship : public ::testing::Test {
 protected:
  // Puts the binding and the name protocol on one new handle, which is why the driver is expected
  // to show both the driver binding and the component name bits. Call it before Connect, which
  // passes Driver.Handle.
  void InstallDriver(TestDriver &Driver) {
    Driver.Binding = {Supported, Start, Stop, 0x10, Machine.ImageHandle(), nullptr};
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Driver.Handle, &gEfiDriverBindingProtocolGuid, &Driver.Binding,
                                                     &gEfiComponentName2ProtocolGuid, &kName, nullptr),
              EFI_SUCCESS);
    // The handle exists only once the install has succeeded, so this field is filled in
    // afterwards. Supported and Start give it as the agent of their opens; left null, the opens
    // would not be recorded under the driver.
    Driver.Binding.DriverBindingHandle = Driver.Handle;
  }
  // The database holds the address of TheBus, not a copy, and Start reads Children through it, so
  // the Bus must still exist when the controller is connected.
  EFI_HANDLE NewController(Bus &TheBus) {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(gBS->InstallProtocolInterface(&Handle, &kBusGuid, EFI_NATIVE_INTERFACE, &TheBus), EFI_SUCCESS);
    return Handle;
  }
  void Connect(EFI_HANDLE Controller, TestDriver &Driver) {
    // ConnectController takes no count and reads this list up to the null entry. The FALSE below
    // keeps the connect from going on to the children.
    EFI_HANDLE Drivers[] = {Driver.Handle, nullptr};
    ASSERT_EQ(gBS->ConnectController(Controller, Drivers, nullptr, FALSE), EFI_SUCCESS);
  }

  // The mask HandleParsingBuildRelationship gives each handle.
  std::map<EFI_HANDLE, UINTN> Masks(EFI_HANDLE Driver, EFI_HANDLE Controller) {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    UINTN *Types = nullptr;
    EXPECT_EQ(HandleParsingBuildRelationship(Driver, Controller, &Count, &Handles, &Types), EFI_SUCCESS);
    std::map<EFI_HANDLE, UINTN> Result;
    for (UINTN Index = 0; Index < Count; Index++) {
      // Handles and Types run in parallel, one mask per handle. Should a handle be listed twice,
      // the map would keep the later mask.
      Result[Handles[Index]] = Types[Index];
    }
    FreePool(Handles);
    FreePool(Types);
    return Result;
  }

  // The NULL-terminated result of HandleParsingGetManagedHandles.
  std::vector<EFI_HANDLE> Managed(EFI_HANDLE Driver, EFI_HANDLE Controller, UINTN Mask,
                                  EFI_STATUS Expected = EFI_SUCCESS) {
    // Starts at a value no test expects, so a call that finds nothing must still write the count:
    // with no buffer Result is empty, and the comparison at the end then demands 0 instead of 99.
    UINTN Count = 99;
    EFI_HANDLE *Handles = nullptr;
    EXPECT_EQ(HandleParsingGetManagedHandles(Driver, Controller, Mask, &Count, &Handles), Expected);
    std::vector<EFI_HANDLE> Result;
    if (Handles != nullptr) {
      // The terminator lies one past the counted handles and is not part of Count.
      EXPECT_EQ(Handles[Count], nullptr);
      Result.assign(Handles, Handles + Count);
      FreePool(Handles);
    }
    EXPECT_EQ(Count, Result.size());
    return Result;
  }

  FirmwareTestMachine Machine;
};

TEST_F(HandleRelationship, BusDriverShowsItsControllersChildrenAndParents) {
  TestDriver Driver;
  InstallDriver(Driver);
  Bus Plain{0};
  Bus TwoChildren{2};
  // Quiet is made before Busy, and the driver view below expects its controllers in that order.
  EFI_HANDLE Quiet = NewController(Plain);
  EFI_HANDLE Busy = NewController(TwoChildren);
  Connect(Quiet, Driver);
  Connect(Busy, Driver);
  ASSERT_EQ(Driver.Made[Busy].size(), 2u);
  EFI_HANDLE Child1 = Driver.Made[Busy][0];
  EFI_HANDLE Child2 = Driver.Made[Busy][1];

  // The driver counts as a device driver through its BY_DRIVER opens and as a bus driver through
  // its child opens, so both bits are expected together.
  constexpr UINTN kDriverBits =
      HANDLE_REL_DRIVER_BINDING | HANDLE_REL_COMPONENT_NAME | HANDLE_REL_DEVICE_DRIVER | HANDLE_REL_BUS_DRIVER;
  constexpr UINTN kControllerBits = HANDLE_REL_DEVICE | HANDLE_REL_CONTROLLER;
  constexpr UINTN kChildBits = HANDLE_REL_DEVICE | HANDLE_REL_CHILD;

  // The controller view and the view with both handles agree.
  for (EFI_HANDLE DriverSide : {(EFI_HANDLE) nullptr, Driver.Handle}) {
    std::map<EFI_HANDLE, UINTN> Seen = Masks(DriverSide, Busy);
    EXPECT_EQ(Seen[Driver.Handle], kDriverBits) << std::hex << Seen[Driver.Handle];
    EXPECT_EQ(Seen[Busy], kControllerBits);
    EXPECT_EQ(Seen[Child1], kChildBits);
    EXPECT_EQ(Seen[Child2], kChildBits);
    // Indexing the map adds a missing handle with mask 0, so this holds whether Quiet is left out
    // of the result or listed with no relation.
    EXPECT_EQ(Seen[Quiet], 0u);
  }
  // The driver view: both controllers and the children of one.
  std::map<EFI_HANDLE, UINTN> Seen = Masks(Driver.Handle, nullptr);
  EXPECT_EQ(Seen[Driver.Handle], kDriverBits);
  EXPECT_EQ(Seen[Quiet], kControllerBits);
  EXPECT_EQ(Seen[Busy], kControllerBits);
  EXPECT_EQ(Seen[Child1], kChildBits);
  // A child's view names its parent.
  EXPECT_EQ(Masks(nullptr, Child1)[Busy], HANDLE_REL_DEVICE | HANDLE_REL_PARENT);

  EXPECT_EQ(Managed(nullptr, Busy, HANDLE_REL_DRIVER_BINDING | HANDLE_REL_DEVICE_DRIVER),
            std::vector<EFI_HANDLE>{Driver.Handle});
  // A handle needs the whole mask, not just one bit of it: the two children also carry
  // HANDLE_REL_DEVICE, yet they are not in the expected list.
  EXPECT_EQ(Managed(Driver.Handle, nullptr, kControllerBits), (std::vector<EFI_HANDLE>{Quiet, Busy}));
  EXPECT_EQ(Managed(nullptr, Child2, HANDLE_REL_PARENT), std::vector<EFI_HANDLE>{Busy});
  EXPECT_EQ(Managed(nullptr, Quiet, HANDLE_REL_PARENT, EFI_NOT_FOUND), std::vector<EFI_HANDLE>{});

  UINTN Count = 0;
  // Without a place for the buffer the call just counts, and there is nothing to free.
  EXPECT_EQ(HandleParsingGetManagedHandles(Driver.Handle, Busy, kChildBits, &Count, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Count, 2u);
}

// Another firmware answers a protocol nobody has opened with no buffer at
// all rather than an empty one; such answers are no buffers to free.
EFI_OPEN_PROTOCOL_INFORMATION gMachineOpenInformation = nullptr;

// Passes the call on to the saved service and changes just the successful answer with zero
// entries. gMachineOpenInformation must be set before this function goes into the boot services
// table.
EFI_STATUS EFIAPI OpenInformationWithoutEmptyBuffers(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                                     OUT EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                                     OUT UINTN *EntryCount) {
  EFI_STATUS Status = gMachineOpenInformation(Handle, Protocol, EntryBuffer, EntryCount);
  if (!EFI_ERROR(Status) && *EntryCount == 0) {
    FreePool(*EntryBuffer);
    *EntryBuffer = nullptr;
  }
  return Status;
}

TEST_F(HandleRelationship, AnEmptyOpenListWithoutABufferIsReadAsEmpty) {
  TestDriver Driver;
  InstallDriver(Driver);
  Bus Plain{0};
  Bus One{1};
  EFI_HANDLE Quiet = NewController(Plain);
  EFI_HANDLE Busy = NewController(One);
  Connect(Busy, Driver);
  // The baseline, read while the machine's own service is still in place.
  const std::map<EFI_HANDLE, UINTN> Before = Masks(nullptr, Busy);
  gMachineOpenInformation = gBS->OpenProtocolInformation;
  gBS->OpenProtocolInformation = OpenInformationWithoutEmptyBuffers;
  const std::map<EFI_HANDLE, UINTN> After = Masks(nullptr, Busy);
  const std::vector<EFI_HANDLE> Parents = Managed(nullptr, Quiet, HANDLE_REL_PARENT, EFI_NOT_FOUND);
  // Put back before the checks. The calls between the swap and this line use EXPECT, which does
  // not leave the test early, so the table is restored even when one of them fails.
  gBS->OpenProtocolInformation = gMachineOpenInformation;
  EXPECT_EQ(After, Before);
  EXPECT_EQ(After.at(Busy), HANDLE_REL_DEVICE | HANDLE_REL_CONTROLLER);
  EXPECT_TRUE(Parents.empty());
}

TEST_F(HandleRelationship, DriverChildrenGatherEveryControllerPastOneWithout) {
  TestDriver Driver;
  InstallDriver(Driver);
  Bus Plain{0};
  Bus One{1};
  Bus Two{2};
  // The childless controller comes first in the database.
  EFI_HANDLE Quiet = NewController(Plain);
  EFI_HANDLE First = NewController(One);
  EFI_HANDLE Second = NewController(Two);
  for (EFI_HANDLE Controller : {Quiet, First, Second}) {
    Connect(Controller, Driver);
  }
  UINTN Count = 0;
  EFI_HANDLE *Children = nullptr;
  ASSERT_EQ(HandleParsingGetDriverChildren(Driver.Handle, &Count, &Children), EFI_SUCCESS);
  std::vector<EFI_HANDLE> Got(Children, Children + Count);
  FreePool(Children);
  // First's one child followed by Second's two, three in total. Quiet contributes nothing and must
  // not end the search.
  std::vector<EFI_HANDLE> Expected = Driver.Made[First];
  Expected.insert(Expected.end(), Driver.Made[Second].begin(), Driver.Made[Second].end());
  EXPECT_EQ(Got, Expected);

  EXPECT_EQ(HandleParsingGetDriverChildren(Driver.Handle, &Count, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Count, 3u);
}

TEST_F(HandleRelationship, DriverWithoutAnyChildrenIsNotFound) {
  TestDriver Driver;
  InstallDriver(Driver);
  Bus Plain{0};
  Connect(NewController(Plain), Driver);
  Connect(NewController(Plain), Driver);
  // Both outputs start with junk, so the checks below prove that the failing call overwrites them
  // with 0 and null. The pointer value 1 is compared, never followed.
  UINTN Count = 7;
  EFI_HANDLE *Children = reinterpret_cast<EFI_HANDLE *>(1);
  EXPECT_EQ(HandleParsingGetDriverChildren(Driver.Handle, &Count, &Children), EFI_NOT_FOUND);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Children, nullptr);
}

TEST_F(HandleRelationship, ChildSharedByTwoDriversIsListedOnce) {
  TestDriver Left, Right;
  InstallDriver(Left);
  InstallDriver(Right);
  Bus Two{2};
  EFI_HANDLE Controller = NewController(Two);
  Connect(Controller, Left);
  // Right manages the controller through its second bus protocol and claims
  // Left's first child as its own too.
  static Bus Other{0};
  ASSERT_EQ(gBS->InstallProtocolInterface(&Controller, &kOtherBusGuid, EFI_NATIVE_INTERFACE, &Other), EFI_SUCCESS);
  VOID *Unused = nullptr;
  // Right opens the protocols directly because Start knows just kBusGuid, and Left already holds
  // that one BY_DRIVER on this controller.
  ASSERT_EQ(
      gBS->OpenProtocol(Controller, &kOtherBusGuid, &Unused, Right.Handle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
      EFI_SUCCESS);
  ASSERT_EQ(gBS->OpenProtocol(Controller, &kOtherBusGuid, &Unused, Right.Handle, Left.Made[Controller][0],
                              EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_SUCCESS);

  EXPECT_EQ(Managed(nullptr, Controller, HANDLE_REL_DRIVER_BINDING | HANDLE_REL_DEVICE_DRIVER),
            (std::vector<EFI_HANDLE>{Left.Handle, Right.Handle}));
  UINTN Count = 0;
  EFI_HANDLE *Children = nullptr;
  ASSERT_EQ(HandleParsingGetChildControllers(Controller, &Count, &Children), EFI_SUCCESS);
  ASSERT_NE(Children, nullptr);
  // Three child opens exist, two by Left and one by Right, but Right's names Left's first child
  // again, so two handles are expected, in Left's order.
  EXPECT_EQ(std::vector<EFI_HANDLE>(Children, Children + Count), Left.Made[Controller]);
  FreePool(Children);

  Bus Plain{0};
  EFI_HANDLE Childless = NewController(Plain);
  Connect(Childless, Left);
  Children = reinterpret_cast<EFI_HANDLE *>(1);
  // A managed controller without children is a success with count 0 and a null buffer. The last
  // line shows the other case: a controller that no driver was connected to gives EFI_NOT_FOUND.
  EXPECT_EQ(HandleParsingGetChildControllers(Childless, &Count, &Children), EFI_SUCCESS);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Children, nullptr);
  EXPECT_EQ(HandleParsingGetChildControllers(NewController(Plain), &Count, nullptr), EFI_NOT_FOUND);
}

TEST_F(HandleRelationship, MasksOutsideTheValidBitsAreRefused) {
  TestDriver Driver;
  InstallDriver(Driver);
  // Which bits are valid depends on the driver handle: HANDLE_REL_CHILD is refused here without a
  // driver, while the bus driver test passes it with one.
  struct Case {
    EFI_HANDLE Driver;
    UINTN Mask;
  } Cases[] = {{nullptr, HANDLE_REL_CHILD}, {nullptr, 0x001}, {Driver.Handle, 0x001}, {Driver.Handle, 0x1000}};
  for (const Case &C : Cases) {
    UINTN Count = 5;
    EXPECT_EQ(HandleParsingGetManagedHandles(C.Driver, Machine.ImageHandle(), C.Mask, &Count, nullptr),
              EFI_INVALID_PARAMETER)
        << std::hex << C.Mask;
  }
}

TEST_F(HandleRelationship, HandleListsByProtocolHoldEachHandleOnceInFirstPlace) {
  static int Mark;
  Bus Plain{0};
  EFI_HANDLE Both = NewController(Plain);
  ASSERT_EQ(gBS->InstallProtocolInterface(&Both, &kChildGuid, EFI_NATIVE_INTERFACE, &Mark), EFI_SUCCESS);
  EFI_HANDLE OnlyChild = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&OnlyChild, &kChildGuid, EFI_NATIVE_INTERFACE, &Mark), EFI_SUCCESS);

  // HandleParsingLocateHandles returns no count, so the list is walked to its null entry. A null
  // result is read as an empty list, and a buffer is freed.
  auto Listed = [](EFI_HANDLE *Handles) {
    std::vector<EFI_HANDLE> Result;
    for (UINTN Index = 0; Handles != nullptr && Handles[Index] != nullptr; Index++) {
      Result.push_back(Handles[Index]);
    }
    if (Handles != nullptr) {
      FreePool(Handles);
    }
    return Result;
  };
  EXPECT_EQ(Listed(HandleParsingLocateHandles(&kChildGuid)), (std::vector<EFI_HANDLE>{Both, OnlyChild}));
  EXPECT_EQ(Listed(HandleParsingLocateHandles(&kOtherBusGuid)), std::vector<EFI_HANDLE>{});
  UINTN All = 0;
  EFI_HANDLE *Every = nullptr;
  ASSERT_EQ(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &All, &Every), EFI_SUCCESS);
  EXPECT_EQ(Listed(HandleParsingLocateHandles(nullptr)), std::vector<EFI_HANDLE>(Every, Every + All));
  FreePool(Every);

  // The child protocol gives Both and OnlyChild, the bus gives Both again, and the repeated child
  // GUID gives the two once more; each stays at its first place, so two handles remain.
  const EFI_GUID *ChildThenBus[] = {&kChildGuid, &kBusGuid, &kChildGuid, nullptr};
  EXPECT_EQ(Listed(HandleParsingLocateHandlesForProtocols(ChildThenBus)), (std::vector<EFI_HANDLE>{Both, OnlyChild}));
  const EFI_GUID *BusThenChild[] = {&kBusGuid, &kChildGuid, nullptr};
  EXPECT_EQ(Listed(HandleParsingLocateHandlesForProtocols(BusThenChild)), (std::vector<EFI_HANDLE>{Both, OnlyChild}));
  const EFI_GUID *Nothing[] = {&kOtherBusGuid, nullptr};
  EXPECT_EQ(HandleParsingLocateHandlesForProtocols(Nothing), nullptr);
}

TEST_F(HandleRelationship, AppendedHandlesGrowOneBuffer) {
  // Made-up values are enough, because the handles are just stored and compared.
  EFI_HANDLE One[] = {(EFI_HANDLE)0x10, (EFI_HANDLE)0x20};
  EFI_HANDLE Two[] = {(EFI_HANDLE)0x30};
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  EXPECT_EQ(HandleParsingAppendHandles(&Buffer, &Size, One, 0), nullptr);
  ASSERT_NE(HandleParsingAppendHandles(&Buffer, &Size, One, sizeof(One)), nullptr);
  ASSERT_NE(HandleParsingAppendHandles(&Buffer, &Size, Two, sizeof(Two)), nullptr);
  // Size counts bytes, not handles: with 8-byte handles it goes from 0 to 16 and then to 24.
  EXPECT_EQ(Size, 3 * sizeof(EFI_HANDLE));
  EFI_HANDLE *Handles = (EFI_HANDLE *)Buffer;
  EXPECT_EQ(std::vector<EFI_HANDLE>(Handles, Handles + 3), (std::vector<EFI_HANDLE>{One[0], One[1], Two[0]}));
  FreePool(Buffer);
}

}  // namespace
