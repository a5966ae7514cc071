// The shell's own shell-parameters protocol: its arguments from the load
// options and "ShellOpt", installation as root shell or over a parent
// shell's instance, removal, and the swapping of a command's arguments.
#include <HostPkg/Memory.h>
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C++" {
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/LoadedImage.h>

#include "FileHandleWrappers.h"
#include "ShellEnvVar.h"
#include "ShellParametersProtocol.h"
}

namespace {

// Runs the install, remove and swap functions against a test machine's protocol database. Each
// test must give back the pool it took, since TearDown compares the buffer count with the one from
// SetUp.
class ParametersProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    // The constructors set gBS and gRT, so they have to run before the first service call.
    RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
    ASSERT_EQ(gBS->HandleProtocol(Machine.ImageHandle(), &gEfiLoadedImageProtocolGuid,
                                  reinterpret_cast<VOID **>(&LoadedImage)),
              EFI_SUCCESS);
    // Taken last, so that what the library constructors allocate is not counted as a leak.
    Before = PoolBuffers();
  }
  void TearDown() override {
    // Tests point the load options at local strings, which are gone by the time TearDown runs.
    LoadedImage->LoadOptions = nullptr;
    LoadedImage->LoadOptionsSize = 0;
    // Compared before the destructors run, because they could release buffers that Before
    // includes.
    EXPECT_EQ(PoolBuffers(), Before);
    RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable());
    // The shell's state is global. Without the reset, the next test could see this one's
    // OldShellParameters.
    ShellInfoObject = SHELL_INFO{};
  }

  // Counts buffers, not bytes, and includes those that have no owner as well as those owned by the
  // image.
  size_t PoolBuffers() {
    auto &Memory = Machine.Machine().Memory();
    return Memory.PoolSizesOwnedBy(nullptr).size() + Memory.PoolSizesOwnedBy(Machine.ImageHandle()).size();
  }

  // The value is stored without a terminator, so whoever reads it has to go by the size.
  void SetShellOpt(const std::u16string &Text) {
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"ShellOpt"), &SHELL_VARIABLE_GUID, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                               Text.size() * sizeof(CHAR16), const_cast<char16_t *>(Text.data())),
              EFI_SUCCESS);
  }

  EFI_SHELL_PARAMETERS_PROTOCOL *Installed() {
    VOID *Interface = nullptr;
    if (gBS->HandleProtocol(Machine.ImageHandle(), &gEfiShellParametersProtocolGuid, &Interface) != EFI_SUCCESS) {
      return nullptr;
    }
    return static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(Interface);
  }

  // Argv is not touched when Argc is 0, so a null Argv gives an empty list.
  static std::vector<std::u16string> Arguments(const EFI_SHELL_PARAMETERS_PROTOCOL *Params) {
    std::vector<std::u16string> Result;
    for (UINTN Index = 0; Index < Params->Argc; Index++) {
      Result.emplace_back(Params->Argv[Index]);
    }
    return Result;
  }

  Host::TestMachine Machine;
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  size_t Before = 0;
};

TEST_F(ParametersProtocol, RootShellWithoutOptionsHasNoArgumentsAndTheConsoleFiles) {
  EFI_SHELL_PARAMETERS_PROTOCOL *Params = nullptr;
  BOOLEAN Root = FALSE;
  ASSERT_EQ(InstallParametersInterface(&Params, &Root), EFI_SUCCESS);
  EXPECT_TRUE(Root);
  EXPECT_EQ(ShellInfoObject.OldShellParameters, nullptr);
  EXPECT_EQ(Installed(), Params);
  EXPECT_EQ(Params->Argc, 0u);
  EXPECT_EQ(Params->Argv, nullptr);
  EXPECT_EQ(Params->StdIn, &gStdInFile);
  EXPECT_EQ(Params->StdOut, &gStdOutFile);
  EXPECT_EQ(Params->StdErr, &gStdErrFile);
  EXPECT_EQ(RemoveParametersInterface(Params), EFI_SUCCESS);
  EXPECT_EQ(Installed(), nullptr);
}

TEST_F(ParametersProtocol, ArgumentsComeFromLoadOptionsAndShellOpt) {
  struct OptionsCase {
    const char *Name;
    std::u16string LoadOptions;
    bool Terminated;  // the size includes a terminator; else a stray character follows
    bool GiveLoadOptions;
    std::u16string ShellOpt;  // empty: no variable
    std::vector<std::u16string> Arguments;
  };
  const OptionsCase Cases[] = {
      {"load options only", u"Shell.efi -nomap \"a b\"", true, true, u"", {u"Shell.efi", u"-nomap", u"a b"}},
      {"unterminated load options", u"Shell.efi x", false, true, u"", {u"Shell.efi", u"x"}},
      {"ShellOpt only", u"", false, false, u"-nostartup  y", {u"-nostartup", u"y"}},
      {"both, neither hides the other",
       u"Shell.efi -a",
       true,
       true,
       u"-nomap z",
       {u"Shell.efi", u"-a", u"-nomap", u"z"}},
      {"ShellOpt longer than the load options",
       u"S",
       false,
       true,
       u"-noversion -nomap",
       {u"S", u"-noversion", u"-nomap"}},
      {"load options of only a terminator", u"", true, true, u"", {}},
  };
  for (const OptionsCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The stray 'Q' lies just past the counted characters. For "Shell.efi x" the size covers 11
    // characters, 22 bytes; a parser that ran on would return "xQ" as the last argument.
    std::u16string Options = Case.LoadOptions + (Case.Terminated ? u"" : u"Q");
    UINTN Characters = Case.LoadOptions.size() + (Case.Terminated ? 1 : 0);
    LoadedImage->LoadOptions = Case.GiveLoadOptions ? Options.data() : nullptr;
    LoadedImage->LoadOptionsSize = Case.GiveLoadOptions ? UINT32(Characters * sizeof(CHAR16)) : 0;
    if (!Case.ShellOpt.empty()) {
      SetShellOpt(Case.ShellOpt);
    }
    EFI_SHELL_PARAMETERS_PROTOCOL *Params = nullptr;
    BOOLEAN Root = FALSE;
    ASSERT_EQ(InstallParametersInterface(&Params, &Root), EFI_SUCCESS);
    EXPECT_EQ(Arguments(Params), Case.Arguments);
    // Argv is null exactly when there are no arguments, as in the row with only a terminator.
    EXPECT_EQ(Params->Argv != nullptr, !Case.Arguments.empty());
    EXPECT_EQ(RemoveParametersInterface(Params), EFI_SUCCESS);
    // A size of 0 deletes the variable, so it cannot reach the next row. The status is ignored
    // because rows without ShellOpt have nothing to delete.
    gRT->SetVariable(const_cast<CHAR16 *>(u"ShellOpt"), &SHELL_VARIABLE_GUID, 0, 0, nullptr);
  }
}

TEST_F(ParametersProtocol, NestedShellReplacesAndRestoresTheParentsInstance) {
  EFI_SHELL_PARAMETERS_PROTOCOL Parent = {};
  // These differ from the console files a root shell gets, and output and error are crossed, so
  // the checks below can tell inherited files from defaults.
  Parent.StdIn = &gNulFile;
  Parent.StdOut = &gStdErrFile;
  Parent.StdErr = &gStdOutFile;
  EFI_HANDLE Handle = Machine.ImageHandle();
  ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gEfiShellParametersProtocolGuid, EFI_NATIVE_INTERFACE, &Parent),
            EFI_SUCCESS);

  std::u16string Options = u"Shell.efi -nonest";
  LoadedImage->LoadOptions = Options.data();
  // The extra character is the terminator that the string keeps after its text.
  LoadedImage->LoadOptionsSize = UINT32((Options.size() + 1) * sizeof(CHAR16));
  EFI_SHELL_PARAMETERS_PROTOCOL *Params = nullptr;
  BOOLEAN Root = FALSE;
  ASSERT_EQ(InstallParametersInterface(&Params, &Root), EFI_SUCCESS);
  EXPECT_FALSE(Root);
  EXPECT_EQ(ShellInfoObject.OldShellParameters, &Parent);
  EXPECT_EQ(Installed(), Params);
  EXPECT_EQ(Params->StdIn, Parent.StdIn);
  EXPECT_EQ(Params->StdOut, Parent.StdOut);
  EXPECT_EQ(Params->StdErr, Parent.StdErr);
  EXPECT_EQ(Arguments(Params), (std::vector<std::u16string>{u"Shell.efi", u"-nonest"}));

  EXPECT_EQ(RemoveParametersInterface(Params), EFI_SUCCESS);
  EXPECT_EQ(Installed(), &Parent);
  // Parent is a local, so it has to leave the protocol database before the test returns.
  EXPECT_EQ(gBS->UninstallProtocolInterface(Machine.ImageHandle(), &gEfiShellParametersProtocolGuid, &Parent),
            EFI_SUCCESS);
}

TEST_F(ParametersProtocol, CommandArgumentsAreSwappedInAndPutBack) {
  std::u16string Options = u"Shell.efi -nomap";
  LoadedImage->LoadOptions = Options.data();
  LoadedImage->LoadOptionsSize = UINT32((Options.size() + 1) * sizeof(CHAR16));
  EFI_SHELL_PARAMETERS_PROTOCOL *Params = nullptr;
  BOOLEAN Root = FALSE;
  ASSERT_EQ(InstallParametersInterface(&Params, &Root), EFI_SUCCESS);
  // Kept to show by address that the very same vector comes back, not a copy of it.
  CHAR16 **ShellArgv = Params->Argv;

  struct SwapCase {
    COMMAND_KIND Kind;
    std::vector<std::u16string> Arguments;
  };
  // A script's arguments keep their quotes, while the other two kinds lose them. In all three, the
  // quoted space does not split "a b".
  const SwapCase Cases[] = {
      {CommandKindInternal, {u"echo", u"a b", u"c"}},
      {CommandKindApplication, {u"echo", u"a b", u"c"}},
      {CommandKindScript, {u"echo", u"\"a b\"", u"c"}},
  };
  for (const SwapCase &Case : Cases) {
    CHAR16 **OldArgv = nullptr;
    UINTN OldArgc = 0;
    ASSERT_EQ(ReplaceArguments(Params, u"echo \"a b\" c", Case.Kind, &OldArgv, &OldArgc), EFI_SUCCESS);
    EXPECT_EQ(OldArgv, ShellArgv);
    EXPECT_EQ(OldArgc, 2u);
    EXPECT_EQ(Arguments(Params), Case.Arguments);
    // Reinstates the old vector and clears the caller's two variables, so they no longer refer to
    // what Params holds again. A command vector left behind would fail the pool check in TearDown.
    PutBackArguments(Params, &OldArgv, &OldArgc);
    EXPECT_EQ(OldArgv, nullptr);
    EXPECT_EQ(OldArgc, 0u);
    EXPECT_EQ(Params->Argv, ShellArgv);
    EXPECT_EQ(Arguments(Params), (std::vector<std::u16string>{u"Shell.efi", u"-nomap"}));
  }

  // Without old-value outputs the caller keeps the previous vector itself.
  CHAR16 **Held = Params->Argv;
  UINTN HeldCount = Params->Argc;
  EXPECT_EQ(ReplaceArguments(Params, u"app.efi -v", CommandKindApplication, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Arguments(Params), (std::vector<std::u16string>{u"app.efi", u"-v"}));
  EXPECT_EQ(HeldCount, 2u);
  // The replaced strings are still readable, so the call did not free a vector it had no output
  // for.
  EXPECT_EQ(std::u16string(Held[1]), u"-nomap");
  PutBackArguments(Params, &Held, &HeldCount);

  // An unclosed quote keeps what came before it.
  CHAR16 **OldArgv = nullptr;
  UINTN OldArgc = 0;
  // Even on failure the old vector is handed out and Params holds the partial one, so the
  // arguments must be put back here too.
  EXPECT_EQ(ReplaceArguments(Params, u"echo \"abc", CommandKindInternal, &OldArgv, &OldArgc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Arguments(Params), (std::vector<std::u16string>{u"echo"}));
  PutBackArguments(Params, &OldArgv, &OldArgc);

  EXPECT_EQ(RemoveParametersInterface(Params), EFI_SUCCESS);
}

}  // namespace
