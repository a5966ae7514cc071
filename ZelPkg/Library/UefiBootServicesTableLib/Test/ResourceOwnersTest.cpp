// The resource owners release what they hold on every way out of a scope,
// exactly once, and hand it on untouched when told to.
#include <Library/ResourceOwners.h>

#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/Memory.h>

namespace {

// The release function is a template argument and cannot carry state, so the count is global and a
// test must zero it before use.
int gReleased = 0;
VOID CountRelease(int *) {
  ++gReleased;
}
using CountedOwner = Zel::Owner<int *, CountRelease>;

// Looks the buffer up by address, so the tests can also ask about one that has been freed.
bool IsPool(FirmwareTestMachine &Machine, const VOID *Buffer) {
  return Machine.Machine().Memory().IsPoolBuffer(Buffer);
}

EFI_GUID kTestProtocolGuid = {0x5f0c2a61, 0x0d1e, 0x4f33, {0x9a, 0x41, 0x6b, 0x2e, 0x7c, 0x10, 0x88, 0x3d}};

// The service allocates the entry list and the caller must free it. A failed query also counts as
// 0.
UINTN OpenCount(EFI_HANDLE Handle) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->OpenProtocolInformation(Handle, &kTestProtocolGuid, &Entries, &Count))) {
    return 0;
  }
  FreePool(Entries);
  return Count;
}

}  // namespace

// Follows one running count: 1 after Reset drops A, 2 after the moved owner drops B, still 2 after
// Take, 3 when Out drops A, and 4 when B goes at the end of the scope.
TEST(ResourceOwners, TheGeneralOwnerReleasesOnceAndNotWhatItHandedOn) {
  int A = 0, B = 0;
  gReleased = 0;
  {
    CountedOwner Owner(&A);
    Owner.Reset(&B);  // releases A
    EXPECT_EQ(gReleased, 1);
    // The move must empty the source, because both owners are destroyed at the same brace and B
    // may be released only once.
    CountedOwner Moved(Zel::Move(Owner));
    EXPECT_FALSE(Owner);
    EXPECT_EQ(Moved.Get(), &B);
  }
  EXPECT_EQ(gReleased, 2);  // B, once, by the owner it moved to
  {
    CountedOwner Owner(&A);
    EXPECT_EQ(Owner.Take(), &A);
  }
  EXPECT_EQ(gReleased, 2);
  {
    CountedOwner Owner(&A);
    *Owner.Out() = &B;  // the old value goes before the callee stores the new
    EXPECT_EQ(gReleased, 3);
  }
  EXPECT_EQ(gReleased, 4);
}

TEST(ResourceOwners, PoolBuffersAreFreedUnlessTaken) {
  FirmwareTestMachine Machine;
  VOID *Freed = nullptr;
  VOID *Kept = nullptr;
  {
    Zel::PoolPtr<UINT8> Buffer(static_cast<UINT8 *>(AllocatePool(16)));
    Freed = Buffer.Get();
    Zel::PoolPtr<VOID> Other(AllocatePool(16));
    Kept = Other.Take();
    Buffer[15] = 1;
  }
  EXPECT_FALSE(IsPool(Machine, Freed));
  EXPECT_TRUE(IsPool(Machine, Kept));
  // Take left the buffer without an owner, so the test has to free it.
  FreePool(Kept);
}

TEST(ResourceOwners, AHandleBufferCountsAndFreesItsHandles) {
  FirmwareTestMachine Machine;
  EFI_HANDLE First = nullptr, Second = nullptr;
  // A null handle on input makes the service create a new one, so the two calls give two handles
  // with the protocol.
  ASSERT_EQ(gBS->InstallProtocolInterface(&First, &kTestProtocolGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  ASSERT_EQ(gBS->InstallProtocolInterface(&Second, &kTestProtocolGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  VOID *Buffer = nullptr;
  {
    Zel::HandleBuffer Handles;
    ASSERT_EQ(Handles.Locate(ByProtocol, &kTestProtocolGuid), EFI_SUCCESS);
    EXPECT_EQ(Handles.Count, 2u);
    UINTN Seen = 0;
    for (EFI_HANDLE Handle : Handles) {
      Seen += (Handle == First || Handle == Second) ? 1 : 0;
    }
    EXPECT_EQ(Seen, 2u);
    // The address is noted while the owner still holds the buffer, to be looked up once the scope
    // has ended.
    Buffer = Handles.Handles.Get();
  }
  EXPECT_FALSE(IsPool(Machine, Buffer));
}

TEST(ResourceOwners, AnOpenedProtocolClosesOnTheHandleItWasOpenedOn) {
  FirmwareTestMachine Machine;
  UINT32 Interface = 0;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &kTestProtocolGuid, EFI_NATIVE_INTERFACE, &Interface), EFI_SUCCESS);
  {
    Zel::OpenedProtocol<UINT32> Opened;
    ASSERT_EQ(Opened.Open(Handle, &kTestProtocolGuid, gImageHandle, Handle, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
    EXPECT_EQ(Opened.Get(), &Interface);
    EXPECT_EQ(OpenCount(Handle), 1u);
  }
  EXPECT_EQ(OpenCount(Handle), 0u);
  {
    Zel::OpenedProtocol<UINT32> Opened;
    ASSERT_EQ(Opened.Open(Handle, &kTestProtocolGuid, gImageHandle, Handle, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
    // Keep hands back the interface and gives up the close, so this opening outlives the scope and
    // makes the next open fail.
    EXPECT_EQ(Opened.Keep(), &Interface);
  }
  EXPECT_EQ(OpenCount(Handle), 1u);  // kept open, as a driver's Start keeps it
  {
    Zel::OpenedProtocol<UINT32> Refused;
    // The same agent and controller already hold the protocol by driver. A close by Refused would
    // name exactly that earlier opening, which is why the count must still be 1 afterwards.
    EXPECT_EQ(Refused.Open(Handle, &kTestProtocolGuid, gImageHandle, Handle, EFI_OPEN_PROTOCOL_BY_DRIVER),
              EFI_ALREADY_STARTED);
    EXPECT_FALSE(Refused);
  }
  EXPECT_EQ(OpenCount(Handle), 1u);  // a failed open closes nothing
  // Nothing owns the kept opening any more, so it is closed by hand; success also shows it was
  // still there.
  EXPECT_EQ(gBS->CloseProtocol(Handle, &kTestProtocolGuid, gImageHandle, Handle), EFI_SUCCESS);
}

TEST(ResourceOwners, ATplGuardRestoresTheLevelItRaisedFrom) {
  FirmwareTestMachine Machine;
  // UEFI has no call that reads the current level, but RaiseTPL returns the previous one. Raising
  // to the highest level is valid from any other, and the restore undoes it at once.
  auto CurrentTpl = [] {
    EFI_TPL Tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    gBS->RestoreTPL(Tpl);
    return Tpl;
  };
  {
    Zel::TplGuard Guard(TPL_NOTIFY);
    EXPECT_EQ(CurrentTpl(), static_cast<EFI_TPL>(TPL_NOTIFY));
  }
  EXPECT_EQ(CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));
}
