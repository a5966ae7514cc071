// The protocol database through the boot-services table of a real machine:
// installing and removing interfaces, the multiple-interface forms, handle
// validation, searches and protocol notifies.
#include <HostPkg/Handles.h>
#include <HostPkg/Machine.h>
#include <HostPkg/TestMachine.h>

#include <Protocol/DevicePath.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The three GUIDs differ only in their last byte, so a lookup that compared fewer than all 16
// bytes would take one protocol for another.
EFI_GUID gAlpha = {0x5d0e1c1a, 0x33b0, 0x4a57, {0x9a, 0x61, 0x0c, 0x5e, 0x8f, 0x11, 0x42, 0x01}};
EFI_GUID gBeta = {0x5d0e1c1a, 0x33b0, 0x4a57, {0x9a, 0x61, 0x0c, 0x5e, 0x8f, 0x11, 0x42, 0x02}};
EFI_GUID gGamma = {0x5d0e1c1a, 0x33b0, 0x4a57, {0x9a, 0x61, 0x0c, 0x5e, 0x8f, 0x11, 0x42, 0x03}};

// A byte comparison is enough because EFI_GUID has no padding: 4 + 2 + 2 + 8 bytes make the full
// 16.
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  return std::memcmp(&A, &B, sizeof(A)) == 0;
}

class HandlesTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so each one starts on its own machine and sees no
  // handles from another. BS is taken from Machine_ and is usable only while that machine lives.
  void SetUp() override {
    Machine_ = Host::MakeTestMachine();
    BS = Machine_->BootServices();
  }

  // A null handle on input asks the install for a new handle. The check is an EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value; after a failure the
  // test goes on with whatever Handle holds.
  EFI_HANDLE NewHandle(EFI_GUID &Guid, VOID *Interface) {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(BS->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
    return Handle;
  }

  // Gives the found handles as a vector. Any failure comes back as an empty vector, so a test that
  // must tell EFI_NOT_FOUND from EFI_INVALID_PARAMETER has to call the service directly.
  std::vector<EFI_HANDLE> Search(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Guid, VOID *Key = nullptr) {
    UINTN Count = 0;
    EFI_HANDLE *Buffer = nullptr;
    std::vector<EFI_HANDLE> Result;
    if (BS->LocateHandleBuffer(Type, Guid, Key, &Count, &Buffer) == EFI_SUCCESS) {
      Result.assign(Buffer, Buffer + Count);
      // The service allocates the buffer and the caller frees it, so the handles are copied out
      // first.
      EXPECT_EQ(BS->FreePool(Buffer), EFI_SUCCESS);
    }
    return Result;
  }

  // Lists the GUIDs on a handle in the order the service reports them; a failure gives an empty
  // vector.
  std::vector<EFI_GUID> Protocols(EFI_HANDLE Handle) {
    EFI_GUID **Guids = nullptr;
    UINTN Count = 0;
    std::vector<EFI_GUID> Result;
    if (BS->ProtocolsPerHandle(Handle, &Guids, &Count) == EFI_SUCCESS) {
      for (UINTN Index = 0; Index < Count; Index++) {
        // Guids is an array of pointers. Each GUID is copied by value, and only the array itself
        // is freed below.
        Result.push_back(*Guids[Index]);
      }
      EXPECT_EQ(BS->FreePool(Guids), EFI_SUCCESS);
    }
    return Result;
  }

  // True when the handle has the protocol with exactly this interface pointer. The status has to
  // be tested as well as the pointer: Found starts as null, so a missing protocol would otherwise
  // pass for a null interface.
  bool Carries(EFI_HANDLE Handle, EFI_GUID &Guid, VOID *Interface) {
    VOID *Found = nullptr;
    return BS->OpenProtocol(Handle, &Guid, &Found, nullptr, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL) == EFI_SUCCESS &&
           Found == Interface;
  }

  // A handle that existed and is gone: its value is never handed out again.
  EFI_HANDLE StaleHandle() {
    // Marker serves only as an address to install and to match on uninstall. Removing the one
    // protocol deletes the handle, while the local copy of its value survives to be returned.
    int Marker = 0;
    EFI_HANDLE Handle = NewHandle(gGamma, &Marker);
    EXPECT_EQ(BS->UninstallProtocolInterface(Handle, &gGamma, &Marker), EFI_SUCCESS);
    return Handle;
  }

  std::unique_ptr<Host::Machine> Machine_;
  EFI_BOOT_SERVICES *BS = nullptr;
};

TEST_F(HandlesTest, HandlesKeepCreationOrderAndVanishWithTheirLastProtocol) {
  // The tests compare the addresses of these variables; the numbers in them are not read.
  int A = 1, B = 2, C = 3, B2 = 4;
  EFI_HANDLE First = NewHandle(gAlpha, &A);
  EFI_HANDLE Second = NewHandle(gBeta, &B);
  EFI_HANDLE Third = NewHandle(gAlpha, &C);
  // Second receives gAlpha after Third already has it. That makes creation order (First, Second,
  // Third) differ from gAlpha's install order (First, Third, Second), so the two searches below
  // cannot be confused.
  ASSERT_EQ(BS->InstallProtocolInterface(&Second, &gAlpha, EFI_NATIVE_INTERFACE, &B2), EFI_SUCCESS);

  std::vector<EFI_HANDLE> All = Search(AllHandles, nullptr);
  ASSERT_GE(All.size(), 3u);
  // Only the last three entries are compared, which leaves room for handles the machine made
  // itself. The size check above must come first, or end() - 3 could point before the start.
  EXPECT_EQ(std::vector<EFI_HANDLE>(All.end() - 3, All.end()), (std::vector<EFI_HANDLE>{First, Second, Third}));
  EXPECT_EQ(Machine_->Handles().AllHandles(), All);

  // The GUIDs come back in install order, gBeta from the handle's creation and then gAlpha.
  std::vector<EFI_GUID> OnSecond = Protocols(Second);
  ASSERT_EQ(OnSecond.size(), 2u);
  EXPECT_TRUE(SameGuid(OnSecond[0], gBeta));
  EXPECT_TRUE(SameGuid(OnSecond[1], gAlpha));
  // ByProtocol reports in the order the interfaces were installed.
  EXPECT_EQ(Search(ByProtocol, &gAlpha), (std::vector<EFI_HANDLE>{First, Third, Second}));

  // Second carries two protocols, so it outlives the first uninstall and goes with the second.
  ASSERT_EQ(BS->UninstallProtocolInterface(Second, &gBeta, &B), EFI_SUCCESS);
  EXPECT_TRUE(Machine_->Handles().IsHandle(Second));
  ASSERT_EQ(BS->UninstallProtocolInterface(Second, &gAlpha, &B2), EFI_SUCCESS);
  EXPECT_FALSE(Machine_->Handles().IsHandle(Second));
  All = Search(AllHandles, nullptr);
  EXPECT_EQ(std::count(All.begin(), All.end(), Second), 0);

  EFI_HANDLE Fourth = NewHandle(gBeta, &B);
  EXPECT_NE(Fourth, Second) << "a freed handle value is never reused";
  // The new handle is appended at the end and does not fill the place Second left.
  EXPECT_EQ(Search(AllHandles, nullptr).back(), Fourth);
}

TEST_F(HandlesTest, InstallRefusesBadArguments) {
  int Value = 0;
  EFI_HANDLE Existing = NewHandle(gAlpha, &Value);
  EFI_HANDLE Stale = StaleHandle();
  // The address of a local variable: readable memory, but not a handle from the database.
  EFI_HANDLE Random = reinterpret_cast<EFI_HANDLE>(&Value);
  struct Case {
    const char *Name;
    EFI_HANDLE *Handle;
    EFI_GUID *Guid;
    UINT32 Type;
  };
  // Two rows below share this variable through its address. It must still be null after the loop,
  // which shows that the refused installs wrote no handle back.
  EFI_HANDLE Fresh = nullptr;
  const Case Cases[] = {
      {"no handle pointer", nullptr, &gBeta, EFI_NATIVE_INTERFACE},
      {"no protocol", &Fresh, nullptr, EFI_NATIVE_INTERFACE},
      {"unknown interface type", &Fresh, &gBeta, 1},
      {"protocol already on the handle", &Existing, &gAlpha, EFI_NATIVE_INTERFACE},
      {"stale handle", &Stale, &gBeta, EFI_NATIVE_INTERFACE},
      {"random handle", &Random, &gBeta, EFI_NATIVE_INTERFACE},
  };
  // Counted after the existing and stale handles were made, so any later change could only come
  // from the refused installs.
  std::size_t Before = Search(AllHandles, nullptr).size();
  for (const Case &Each : Cases) {
    // The table keeps the type as a plain UINT32 and casts it here, so that a row can pass 1, a
    // value other than EFI_NATIVE_INTERFACE.
    EXPECT_EQ(BS->InstallProtocolInterface(Each.Handle, Each.Guid, static_cast<EFI_INTERFACE_TYPE>(Each.Type), &Value),
              EFI_INVALID_PARAMETER)
        << Each.Name;
  }
  EXPECT_EQ(Fresh, nullptr);
  EXPECT_EQ(Search(AllHandles, nullptr).size(), Before);
  // A NULL interface is a legitimate marker protocol.
  EFI_HANDLE Marker = NewHandle(gBeta, nullptr);
  // Here Carries rests on the status alone, since a null Found is also what a failed open would
  // leave.
  EXPECT_TRUE(Carries(Marker, gBeta, nullptr));
}

TEST_F(HandlesTest, StaleOrRandomHandlesAreRefusedByEveryMember) {
  int Value = 0;
  // Live supplies the valid handle wherever a call takes a second one, so the bad handle is the
  // only reason for a refusal.
  EFI_HANDLE Live = NewHandle(gAlpha, &Value);
  // Three ways to be wrong: a value that was once a handle, the address of ordinary memory, and an
  // odd number that is no aligned pointer. A check that read through the last one would probably
  // crash instead of returning a status.
  std::vector<std::pair<std::string, EFI_HANDLE>> Bad = {
      {"stale", StaleHandle()},
      {"random", reinterpret_cast<EFI_HANDLE>(&Value)},
      {"odd", reinterpret_cast<EFI_HANDLE>(UINTN(0x12345))},
  };
  using Call = std::function<EFI_STATUS(EFI_HANDLE)>;
  // A shared place for the interface output; the test looks only at the returned status.
  VOID *Interface = nullptr;
  // Each entry puts the bad handle in one argument position of one service. The lambdas take it by
  // value, so the calls that need a pointer to the handle get the address of a copy and the Bad
  // table stays unchanged.
  const std::vector<std::pair<std::string, Call>> Members = {
      {"InstallProtocolInterface",
       [&](EFI_HANDLE H) { return BS->InstallProtocolInterface(&H, &gBeta, EFI_NATIVE_INTERFACE, &Value); }},
      {"ReinstallProtocolInterface",
       [&](EFI_HANDLE H) { return BS->ReinstallProtocolInterface(H, &gAlpha, &Value, &Value); }},
      {"UninstallProtocolInterface", [&](EFI_HANDLE H) { return BS->UninstallProtocolInterface(H, &gAlpha, &Value); }},
      {"HandleProtocol", [&](EFI_HANDLE H) { return BS->HandleProtocol(H, &gAlpha, &Interface); }},
      {"OpenProtocol handle",
       [&](EFI_HANDLE H) {
         return BS->OpenProtocol(H, &gAlpha, &Interface, Live, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
       }},
      {"OpenProtocol agent",
       [&](EFI_HANDLE H) { return BS->OpenProtocol(Live, &gAlpha, &Interface, H, Live, EFI_OPEN_PROTOCOL_BY_DRIVER); }},
      {"OpenProtocol controller",
       [&](EFI_HANDLE H) { return BS->OpenProtocol(Live, &gAlpha, &Interface, Live, H, EFI_OPEN_PROTOCOL_BY_DRIVER); }},
      {"OpenProtocol exclusive agent",
       [&](EFI_HANDLE H) {
         // An exclusive open is tried without a controller, which leaves the agent as the only bad
         // handle.
         return BS->OpenProtocol(Live, &gAlpha, &Interface, H, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE);
       }},
      {"OpenProtocol child controller",
       [&](EFI_HANDLE H) {
         // For this attribute the controller argument names the child, so the bad handle goes
         // there and Live is the agent.
         return BS->OpenProtocol(Live, &gAlpha, &Interface, Live, H, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
       }},
      {"CloseProtocol handle", [&](EFI_HANDLE H) { return BS->CloseProtocol(H, &gAlpha, Live, nullptr); }},
      {"CloseProtocol agent", [&](EFI_HANDLE H) { return BS->CloseProtocol(Live, &gAlpha, H, nullptr); }},
      {"CloseProtocol controller", [&](EFI_HANDLE H) { return BS->CloseProtocol(Live, &gAlpha, Live, H); }},
      {"OpenProtocolInformation",
       [&](EFI_HANDLE H) {
         // Nothing is freed here because each call is expected to fail before it allocates a
         // result.
         EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
         UINTN Count = 0;
         return BS->OpenProtocolInformation(H, &gAlpha, &Entries, &Count);
       }},
      {"ProtocolsPerHandle",
       [&](EFI_HANDLE H) {
         EFI_GUID **Guids = nullptr;
         UINTN Count = 0;
         return BS->ProtocolsPerHandle(H, &Guids, &Count);
       }},
      {"ConnectController", [&](EFI_HANDLE H) { return BS->ConnectController(H, nullptr, nullptr, TRUE); }},
      {"DisconnectController controller", [&](EFI_HANDLE H) { return BS->DisconnectController(H, nullptr, nullptr); }},
      {"DisconnectController driver", [&](EFI_HANDLE H) { return BS->DisconnectController(Live, H, nullptr); }},
      {"DisconnectController child", [&](EFI_HANDLE H) { return BS->DisconnectController(Live, nullptr, H); }},
      {"InstallMultipleProtocolInterfaces",
       [&](EFI_HANDLE H) { return BS->InstallMultipleProtocolInterfaces(&H, &gBeta, &Value, nullptr); }},
      {"UninstallMultipleProtocolInterfaces",
       [&](EFI_HANDLE H) { return BS->UninstallMultipleProtocolInterfaces(H, &gAlpha, &Value, nullptr); }},
  };
  // Runs 3 bad handles through 20 calls, 60 refusals in all. The message names the pair that gave
  // another status.
  for (const auto &[Kind, Handle] : Bad) {
    for (const auto &[Name, Member] : Members) {
      EXPECT_EQ(Member(Handle), EFI_INVALID_PARAMETER) << Name << " with a " << Kind << " handle";
    }
  }
  // Several of the calls would have replaced or removed gAlpha on Live had they gone through.
  EXPECT_TRUE(Carries(Live, gAlpha, &Value));
}

TEST_F(HandlesTest, WrongInterfaceOrMissingProtocolIsNotFound) {
  // Both variables hold 0, so only their addresses tell them apart: interfaces are matched by
  // pointer, not by content.
  int Value = 0, Other = 0;
  EFI_HANDLE Handle = NewHandle(gAlpha, &Value);
  EXPECT_EQ(BS->UninstallProtocolInterface(Handle, &gAlpha, &Other), EFI_NOT_FOUND);
  EXPECT_EQ(BS->UninstallProtocolInterface(Handle, &gBeta, &Value), EFI_NOT_FOUND);
  EXPECT_EQ(BS->ReinstallProtocolInterface(Handle, &gAlpha, &Other, &Value), EFI_NOT_FOUND);
  EXPECT_EQ(BS->ReinstallProtocolInterface(Handle, &gBeta, &Value, &Other), EFI_NOT_FOUND);
  // A null protocol is a bad argument and not a failed search, hence the different status on these
  // two lines.
  EXPECT_EQ(BS->UninstallProtocolInterface(Handle, nullptr, &Value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS->ReinstallProtocolInterface(Handle, nullptr, &Value, &Other), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Carries(Handle, gAlpha, &Value));

  // The same call with the right old interface succeeds and swaps the pointer, from &Value to
  // &Other, on the same handle.
  ASSERT_EQ(BS->ReinstallProtocolInterface(Handle, &gAlpha, &Value, &Other), EFI_SUCCESS);
  EXPECT_TRUE(Carries(Handle, gAlpha, &Other));
}

TEST_F(HandlesTest, MultipleInstallIsAllOrNothing) {
  int One = 1, Two = 2, Three = 3;
  EFI_HANDLE Existing = NewHandle(gBeta, &One);

  // The second pair fails on an existing handle: the first is taken back.
  EFI_HANDLE Target = Existing;
  // The arguments are pairs of GUID and interface, ended by a null GUID. gAlpha can go in, but
  // gBeta is already there with &One, so gAlpha must be taken off again and one protocol remains.
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Target, &gAlpha, &Two, &gBeta, &Three, nullptr),
            EFI_INVALID_PARAMETER);
  // Target is a copy of Existing, so a handle changed by the failed call would show up here.
  EXPECT_EQ(Target, Existing);
  EXPECT_EQ(Protocols(Existing).size(), 1u);
  EXPECT_TRUE(Carries(Existing, gBeta, &One));

  // The same protocol twice on a new handle: no handle is left behind.
  std::size_t Before = Search(AllHandles, nullptr).size();
  EFI_HANDLE Fresh = nullptr;
  // The first two pairs succeed and create a handle before the third repeats gAlpha. Undoing them
  // must delete that handle and set Fresh back to null.
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Fresh, &gAlpha, &Two, &gGamma, &Three, &gAlpha, &One, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Fresh, nullptr);
  EXPECT_EQ(Search(AllHandles, nullptr).size(), Before);
  EXPECT_TRUE(Search(ByProtocol, &gGamma).empty());

  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(nullptr, &gAlpha, &Two, nullptr), EFI_INVALID_PARAMETER);

  // The same protocols go in once the repeated pair is gone, so the rolled-back attempt has left
  // nothing in the way.
  ASSERT_EQ(BS->InstallMultipleProtocolInterfaces(&Fresh, &gAlpha, &Two, &gGamma, &Three, nullptr), EFI_SUCCESS);
  ASSERT_NE(Fresh, nullptr);
  EXPECT_TRUE(Carries(Fresh, gAlpha, &Two));
  EXPECT_TRUE(Carries(Fresh, gGamma, &Three));
}

TEST_F(HandlesTest, MultipleUninstallPutsEverythingBackWhenOnePairFails) {
  int One = 1, Two = 2, Three = 3;
  EFI_HANDLE Both = nullptr;
  ASSERT_EQ(BS->InstallMultipleProtocolInterfaces(&Both, &gAlpha, &One, &gBeta, &Two, nullptr), EFI_SUCCESS);
  // Later is created after Both to make the position visible. A handle rebuilt at the end of the
  // database would give {Later, Both} below.
  EFI_HANDLE Later = NewHandle(gGamma, &Three);

  // Every pair found but the last: the handle would empty, yet comes back
  // with its value and its place in the database.
  EXPECT_EQ(BS->UninstallMultipleProtocolInterfaces(Both, &gAlpha, &One, &gBeta, &Two, &gGamma, &Three, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Carries(Both, gAlpha, &One));
  EXPECT_TRUE(Carries(Both, gBeta, &Two));
  std::vector<EFI_HANDLE> All = Search(AllHandles, nullptr);
  EXPECT_EQ(std::vector<EFI_HANDLE>(All.end() - 2, All.end()), (std::vector<EFI_HANDLE>{Both, Later}));

  // The wrong interface for gAlpha gives EFI_INVALID_PARAMETER in the multiple form, where the
  // single uninstall answers EFI_NOT_FOUND.
  EXPECT_EQ(BS->UninstallMultipleProtocolInterfaces(Both, &gAlpha, &Two, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Carries(Both, gAlpha, &One));

  // The pairs are given in the reverse of their install order. With both gone the handle is gone
  // too.
  ASSERT_EQ(BS->UninstallMultipleProtocolInterfaces(Both, &gBeta, &Two, &gAlpha, &One, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(Machine_->Handles().IsHandle(Both));
}

TEST_F(HandlesTest, LocateHandleChecksItsArgumentsAndSizes) {
  int Value = 0;
  EFI_HANDLE First = NewHandle(gAlpha, &Value);
  EFI_HANDLE Second = NewHandle(gAlpha, &Value);
  // Room for four handles while two carry gAlpha, so sizeof(Buffer) is more than enough and a
  // single handle's size is too little.
  EFI_HANDLE Buffer[4] = {};
  UINTN Size = 0;
  // WithSize and WithBuffer say whether the call gets a pointer or null, and SizeIn is the room it
  // is told about.
  struct Case {
    const char *Name;
    EFI_LOCATE_SEARCH_TYPE Type;
    EFI_GUID *Guid;
    VOID *Key;
    bool WithSize;
    UINTN SizeIn;
    bool WithBuffer;
    EFI_STATUS Expected;
  };
  const Case Cases[] = {
      {"no size", ByProtocol, &gAlpha, nullptr, false, 0, true, EFI_INVALID_PARAMETER},
      {"ByProtocol without protocol", ByProtocol, nullptr, nullptr, true, sizeof(Buffer), true, EFI_INVALID_PARAMETER},
      {"ByRegisterNotify without key", ByRegisterNotify, &gAlpha, nullptr, true, sizeof(Buffer), true,
       EFI_INVALID_PARAMETER},
      {"ByRegisterNotify unknown key", ByRegisterNotify, &gAlpha, &Value, true, sizeof(Buffer), true, EFI_NOT_FOUND},
      {"unknown search type", static_cast<EFI_LOCATE_SEARCH_TYPE>(7), &gAlpha, nullptr, true, sizeof(Buffer), true,
       EFI_INVALID_PARAMETER},
      {"room but no buffer", ByProtocol, &gAlpha, nullptr, true, sizeof(Buffer), false, EFI_INVALID_PARAMETER},
      {"nothing carries it", ByProtocol, &gBeta, nullptr, true, sizeof(Buffer), true, EFI_NOT_FOUND},
      {"too small", ByProtocol, &gAlpha, nullptr, true, sizeof(EFI_HANDLE), true, EFI_BUFFER_TOO_SMALL},
      {"fits", ByProtocol, &gAlpha, nullptr, true, sizeof(Buffer), true, EFI_SUCCESS},
  };
  for (const Case &Each : Cases) {
    // Set again for each row because LocateHandle writes the size it needs back into it.
    Size = Each.SizeIn;
    EXPECT_EQ(BS->LocateHandle(Each.Type, Each.Guid, Each.Key, Each.WithSize ? &Size : nullptr,
                               Each.WithBuffer ? Buffer : nullptr),
              Each.Expected)
        << Each.Name;
    // Success and EFI_BUFFER_TOO_SMALL both report the bytes needed. With 8-byte handles, the 8
    // passed in the small case and the 32 passed in the fitting case both become 16.
    if (Each.Expected == EFI_BUFFER_TOO_SMALL || Each.Expected == EFI_SUCCESS) {
      EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE)) << Each.Name;
    }
  }
  // The last row is the one that succeeds, so it has filled the buffer, in install order.
  EXPECT_EQ(Buffer[0], First);
  EXPECT_EQ(Buffer[1], Second);

  // Count and Handles start with values other than zero and null, so the checks show that a failed
  // search clears both.
  UINTN Count = 7;
  EFI_HANDLE *Handles = Buffer;
  EXPECT_EQ(BS->LocateHandleBuffer(ByProtocol, &gBeta, nullptr, &Count, &Handles), EFI_NOT_FOUND);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Handles, nullptr);
  EXPECT_EQ(BS->LocateHandleBuffer(ByProtocol, &gAlpha, nullptr, nullptr, &Handles), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS->LocateHandleBuffer(ByProtocol, &gAlpha, nullptr, &Count, nullptr), EFI_INVALID_PARAMETER);

  // Found starts non-null for the same reason: the failed lookup must set it to null.
  VOID *Found = &Value;
  EXPECT_EQ(BS->LocateProtocol(&gBeta, nullptr, &Found), EFI_NOT_FOUND);
  EXPECT_EQ(Found, nullptr);
  EXPECT_EQ(BS->LocateProtocol(nullptr, nullptr, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS->LocateProtocol(&gAlpha, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HandlesTest, LocateProtocolGivesTheFirstInstalledInstance) {
  int Early = 1, Late = 2;
  EFI_HANDLE Older = NewHandle(gBeta, &Early);
  EFI_HANDLE Newer = NewHandle(gBeta, &Late);
  // gAlpha goes on Newer first and on Older second. The answer &Late therefore shows that the
  // order of installation decides, not the age of the handle.
  ASSERT_EQ(BS->InstallProtocolInterface(&Newer, &gAlpha, EFI_NATIVE_INTERFACE, &Late), EFI_SUCCESS);
  ASSERT_EQ(BS->InstallProtocolInterface(&Older, &gAlpha, EFI_NATIVE_INTERFACE, &Early), EFI_SUCCESS);
  VOID *Found = nullptr;
  ASSERT_EQ(BS->LocateProtocol(&gAlpha, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &Late);
}

// Protocol notifies: a counting notify function and a registration.
struct NotifyCounter {
  int Calls = 0;
};

// Context is the pointer given to CreateEvent, so the counter has to live as long as the event can
// be signalled.
VOID EFIAPI CountNotify(EFI_EVENT Event, VOID *Context) {
  auto *Counter = static_cast<NotifyCounter *>(Context);
  Counter->Calls++;
}

TEST_F(HandlesTest, NotifiesReportEachNewInstallOnce) {
  int Before = 0, One = 1, Two = 2, Three = 3, Renewed = 4;
  NewHandle(gAlpha, &Before);

  NotifyCounter Counter;
  EFI_EVENT Event = nullptr;
  // TPL_CALLBACK lies above the level the test runs at, so a pending notify runs as soon as the
  // install lets it, without any wait.
  ASSERT_EQ(BS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &Counter, &Event), EFI_SUCCESS);
  VOID *Registration = nullptr;
  // Each of the three refused calls lacks one argument. The fourth, complete one makes the
  // registration used from here on.
  EXPECT_EQ(BS->RegisterProtocolNotify(nullptr, Event, &Registration), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS->RegisterProtocolNotify(&gAlpha, nullptr, &Registration), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS->RegisterProtocolNotify(&gAlpha, Event, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(BS->RegisterProtocolNotify(&gAlpha, Event, &Registration), EFI_SUCCESS);

  // Interfaces installed before the registration are no news.
  EFI_HANDLE Handle = nullptr;
  // Room for exactly one handle, which is what a ByRegisterNotify search hands out per call.
  UINTN Size = sizeof(Handle);
  EXPECT_EQ(BS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Handle), EFI_NOT_FOUND);

  EFI_HANDLE First = NewHandle(gAlpha, &One);
  EXPECT_EQ(Counter.Calls, 1) << "signalled by the install, run when it returned";
  NewHandle(gBeta, &One);
  EXPECT_EQ(Counter.Calls, 1) << "another protocol signals nothing";
  EFI_HANDLE Second = NewHandle(gAlpha, &Two);
  EFI_HANDLE Third = NewHandle(gAlpha, &Three);
  // One call for First and one each for Second and Third; the gBeta install in between adds none.
  EXPECT_EQ(Counter.Calls, 3);
  ASSERT_EQ(BS->UninstallProtocolInterface(Third, &gAlpha, &Three), EFI_SUCCESS);

  // A buffer too small keeps the handle for the next call.
  Size = 0;
  EXPECT_EQ(BS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  // The failed call has left the needed size in Size, so the next call can pass it on unchanged.
  EXPECT_EQ(Size, sizeof(EFI_HANDLE));
  ASSERT_EQ(BS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Handle), EFI_SUCCESS);
  EXPECT_EQ(Handle, First);
  // First was used up by the successful call above, so only Second is left to report. This search
  // uses it up as well.
  EXPECT_EQ(Search(ByRegisterNotify, nullptr, Registration), (std::vector<EFI_HANDLE>{Second}));
  // The third is gone before anyone asked: nothing is left.
  EXPECT_EQ(BS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Handle), EFI_NOT_FOUND);

  // A reinstall is news again, through LocateProtocol as well.
  ASSERT_EQ(BS->ReinstallProtocolInterface(First, &gAlpha, &One, &Renewed), EFI_SUCCESS);
  // Three installs and one reinstall make four calls.
  EXPECT_EQ(Counter.Calls, 4);
  VOID *Interface = nullptr;
  ASSERT_EQ(BS->LocateProtocol(&gAlpha, Registration, &Interface), EFI_SUCCESS);
  // The lookup gives the interface now on First and uses up the news, so the same lookup finds
  // nothing a moment later and sets the output to null.
  EXPECT_EQ(Interface, &Renewed);
  EXPECT_EQ(BS->LocateProtocol(&gAlpha, Registration, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(Interface, nullptr);

  // Once the event is forgotten (CloseEvent's hook), installs signal nothing.
  Machine_->Handles().ForgetNotifyEvent(Event);
  NewHandle(gAlpha, &Two);
  // Still four after another gAlpha install, and the old registration has nothing new to report
  // either.
  EXPECT_EQ(Counter.Calls, 4);
  EXPECT_EQ(BS->LocateProtocol(&gAlpha, Registration, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(BS->CloseEvent(Event), EFI_SUCCESS);
}

// What the notify function needs, passed as the event's context because a plain function cannot
// reach the fixture.
struct MultipleWatch {
  EFI_BOOT_SERVICES *BS = nullptr;
  VOID *Registration = nullptr;
  // One entry for each handle the registration delivers: the number of protocols on it at that
  // moment.
  std::vector<UINTN> ProtocolCounts;
};

// Drains the registration: each successful search yields one handle and the first failure ends the
// loop. Size needs no reset, since a success reports the size of one handle, the value it started
// with.
VOID EFIAPI CountProtocolsOnNotify(EFI_EVENT Event, VOID *Context) {
  auto *Watch = static_cast<MultipleWatch *>(Context);
  EFI_HANDLE Handle = nullptr;
  UINTN Size = sizeof(Handle);
  while (Watch->BS->LocateHandle(ByRegisterNotify, nullptr, Watch->Registration, &Size, &Handle) == EFI_SUCCESS) {
    EFI_GUID **Guids = nullptr;
    UINTN Count = 0;
    if (Watch->BS->ProtocolsPerHandle(Handle, &Guids, &Count) == EFI_SUCCESS) {
      Watch->BS->FreePool(Guids);
    }
    Watch->ProtocolCounts.push_back(Count);
  }
}

TEST_F(HandlesTest, MultipleInstallNotifiesOnlyOnceEverythingIsInPlace) {
  MultipleWatch Watch;
  Watch.BS = BS;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(BS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountProtocolsOnNotify, &Watch, &Event), EFI_SUCCESS);
  // The registration is written straight into Watch, before any gAlpha install, because the notify
  // function reads it from there.
  ASSERT_EQ(BS->RegisterProtocolNotify(&gAlpha, Event, &Watch.Registration), EFI_SUCCESS);

  int One = 1, Two = 2, Three = 3;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &gAlpha, &One, &gBeta, &Two, &gGamma, &Three, nullptr),
            EFI_SUCCESS);
  // gAlpha is the first pair, so a notify run right after it went in would have recorded 1. The
  // single 3 shows one delivery, with the handle complete.
  EXPECT_EQ(Watch.ProtocolCounts, (std::vector<UINTN>{3}));

  // A failed multiple install leaves nothing for the notify to find.
  Watch.ProtocolCounts.clear();
  EFI_HANDLE Failed = nullptr;
  // The repeated gBeta makes the third pair fail, after gAlpha, the watched protocol, could
  // already go in.
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Failed, &gAlpha, &One, &gBeta, &Two, &gBeta, &Three, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Watch.ProtocolCounts.empty());
  // Closed while Watch, its context, is still in scope.
  EXPECT_EQ(BS->CloseEvent(Event), EFI_SUCCESS);
}

}  // namespace
