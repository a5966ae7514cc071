// The driver-model helpers: installing a binding with its component names,
// protocol-notify events, child-handle tests and locks taken without waiting.
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

#include "DriverModelFixture.h"

#include <functional>

namespace {

// Runs the driver-model helpers and the non-waiting lock calls against a new FirmwareTestMachine
// for each test or table case, so handles, events and the task level do not carry over. The
// binding test reads back through TestDriver::Find what the installer put on the handle it wrote
// into the record. The notify and child-handle tests change the protocol database step by step, so
// the order of their installs and opens matters to the results they expect.
TEST(DriverModel, InstallsTheBindingAndTheNamesGiven) {
  struct Case {
    bool Name, Name2;
  };
  for (const Case &Each : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(testing::Message() << Each.Name << Each.Name2);
    FirmwareTestMachine Machine;
    TestDriver Driver;
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(
        InstallDriverBindingAndComponentNames(Machine.ImageHandle(), Machine.SystemTable(), &Driver.Binding, Handle,
                                              Each.Name ? &Driver.Name : nullptr, Each.Name2 ? &Driver.Name2 : nullptr),
        EFI_SUCCESS);
    ASSERT_NE(Driver.Binding.DriverBindingHandle, nullptr) << "a new handle for the binding";
    EXPECT_EQ(Driver.Binding.ImageHandle, Machine.ImageHandle());
    EXPECT_EQ(Driver.Find(&gEfiDriverBindingProtocolGuid), &Driver.Binding);
    EXPECT_EQ(Driver.Find(&gEfiComponentNameProtocolGuid), Each.Name ? &Driver.Name : nullptr);
    EXPECT_EQ(Driver.Find(&gEfiComponentName2ProtocolGuid), Each.Name2 ? (VOID *)&Driver.Name2 : nullptr);
  }
}

TEST(DriverModel, ProtocolNotifySeesInstancesBeforeAndAfter) {
  FirmwareTestMachine Machine;
  static EFI_GUID Watched = {0x2c4e9a10, 0x77d1, 0x4b6e, {0x9f, 0x03, 0x5a, 0xc8, 0x41, 0x6d, 0x20, 0x01}};
  struct Seen {
    int Signals = 0;
    // A static member converts to the plain function pointer that EFI_EVENT_NOTIFY is; the counter
    // is reached through Context, which is &State.
    static VOID EFIAPI Notify(EFI_EVENT, VOID *Context) { static_cast<Seen *>(Context)->Signals++; }
  } State;
  VOID *Registration = nullptr;
  EFI_EVENT Event = CreateProtocolNotifyEvent(&Watched, TPL_CALLBACK, Seen::Notify, &State, &Registration);
  ASSERT_NE(Event, nullptr);
  EXPECT_NE(Registration, nullptr);
  // No instance of Watched exists yet: this count comes from the helper signalling the event
  // itself. TPL_CALLBACK is above the application level the test runs at, so the notification has
  // already run when the helper returns.
  EXPECT_EQ(State.Signals, 1) << "signalled once at creation";
  UINT32 Instance = 0;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &Watched, EFI_NATIVE_INTERFACE, &Instance), EFI_SUCCESS);
  // Installing the interface signals the registered event, which takes the count from 1 to 2.
  EXPECT_EQ(State.Signals, 2);
  gBS->CloseEvent(Event);
}

TEST(DriverModel, ChildHandleIsOneOpenedByChildController) {
  FirmwareTestMachine Machine;
  static EFI_GUID Parent = {0x2c4e9a10, 0x77d1, 0x4b6e, {0x9f, 0x03, 0x5a, 0xc8, 0x41, 0x6d, 0x20, 0x02}};
  static EFI_GUID ChildMarker = {0x2c4e9a10, 0x77d1, 0x4b6e, {0x9f, 0x03, 0x5a, 0xc8, 0x41, 0x6d, 0x20, 0x03}};
  UINT32 Instance = 0, Marker = 0;
  EFI_HANDLE Controller = nullptr, Child = nullptr, Other = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Controller, &Parent, EFI_NATIVE_INTERFACE, &Instance), EFI_SUCCESS);
  ASSERT_EQ(gBS->InstallProtocolInterface(&Child, &ChildMarker, EFI_NATIVE_INTERFACE, &Marker), EFI_SUCCESS);
  ASSERT_EQ(gBS->InstallProtocolInterface(&Other, &ChildMarker, EFI_NATIVE_INTERFACE, &Marker), EFI_SUCCESS);
  // Nobody has opened Parent on Controller yet, so no open entry can name Child.
  EXPECT_EQ(TestChildHandle(Controller, Child, &Parent), EFI_UNSUPPORTED);
  VOID *Interface = nullptr;
  // This open also records Other as the controller handle, but with a different attribute. It is
  // what makes the later check on Other meaningful: a matching handle alone must not count as a
  // child.
  ASSERT_EQ(
      gBS->OpenProtocol(Controller, &Parent, &Interface, Machine.ImageHandle(), Other, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
      EFI_SUCCESS);
  ASSERT_EQ(gBS->OpenProtocol(Controller, &Parent, &Interface, Machine.ImageHandle(), Child,
                              EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_SUCCESS);
  EXPECT_EQ(TestChildHandle(Controller, Child, &Parent), EFI_SUCCESS);
  EXPECT_EQ(TestChildHandle(Controller, Other, &Parent), EFI_UNSUPPORTED);
  // Child carries only ChildMarker, so asking for the openers of Parent on it fails, and the
  // helper turns that failure into EFI_UNSUPPORTED.
  EXPECT_EQ(TestChildHandle(Child, Controller, &Parent), EFI_UNSUPPORTED) << "no such protocol there";
}

TEST(TryLock, SecondAcquireIsRefusedWithoutChangingTheLevel) {
  FirmwareTestMachine Machine;
  EFI_LOCK Lock;
  EXPECT_EQ(InitializeLock(&Lock, TPL_NOTIFY), &Lock);
  EXPECT_EQ(Lock.Tpl, (EFI_TPL)TPL_NOTIFY);
  EXPECT_EQ(Lock.OwnerTpl, (EFI_TPL)TPL_APPLICATION);
  EXPECT_EQ(Lock.Lock, EfiLockReleased);
  // Raising to TPL_CALLBACK first makes the caller's level differ from the TPL_APPLICATION that
  // InitializeLock stored, so the OwnerTpl check below proves that acquiring recorded the level.
  EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
  ASSERT_EQ(AcquireLockOrFail(&Lock), EFI_SUCCESS);
  EXPECT_EQ(GetCurrentTpl(), (EFI_TPL)TPL_NOTIFY);
  EXPECT_EQ(Lock.OwnerTpl, (EFI_TPL)TPL_CALLBACK);
  EXPECT_EQ(AcquireLockOrFail(&Lock), EFI_ACCESS_DENIED);
  EXPECT_EQ(GetCurrentTpl(), (EFI_TPL)TPL_NOTIFY);
  // Release goes back to the recorded TPL_CALLBACK, not to the application level; the test undoes
  // its own raise afterwards.
  ReleaseLock(&Lock);
  EXPECT_EQ(GetCurrentTpl(), (EFI_TPL)TPL_CALLBACK);
  gBS->RestoreTPL(Old);
}

TEST(TryLock, UnsetLocksAndLevelsAboveTheTopAssert) {
  struct Case {
    std::function<void(EFI_LOCK *)> Call;
    const char *Report;
  };
  // The first case relies on the zero-filled EFI_LOCK below, whose state is EfiLockUninitialized.
  // The second passes 32, one above the highest level, 31.
  const Case Cases[] = {
      {[](EFI_LOCK *Lock) { AcquireLockOrFail(Lock); }, "Lock->Lock != EfiLockUninitialized"},
      {[](EFI_LOCK *Lock) { InitializeLock(Lock, 32); }, "Priority <= 31"},
  };
  for (const Case &Each : Cases) {
    FirmwareTestMachine Machine;
    EFI_LOCK Lock{};
    EXPECT_THAT(Machine.ExpectStop([&] { Each.Call(&Lock); }), testing::HasSubstr(Each.Report));
  }
}

}  // namespace
