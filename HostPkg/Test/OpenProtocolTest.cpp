// OpenProtocol's attribute forms and exclusivity rules, CloseProtocol,
// OpenProtocolInformation, and the removal or replacement of an interface
// that a driver holds.
#include <HostPkg/Handles.h>
#include <HostPkg/Machine.h>
#include <HostPkg/TestMachine.h>

#include <Protocol/DriverBinding.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks how the boot services record who has an interface open, and how those records block or
// allow later opens, uninstalls and reinstalls. The fixture puts gWidget on one controller handle
// and makes two agents and a child; tests open the widget through Open and read the records back
// through Opens. The plain agents carry no driver binding, so the firmware has no way to make them
// let go. Where that matters, a test installs a WidgetDriver with AddDriver, starts it through
// ConnectController, and follows its Starts, Stops and Seen.
constexpr UINT32 kByHandle = EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL;
constexpr UINT32 kGet = EFI_OPEN_PROTOCOL_GET_PROTOCOL;
constexpr UINT32 kTest = EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
constexpr UINT32 kChild = EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER;
constexpr UINT32 kDriver = EFI_OPEN_PROTOCOL_BY_DRIVER;
constexpr UINT32 kExclusive = EFI_OPEN_PROTOCOL_EXCLUSIVE;

// The three GUIDs differ in their last byte alone, so a lookup has to compare all 16 bytes to tell
// them apart. They are not const because the helpers and boot services take them through non-const
// references and pointers.
EFI_GUID gWidget = {0x0b1c7e52, 0x8d44, 0x4f0e, {0xa3, 0x19, 0x6e, 0x72, 0x05, 0xd4, 0xc0, 0x01}};
EFI_GUID gAgentTag = {0x0b1c7e52, 0x8d44, 0x4f0e, {0xa3, 0x19, 0x6e, 0x72, 0x05, 0xd4, 0xc0, 0x02}};
EFI_GUID gOther = {0x0b1c7e52, 0x8d44, 0x4f0e, {0xa3, 0x19, 0x6e, 0x72, 0x05, 0xd4, 0xc0, 0x03}};

// A device driver for gWidget: holds it BY_DRIVER while started, and can be
// told to refuse to stop.
struct WidgetDriver {
  EFI_DRIVER_BINDING_PROTOCOL Binding;  // first: This leads back here
  bool RefuseStop = false;
  int Starts = 0;
  int Stops = 0;
  VOID *Seen = nullptr;  // the interface Start opened

  // The firmware hands a callback nothing but the binding pointer, and this cast gets from there
  // to the counters. It holds only while Binding sits at offset 0.
  static WidgetDriver &Of(EFI_DRIVER_BINDING_PROTOCOL *This) { return *reinterpret_cast<WidgetDriver *>(This); }
  // The callbacks are static and carry no machine pointer, so they ask for the current machine at
  // each call.
  static EFI_BOOT_SERVICES *Bs() { return Host::Machine::Current().BootServices(); }

  // Probes with the same BY_DRIVER open that Start makes, so a controller held exclusively by
  // someone else is reported as not supported.
  static EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                     EFI_DEVICE_PATH_PROTOCOL *) {
    VOID *Interface = nullptr;
    EFI_STATUS Status = Bs()->OpenProtocol(Controller, &gWidget, &Interface, This->DriverBindingHandle, Controller,
                                           EFI_OPEN_PROTOCOL_BY_DRIVER);
    // The probe must leave no record behind, or Start's own open would get EFI_ALREADY_STARTED.
    // That status is itself an error code, so probing a controller this driver already holds skips
    // the close and keeps the real record.
    if (!EFI_ERROR(Status)) {
      Bs()->CloseProtocol(Controller, &gWidget, This->DriverBindingHandle, Controller);
    }
    return Status;
  }
  // A successful open stays on record until Stop closes it; this record is what makes the firmware
  // call Stop before it gives the interface to someone else or removes it.
  static EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
    WidgetDriver &Self = Of(This);
    EFI_STATUS Status = Bs()->OpenProtocol(Controller, &gWidget, &Self.Seen, This->DriverBindingHandle, Controller,
                                           EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (!EFI_ERROR(Status)) {
      Self.Starts++;
    }
    return Status;
  }
  static EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
    WidgetDriver &Self = Of(This);
    // The refusal comes before any change: Stops is not counted and the BY_DRIVER record stays, so
    // the caller finds the interface still held.
    if (Self.RefuseStop) {
      return EFI_DEVICE_ERROR;
    }
    Self.Stops++;
    // Agent and controller must be the pair that Start used, since a close finds its records by
    // these two.
    return Bs()->CloseProtocol(Controller, &gWidget, This->DriverBindingHandle, Controller);
  }

  // Both handles stay null until AddDriver has installed the binding and knows its handle.
  WidgetDriver() : Binding{Supported, Start, Stop, 0x10, nullptr, nullptr} {}
};

class OpenProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = Host::MakeTestMachine();
    BS = Machine_->BootServices();
    Controller = NewHandle(gWidget, &Widget);
    AgentA = NewHandle(gAgentTag, nullptr);
    AgentB = NewHandle(gAgentTag, nullptr);
    Child = NewHandle(gOther, nullptr);
  }

  // A null handle makes the install create a new one; a handle exists only while it carries a
  // protocol, which is why even the agents get a tag. The check is EXPECT because a fatal
  // assertion cannot be used in a function that returns a value.
  EFI_HANDLE NewHandle(EFI_GUID &Guid, VOID *Interface) {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(BS->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
    return Handle;
  }

  void AddDriver(WidgetDriver &Driver) {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(
        BS->InstallProtocolInterface(&Handle, &gEfiDriverBindingProtocolGuid, EFI_NATIVE_INTERFACE, &Driver.Binding),
        EFI_SUCCESS);
    // The handle is known only after the install. It has to be filled in before ConnectController
    // runs, because Supported and Start pass it as the agent of their opens.
    Driver.Binding.ImageHandle = Handle;
    Driver.Binding.DriverBindingHandle = Handle;
  }

  // Copies the records out and frees the firmware's buffer. A failed query also gives an empty
  // vector, so a test that must tell a missing protocol from an unopened one calls
  // OpenProtocolInformation itself.
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Opens(EFI_HANDLE Handle, EFI_GUID &Guid) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN Count = 0;
    std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Result;
    if (BS->OpenProtocolInformation(Handle, &Guid, &Entries, &Count) == EFI_SUCCESS) {
      Result.assign(Entries, Entries + Count);
      EXPECT_EQ(BS->FreePool(Entries), EFI_SUCCESS) << "the entries are a pool buffer";
    }
    return Result;
  }

  // The handle opened is Controller in every case; ControllerHandle is the one recorded as the
  // opener's controller. A null Interface is replaced by a local, so a test that wants to pass a
  // null pointer to the firmware has to call OpenProtocol directly.
  EFI_STATUS Open(EFI_HANDLE Agent, EFI_HANDLE ControllerHandle, UINT32 Attributes, VOID **Interface = nullptr) {
    VOID *Ignored = nullptr;
    return BS->OpenProtocol(Controller, &gWidget, Interface != nullptr ? Interface : &Ignored, Agent, ControllerHandle,
                            Attributes);
  }

  std::unique_ptr<Host::Machine> Machine_;
  EFI_BOOT_SERVICES *BS = nullptr;
  // Its address serves as the interface; the tests never read the value.
  int Widget = 42;
  EFI_HANDLE Controller = nullptr;
  EFI_HANDLE AgentA = nullptr;
  EFI_HANDLE AgentB = nullptr;
  EFI_HANDLE Child = nullptr;
};

TEST_F(OpenProtocolTest, ArgumentsAreCheckedPerAttributeForm) {
  struct Case {
    const char *Name;
    bool WithInterface;
    int Agent;         // 0 none, 1 AgentA
    int ControlledBy;  // 0 none, 1 AgentB, 2 the controller itself
    UINT32 Attributes;
    EFI_STATUS Expected;
  };
  // The rows share one machine and their successful opens are not closed. That works because the
  // successes are test, get, by-handle and child opens, which block nobody; a successful driver or
  // exclusive row would affect the rows after it.
  const Case Cases[] = {
      {"no interface pointer", false, 1, 0, kGet, EFI_INVALID_PARAMETER},
      {"test needs no interface pointer", false, 1, 0, kTest, EFI_SUCCESS},
      {"no attribute", true, 1, 0, 0, EFI_INVALID_PARAMETER},
      {"unknown attribute", true, 1, 0, 0x40, EFI_INVALID_PARAMETER},
      {"two plain forms", true, 1, 0, kGet | kTest, EFI_INVALID_PARAMETER},
      {"by driver and get", true, 1, 1, kDriver | kGet, EFI_INVALID_PARAMETER},
      {"child without agent", true, 0, 1, kChild, EFI_INVALID_PARAMETER},
      {"child without controller", true, 1, 0, kChild, EFI_INVALID_PARAMETER},
      {"child of itself", true, 1, 2, kChild, EFI_INVALID_PARAMETER},
      {"by driver without agent", true, 0, 1, kDriver, EFI_INVALID_PARAMETER},
      {"by driver without controller", true, 1, 0, kDriver, EFI_INVALID_PARAMETER},
      {"exclusive driver without controller", true, 1, 0, kDriver | kExclusive, EFI_INVALID_PARAMETER},
      {"exclusive without agent", true, 0, 0, kExclusive, EFI_INVALID_PARAMETER},
      {"handle protocol needs no agent", true, 0, 0, kByHandle, EFI_SUCCESS},
      {"get needs no agent", true, 0, 0, kGet, EFI_SUCCESS},
      {"child", true, 1, 1, kChild, EFI_SUCCESS},
  };
  for (const Case &Each : Cases) {
    EFI_HANDLE ControlledBy = Each.ControlledBy == 1 ? AgentB : Each.ControlledBy == 2 ? Controller : nullptr;
    // Starts out non-null so that a refused open can be seen to clear it.
    VOID *Interface = &Widget;
    EFI_STATUS Status = BS->OpenProtocol(Controller, &gWidget, Each.WithInterface ? &Interface : nullptr,
                                         Each.Agent == 1 ? AgentA : nullptr, ControlledBy, Each.Attributes);
    EXPECT_EQ(Status, Each.Expected) << Each.Name;
    if (Each.WithInterface) {
      EXPECT_EQ(Interface, Status == EFI_SUCCESS ? &Widget : nullptr) << Each.Name;
    }
  }
  VOID *Interface = &Widget;
  // The handle exists but does not carry gOther: OpenProtocol calls that unsupported, where
  // CloseProtocol answers EFI_NOT_FOUND for the same mismatch.
  EXPECT_EQ(BS->OpenProtocol(Controller, &gOther, &Interface, AgentA, nullptr, kGet), EFI_UNSUPPORTED);
  EXPECT_EQ(Interface, nullptr);
  EXPECT_EQ(BS->OpenProtocol(Controller, nullptr, &Interface, AgentA, nullptr, kGet), EFI_INVALID_PARAMETER);
}

TEST_F(OpenProtocolTest, ExclusivityRules) {
  // Each case: one open held by AgentA, then AgentA ("same") or AgentB asks.
  struct Case {
    UINT32 Held;
    bool SameAgent;
    UINT32 Asked;
    EFI_STATUS Expected;
  };
  // Conflicts arise only where both sides are driver or exclusive opens; get, test and child opens
  // pass on either side. The same agent repeating a driver open gets EFI_ALREADY_STARTED, but
  // repeating a plain exclusive open is denied like anyone else's.
  const Case Cases[] = {
      {kDriver, true, kDriver, EFI_ALREADY_STARTED},
      {kDriver, false, kDriver, EFI_ACCESS_DENIED},
      {kDriver | kExclusive, true, kDriver | kExclusive, EFI_ALREADY_STARTED},
      {kDriver | kExclusive, false, kDriver | kExclusive, EFI_ACCESS_DENIED},
      {kDriver | kExclusive, false, kDriver, EFI_ACCESS_DENIED},
      {kDriver | kExclusive, false, kExclusive, EFI_ACCESS_DENIED},
      {kExclusive, false, kDriver, EFI_ACCESS_DENIED},
      {kExclusive, false, kExclusive, EFI_ACCESS_DENIED},
      {kExclusive, true, kExclusive, EFI_ACCESS_DENIED},
      // AgentA is no driver: it cannot be asked to let go.
      {kDriver, false, kExclusive, EFI_ACCESS_DENIED},
      {kDriver, false, kDriver | kExclusive, EFI_ACCESS_DENIED},
      {kGet, false, kDriver, EFI_SUCCESS},
      {kGet, false, kExclusive, EFI_SUCCESS},
      {kTest, false, kDriver | kExclusive, EFI_SUCCESS},
      {kChild, false, kDriver, EFI_SUCCESS},
      {kDriver, false, kGet, EFI_SUCCESS},
      {kDriver, false, kChild, EFI_SUCCESS},
      {kExclusive, false, kTest, EFI_SUCCESS},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE("held 0x" + std::to_string(Each.Held) + (Each.SameAgent ? " by the same agent" : " by another") +
                 ", asked 0x" + std::to_string(Each.Asked));
    // A child open names another handle as its controller.
    ASSERT_EQ(Open(AgentA, Each.Held == kChild ? Child : Controller, Each.Held), EFI_SUCCESS);
    std::size_t Before = Opens(Controller, gWidget).size();
    VOID *Interface = nullptr;
    EFI_HANDLE Asker = Each.SameAgent ? AgentA : AgentB;
    EXPECT_EQ(Open(Asker, Each.Asked == kChild ? Child : Controller, Each.Asked, &Interface), Each.Expected);
    std::size_t After = Opens(Controller, gWidget).size();
    if (Each.Expected == EFI_SUCCESS) {
      // The successful rows ask as AgentB, so the open cannot merge into AgentA's record: one
      // record before, two after.
      EXPECT_EQ(After, Before + 1);
      // A test open only asks whether the protocol is there and hands out no interface.
      EXPECT_EQ(Interface, Each.Asked == kTest ? nullptr : &Widget);
    } else {
      EXPECT_EQ(After, Before) << "a refused open leaves no record";
      // Already started still hands out the interface.
      EXPECT_EQ(Interface, Each.Expected == EFI_ALREADY_STARTED ? &Widget : nullptr);
    }
    // Closes the four possible pairs of agent and controller without knowing which ones the case
    // used; the pairs without a record fail, and those statuses are ignored.
    for (EFI_HANDLE Agent : {AgentA, AgentB}) {
      for (EFI_HANDLE Held : {Controller, Child}) {
        BS->CloseProtocol(Controller, &gWidget, Agent, Held);
      }
    }
    // A leftover record would change the answers of the next case, so the test stops here.
    ASSERT_TRUE(Opens(Controller, gWidget).empty());
  }
}

TEST_F(OpenProtocolTest, ExclusiveOpenStopsTheDriverThatHoldsTheInterface) {
  WidgetDriver Driver;
  AddDriver(Driver);
  // With no driver named, the firmware tries the installed bindings: Supported probes the widget,
  // then Start opens it BY_DRIVER.
  ASSERT_EQ(BS->ConnectController(Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  ASSERT_EQ(Driver.Starts, 1);

  Driver.RefuseStop = true;
  // The exclusive open asks the driver to stop; as Stop fails, the driver keeps its record and the
  // open is denied.
  EXPECT_EQ(Open(AgentA, nullptr, kExclusive), EFI_ACCESS_DENIED);
  EXPECT_EQ(Driver.Stops, 0);

  Driver.RefuseStop = false;
  VOID *Interface = nullptr;
  // Now Stop closes the driver's record during this call, which clears the way for the exclusive
  // open.
  ASSERT_EQ(Open(AgentA, nullptr, kExclusive, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &Widget);
  EXPECT_EQ(Driver.Stops, 1);
  // While the application holds it, the driver cannot start again.
  EXPECT_EQ(BS->ConnectController(Controller, nullptr, nullptr, FALSE), EFI_NOT_FOUND);
  // Supported's own BY_DRIVER open was denied, so Start was not reached and the count stands.
  EXPECT_EQ(Driver.Starts, 1);
  // The open named no controller, so the close must pass null as well to match it.
  ASSERT_EQ(BS->CloseProtocol(Controller, &gWidget, AgentA, nullptr), EFI_SUCCESS);
  EXPECT_EQ(BS->ConnectController(Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Driver.Starts, 2);
}

TEST_F(OpenProtocolTest, InformationListsEveryOpenWithMergedCounts) {
  // HandleProtocol takes no agent, so its opens are recorded under the core image handle, a part
  // AgentB plays here.
  Machine_->Handles().SetCoreImageHandle(AgentB);
  VOID *Interface = nullptr;
  ASSERT_EQ(BS->HandleProtocol(Controller, &gWidget, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &Widget);
  ASSERT_EQ(BS->HandleProtocol(Controller, &gWidget, &Interface), EFI_SUCCESS);
  // From here AgentA opens in four ways. Repeats with the same agent, controller and attributes
  // add to the OpenCount of one record instead of making another.
  ASSERT_EQ(Open(AgentA, Controller, kDriver), EFI_SUCCESS);
  ASSERT_EQ(Open(AgentA, nullptr, kGet), EFI_SUCCESS);
  ASSERT_EQ(Open(AgentA, nullptr, kGet), EFI_SUCCESS);
  ASSERT_EQ(BS->OpenProtocol(Controller, &gWidget, nullptr, AgentA, nullptr, kTest), EFI_SUCCESS);
  ASSERT_EQ(Open(AgentA, Child, kChild), EFI_SUCCESS);
  ASSERT_EQ(Open(AgentA, Child, kChild), EFI_SUCCESS);

  struct Expected {
    EFI_HANDLE Agent;
    EFI_HANDLE Controller;
    UINT32 Attributes;
    UINT32 OpenCount;
  };
  // Eight opens end up as five records, listed in the order of their first open; the counts 2, 1,
  // 2, 1 and 2 add up to the eight.
  const std::vector<Expected> Want = {
      {AgentB, nullptr, kByHandle, 2}, {AgentA, Controller, kDriver, 1}, {AgentA, nullptr, kGet, 2},
      {AgentA, nullptr, kTest, 1},     {AgentA, Child, kChild, 2},
  };
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Got = Opens(Controller, gWidget);
  // The loop indexes Got by the length of Want, so a wrong size must end the test here.
  ASSERT_EQ(Got.size(), Want.size());
  for (std::size_t Index = 0; Index < Want.size(); Index++) {
    SCOPED_TRACE("entry " + std::to_string(Index));
    EXPECT_EQ(Got[Index].AgentHandle, Want[Index].Agent);
    EXPECT_EQ(Got[Index].ControllerHandle, Want[Index].Controller);
    EXPECT_EQ(Got[Index].Attributes, Want[Index].Attributes);
    EXPECT_EQ(Got[Index].OpenCount, Want[Index].OpenCount);
  }

  // A close takes every record of that agent and controller at once.
  ASSERT_EQ(BS->CloseProtocol(Controller, &gWidget, AgentA, nullptr), EFI_SUCCESS);
  EXPECT_EQ(BS->CloseProtocol(Controller, &gWidget, AgentA, nullptr), EFI_NOT_FOUND);
  // The close took AgentA's get and test records, which have no controller, whatever their count
  // or attributes. The by-handle, driver and child records remain.
  EXPECT_EQ(Opens(Controller, gWidget).size(), 3u);
  EXPECT_EQ(BS->CloseProtocol(Controller, &gOther, AgentA, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(BS->CloseProtocol(Controller, nullptr, AgentA, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS->CloseProtocol(Controller, &gWidget, nullptr, nullptr), EFI_INVALID_PARAMETER);

  // An interface nobody opened still gives a buffer the caller can free.
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  // Starts at 9 so that the zero below must have been written by the call.
  UINTN Count = 9;
  ASSERT_EQ(BS->OpenProtocolInformation(Child, &gOther, &Entries, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(BS->FreePool(Entries), EFI_SUCCESS);
  EXPECT_EQ(BS->OpenProtocolInformation(Child, &gWidget, &Entries, &Count), EFI_NOT_FOUND);
  EXPECT_EQ(BS->OpenProtocolInformation(Child, &gOther, nullptr, &Count), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS->OpenProtocolInformation(Child, &gOther, &Entries, nullptr), EFI_INVALID_PARAMETER);

  // Closing the agent's records of an unloaded image empties the rest.
  Machine_->Handles().CloseOpensByAgent(AgentA);
  // Closing by agent ignores the controller: AgentA's driver and child records go, and AgentB's
  // by-handle record stays.
  EXPECT_EQ(Opens(Controller, gWidget).size(), 1u);
}

TEST_F(OpenProtocolTest, UninstallWaitsForTheDriverToLetGo) {
  WidgetDriver Driver;
  AddDriver(Driver);
  ASSERT_EQ(BS->ConnectController(Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  // Passive opens never stand in the way.
  ASSERT_EQ(Open(AgentA, nullptr, kGet), EFI_SUCCESS);
  ASSERT_EQ(BS->OpenProtocol(Controller, &gWidget, nullptr, AgentB, nullptr, kTest), EFI_SUCCESS);

  Driver.RefuseStop = true;
  // An uninstall first asks the driver to stop; its refusal leaves the interface in place.
  EXPECT_EQ(BS->UninstallProtocolInterface(Controller, &gWidget, &Widget), EFI_ACCESS_DENIED);
  EXPECT_EQ(Driver.Stops, 0);
  VOID *Interface = nullptr;
  EXPECT_EQ(Open(AgentB, nullptr, kGet, &Interface), EFI_SUCCESS) << "still installed";

  Driver.RefuseStop = false;
  ASSERT_EQ(BS->UninstallProtocolInterface(Controller, &gWidget, &Widget), EFI_SUCCESS);
  EXPECT_EQ(Driver.Stops, 1);
  // gWidget was the only protocol on the handle, and a handle ends with its last protocol. The get
  // and test records did not keep it alive.
  EXPECT_FALSE(Machine_->Handles().IsHandle(Controller));
}

TEST_F(OpenProtocolTest, FailedUninstallGivesStoppedDriversTheirControllerBack) {
  WidgetDriver Driver;
  AddDriver(Driver);
  ASSERT_EQ(BS->ConnectController(Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  // A child record of an agent that is no driver is not let go.
  ASSERT_EQ(Open(AgentA, Child, kChild), EFI_SUCCESS);

  // The driver is stopped first, but AgentA's child record is still there and no binding exists to
  // release it. The uninstall fails, and the firmware connects the controller again.
  EXPECT_EQ(BS->UninstallProtocolInterface(Controller, &gWidget, &Widget), EFI_ACCESS_DENIED);
  EXPECT_EQ(Driver.Stops, 1);
  EXPECT_EQ(Driver.Starts, 2) << "reconnected";
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Now = Opens(Controller, gWidget);
  ASSERT_EQ(Now.size(), 2u);
  // The driver's first record went with its Stop and the reconnect added a new one, so it now
  // comes after the child record that stayed.
  EXPECT_EQ(Now[1].AgentHandle, Driver.Binding.DriverBindingHandle);
  EXPECT_EQ(Now[1].Attributes, kDriver);
}

TEST_F(OpenProtocolTest, ReinstallMovesTheDriverToTheNewInterface) {
  WidgetDriver Driver;
  AddDriver(Driver);
  ASSERT_EQ(BS->ConnectController(Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  ASSERT_EQ(Driver.Seen, &Widget);

  // As with Widget, only the address counts: it lets Seen tell the new interface from the old one.
  int Replacement = 7;
  Driver.RefuseStop = true;
  EXPECT_EQ(BS->ReinstallProtocolInterface(Controller, &gWidget, &Widget, &Replacement), EFI_ACCESS_DENIED);
  VOID *Interface = nullptr;
  // This record is not closed by the test; the successful reinstall below removes it, and the
  // final count of one depends on that.
  ASSERT_EQ(Open(AgentA, nullptr, kGet, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &Widget);

  Driver.RefuseStop = false;
  // Works in three steps: stop the driver, swap the interface, connect again. One Stop and a
  // second Start are therefore expected, and only an open made after the swap can put the new
  // address in Seen.
  ASSERT_EQ(BS->ReinstallProtocolInterface(Controller, &gWidget, &Widget, &Replacement), EFI_SUCCESS);
  EXPECT_EQ(Driver.Stops, 1);
  EXPECT_EQ(Driver.Starts, 2);
  EXPECT_EQ(Driver.Seen, &Replacement);
  // The passive open of the old interface went with it.
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Now = Opens(Controller, gWidget);
  ASSERT_EQ(Now.size(), 1u);
  EXPECT_EQ(Now[0].AgentHandle, Driver.Binding.DriverBindingHandle);
}

}  // namespace
