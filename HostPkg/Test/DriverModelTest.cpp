// ConnectController and DisconnectController with a small bus driver that
// makes child controllers and a device driver that runs on them, and the
// order in which drivers are offered a controller.
#include <HostPkg/Handles.h>
#include <HostPkg/Machine.h>
#include <HostPkg/TestMachine.h>

#include <Protocol/BusSpecificDriverOverride.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/PlatformDriverOverride.h>

#include <gtest/gtest.h>

#include <HostPkg/DevicePathTestBytes.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The three GUIDs differ in their last byte alone. gBusIo sits on the parent and gChildIo on the
// children the bus driver makes; gTarget marks controllers that neither of those two drivers
// accepts.
EFI_GUID gBusIo = {0x7e3f4c21, 0x5a6b, 0x4c8d, {0x9e, 0x0f, 0x11, 0x22, 0x33, 0x44, 0x55, 0x01}};
EFI_GUID gChildIo = {0x7e3f4c21, 0x5a6b, 0x4c8d, {0x9e, 0x0f, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02}};
EFI_GUID gTarget = {0x7e3f4c21, 0x5a6b, 0x4c8d, {0x9e, 0x0f, 0x11, 0x22, 0x33, 0x44, 0x55, 0x03}};

// The driver entry points are static functions without access to the fixture, so they reach the
// boot services through the current machine.
EFI_BOOT_SERVICES *Bs() {
  return Host::Machine::Current().BootServices();
}

using namespace DevicePathTest;

// Tests compare whole logs, so an entry out of order, missing or too many fails them. The handle
// is part of the comparison, which tells the two children apart.
struct LogEntry {
  std::string What;
  EFI_HANDLE Handle;
  bool operator==(const LogEntry &Other) const { return What == Other.What && Handle == Other.Handle; }
};

// Lets gtest print an entry readably when two logs differ.
std::ostream &operator<<(std::ostream &Out, const LogEntry &Entry) {
  return Out << Entry.What << " " << Entry.Handle;
}

using Log = std::vector<LogEntry>;

// A bus driver on gBusIo: makes one child per controller node it is asked
// for (all of them without a remaining path, none for an end node), each
// with a device path and gChildIo.
struct BusDriver {
  EFI_DRIVER_BINDING_PROTOCOL Binding;  // first: This leads back here
  // The fixture points both drivers at the same log, so the order of events between bus and device
  // driver can be checked.
  Log *Events = nullptr;
  Bytes ParentPath;  // without its end node
  // What one child handle is built from. The handle carries pointers to Path's bytes and to Io, so
  // both have to stay where they are for as long as the protocols are installed.
  struct Child {
    UINT8 Number;
    EFI_HANDLE Handle = nullptr;
    Bytes Path;
    int Io = 0;
  };
  // Held by pointer so that a growing or shrinking vector does not move a Child whose Path and Io
  // are installed as interfaces. The order is that of creation.
  std::vector<std::unique_ptr<Child>> Children;
  static constexpr UINT8 kChildren = 2;

  static BusDriver &Of(EFI_DRIVER_BINDING_PROTOCOL *This) { return *reinterpret_cast<BusDriver *>(This); }

  // The child a remaining path asks for: -1 for all, -2 for none, -3 for one
  // this bus does not have.
  static int Wanted(EFI_DEVICE_PATH_PROTOCOL *Remaining) {
    if (Remaining == nullptr) {
      return -1;
    }
    const UINT8 *Raw = reinterpret_cast<const UINT8 *>(Remaining);
    if (Raw[0] == END_DEVICE_PATH_TYPE) {
      return -2;
    }
    // Byte 4 is the first after the four-byte node header, the low byte of the controller number.
    // With two children, 0 and 1 are accepted and 9 falls through to -3.
    if (Raw[0] == HARDWARE_DEVICE_PATH && Raw[1] == HW_CONTROLLER_DP && Raw[4] < kChildren) {
      return Raw[4];
    }
    return -3;
  }

  static EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                     EFI_DEVICE_PATH_PROTOCOL *Remaining) {
    // Checked before the parent is touched: a path to a child this bus lacks makes the driver
    // decline, and a connect with no other taker then ends as EFI_NOT_FOUND.
    if (Wanted(Remaining) == -3) {
      return EFI_UNSUPPORTED;
    }
    VOID *Io = nullptr;
    // A trial open with the same attribute Start will use. It fails if the handle lacks gBusIo or
    // a driver, this one included, already holds it, and that error becomes the answer.
    EFI_STATUS Status = Bs()->OpenProtocol(Controller, &gBusIo, &Io, This->DriverBindingHandle, Controller,
                                           EFI_OPEN_PROTOCOL_BY_DRIVER);
    // The trial must leave no trace: if the open stayed, Start would find the protocol already
    // taken by this very driver.
    if (!EFI_ERROR(Status)) {
      Bs()->CloseProtocol(Controller, &gBusIo, This->DriverBindingHandle, Controller);
    }
    return Status;
  }

  static EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                 EFI_DEVICE_PATH_PROTOCOL *Remaining) {
    BusDriver &Self = Of(This);
    VOID *Io = nullptr;
    // This open is kept until Stop is called with no children. It is the record that makes the
    // driver the manager of the controller, and it turns away a second start.
    EFI_STATUS Status = Bs()->OpenProtocol(Controller, &gBusIo, &Io, This->DriverBindingHandle, Controller,
                                           EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Self.Events->push_back({"bus start", Controller});
    // Want is compared with each number: -1 lets both through, 1 skips number 0, and -2 matches
    // none, so the driver starts on the controller without making a child.
    int Want = Wanted(Remaining);
    for (UINT8 Number = 0; Number < kChildren; Number++) {
      if (Want != -1 && Want != Number) {
        continue;
      }
      auto Made = std::make_unique<Child>();
      Made->Number = Number;
      // A child's path is the parent's nodes, one controller node and the end node. ParentPath is
      // kept without its own end node because an end node in the middle would cut the path short.
      Made->Path = Join({Self.ParentPath, DevicePathTest::Controller(Number), End()});
      // Made->Handle is still null here, which asks for a new handle; both protocols are put on it
      // in one call.
      Status = Bs()->InstallMultipleProtocolInterfaces(&Made->Handle, &gEfiDevicePathProtocolGuid, Made->Path.data(),
                                                       &gChildIo, &Made->Io, nullptr);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // Opened again on behalf of the child. This record ties the child to the parent in the
      // handle database, and DisconnectController finds the children to stop through it.
      Status = Bs()->OpenProtocol(Controller, &gBusIo, &Io, This->DriverBindingHandle, Made->Handle,
                                  EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      Self.Children.push_back(std::move(Made));
    }
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Count,
                                EFI_HANDLE *Handles) {
    BusDriver &Self = Of(This);
    // Stop has two forms: with handles it takes those children away, and with a count of zero it
    // lets go of the controller itself. Closing the BY_DRIVER open here undoes the one made in
    // Start.
    if (Count == 0) {
      Self.Events->push_back({"bus stop", Controller});
      return Bs()->CloseProtocol(Controller, &gBusIo, This->DriverBindingHandle, Controller);
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      auto Found = std::find_if(Self.Children.begin(), Self.Children.end(),
                                [&](const auto &Each) { return Each->Handle == Handles[Index]; });
      // A handle that is not among this bus's children ends the call with an error; the ones
      // before it in the list are already gone by then.
      if (Found == Self.Children.end()) {
        return EFI_DEVICE_ERROR;
      }
      Child &Gone = **Found;
      // Drops the record that tied the child to the parent, the counterpart of the
      // BY_CHILD_CONTROLLER open in Start.
      Bs()->CloseProtocol(Controller, &gBusIo, This->DriverBindingHandle, Gone.Handle);
      // The interface pointers must be the very ones that were installed. Once both are gone the
      // handle carries no protocol and ceases to exist.
      EFI_STATUS Status = Bs()->UninstallMultipleProtocolInterfaces(Gone.Handle, &gEfiDevicePathProtocolGuid,
                                                                    Gone.Path.data(), &gChildIo, &Gone.Io, nullptr);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // Logged after the uninstall, so a "device stop" that the uninstall sets off stands ahead of
      // this entry. It also has to come before the erase, which destroys the Child that Gone
      // refers to.
      Self.Events->push_back({"bus stop child", Gone.Handle});
      Self.Children.erase(Found);
    }
    return EFI_SUCCESS;
  }

  // Both handles stay null until InstallBinding fills them in; 0x10 is the driver's version.
  BusDriver() : Binding{Supported, Start, Stop, 0x10, nullptr, nullptr} {}
};

// A device driver on gChildIo.
struct DeviceDriver {
  // Has to stay the first member, since Of casts the binding pointer back to the whole driver.
  EFI_DRIVER_BINDING_PROTOCOL Binding;
  Log *Events = nullptr;

  static DeviceDriver &Of(EFI_DRIVER_BINDING_PROTOCOL *This) { return *reinterpret_cast<DeviceDriver *>(This); }

  static EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                     EFI_DEVICE_PATH_PROTOCOL *) {
    VOID *Io = nullptr;
    // The same trial open as in the bus driver, on gChildIo. The parent does not carry that
    // protocol, so this driver declines it and runs on the children alone.
    EFI_STATUS Status = Bs()->OpenProtocol(Controller, &gChildIo, &Io, This->DriverBindingHandle, Controller,
                                           EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (!EFI_ERROR(Status)) {
      Bs()->CloseProtocol(Controller, &gChildIo, This->DriverBindingHandle, Controller);
    }
    return Status;
  }
  static EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
    VOID *Io = nullptr;
    EFI_STATUS Status = Bs()->OpenProtocol(Controller, &gChildIo, &Io, This->DriverBindingHandle, Controller,
                                           EFI_OPEN_PROTOCOL_BY_DRIVER);
    // Logged only when the open succeeded, so a "device start" entry means the driver really holds
    // the child. The open stays until Stop.
    if (!EFI_ERROR(Status)) {
      Of(This).Events->push_back({"device start", Controller});
    }
    return Status;
  }
  // This driver makes no children, so the count and the handle list do not matter and one close
  // gives up everything Start took.
  static EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
    Of(This).Events->push_back({"device stop", Controller});
    return Bs()->CloseProtocol(Controller, &gChildIo, This->DriverBindingHandle, Controller);
  }

  DeviceDriver() : Binding{Supported, Start, Stop, 0x10, nullptr, nullptr} {}
};

// Publishes a driver so that ConnectController can offer it controllers. The binding's own handle
// exists only after the install, hence the fields are filled in afterwards. Without Image the new
// handle doubles as the image handle; passing one makes several bindings belong to the same image.
EFI_HANDLE InstallBinding(EFI_DRIVER_BINDING_PROTOCOL &Binding, EFI_HANDLE Image = nullptr) {
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(Bs()->InstallProtocolInterface(&Handle, &gEfiDriverBindingProtocolGuid, EFI_NATIVE_INTERFACE, &Binding),
            EFI_SUCCESS);
  Binding.DriverBindingHandle = Handle;
  Binding.ImageHandle = Image != nullptr ? Image : Handle;
  return Handle;
}

// A fresh machine for each test, with one parent controller that carries gBusIo and both drivers
// published but nothing connected. The tests connect and disconnect, then compare the log, the bus
// driver's children and the handle database.
class DriverModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = Host::MakeTestMachine();
    BS = Machine_->BootServices();

    Bus.Events = &Events;
    Device.Events = &Events;
    // The bus driver gets the bare node, to which it appends its children's nodes; the parent
    // handle gets the same node closed by an end node.
    Bus.ParentPath = Node(ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
    ParentPath = Join({Bus.ParentPath, End()});
    ASSERT_EQ(BS->InstallMultipleProtocolInterfaces(&Parent, &gEfiDevicePathProtocolGuid, ParentPath.data(), &gBusIo,
                                                    &ParentIo, nullptr),
              EFI_SUCCESS);
    BusHandle = InstallBinding(Bus.Binding);
    DeviceHandle = InstallBinding(Device.Binding);
  }

  // The children as the bus driver knows them, in creation order; the tests hold this against what
  // the handle database says.
  std::vector<EFI_HANDLE> ChildHandles() {
    std::vector<EFI_HANDLE> Result;
    for (const auto &Child : Bus.Children) {
      Result.push_back(Child->Handle);
    }
    return Result;
  }

  // Asks the handle database which handles carry Guid. When there are none the call fails and the
  // result is empty. The buffer comes from pool and is freed after copying.
  std::vector<EFI_HANDLE> Carrying(EFI_GUID &Guid) {
    UINTN Count = 0;
    EFI_HANDLE *Buffer = nullptr;
    std::vector<EFI_HANDLE> Result;
    if (BS->LocateHandleBuffer(ByProtocol, &Guid, nullptr, &Count, &Buffer) == EFI_SUCCESS) {
      Result.assign(Buffer, Buffer + Count);
      BS->FreePool(Buffer);
    }
    return Result;
  }

  // The open records of one protocol on one handle: who holds it, for which controller and how. An
  // empty result means that nobody has it open, or that the query failed.
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Opens(EFI_HANDLE Handle, EFI_GUID &Guid) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN Count = 0;
    std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Result;
    if (BS->OpenProtocolInformation(Handle, &Guid, &Entries, &Count) == EFI_SUCCESS) {
      Result.assign(Entries, Entries + Count);
      BS->FreePool(Entries);
    }
    return Result;
  }

  std::unique_ptr<Host::Machine> Machine_;
  EFI_BOOT_SERVICES *BS = nullptr;
  Log Events;
  BusDriver Bus;
  DeviceDriver Device;
  Bytes ParentPath;
  int ParentIo = 0;
  EFI_HANDLE Parent = nullptr;
  EFI_HANDLE BusHandle = nullptr;
  EFI_HANDLE DeviceHandle = nullptr;
};

TEST_F(DriverModelTest, ConnectMakesChildrenAndRecursionStartsTheirDrivers) {
  ASSERT_EQ(BS->ConnectController(Parent, nullptr, nullptr, FALSE), EFI_SUCCESS);
  std::vector<EFI_HANDLE> Children = ChildHandles();
  ASSERT_EQ(Children.size(), 2u);
  // Equal in order as well as content: the database lists the two children as they were made.
  EXPECT_EQ(Carrying(gChildIo), Children);
  EXPECT_EQ(Events, (Log{{"bus start", Parent}})) << "not recursive: the children are left alone";

  // The parent's records name the bus driver and each child.
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Records = Opens(Parent, gBusIo);
  // One record for the driver's own open and one for each of the two children.
  ASSERT_EQ(Records.size(), 3u);
  EXPECT_EQ(Records[0].AgentHandle, BusHandle);
  EXPECT_EQ(Records[0].ControllerHandle, Parent);
  EXPECT_EQ(Records[0].Attributes, UINT32(EFI_OPEN_PROTOCOL_BY_DRIVER));
  // Record 0 is the driver's own, so child Index is found at Index + 1: child 0 at record 1, child
  // 1 at record 2.
  for (std::size_t Index = 0; Index < 2; Index++) {
    EXPECT_EQ(Records[Index + 1].AgentHandle, BusHandle);
    EXPECT_EQ(Records[Index + 1].ControllerHandle, Children[Index]);
    EXPECT_EQ(Records[Index + 1].Attributes, UINT32(EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER));
    EXPECT_EQ(Records[Index + 1].OpenCount, 1u);
  }

  // Nothing new starts on the parent, but the children get their driver.
  EXPECT_EQ(BS->ConnectController(Parent, nullptr, nullptr, TRUE), EFI_NOT_FOUND);
  // "bus start" still appears once: on the second connect the bus driver's trial open fails
  // because it already holds gBusIo. That gives EFI_NOT_FOUND for the parent, yet the recursion
  // into the existing children goes ahead.
  EXPECT_EQ(Events, (Log{{"bus start", Parent}, {"device start", Children[0]}, {"device start", Children[1]}}));
  EXPECT_EQ(ChildHandles(), Children);
}

TEST_F(DriverModelTest, RemainingDevicePathChoosesTheChildren) {
  struct Case {
    const char *Name;
    Bytes Remaining;  // empty: no remaining path
    EFI_STATUS Expected;
    std::vector<UINT8> Numbers;
  };
  // The four cases take Wanted through its results in turn: -1, 1, -2 and -3. An end node still
  // counts as success, since the bus driver starts and merely makes no child.
  const Case Cases[] = {
      {"no remaining path", {}, EFI_SUCCESS, {0, 1}},
      {"the second child", DevicePathTest::Path({DevicePathTest::Controller(1)}), EFI_SUCCESS, {1}},
      {"an end node", End(), EFI_SUCCESS, {}},
      {"a child the bus lacks", DevicePathTest::Path({DevicePathTest::Controller(9)}), EFI_NOT_FOUND, {}},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    // The cases are const, while ConnectController takes a pointer to non-const, so it is given a
    // copy.
    Bytes Remaining = Each.Remaining;
    auto *Path = Remaining.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Remaining.data());
    EXPECT_EQ(BS->ConnectController(Parent, nullptr, Path, TRUE), Each.Expected);
    std::vector<UINT8> Numbers;
    for (const auto &Child : Bus.Children) {
      Numbers.push_back(Child->Number);
    }
    EXPECT_EQ(Numbers, Each.Numbers);
    // The database must agree with the driver's own list, so no child is left installed without
    // being tracked.
    EXPECT_EQ(Carrying(gChildIo), ChildHandles());
    // Brings the parent back to its unmanaged state for the next case. It also succeeds after the
    // last case, where no driver had started.
    ASSERT_EQ(BS->DisconnectController(Parent, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_TRUE(Bus.Children.empty());
    EXPECT_TRUE(Opens(Parent, gBusIo).empty());
  }
}

TEST_F(DriverModelTest, DisconnectStopsChildrenFirst) {
  ASSERT_EQ(BS->ConnectController(Parent, nullptr, nullptr, TRUE), EFI_SUCCESS);
  std::vector<EFI_HANDLE> Children = ChildHandles();
  ASSERT_EQ(Children.size(), 2u);
  Events.clear();

  ASSERT_EQ(BS->DisconnectController(Parent, nullptr, nullptr), EFI_SUCCESS);
  // The device driver lets go of a child before the bus driver reports that child gone, one child
  // after the other, and the parent comes last. The reverse order would pull gChildIo away from a
  // running driver.
  EXPECT_EQ(Events, (Log{{"device stop", Children[0]},
                         {"bus stop child", Children[0]},
                         {"device stop", Children[1]},
                         {"bus stop child", Children[1]},
                         {"bus stop", Parent}}));
  // Losing both protocols has removed the handles themselves, not just emptied them.
  for (EFI_HANDLE Child : Children) {
    EXPECT_FALSE(Machine_->Handles().IsHandle(Child));
  }
  EXPECT_TRUE(Opens(Parent, gBusIo).empty());
  // Nothing manages it any more: a second disconnect has nothing to do.
  EXPECT_EQ(BS->DisconnectController(Parent, nullptr, nullptr), EFI_SUCCESS);

  // Connecting again works only if the disconnect left no open behind, because a leftover
  // BY_DRIVER record would make Supported fail.
  ASSERT_EQ(BS->ConnectController(Parent, nullptr, nullptr, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Carrying(gChildIo).size(), 2u);
}

TEST_F(DriverModelTest, DisconnectOfOneChildKeepsTheOthers) {
  ASSERT_EQ(BS->ConnectController(Parent, nullptr, nullptr, TRUE), EFI_SUCCESS);
  std::vector<EFI_HANDLE> Children = ChildHandles();
  ASSERT_EQ(Children.size(), 2u);
  // Stranger is a valid handle with a protocol on it but no tie to the parent, so the refusal
  // below is about the missing relation and not about a bad handle.
  int Unrelated = 0;
  EFI_HANDLE Stranger = nullptr;
  ASSERT_EQ(BS->InstallProtocolInterface(&Stranger, &gTarget, EFI_NATIVE_INTERFACE, &Unrelated), EFI_SUCCESS);
  Events.clear();

  // A driver that does not manage the parent has nothing to stop; a handle
  // that is nobody's child is not found.
  EXPECT_EQ(BS->DisconnectController(Parent, DeviceHandle, nullptr), EFI_SUCCESS);
  EXPECT_EQ(BS->DisconnectController(Parent, nullptr, Stranger), EFI_NOT_FOUND);
  EXPECT_TRUE(Events.empty());

  // Naming a child limits the stop to it: the other child stays, and there is no "bus stop"
  // because the bus driver still has a child to look after.
  ASSERT_EQ(BS->DisconnectController(Parent, BusHandle, Children[0]), EFI_SUCCESS);
  EXPECT_EQ(Events, (Log{{"device stop", Children[0]}, {"bus stop child", Children[0]}}));
  EXPECT_EQ(ChildHandles(), (std::vector<EFI_HANDLE>{Children[1]}));
  // The handle no longer exists, which is a different error from Stranger's: that one was valid
  // but not a child.
  EXPECT_EQ(BS->DisconnectController(Parent, BusHandle, Children[0]), EFI_INVALID_PARAMETER) << "gone";

  // Stopping the device driver on a child leaves the child in place.
  Events.clear();
  // Here the child is itself the controller being disconnected, so its own driver stops while the
  // bus driver above it is not involved.
  ASSERT_EQ(BS->DisconnectController(Children[1], nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Events, (Log{{"device stop", Children[1]}}));
  EXPECT_TRUE(Machine_->Handles().IsHandle(Children[1]));

  // The last child taken away: the bus driver lets go of the parent too.
  Events.clear();
  ASSERT_EQ(BS->DisconnectController(Parent, BusHandle, Children[1]), EFI_SUCCESS);
  // No "device stop" this time, as that driver was already stopped above. With no child left the
  // bus driver's Stop is called again with a count of zero, which logs "bus stop".
  EXPECT_EQ(Events, (Log{{"bus stop child", Children[1]}, {"bus stop", Parent}}));
  EXPECT_TRUE(Opens(Parent, gBusIo).empty());
}

// Drivers that take any controller carrying gTarget without opening it, so
// every one of them starts and the start order is the offer order.
struct EagerDriver {
  // First member again, because Start casts the binding pointer back to the driver to reach Name
  // and Started.
  EFI_DRIVER_BINDING_PROTOCOL Binding;
  std::string Name;
  std::vector<std::string> *Started = nullptr;

  static EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                     EFI_DEVICE_PATH_PROTOCOL *) {
    VOID *Found = nullptr;
    // TEST_PROTOCOL asks whether the protocol is there and leaves no open record, so one driver's
    // interest never shuts out the next.
    return Bs()->OpenProtocol(Controller, &gTarget, &Found, This->DriverBindingHandle, nullptr,
                              EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
  }
  static EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *) {
    auto &Self = *reinterpret_cast<EagerDriver *>(This);
    // The name goes into the shared list and nothing is opened, so the controller stays free for
    // the drivers offered after this one.
    Self.Started->push_back(Self.Name);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, UINTN, EFI_HANDLE *) { return EFI_SUCCESS; }

  EagerDriver(std::string DriverName, UINT32 Version, std::vector<std::string> *Log)
      : Binding{Supported, Start, Stop, Version, nullptr, nullptr}, Name(std::move(DriverName)), Started(Log) {}
};

// The next image handle of a fixed override list after Previous (NULL: the
// first); EFI_NOT_FOUND past the end.
EFI_STATUS NextOf(const std::vector<EFI_HANDLE> &Drivers, EFI_HANDLE *Driver) {
  std::size_t Next = 0;
  if (*Driver != nullptr) {
    // The search resumes one past Previous. For a list of A and B: null gives index 0 and A, A
    // gives 1 and B, B gives 2 and the end. A handle not in the list gives size + 1, which the
    // check below also treats as the end.
    Next = std::find(Drivers.begin(), Drivers.end(), *Driver) - Drivers.begin() + 1;
  }
  if (Next >= Drivers.size()) {
    return EFI_NOT_FOUND;
  }
  *Driver = Drivers[Next];
  return EFI_SUCCESS;
}

// One override for the whole platform. The controller argument is ignored, so the same list is
// given for any controller; the two other entry points are left null.
struct PlatformOverride {
  EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL Protocol{GetDriver, nullptr, nullptr};  // first: This leads back here
  std::vector<EFI_HANDLE> Drivers;
  static EFI_STATUS EFIAPI GetDriver(EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE, EFI_HANDLE *Driver) {
    return NextOf(reinterpret_cast<PlatformOverride *>(This)->Drivers, Driver);
  }
};

// This kind of override is installed on the controller it speaks for, which is why GetDriver takes
// no controller.
struct BusOverride {
  EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL Protocol{GetDriver};  // first: This leads back here
  std::vector<EFI_HANDLE> Drivers;
  static EFI_STATUS EFIAPI GetDriver(EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE *Driver) {
    return NextOf(reinterpret_cast<BusOverride *>(This)->Drivers, Driver);
  }
};

// Every eager driver accepts the controller, so the list of starts shows the full offer order: the
// caller's list, the platform override, the bus override, then the rest by falling version.
TEST_F(DriverModelTest, DriversAreOfferedInOverrideThenVersionOrder) {
  std::vector<std::string> Started;
  EagerDriver Low("low", 0x10, &Started), Mid("mid", 0x20, &Started), High("high", 0x30, &Started);
  // One image with two bindings: the second, newest version, on a handle
  // of its own.
  EagerDriver TwinA("twinA", 0x05, &Started), TwinB("twinB", 0x40, &Started);
  // These bindings are installed without an image, so each returned handle is both the binding
  // handle and the image handle and can stand in any of the lists below.
  EFI_HANDLE LowImage = InstallBinding(Low.Binding);
  EFI_HANDLE MidImage = InstallBinding(Mid.Binding);
  EFI_HANDLE HighImage = InstallBinding(High.Binding);
  EFI_HANDLE TwinImage = InstallBinding(TwinA.Binding);
  InstallBinding(TwinB.Binding, TwinImage);

  struct Case {
    const char *Name;
    std::vector<EFI_HANDLE> Context, Platform, BusSpecific;
    std::vector<std::string> Expected;
  };
  // By version alone the order is 0x40, 0x30, 0x20, 0x10, 0x05. TwinImage is also the handle of
  // twinA's binding, so naming it brings twinA to the front while twinB keeps its place by
  // version. In the last case low is in both the platform and the bus list but starts once, at its
  // platform position.
  const Case Cases[] = {
      {"by version", {}, {}, {}, {"twinB", "high", "mid", "low", "twinA"}},
      {"caller's list", {LowImage}, {}, {}, {"low", "twinB", "high", "mid", "twinA"}},
      {"caller names an image", {TwinImage}, {}, {}, {"twinA", "twinB", "high", "mid", "low"}},
      {"bus override", {}, {}, {MidImage}, {"mid", "twinB", "high", "low", "twinA"}},
      {"platform before bus", {}, {LowImage}, {MidImage}, {"low", "mid", "twinB", "high", "twinA"}},
      {"caller before platform",
       {HighImage},
       {LowImage},
       {MidImage, LowImage},
       {"high", "low", "mid", "twinB", "twinA"}},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    PlatformOverride Platform;
    BusOverride BusSpecific;
    Platform.Drivers = Each.Platform;
    BusSpecific.Drivers = Each.BusSpecific;
    int Target = 0;
    // Each case gets a controller of its own, so a bus override installed for one case does not
    // speak for the next.
    EFI_HANDLE Controller = nullptr;
    ASSERT_EQ(BS->InstallProtocolInterface(&Controller, &gTarget, EFI_NATIVE_INTERFACE, &Target), EFI_SUCCESS);
    if (!Each.BusSpecific.empty()) {
      ASSERT_EQ(BS->InstallProtocolInterface(&Controller, &gEfiBusSpecificDriverOverrideProtocolGuid,
                                             EFI_NATIVE_INTERFACE, &BusSpecific.Protocol),
                EFI_SUCCESS);
    }
    EFI_HANDLE PlatformHandle = nullptr;
    // The protocol is installed only for cases that have a list; the others run with no platform
    // override in the system at all.
    if (!Each.Platform.empty()) {
      ASSERT_EQ(BS->InstallProtocolInterface(&PlatformHandle, &gEfiPlatformDriverOverrideProtocolGuid,
                                             EFI_NATIVE_INTERFACE, &Platform.Protocol),
                EFI_SUCCESS);
    }
    std::vector<EFI_HANDLE> Context = Each.Context;
    // The list of drivers to try first ends with a null handle. A case without a list passes a
    // null pointer instead of an empty list.
    Context.push_back(nullptr);
    Started.clear();
    EXPECT_EQ(BS->ConnectController(Controller, Each.Context.empty() ? nullptr : Context.data(), nullptr, FALSE),
              EFI_SUCCESS);
    EXPECT_EQ(Started, Each.Expected);
    // The platform override belongs to no controller, so unless it is removed it would be
    // consulted in the following cases too.
    if (PlatformHandle != nullptr) {
      ASSERT_EQ(
          BS->UninstallProtocolInterface(PlatformHandle, &gEfiPlatformDriverOverrideProtocolGuid, &Platform.Protocol),
          EFI_SUCCESS);
    }
  }
}

TEST_F(DriverModelTest, ConnectWithNoWillingDriverIsNotFound) {
  int Target = 0;
  EFI_HANDLE Lonely = nullptr;
  ASSERT_EQ(BS->InstallProtocolInterface(&Lonely, &gTarget, EFI_NATIVE_INTERFACE, &Target), EFI_SUCCESS);
  // Lonely carries only gTarget and no eager driver is installed in this test, so both the bus and
  // the device driver decline it.
  EXPECT_EQ(BS->ConnectController(Lonely, nullptr, nullptr, TRUE), EFI_NOT_FOUND);
  Bytes EndOnly = End();
  EXPECT_EQ(BS->ConnectController(Lonely, nullptr, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(EndOnly.data()), TRUE),
            EFI_SUCCESS)
      << "an end node asks for no child, so no driver is needed";
  // Neither call started a driver: the success with an end node came without any "bus start".
  EXPECT_TRUE(Events.empty());
}

}  // namespace
