// The shell protocol instance: its member table, its installation on the
// image handle or over older instances (and their return), the Ctrl-C and
// Ctrl-S hooks, and the small members.
#include "ProtocolFixture.h"

#include <HostPkg/Console.h>
#include <Library/FileHandleLib.h>
#include <Library/HandleParsingLib.h>

namespace {

// A re-install that fails on one chosen handle, as a handle whose
// interface is held by a driver would.
struct FailingReinstall {
  // Doubles as the sign that the hook is in place: null means the boot services table still holds
  // its own function. It is static because a boot service gets no context pointer.
  static inline EFI_REINSTALL_PROTOCOL_INTERFACE Original = nullptr;
  // Compared on each call, so a test can move the refusal to another handle while the hook stays
  // installed.
  static inline EFI_HANDLE Refused = nullptr;
  // Stands in for the boot service: the refused handle is left exactly as it was, and calls on
  // other handles go through to the saved function with their arguments unchanged.
  static EFI_STATUS EFIAPI Reinstall(EFI_HANDLE Handle, EFI_GUID *Guid, VOID *Old, VOID *New) {
    if (Handle == Refused) {
      return EFI_ACCESS_DENIED;
    }
    return Original(Handle, Guid, Old, New);
  }
};

// Gives a test older shell instances to replace and a way to make one replacement fail. Both
// change tables outside the test object, so TearDown undoes them.
class InstanceTest : public ProtocolTests {
 protected:
  void TearDown() override {
    // Original is static and outlives the test. Left set, it would make the next RefuseReinstallOn
    // take the hook for installed and skip it.
    if (FailingReinstall::Original != nullptr) {
      BS()->ReinstallProtocolInterface = FailingReinstall::Original;
      FailingReinstall::Original = nullptr;
    }
    // A test may have stopped while its own instance was still on these handles, and an uninstall
    // must name the very interface that is installed. So each handle is asked what it holds now;
    // one without the protocol is skipped.
    for (size_t Index = 0; Index < OlderHandles_.size(); Index++) {
      VOID *Now = nullptr;
      if (BS()->HandleProtocol(OlderHandles_[Index], &gEfiShellProtocolGuid, &Now) == EFI_SUCCESS) {
        BS()->UninstallProtocolInterface(OlderHandles_[Index], &gEfiShellProtocolGuid, Now);
      }
    }
    // The base goes last because the steps above still call boot services.
    ProtocolTests::TearDown();
  }

  // Older shells' instances, each on a handle of its own. Only their
  // addresses matter here.
  void InstallOlderShells(size_t Count) {
    // Sized before an address is taken, since the handle database keeps pointers into this vector.
    // Growing it later may move the elements, so earlier instances must be uninstalled before a
    // larger count is asked for.
    Older_.resize(Count);
    for (size_t Index = 0; Index < Count; Index++) {
      // A null handle makes the install create a new one, which gives each instance its own
      // handle.
      EFI_HANDLE Handle = nullptr;
      ASSERT_EQ(BS()->InstallProtocolInterface(&Handle, &gEfiShellProtocolGuid, EFI_NATIVE_INTERFACE, &Older_[Index]),
                EFI_SUCCESS);
      // Creation order is kept, because the tests compare the shell's list of remembered instances
      // with it index by index.
      OlderHandles_.push_back(Handle);
    }
  }
  // Null means the handle carries no shell protocol, or is no longer a handle at all.
  VOID *ShellOn(EFI_HANDLE Handle) {
    VOID *Interface = nullptr;
    return BS()->HandleProtocol(Handle, &gEfiShellProtocolGuid, &Interface) == EFI_SUCCESS ? Interface : nullptr;
  }
  // May be called again to choose another handle. Only the first call saves the table's function;
  // saving twice would store Reinstall as its own original, and it would then call itself without
  // end.
  void RefuseReinstallOn(EFI_HANDLE Handle) {
    FailingReinstall::Refused = Handle;
    if (FailingReinstall::Original == nullptr) {
      FailingReinstall::Original = BS()->ReinstallProtocolInterface;
      BS()->ReinstallProtocolInterface = FailingReinstall::Reinstall;
    }
  }
  EFI_HANDLE ImageHandle() { return Machine_->ImageHandle(); }

  // Owns the memory behind the installed interfaces, so it must not be resized while any of them
  // is on a handle.
  std::vector<EFI_SHELL_PROTOCOL> Older_;
  // Runs parallel to Older_: the handle at an index carries the instance at the same index until a
  // shell replaces it.
  std::vector<EFI_HANDLE> OlderHandles_;
};

// Each pair holds a member read by name and the function it must point to. The basic file
// operations come straight from the file handle library; the others are the shell's own functions.
TEST_F(InstanceTest, TheInstanceHoldsEveryMemberInItsFixedOrder) {
  EFI_SHELL_PROTOCOL *Shell = nullptr;
  ASSERT_EQ(InstallShellInterface(&Shell), EFI_SUCCESS);
  ASSERT_NE(Shell, nullptr);
  EXPECT_EQ(Shell->MajorVersion, 2u);
  EXPECT_EQ(Shell->MinorVersion, 1u);
  // The break is an event made during installation, not a function, so it can only be checked for
  // existence and stays out of the table below.
  EXPECT_NE(Shell->ExecutionBreak, nullptr);
  // The casts to a plain pointer let functions of different signatures share one vector.
  const std::vector<std::pair<VOID *, VOID *>> Members = {
      {(VOID *)Shell->Execute, (VOID *)EfiShellExecute},
      {(VOID *)Shell->GetEnv, (VOID *)EfiShellGetEnv},
      {(VOID *)Shell->SetEnv, (VOID *)EfiShellSetEnv},
      {(VOID *)Shell->GetAlias, (VOID *)EfiShellGetAlias},
      {(VOID *)Shell->SetAlias, (VOID *)EfiShellSetAlias},
      {(VOID *)Shell->GetHelpText, (VOID *)EfiShellGetHelpText},
      {(VOID *)Shell->GetDevicePathFromMap, (VOID *)EfiShellGetDevicePathFromMap},
      {(VOID *)Shell->GetMapFromDevicePath, (VOID *)EfiShellGetMapFromDevicePath},
      {(VOID *)Shell->GetDevicePathFromFilePath, (VOID *)EfiShellGetDevicePathFromFilePath},
      {(VOID *)Shell->GetFilePathFromDevicePath, (VOID *)EfiShellGetFilePathFromDevicePath},
      {(VOID *)Shell->SetMap, (VOID *)EfiShellSetMap},
      {(VOID *)Shell->GetCurDir, (VOID *)EfiShellGetCurDir},
      {(VOID *)Shell->SetCurDir, (VOID *)EfiShellSetCurDir},
      {(VOID *)Shell->OpenFileList, (VOID *)EfiShellOpenFileList},
      {(VOID *)Shell->FreeFileList, (VOID *)EfiShellFreeFileList},
      {(VOID *)Shell->RemoveDupInFileList, (VOID *)EfiShellRemoveDupInFileList},
      {(VOID *)Shell->BatchIsActive, (VOID *)EfiShellBatchIsActive},
      {(VOID *)Shell->IsRootShell, (VOID *)EfiShellIsRootShell},
      {(VOID *)Shell->EnablePageBreak, (VOID *)EfiShellEnablePageBreak},
      {(VOID *)Shell->DisablePageBreak, (VOID *)EfiShellDisablePageBreak},
      {(VOID *)Shell->GetPageBreak, (VOID *)EfiShellGetPageBreak},
      {(VOID *)Shell->GetDeviceName, (VOID *)EfiShellGetDeviceName},
      {(VOID *)Shell->GetFileInfo, (VOID *)FileHandleGetInfo},
      {(VOID *)Shell->SetFileInfo, (VOID *)FileHandleSetInfo},
      {(VOID *)Shell->OpenFileByName, (VOID *)EfiShellOpenFileByName},
      {(VOID *)Shell->CloseFile, (VOID *)EfiShellCloseFile},
      {(VOID *)Shell->CreateFile, (VOID *)EfiShellCreateFile},
      {(VOID *)Shell->ReadFile, (VOID *)FileHandleRead},
      {(VOID *)Shell->WriteFile, (VOID *)FileHandleWrite},
      {(VOID *)Shell->DeleteFile, (VOID *)FileHandleDelete},
      {(VOID *)Shell->DeleteFileByName, (VOID *)EfiShellDeleteFileByName},
      {(VOID *)Shell->GetFilePosition, (VOID *)FileHandleGetPosition},
      {(VOID *)Shell->SetFilePosition, (VOID *)FileHandleSetPosition},
      {(VOID *)Shell->FlushFile, (VOID *)FileHandleFlush},
      {(VOID *)Shell->FindFiles, (VOID *)EfiShellFindFiles},
      {(VOID *)Shell->FindFilesInDir, (VOID *)EfiShellFindFilesInDir},
      {(VOID *)Shell->GetFileSize, (VOID *)FileHandleGetSize},
      {(VOID *)Shell->OpenRoot, (VOID *)EfiShellOpenRoot},
      {(VOID *)Shell->OpenRootByHandle, (VOID *)EfiShellOpenRootByHandle},
      {(VOID *)Shell->RegisterGuidName, (VOID *)EfiShellRegisterGuidName},
      {(VOID *)Shell->GetGuidName, (VOID *)EfiShellGetGuidName},
      {(VOID *)Shell->GetGuidFromName, (VOID *)EfiShellGetGuidFromName},
      {(VOID *)Shell->GetEnvEx, (VOID *)EfiShellGetEnvEx},
  };
  // The index goes into the message because two differing addresses alone would not tell which
  // member is wrong.
  for (size_t Index = 0; Index < Members.size(); Index++) {
    EXPECT_EQ(Members[Index].first, Members[Index].second) << "member " << Index;
  }
  EXPECT_EQ(ShutDownShellInterface(Shell), EFI_INVALID_PARAMETER);  // no key was ever registered
}

TEST_F(InstanceTest, AShellWithoutOlderShellsInstallsOnItsImageHandleAndLeavesNothingBehind) {
  // A null result pointer is refused, and the normal installation that follows shows that the
  // refusal does not block a later one.
  EXPECT_EQ(InstallShellInterface(nullptr), EFI_INVALID_PARAMETER);
  EFI_SHELL_PROTOCOL *Shell = nullptr;
  ASSERT_EQ(InstallShellInterface(&Shell), EFI_SUCCESS);
  // With no older instance to replace, the shell's own image handle receives the protocol, and
  // nothing is remembered for putting back.
  EXPECT_EQ(ShellOn(ImageHandle()), Shell);
  EXPECT_TRUE(IsListEmpty(&ShellInfoObject.OldShellList));
  // The status is ignored here: without registered keys the call reports EFI_INVALID_PARAMETER,
  // yet it still removes the instance and its event, as the next checks show.
  ShutDownShellInterface(Shell);
  EXPECT_EQ(ShellOn(ImageHandle()), nullptr);
  // The instance is read after shut-down, so its memory must outlive the removal from the handle.
  EXPECT_EQ(Shell->ExecutionBreak, nullptr);
  UINTN Size = 0;
  // A zero size with no buffer would give EFI_BUFFER_TOO_SMALL if even one handle had the
  // protocol. EFI_NOT_FOUND therefore covers the whole handle database, not just the image handle.
  EXPECT_EQ(BS()->LocateHandle(ByProtocol, &gEfiShellProtocolGuid, nullptr, &Size, nullptr), EFI_NOT_FOUND);
}

// Runs the full round with one and then two older shells: replace, remember, remove, restore. Each
// round has to end with no shell protocol left, or the next would find one instance more than it
// installed.
TEST_F(InstanceTest, ANestedShellReplacesEveryOlderInstanceAndPutsThemBackInOrder) {
  for (size_t Count : {1u, 2u}) {
    SCOPED_TRACE(Count);
    // Drops the handles of the round before, so that index 0 is again the first handle of this
    // round.
    OlderHandles_.clear();
    InstallOlderShells(Count);
    EFI_SHELL_PROTOCOL *Shell = nullptr;
    ASSERT_EQ(InstallShellInterface(&Shell), EFI_SUCCESS);
    // The list is copied now because removing the shell empties it.
    std::vector<std::pair<EFI_HANDLE, VOID *>> Remembered;
    for (LIST_ENTRY *Link = ShellInfoObject.OldShellList.ForwardLink; Link != &ShellInfoObject.OldShellList;
         Link = Link->ForwardLink) {
      // The cast holds only while the list link is the first field of OLD_SHELL_ENTRY.
      OLD_SHELL_ENTRY *Entry = (OLD_SHELL_ENTRY *)Link;
      Remembered.emplace_back(Entry->Handle, Entry->Interface);
    }
    // Stops the test on a wrong count, since the loop below indexes Remembered up to Count.
    ASSERT_EQ(Remembered.size(), Count);
    for (size_t Index = 0; Index < Count; Index++) {
      EXPECT_EQ(ShellOn(OlderHandles_[Index]), Shell);
      // Handle and old interface must be remembered together and in order; the cast gives the pair
      // the same type as the stored one.
      EXPECT_EQ(Remembered[Index], std::make_pair(OlderHandles_[Index], (VOID *)&Older_[Index]));
    }
    // When older instances exist, the new one goes onto their handles and not onto the image
    // handle as well.
    EXPECT_EQ(ShellOn(ImageHandle()), nullptr);
    EXPECT_EQ(RemoveShellInterface(Shell), EFI_SUCCESS);
    EXPECT_TRUE(IsListEmpty(&ShellInfoObject.OldShellList));
    for (size_t Index = 0; Index < Count; Index++) {
      EXPECT_EQ(ShellOn(OlderHandles_[Index]), &Older_[Index]);
    }
    // RemoveShellInterface takes the instance off the handles but leaves its break event open, so
    // the test closes it and clears the pointer to the closed event.
    BS()->CloseEvent(Shell->ExecutionBreak);
    Shell->ExecutionBreak = nullptr;
    for (EFI_HANDLE Handle : OlderHandles_) {
      // Must happen before the next round, which grows Older_ and may move the instances these
      // handles point to.
      BS()->UninstallProtocolInterface(Handle, &gEfiShellProtocolGuid, ShellOn(Handle));
    }
  }
  // A handle disappears with its last protocol, so TearDown is left with none to visit.
  OlderHandles_.clear();
}

// Of two handles, refusing the second makes the installation fail, while refusing the first lets
// it succeed. Both outcomes must leave the refused handle with its old instance.
TEST_F(InstanceTest, AnInstallationThatFailsPartWayPutsTheEarlierInstancesBack) {
  InstallOlderShells(2);
  RefuseReinstallOn(OlderHandles_[1]);
  // A recognizable pointer that is never followed. Starting from null would not show whether the
  // failed call had written null to the result.
  EFI_SHELL_PROTOCOL *Untouched = (EFI_SHELL_PROTOCOL *)this;
  EFI_SHELL_PROTOCOL *Shell = Untouched;
  EXPECT_EQ(InstallShellInterface(&Shell), EFI_ACCESS_DENIED);
  EXPECT_EQ(Shell, Untouched);
  // This handle had already been switched when the second was refused, so its old instance is here
  // only because the failure path put it back.
  EXPECT_EQ(ShellOn(OlderHandles_[0]), &Older_[0]);
  EXPECT_EQ(ShellOn(OlderHandles_[1]), &Older_[1]);
  EXPECT_TRUE(IsListEmpty(&ShellInfoObject.OldShellList));
  EXPECT_EQ(ShellOn(ImageHandle()), nullptr);

  // A failure on an earlier handle only keeps that handle's older instance.
  RefuseReinstallOn(OlderHandles_[0]);
  ASSERT_EQ(InstallShellInterface(&Shell), EFI_SUCCESS);
  EXPECT_EQ(ShellOn(OlderHandles_[0]), &Older_[0]);
  // The hook is still active but now refuses only the first handle, so the second one is replaced
  // and later restored through it.
  EXPECT_EQ(ShellOn(OlderHandles_[1]), Shell);
  RemoveShellInterface(Shell);
  EXPECT_EQ(ShellOn(OlderHandles_[1]), &Older_[1]);
  BS()->CloseEvent(Shell->ExecutionBreak);
  Shell->ExecutionBreak = nullptr;
}

// Starts each test with an installed shell and thus a live break event. Watching the keys is left
// to the test, as some call the notification directly.
class KeyTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    ASSERT_EQ(InstallShellInterface(&Shell_), EFI_SUCCESS);
  }
  void TearDown() override {
    // A test that shuts the shell down itself leaves the event null, which keeps the shut-down
    // from running twice.
    if (Shell_ != nullptr && Shell_->ExecutionBreak != nullptr) {
      ShutDownShellInterface(Shell_);
    }
    InstanceTest::TearDown();
  }
  // Clears the break, lets a typed key reach its notifications, and tells
  // whether the break is signalled now.
  bool BreakAfter(const Host::ConsoleKey &Key) {
    // Checking a signalled event also resets it, so a break from the previous key cannot count for
    // this one.
    BS()->CheckEvent(Shell_->ExecutionBreak);
    Machine_->Machine().Console().PushKey(Key);
    // Keys are delivered as time passes. Without the stall, the check could run before the
    // notification did.
    BS()->Stall(1000);
    return BS()->CheckEvent(Shell_->ExecutionBreak) == EFI_SUCCESS;
  }
  EFI_SHELL_PROTOCOL *Shell_ = nullptr;
};

// Goes the whole way from the console to the event, so it covers which key combinations are
// registered as well as what the notification does with them.
TEST_F(KeyTest, CtrlCTypedOnTheConsoleSignalsTheBreak) {
  ASSERT_EQ(WatchCtrlCKeys(), EFI_SUCCESS);
  for (VOID *Handle : ShellInfoObject.BreakKeyNotifyHandles) {
    EXPECT_NE(Handle, nullptr);
  }
  // The letter and the control code 3 both count, with either Control key. No Control, both at
  // once, or an added Shift with the letter must not break.
  const struct {
    Host::ConsoleKey Key;
    bool Breaks;
  } Cases[] = {
      {{SCAN_NULL, u'c', EFI_LEFT_CONTROL_PRESSED}, true},
      {{SCAN_NULL, u'c', EFI_RIGHT_CONTROL_PRESSED}, true},
      {{SCAN_NULL, 3, EFI_LEFT_CONTROL_PRESSED}, true},
      {{SCAN_NULL, 3, EFI_RIGHT_CONTROL_PRESSED}, true},
      {{SCAN_NULL, u'c', 0}, false},
      {{SCAN_NULL, u'c', EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED}, false},
      {{SCAN_NULL, u'c', EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_SHIFT_PRESSED}, false},
      {{SCAN_NULL, u'x', EFI_LEFT_CONTROL_PRESSED}, false},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(BreakAfter(Case.Key), Case.Breaks) << (int)Case.Key.UnicodeChar << " " << Case.Key.ShiftState;
  }
  // None of the keys above may halt the output, which is a separate effect of the same
  // notification.
  EXPECT_FALSE(ShellInfoObject.OutputHalted);

  // After shut-down no key reaches the shell.
  EXPECT_EQ(ShutDownShellInterface(Shell_), EFI_INVALID_PARAMETER);  // the four Ctrl-S handles were never made
  // The event is gone, so there is no result to compare; the key and the stall only have to pass
  // without harm.
  Machine_->Machine().Console().PushKey({SCAN_NULL, u'c', EFI_LEFT_CONTROL_PRESSED});
  BS()->Stall(1000);
}

// Calls the notification directly, so combinations the console hooks would not pass on are tried
// too. In these rows the control codes act whatever the shift state, while the letters need lower
// case and exactly one Control key.
TEST_F(KeyTest, TheKeyNotificationBreaksHaltsOrIgnoresByKeyAndShiftState) {
  // No console fills in the key state here, so the valid bit is added by hand.
  const UINT32 Left = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
  const UINT32 Right = EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED;
  const struct {
    CHAR16 Char;
    UINT32 Shift;
    bool Breaks;
    bool Halts;
  } Cases[] = {
      {u'c', Left, true, false},
      {u'c', Right, true, false},
      {3, 0, true, false},
      {3, Left | EFI_LEFT_SHIFT_PRESSED, true, false},
      {u'c', Left | Right, false, false},
      {u'c', EFI_SHIFT_STATE_VALID, false, false},
      {u'C', Left, false, false},
      {u's', Left, false, true},
      {u's', Right, false, true},
      {0x13, 0, false, true},
      {u's', Left | EFI_RIGHT_SHIFT_PRESSED, false, false},
      {u'q', Left, false, false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Char) + " " + std::to_string(Case.Shift));
    // Both effects are reset for each row; otherwise a halting row would make the following rows
    // look as if they halted too.
    ShellInfoObject.OutputHalted = FALSE;
    BS()->CheckEvent(Shell_->ExecutionBreak);
    EFI_KEY_DATA Key = {};
    Key.Key.UnicodeChar = Case.Char;
    Key.KeyState.KeyShiftState = Case.Shift;
    // Ignored keys also return success, so the effects must be read from the event and the flag.
    EXPECT_EQ(OnBreakKey(&Key), EFI_SUCCESS);
    EXPECT_EQ(BS()->CheckEvent(Shell_->ExecutionBreak) == EFI_SUCCESS, Case.Breaks);
    EXPECT_EQ(ShellInfoObject.OutputHalted == TRUE, Case.Halts);
  }

  // Once the break event is gone, a break key is refused and changes nothing.
  ShutDownShellInterface(Shell_);
  EFI_KEY_DATA Key = {};
  Key.Key.UnicodeChar = 3;
  // The zeroed shift state is enough for code 3, so the refusal comes from the lost event and not
  // from the key.
  EXPECT_EQ(OnBreakKey(&Key), EFI_UNSUPPORTED);
  Key.Key.UnicodeChar = 0x13;
  // Halting needs only the flag, not the event, so this key is still accepted.
  EXPECT_EQ(OnBreakKey(&Key), EFI_SUCCESS);
}

TEST_F(InstanceTest, WithoutTheBreakEventNoKeyIsWatched) {
  // Before installation the event does not exist yet.
  EXPECT_EQ(WatchCtrlCKeys(), EFI_UNSUPPORTED);
  // A refused watch may not leave a handle that looks registered.
  for (VOID *Handle : ShellInfoObject.BreakKeyNotifyHandles) {
    EXPECT_EQ(Handle, nullptr);
  }
}

TEST_F(InstanceTest, SmallMembersReportTheShellsState) {
  EXPECT_FALSE(EfiShellGetPageBreak());
  EfiShellEnablePageBreak();
  EXPECT_TRUE(EfiShellGetPageBreak());
  EXPECT_TRUE(ShellInfoObject.PageBreakEnabled);
  EfiShellDisablePageBreak();
  EXPECT_FALSE(EfiShellGetPageBreak());

  EXPECT_FALSE(EfiShellIsRootShell());
  // The member only reports this flag, so the test sets it directly.
  ShellInfoObject.RootShell = TRUE;
  EXPECT_TRUE(EfiShellIsRootShell());

  EXPECT_FALSE(EfiShellBatchIsActive());
  // Script and name are pool blocks that the test never frees: after the push they belong to the
  // script stack.
  SCRIPT_FILE *Script = (SCRIPT_FILE *)AllocateZeroPool(sizeof(SCRIPT_FILE));
  // The size of the literal includes its terminator: 6 characters, 12 bytes.
  Script->ScriptName = (CHAR16 *)AllocateCopyPool(sizeof(u"a.nsh"), u"a.nsh");
  // A zeroed link is not an empty list. Both heads must point to themselves before other code
  // walks them.
  InitializeListHead(&Script->CommandList);
  InitializeListHead(&Script->SubstituteList);
  ASSERT_NE(ShellCommandPushPopScript(Script), nullptr);
  EXPECT_TRUE(EfiShellBatchIsActive());
  // A null script pops the current one, which leaves no script active.
  ShellCommandPushPopScript(nullptr);
  EXPECT_FALSE(EfiShellBatchIsActive());
}

TEST_F(InstanceTest, GuidNamesGoThroughTheHandleParsingTables) {
  static const EFI_GUID Mine = {0x2b7d4e90, 0x5c13, 0x4f6a, {0x8e, 0x21, 0x9d, 0x0b, 0x74, 0xc6, 0x3a, 0x58}};
  EXPECT_EQ(EfiShellRegisterGuidName(&Mine, u"ZelTestThing"), EFI_SUCCESS);
  const CHAR16 *Name = nullptr;
  ASSERT_EQ(EfiShellGetGuidName(&Mine, &Name), EFI_SUCCESS);
  EXPECT_EQ(Text(Name), u"ZelTestThing");
  EFI_GUID Found = {};
  // Registered in mixed case and asked for in lower case: the lookup ignores case.
  ASSERT_EQ(EfiShellGetGuidFromName(u"zeltestthing", &Found), EFI_SUCCESS);
  EXPECT_TRUE(CompareGuid(&Found, &Mine));
  EXPECT_EQ(EfiShellGetGuidFromName(u"NoSuchName", &Found), EFI_NOT_FOUND);

  // An unnamed GUID gets what the library calls unknown GUIDs.
  static const EFI_GUID Unnamed = {0x7f1e3c2a, 0x0b94, 0x4d57, {0xa6, 0x38, 0x15, 0xe9, 0x2c, 0x70, 0xd4, 0x8b}};
  // The expected text is taken from the library itself, so the test does not depend on its
  // wording.
  CHAR16 *Library = HandleParsingGetGuidName(&Unnamed, nullptr);
  // A null or empty library name must become EFI_NOT_FOUND instead of a success with nothing to
  // show.
  ASSERT_EQ(EfiShellGetGuidName(&Unnamed, &Name), Library == nullptr || Library[0] == 0 ? EFI_NOT_FOUND : EFI_SUCCESS);
  if (Library != nullptr) {
    EXPECT_EQ(Text(Name), std::u16string(Library));
    // The library's string belongs to the caller, whereas the name from the shell member is only
    // borrowed and not freed.
    FreePool(Library);
  }
  EXPECT_EQ(EfiShellGetGuidName(nullptr, &Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ(EfiShellGetGuidName(&Mine, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(EfiShellGetGuidFromName(nullptr, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(EfiShellGetGuidFromName(u"ZelTestThing", nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
