// The fall-back to the older shell's environment and interface protocols,
// against a provider of those kept here (no platform of ours offers them).
#include "../../../Test/ShellDouble/ShellDoubleFixture.h"
#include "UefiShellLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/FileHandleLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <string>
#include <vector>

namespace {

// Plays the older shell with a set of callbacks that note their calls in one record and answer
// from it. The fixture starts without the newer shell and unbound; a test installs the two older
// protocols, calls ShellLibInitialize and then uses the library, whose calls end up in the
// callbacks. The callbacks are plain functions without a context argument, so they reach the
// record through gRecord, which is set in SetUp and must stay set while the library may call them.
// Tests change the record's fields to steer the answers and compare Calls to see what was asked
// and in which order.
constexpr UINT64 kRead = EFI_FILE_MODE_READ;

// What the provider was asked, and what it answers.
struct OldShellRecord {
  // Calls in the order they arrived, with their arguments as text. Tests compare the complete
  // list, so an extra call fails them too.
  std::vector<std::string> Calls;
  // This string and PathValue are handed out by pointer, so changing them invalidates what a
  // caller got earlier.
  std::u16string CurDir = u"fs0:\\old";
  std::u16string PathValue = u"fs0:\\bin";
  bool Break = false;
  // Copied into the nodes OldFileMetaArg makes; another value makes them foreign to the library.
  UINT32 Signature = SHELL_FILE_ARG_SIGNATURE;
  std::vector<UINT8> NamePath;  // NameToPath's answer; empty answers NULL
} *gRecord = nullptr;

// Opens a file on the first volume for reading and gives null when the open fails, which is how
// "gone.txt" gets its failed entry. The caller closes the file.
EFI_FILE_PROTOCOL *OpenOnVolume(const std::u16string &Name) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles);
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = nullptr;
  gBS->HandleProtocol(Handles[0], &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&Volume));
  gBS->FreePool(Handles);
  EFI_FILE_PROTOCOL *Root = nullptr;
  EFI_FILE_PROTOCOL *File = nullptr;
  Volume->OpenVolume(Volume, &Root);
  // Open takes a pointer to non-const characters, so it gets a private copy of the name.
  std::u16string Copy(Name);
  EFI_STATUS Status = Root->Open(Root, &File, Copy.data(), EFI_FILE_MODE_READ, 0);
  // The root is needed just for the open; closing it leaves the file's own handle usable.
  Root->Close(Root);
  return EFI_ERROR(Status) ? nullptr : File;
}

// Gives a fresh pool copy, so the bytes in the record stay intact whatever happens to the result.
// The answer does not depend on the name asked for.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI OldNameToPath(CHAR16 *Path) {
  gRecord->Calls.push_back("NameToPath " + ShellTest::ShellDoubleTest::Narrow(Path));
  if (gRecord->NamePath.empty()) {
    return nullptr;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(gRecord->NamePath.size(), gRecord->NamePath.data()));
}
// Answers PathValue for whatever name is asked; the name shows up in Calls alone.
CHAR16 *EFIAPI OldGetEnv(CHAR16 *Name) {
  gRecord->Calls.push_back("GetEnv " + ShellTest::ShellDoubleTest::Narrow(Name));
  return gRecord->PathValue.data();
}
CHAR16 *EFIAPI OldCurDir(CHAR16 *) {
  gRecord->Calls.push_back("CurDir");
  return gRecord->CurDir.data();
}
VOID EFIAPI OldEnablePageBreak(INT32 StartRow, BOOLEAN AutoWrap) {
  gRecord->Calls.push_back("EnablePageBreak " + std::to_string(StartRow) + " " + std::to_string(AutoWrap));
}
VOID EFIAPI OldDisablePageBreak() {
  gRecord->Calls.push_back("DisablePageBreak");
}
// Leaves no entry in Calls, unlike the other callbacks, so a poll for a break does not disturb the
// compared list.
BOOLEAN EFIAPI OldGetExecutionBreak() {
  return gRecord->Break ? TRUE : FALSE;
}

// Lists "a.txt", a failed "gone.txt" and "b.txt", each opened on the volume.
EFI_STATUS EFIAPI OldFileMetaArg(CHAR16 *Arg, LIST_ENTRY *ListHead) {
  // The argument is recorded but does not select anything: the three names below are fixed.
  gRecord->Calls.push_back("FileMetaArg " + ShellTest::ShellDoubleTest::Narrow(Arg));
  for (const char16_t *Name : {u"a.txt", u"gone.txt", u"b.txt"}) {
    auto *Node = static_cast<SHELL_FILE_ARG *>(AllocateZeroPool(sizeof(SHELL_FILE_ARG)));
    Node->Signature = gRecord->Signature;
    Node->Handle = OpenOnVolume(Name);
    // A node without a handle carries the error and, below, no information, but it still has both
    // names.
    Node->Status = Node->Handle == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
    std::u16string Full = u"fs0:\\" + std::u16string(Name);
    // Size in bytes with the terminator: "fs0:\a.txt" has 10 characters, so 22 bytes.
    Node->FullName = static_cast<CHAR16 *>(AllocateCopyPool((Full.size() + 1) * 2, Full.c_str()));
    Node->FileName = static_cast<CHAR16 *>(AllocateCopyPool((std::u16string(Name).size() + 1) * 2, Name));
    Node->Info = Node->Handle == nullptr ? nullptr : FileHandleGetInfo(Node->Handle);
    InsertNodeAtTail(ListHead, &Node->Link);
  }
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI OldFreeFileList(LIST_ENTRY *ListHead) {
  // Counts nodes that still own an open file. Handles the library has taken over must have been
  // cleared in the node, or they would be closed here under the new list.
  size_t WithHandle = 0;
  while (!IsListEmpty(ListHead)) {
    auto *Node = BASE_CR(GetFirstNode(ListHead), SHELL_FILE_ARG, Link);
    // Unlinked before it is freed, so that the loop's next look at the list head does not follow a
    // freed node.
    RemoveListNode(&Node->Link);
    if (Node->Handle != nullptr) {
      ++WithHandle;
      Node->Handle->Close(Node->Handle);
    }
    FreePool(Node->FullName);
    FreePool(Node->FileName);
    if (Node->Info != nullptr) {
      FreePool(Node->Info);
    }
    FreePool(Node);
  }
  // Noted after the loop, so the entry can carry the count.
  gRecord->Calls.push_back("FreeFileList, handles left " + std::to_string(WithHandle));
  return EFI_SUCCESS;
}

}  // namespace

// Fixture for a machine without the newer shell. It does not install the older protocols itself,
// so a test can choose which instances exist, and on which handles, before it binds.
class ShellLibOldShell : public ShellTest::ShellDoubleTest {
 protected:
  ShellLibOldShell() : ShellDoubleTest({.WithShell = false, .Bind = false}) {}
  void SetUp() override {
    ShellDoubleTest::SetUp();
    gRecord = &Record_;
    // The values are in the order of the structure's members. The leading GUID is the signature
    // the library checks before it accepts an environment.
    Environment_ = EFI_SHELL_ENVIRONMENT2{gShellEnvironment2ExtensionGuid,
                                          OldNameToPath,
                                          OldGetEnv,
                                          OldCurDir,
                                          OldEnablePageBreak,
                                          OldDisablePageBreak,
                                          OldGetExecutionBreak,
                                          OldFileMetaArg,
                                          OldFreeFileList};
    // Stays zeroed: the tests look at which interface was bound, not at its contents.
    Interface_ = EFI_SHELL_INTERFACE{};
  }
  void TearDown() override {
    ShellDoubleTest::TearDown();
    // Cleared after the base teardown, so a callback that runs during it still finds its record.
    gRecord = nullptr;
  }
  // A null handle in Where is replaced by a newly created one. A failed assertion ends this helper
  // but not the test that called it.
  void Install(EFI_HANDLE *Where, EFI_GUID *Guid, VOID *Interface) {
    ASSERT_EQ(gBS->InstallProtocolInterface(Where, Guid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
  }
  void InstallBoth() {
    // A local copy, because the install call takes the handle by address and may write to it.
    EFI_HANDLE Image = gImageHandle;
    Install(&Image, &gShellEnvironment2Guid, &Environment_);
    Install(&Image, &gShellInterfaceGuid, &Interface_);
  }

  // These are members because the protocols are installed by address: they have to live as long as
  // the library may use them.
  OldShellRecord Record_;
  EFI_SHELL_ENVIRONMENT2 Environment_{};
  EFI_SHELL_INTERFACE Interface_{};
};

TEST_F(ShellLibOldShell, BindsToTheOlderPairOnTheImage) {
  InstallBoth();
  ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
  // With the older pair bound, the newer protocol's pointer stays null.
  EXPECT_EQ(gShellProtocol, nullptr);
  EXPECT_EQ(mEfiShellEnvironment2, &Environment_);
  EXPECT_EQ(mEfiShellInterface, &Interface_);
  ASSERT_EQ(ShellLibDestructor(gImageHandle, gST), EFI_SUCCESS);
  EXPECT_EQ(mEfiShellEnvironment2, nullptr);
  EXPECT_EQ(mEfiShellInterface, nullptr);
}

TEST_F(ShellLibOldShell, AnEnvironmentWithoutTheSignatureIsPassedOverForOneElsewhere) {
  EFI_SHELL_ENVIRONMENT2 Unsigned = Environment_;
  // Another GUID in the signature's place makes this copy unacceptable, although it is installed
  // under the right protocol.
  Unsigned.SESGuid = gShellInterfaceGuid;
  EFI_HANDLE Image = gImageHandle;
  Install(&Image, &gShellEnvironment2Guid, &Unsigned);
  Install(&Image, &gShellInterfaceGuid, &Interface_);
  EXPECT_EQ(ShellLibInitialize(), EFI_NOT_FOUND) << "only an unsigned instance exists";

  // Null, so the install creates a new handle for the signed environment, apart from the image.
  EFI_HANDLE Elsewhere = nullptr;
  Install(&Elsewhere, &gShellEnvironment2Guid, &Environment_);
  ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
  EXPECT_EQ(mEfiShellEnvironment2, &Environment_);
  // The handle is remembered with the environment; here it differs from the image handle.
  EXPECT_EQ(mEfiShellEnvironment2Handle, Elsewhere);
}

TEST_F(ShellLibOldShell, EnvironmentDirectoryPageBreakAndBreakFallBack) {
  InstallBoth();
  ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(ShellGetEnvValue(u"path")), u"fs0:\\bin");
  EXPECT_EQ(std::u16string(ShellGetCwd(nullptr)), u"fs0:\\old");
  // The older environment offers no way to set a variable: the call is refused, and the list below
  // shows that it did not reach a callback.
  EXPECT_EQ(ShellSetEnvValue(u"path", u"x", TRUE), EFI_UNSUPPORTED);
  ShellSwitchPageBreak(TRUE);
  ShellSwitchPageBreak(FALSE);
  // "1 0" stands for the arguments: start row 1, no automatic wrap.
  EXPECT_EQ(Record_.Calls,
            (std::vector<std::string>{"GetEnv path", "CurDir", "EnablePageBreak 1 0", "DisablePageBreak"}));
  EXPECT_FALSE(ShellCheckExecutionBreak());
  Record_.Break = true;
  EXPECT_TRUE(ShellCheckExecutionBreak());
}

TEST_F(ShellLibOldShell, FileListsAreConvertedTakingOverTheOpenHandles) {
  // "gone.txt" is deliberately not written, so the provider's list has one failed entry among two
  // good ones.
  WriteHostFile("a.txt", "A");
  WriteHostFile("b.txt", "B");
  InstallBoth();
  ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
  // Taken after binding, so what the binding allocated does not count as a leak.
  size_t Before = PoolCount();
  EFI_SHELL_FILE_INFO *List = nullptr;
  ASSERT_EQ(ShellOpenFileList(const_cast<CHAR16 *>(u"\"fs0:\\*.txt\""), kRead, &List), EFI_SUCCESS);
  // The quotes are gone before the provider sees the pattern. No handles are left in the older
  // nodes when they are freed, which shows that the two open files moved to the new list.
  EXPECT_EQ(Record_.Calls, (std::vector<std::string>{"FileMetaArg fs0:\\*.txt", "FreeFileList, handles left 0"}));
  std::vector<std::u16string> Names;
  for (LIST_ENTRY *Link = List->Link.ForwardLink; Link != &List->Link; Link = Link->ForwardLink) {
    auto *Node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(Link);
    Names.push_back(Node->FullName);
    char Byte = 0;
    UINTN Size = 1;
    // A successful read proves that freeing the older list did not close the file.
    ASSERT_EQ(ShellReadFile(Node->Handle, &Size, &Byte), EFI_SUCCESS);
    EXPECT_EQ(std::string(1, Byte), Narrow(Node->FileName).substr(0, 1) == "a" ? "A" : "B");
    EXPECT_EQ(std::u16string(Node->Info->FileName), std::u16string(Node->FileName));
  }
  // The failed "gone.txt" is left out and the provider's order is kept.
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"fs0:\\a.txt", u"fs0:\\b.txt"}));
  ASSERT_EQ(ShellFreeFileList(&List), EFI_SUCCESS);
  EXPECT_EQ(List, nullptr);
  EXPECT_EQ(PoolCount(), Before) << "every node, name, information and the head are freed";
}

TEST_F(ShellLibOldShell, AForeignNodeInTheOlderListStopsTheMachine) {
  WriteHostFile("a.txt", "A");
  InstallBoth();
  ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
  // Takes effect on the nodes of the next list, since the callback copies it while building them.
  Record_.Signature = SIGNATURE_32('b', 'a', 'd', '!');
  EFI_SHELL_FILE_INFO *List = nullptr;
  // The double reports a stopped machine as an exception, so the test can check that the
  // conversion does not go on with such a node.
  EXPECT_THROW(ShellOpenFileList(const_cast<CHAR16 *>(u"fs0:\\a.txt"), kRead, &List), Host::MachineTerminated);
}

TEST_F(ShellLibOldShell, OpenByNameGoesThroughTheNamesDevicePath) {
  WriteHostFile("dir/f.txt", "old shell");
  InstallBoth();
  ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *Device = DevicePathFromHandle(Handles[0]);
  gBS->FreePool(Handles);
  // The volume's path without its end node, to be extended by a file node and a new end.
  Record_.NamePath.assign(reinterpret_cast<UINT8 *>(Device),
                          reinterpret_cast<UINT8 *>(Device) + GetDevicePathSize(Device) - END_DEVICE_PATH_LENGTH);
  std::u16string Text = u"\\dir\\f.txt";
  Record_.NamePath.insert(Record_.NamePath.end(),
                          {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<UINT8>(4 + (Text.size() + 1) * 2), 0});
  const auto *Raw = reinterpret_cast<const UINT8 *>(Text.c_str());
  Record_.NamePath.insert(Record_.NamePath.end(), Raw, Raw + (Text.size() + 1) * 2);
  Record_.NamePath.insert(Record_.NamePath.end(), {END_DEVICE_PATH_TYPE, 0xFF, 4, 0});

  SHELL_FILE_HANDLE Handle = nullptr;
  ASSERT_EQ(ShellOpenFileByName(u"fs0:\\dir\\f.txt", &Handle, kRead, 0), EFI_SUCCESS);
  char Buffer[32] = {};
  UINTN Size = sizeof(Buffer);
  ASSERT_EQ(ShellReadFile(Handle, &Size, Buffer), EFI_SUCCESS);
  // The text shows that the file named by the device path was opened, as the provider did not look
  // at the name.
  EXPECT_EQ(std::string(Buffer, Size), "old shell");
  ShellCloseFile(&Handle);

  // An empty answer makes OldNameToPath return null, and the library turns a name without a path
  // into EFI_DEVICE_ERROR.
  Record_.NamePath.clear();
  EXPECT_EQ(ShellOpenFileByName(u"fs0:\\unknown", &Handle, kRead, 0), EFI_DEVICE_ERROR);
}
