// Dynamic commands as the shell meets them: found by enumerating the
// handles that carry the protocol and comparing names without regard to
// case, their help fetched as a pool copy the caller frees, and their
// handler run with the caller's shell protocols on the provider's image.
#include "DynamicCommandProvider.h"

#include <HostPkg/TestMachine.h>
#include <Protocol/ShellDynamicCommand.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Loads the built provider driver into a test machine for each test and talks to it as a shell
// would, through the handle database and the protocol records found there. Commands lists the
// records and Find picks one by name. Ran and OnProviderImage then show what a handler call left
// behind: the name in the variable, and the protocols on the provider's image. The tests rely on
// SetUp having started the image, since its entry point installs the commands.
class DynamicCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream File(std::filesystem::path(ZEL_BUILD_DIR) / "test-images" / "DynamicCommandProvider.efi",
                       std::ios::binary);
    Image_.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
    // A file that cannot be opened raises no error by itself; it only leaves the vector empty,
    // which is caught here.
    ASSERT_FALSE(Image_.empty());
    // The image comes from memory, so there is no device path to give. Provider receives the
    // handle that later checks look at.
    ASSERT_EQ(Bs()->LoadImage(FALSE, Machine.ImageHandle(), nullptr, Image_.data(), Image_.size(), &Provider),
              EFI_SUCCESS);
    ASSERT_EQ(Bs()->StartImage(Provider, nullptr, nullptr), EFI_SUCCESS);
  }

  EFI_BOOT_SERVICES *Bs() { return Machine.BootServices(); }

  // Works on its own copy and folds one UTF-16 unit at a time, which is enough for the plain ASCII
  // command names.
  static std::u16string Lower(std::u16string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(), [](char16_t C) { return (char16_t)std::towlower(C); });
    return Text;
  }

  // Every instance on the machine now, in handle-database order.
  std::vector<EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *> Commands() {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    std::vector<EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *> Result;
    // With no instance left the call reports an error instead of a count of zero, so this path
    // gives the empty list the unload test expects.
    if (Bs()->LocateHandleBuffer(ByProtocol, &gEfiShellDynamicCommandProtocolGuid, nullptr, &Count, &Handles) !=
        EFI_SUCCESS) {
      return Result;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Command = nullptr;
      EXPECT_EQ(Bs()->HandleProtocol(Handles[Index], &gEfiShellDynamicCommandProtocolGuid, (VOID **)&Command),
                EFI_SUCCESS);
      Result.push_back(Command);
    }
    // Only the handle array belongs to the caller. The records stay the provider's, so the
    // returned pointers are good only while it is loaded.
    EXPECT_EQ(Bs()->FreePool(Handles), EFI_SUCCESS);
    return Result;
  }

  // The instance whose name equals Name without regard to case.
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Find(const std::u16string &Name) {
    for (EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Command : Commands()) {
      // Both sides are folded and compared whole, so a part of a name finds nothing.
      if (Lower(Command->CommandName) == Lower(Name)) {
        return Command;
      }
    }
    return nullptr;
  }

  // The name the last command that ran left behind; reading clears it.
  std::u16string Ran() {
    CHAR16 Buffer[32] = {};
    // The size goes in as bytes, 64 here; the longer name, "dumpboard", needs 20 with its
    // terminator.
    UINTN Size = sizeof(Buffer);
    CHAR16 Name[] = PROVIDER_RAN_VARIABLE;
    if (Machine.RuntimeServices()->GetVariable(Name, &gProviderRanVariableGuid, nullptr, &Size, Buffer) !=
        EFI_SUCCESS) {
      return u"";
    }
    // Writing zero bytes deletes the variable, so a later check cannot pass on the name of an
    // earlier run.
    Machine.RuntimeServices()->SetVariable(Name, &gProviderRanVariableGuid, 0, 0, nullptr);
    return Buffer;
  }

  bool OnProviderImage(EFI_GUID *Guid) {
    VOID *Interface = nullptr;
    return Bs()->HandleProtocol(Provider, Guid, &Interface) == EFI_SUCCESS;
  }

  Host::TestMachine Machine;
  std::vector<char> Image_;
  EFI_HANDLE Provider = nullptr;
  // The shell's protocols pass through the command untouched; any object
  // stands in for them.
  int Shell_ = 0;
  // A separate object from Shell_, so the two addresses differ and a handler that swapped the
  // protocols would fail its own pointer checks.
  int Parameters_ = 0;
  EFI_SHELL_PROTOCOL *Shell() { return (EFI_SHELL_PROTOCOL *)&Shell_; }
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters() { return (EFI_SHELL_PARAMETERS_PROTOCOL *)&Parameters_; }
};

TEST_F(DynamicCommandTest, EachCommandHasAHandleOfItsOwnAndIsFoundInAnyCase) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(Bs()->LocateHandleBuffer(ByProtocol, &gEfiShellDynamicCommandProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  // The search lists a handle once however many protocols it has, so two entries mean two separate
  // handles.
  EXPECT_EQ(Count, 2u);
  EXPECT_EQ(Bs()->FreePool(Handles), EFI_SUCCESS);

  std::vector<std::u16string> Names;
  for (EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Command : Commands()) {
    Names.push_back(Command->CommandName);
  }
  // Sorted so that the check does not depend on the order in which the handles were created.
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"dumpboard", u"setboard"}));

  ASSERT_NE(Find(u"SetBoard"), nullptr);
  EXPECT_EQ(std::u16string(Find(u"SetBoard")->CommandName), u"setboard");
  ASSERT_NE(Find(u"DUMPBOARD"), nullptr);
  EXPECT_EQ(std::u16string(Find(u"DUMPBOARD")->CommandName), u"dumpboard");
  // Both names end in "board", so a match on part of a name would show up here.
  EXPECT_EQ(Find(u"board"), nullptr);
}

TEST_F(DynamicCommandTest, HelpIsAManualPageInPoolTheCallerFrees) {
  for (const std::u16string Name : {u"setboard", u"dumpboard"}) {
    SCOPED_TRACE(std::string(Name.begin(), Name.end()));
    EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Command = Find(Name);
    ASSERT_NE(Command, nullptr);
    // Two copies are held at the same time; were the first freed before the second call, the pool
    // could hand out the same address again.
    CHAR16 *First = Command->GetHelp(Command, "en");
    CHAR16 *Second = Command->GetHelp(Command, "en");
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_NE(First, Second) << "a new copy for every call";
    std::u16string Help(First);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(Help.rfind(u".TH " + Name + u" ", 0), 0u);
    EXPECT_NE(Help.find(u"\r\n.SH NAME\r\n" + Name + u" - "), std::u16string::npos);
    EXPECT_NE(Help.find(u"\r\n.SH SYNOPSIS\r\n"), std::u16string::npos);
    // The firmware frees only pool memory it handed out.
    EXPECT_EQ(Bs()->FreePool(First), EFI_SUCCESS);
    EXPECT_EQ(Bs()->FreePool(Second), EFI_SUCCESS);
  }
}

TEST_F(DynamicCommandTest, TheHandlerRunsTheCommandWithTheShellOnItsImage) {
  // Both commands run on the same image one after the other, so protocols left over from the first
  // would make the second abort.
  for (const std::u16string Name : {u"dumpboard", u"setboard"}) {
    SCOPED_TRACE(std::string(Name.begin(), Name.end()));
    EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Command = Find(Name);
    ASSERT_NE(Command, nullptr);
    EXPECT_EQ(Command->Handler(Command, Machine.SystemTable(), Parameters(), Shell()), SHELL_SUCCESS);
    EXPECT_EQ(Ran(), Name);
    EXPECT_FALSE(OnProviderImage(&gProviderShellProtocolGuid)) << "removed again after the call";
    EXPECT_FALSE(OnProviderImage(&gProviderShellParametersProtocolGuid));
  }
}

TEST_F(DynamicCommandTest, TheHandlerAbortsWhenItCannotInstallTheShell) {
  // A shell protocol already on the provider's image blocks the install.
  int Other = 0;
  ASSERT_EQ(Bs()->InstallProtocolInterface(&Provider, &gProviderShellProtocolGuid, EFI_NATIVE_INTERFACE, &Other),
            EFI_SUCCESS);
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Command = Find(u"setboard");
  ASSERT_NE(Command, nullptr);
  EXPECT_EQ(Command->Handler(Command, Machine.SystemTable(), Parameters(), Shell()), SHELL_ABORTED);
  // Ran gives an empty string when the variable does not exist, which shows that RunCommand was
  // never reached.
  EXPECT_EQ(Ran(), u"") << "the command did not run";
  EXPECT_FALSE(OnProviderImage(&gProviderShellParametersProtocolGuid)) << "nothing half installed";
  VOID *Still = nullptr;
  // The interface that was there first must survive: an aborted call has nothing of its own to
  // remove.
  EXPECT_EQ(Bs()->HandleProtocol(Provider, &gProviderShellProtocolGuid, &Still), EFI_SUCCESS);
  EXPECT_EQ(Still, &Other);
}

TEST_F(DynamicCommandTest, UnloadingTheProviderRemovesBothCommands) {
  // Unloading goes through the image's unload routine, and an error from that routine would make
  // this call fail.
  ASSERT_EQ(Bs()->UnloadImage(Provider), EFI_SUCCESS);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(Find(u"setboard"), nullptr);
}

}  // namespace
