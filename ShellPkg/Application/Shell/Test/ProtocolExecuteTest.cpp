// Starting images with their own shell-parameters protocol, in a given
// environment, and the protocol's Execute in place or in a nested shell.
#include "ProtocolFilesFixture.h"

#include "ShellCoreProbe.h"

extern "C++" {
#include <Library/DevicePathLib.h>

#include "ShellEnvVar.h"
}

namespace ProtocolFilesTests {
namespace {

// The probe and driver images are taken from the build tree, so the tests below can start real
// images, not fakes.
const std::filesystem::path kTestImages = std::filesystem::path(ZEL_BUILD_DIR) / "test-images";
// StoreRaw looks only at the non-volatile bit of these masks, but StoredShellVariable hands back
// the whole mask, so the tests compare against exactly 2 (volatile) or 3 (persistent).
constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNonVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_NON_VOLATILE;

// The tests start a probe image that stands on volume 0 as tools/app.efi. The probe leaves what it
// saw in variables under its own GUID, and Probe reads them back once the image has returned.
class ProtocolExecuteTest : public ShellCoreFixture {
 protected:
  void SetUp() override {
    ShellCoreFixture::SetUp();
    CopyImage(kTestImages / "ShellCoreProbe.efi", 0, "tools/app.efi");
  }

  // What the probe reported under Name, or "(none)".
  std::string Probe(const std::u16string &Name) {
    constexpr EFI_GUID Guid = A2_PROBE_GUID;
    auto Value = StoredVariable(Name, Guid);
    return Value.has_value() ? Narrow(Value->second) : "(none)";
  }

  // Two results come out of a start: the return value tells whether the image could be started,
  // and ExitStatus receives what the image itself returned. The device path made from Path belongs
  // to this helper and is freed after the start. The null check is an EXPECT because a gtest
  // ASSERT cannot be used in a function that returns a value.
  EFI_STATUS Start(const std::u16string &Path, const std::u16string &Line, const CHAR16 **Environment,
                   EFI_STATUS *ExitStatus) {
    EFI_DEVICE_PATH_PROTOCOL *Device = EfiShellGetDevicePathFromFilePath(Path.c_str());
    EXPECT_NE(Device, nullptr);
    EFI_HANDLE Parent = Machine.ImageHandle();
    EFI_STATUS Status = StartImageWithArguments(&Parent, Device, Line.c_str(), Environment, ExitStatus);
    Bs()->FreePool(Device);
    return Status;
  }

  // Points the shell's own image paths at File on FS0:, as start-up would
  // for a shell loaded from there.
  void ShellImageIs(const std::u16string &File) {
    // DevicePathFromHandle gives the path installed on the handle, so the shell's record gets a
    // duplicate of its own. FileDevicePath with a null device builds a path that holds just the
    // file node, and the two parts are kept apart.
    EFI_HANDLE Fs0 = FileSystemOf(u"FS0:");
    ShellInfoObject.ImageDevPath = DuplicateDevicePath(DevicePathFromHandle(Fs0));
    ShellInfoObject.FileDevPath = FileDevicePath(nullptr, File.c_str());
  }
};

TEST_F(ProtocolExecuteTest, AnApplicationGetsItsLineAsLoadOptionsAndArgv) {
  struct {
    const char16_t *Line;
    const char *Options;
    const char *Argv;
  } Cases[] = {
      {u"app.efi -v", "app.efi -v", "FS0:\\tools\\app.efi|-v"},
      // A caret keeps a "#" for the image, which gets the "#" alone.
      {u"app.efi ^#x", "app.efi #x", "FS0:\\tools\\app.efi|#x"},
      {u"app.efi \"a b\" c", "app.efi \"a b\" c", "FS0:\\tools\\app.efi|a b|c"},
      // With no words at all the image still gets its own path.
      {u"", "", "FS0:\\tools\\app.efi"},
  };
  // The first argument is the image's full path, not the line's first word: "app.efi -v" gives
  // "FS0:\tools\app.efi" and "-v". Load options keep the quotes of the line, while the arguments
  // lose them.
  for (auto &Case : Cases) {
    SCOPED_TRACE(Case.Options);
    EFI_STATUS Exit = EFI_ABORTED;
    ASSERT_EQ(Start(u"fs0:\\tools\\app.efi", Case.Line, nullptr, &Exit), EFI_SUCCESS);
    EXPECT_EQ(Exit, EFI_SUCCESS);
    EXPECT_EQ(Probe(u"Argv"), Case.Argv);
    // The empty line comes after cases that did report options, so "(none)" also shows that no
    // older value is left to be mistaken for this run's.
    EXPECT_EQ(Probe(u"Options"), *Case.Options == 0 ? "(none)" : Case.Options);
  }
}

TEST_F(ProtocolExecuteTest, TheImagesOwnStatusIsNoFailureOfTheStart) {
  EFI_STATUS Exit = EFI_SUCCESS;
  // The probe reads its number as hexadecimal, so "status 15" returns 0x15. That value lands in
  // Exit while the start still reports success, and the next call shows that a caller may pass
  // null when it doesn't want it.
  EXPECT_EQ(Start(u"fs0:\\tools\\app.efi", u"app.efi status 15", nullptr, &Exit), EFI_SUCCESS);
  EXPECT_EQ(Exit, (EFI_STATUS)0x15);
  EXPECT_EQ(Start(u"fs0:\\tools\\app.efi", u"app.efi status 15", nullptr, nullptr), EFI_SUCCESS);

  EFI_HANDLE Parent = Machine.ImageHandle();
  // A device path is made even for a file that isn't there, so the error has to come from the
  // start. The null parent handle is a separate refusal with its own status.
  EFI_DEVICE_PATH_PROTOCOL *Missing = EfiShellGetDevicePathFromFilePath(u"fs0:\\none.efi");
  EXPECT_TRUE(EFI_ERROR(StartImageWithArguments(&Parent, Missing, u"none.efi", nullptr, &Exit)));
  EXPECT_EQ(StartImageWithArguments(nullptr, Missing, u"none.efi", nullptr, &Exit), EFI_INVALID_PARAMETER);
  Bs()->FreePool(Missing);
}

TEST_F(ProtocolExecuteTest, TheImageWritesToTheShellsCurrentStandardOutput) {
  EFI_STATUS Exit = EFI_ABORTED;
  ASSERT_EQ(Start(u"fs0:\\tools\\app.efi", u"app.efi write probe-said-this", nullptr, &Exit), EFI_SUCCESS);
  EXPECT_NE(Transcript().find("probe-said-this"), std::string::npos);
}

TEST_F(ProtocolExecuteTest, ADriverImageIsNoApplication) {
  CopyImage(kTestImages / "HostTestDriver.efi", 0, "drv.efi");
  // The odd starting value serves as a marker: it must still be there afterwards, because a driver
  // gives no exit status to report. The caller sees success, and only the printed message tells
  // that the image was turned down.
  EFI_STATUS Exit = (EFI_STATUS)0x77;
  EXPECT_EQ(Start(u"fs0:\\drv.efi", u"drv.efi", nullptr, &Exit), EFI_SUCCESS);
  EXPECT_EQ(Exit, (EFI_STATUS)0x77);
  EXPECT_NE(Transcript().find("The image is not an application."), std::string::npos);
}

TEST_F(ProtocolExecuteTest, AnEnvironmentHoldsForTheChildOnlyAndLeavesPersistentVariablesAlone) {
  StoreRaw(u"keep", kNonVolatile, u"1");
  StoreRaw(u"vol", kVolatile, u"2");
  StoreRaw(u"shadow", kNonVolatile, u"parent");
  // The list ends with a null pointer, and each entry is "name=value". Entry "shadow=child"
  // collides with a persistent variable on purpose: the stored "parent" wins, and the child never
  // sees "child".
  const CHAR16 *Environment[] = {u"a=b", u"shadow=child", nullptr};
  struct {
    const char16_t *Name;
    const char *SeenByChild;
  } Cases[] = {
      {u"a", "2:b"},
      {u"vol", "missing"},
      // While the child runs, the persistent variables are in the store
      // untouched: a reset at that moment would lose none of them.
      {u"keep", "3:1"},
      {u"shadow", "3:parent"},
  };
  // The probe looks up one name per run, so the environment is swapped in and out anew for each
  // case. It answers "attributes:value": "2:b" is a volatile b, "3:1" a persistent 1. A volatile
  // variable the list doesn't name, such as vol, is missing for the child.
  for (auto &Case : Cases) {
    SCOPED_TRACE(Narrow(Case.Name));
    std::u16string Line = u"app.efi getenv " + std::u16string(Case.Name);
    EFI_STATUS Exit = EFI_ABORTED;
    ASSERT_EQ(Start(u"fs0:\\tools\\app.efi", Line, Environment, &Exit), EFI_SUCCESS);
    EXPECT_EQ(Probe(u"Env"), Case.SeenByChild);

    // After each run the parent's variables must be back with their old attributes and values. The
    // last two checks ask the shell's own lookup as well as the store, since both have to agree.
    EXPECT_FALSE(StoredShellVariable(u"a").has_value());
    EXPECT_EQ(StoredShellVariable(u"keep"), std::make_pair(kNonVolatile, std::u16string(u"1")));
    EXPECT_EQ(StoredShellVariable(u"vol"), std::make_pair(kVolatile, std::u16string(u"2")));
    EXPECT_EQ(StoredShellVariable(u"shadow"), std::make_pair(kNonVolatile, std::u16string(u"parent")));
    EXPECT_EQ(Narrow(Text(EfiShellGetEnv(u"vol"))), "2");
    EXPECT_EQ(EfiShellGetEnv(u"a"), nullptr);
  }
}

TEST_F(ProtocolExecuteTest, RunningInThisShellSwapsTheEnvironmentAroundTheLine) {
  StoreRaw(u"keep", kNonVolatile, u"1");
  StoreRaw(u"vol", kVolatile, u"2");
  const CHAR16 *Environment[] = {u"a=b", u"keep=child", nullptr};
  EFI_STATUS CommandStatus = EFI_ABORTED;
  // No new image of the shell is involved here: the line runs in this instance, so its own
  // environment is what changes for the duration and has to be restored afterwards.
  EXPECT_EQ(ExecuteInThisShell(u"fs0:\\tools\\app.efi getenv a", Environment, &CommandStatus), EFI_SUCCESS);
  EXPECT_EQ(Probe(u"Env"), "2:b");
  EXPECT_EQ(CommandStatus, EFI_SUCCESS);
  EXPECT_EQ(StoredShellVariable(u"keep"), std::make_pair(kNonVolatile, std::u16string(u"1")));
  EXPECT_EQ(StoredShellVariable(u"vol"), std::make_pair(kVolatile, std::u16string(u"2")));
  EXPECT_FALSE(StoredShellVariable(u"a").has_value());
  EXPECT_EQ(Narrow(Text(EfiShellGetEnv(u"keep"))), "1");

  // An entry without "=" can't be turned into a variable. The call is refused, and the volatile
  // variables must still be there after the refusal.
  const CHAR16 *Broken[] = {u"noequals", nullptr};
  EXPECT_EQ(ExecuteInThisShell(u"fs0:\\tools\\app.efi status 3", Broken, &CommandStatus), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StoredShellVariable(u"vol"), std::make_pair(kVolatile, std::u16string(u"2")));
}

TEST_F(ProtocolExecuteTest, NestingIsOffOnlyWithTheSwitchAndTheVariable) {
  struct {
    bool NoNest;
    const char16_t *Value;  // nullptr: no variable
    bool Nest;
  } Cases[] = {
      {false, u"True", true}, {true, u"True", false}, {true, u"tRUE", false},
      {true, u"False", true}, {true, nullptr, true},
  };
  // Both conditions are needed to turn nesting off: the switch and a value of "true" in any case.
  // With the switch set, "False" or no variable still allows it. A null value removes what the row
  // before had stored.
  for (auto &Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.NoNest) + (Case.Value == nullptr ? "" : Narrow(Case.Value)));
    ShellInfoObject.ShellInitSettings.BitUnion.Bits.NoNest = Case.NoNest ? 1 : 0;
    StoreShellVariable(u"nonesting", Case.Value, TRUE);
    EXPECT_EQ(MayNestShell() == TRUE, Case.Nest);
  }
}

TEST_F(ProtocolExecuteTest, ExecuteStartsTheShellImageWithTheExitSwitch) {
  // The probe stands in for the shell image: it shows the line a nested
  // shell would be given.
  ShellImageIs(u"\\tools\\app.efi");
  EFI_HANDLE Parent = Machine.ImageHandle();
  // The line is a writable array because Execute takes a pointer to non-const characters.
  CHAR16 Line[] = u"echo hi";
  EFI_STATUS Code = EFI_ABORTED;
  ASSERT_EQ(EfiShellExecute(&Parent, Line, nullptr, &Code), EFI_SUCCESS);
  // The load options begin with a fixed "Shell.efi", whatever the image is called, while the first
  // argument shows the path really started. The exit switch comes before the caller's line.
  EXPECT_EQ(Probe(u"Options"), "Shell.efi -_exit echo hi");
  EXPECT_EQ(Probe(u"Argv"), "FS0:\\tools\\app.efi|-_exit|echo|hi");
  EXPECT_EQ(Code, EFI_SUCCESS);
}

TEST_F(ProtocolExecuteTest, WithoutNestingExecuteRunsTheLineInThisShell) {
  // No file exists under this name, so an attempt to start a nested shell would fail. Success
  // therefore means that the line ran in this instance, which the arguments without "-_exit"
  // confirm.
  ShellImageIs(u"\\no-shell-here.efi");
  ShellInfoObject.ShellInitSettings.BitUnion.Bits.NoNest = 1;
  StoreShellVariable(u"nonesting", u"TRUE", TRUE);
  EFI_HANDLE Parent = Machine.ImageHandle();
  CHAR16 Line[] = u"fs0:\\tools\\app.efi status 9";
  EFI_STATUS Code = EFI_ABORTED;
  EXPECT_EQ(EfiShellExecute(&Parent, Line, nullptr, &Code), EFI_SUCCESS);
  EXPECT_EQ(Probe(u"Argv"), "FS0:\\tools\\app.efi|status|9");
  EXPECT_EQ(Code, (EFI_STATUS)9);
}

TEST_F(ProtocolExecuteTest, ANestedShellIsAnIndependentInstanceThatRunsTheLine) {
  // This time the built shell image is used, so the variable has to pass through two starts: from
  // Execute to the nested shell, and from there to the probe, which sees it as a volatile
  // "2:nested".
  CopyImage(std::filesystem::path(ZEL_BUILD_DIR) / "images" / "Shell.efi", 0, "Shell.efi");
  ShellImageIs(u"\\Shell.efi");
  StoreRaw(u"keep", kNonVolatile, u"1");
  EFI_HANDLE Parent = Machine.ImageHandle();
  CHAR16 Line[] = u"fs0:\\tools\\app.efi getenv a";
  CHAR16 Pair[] = u"a=nested";
  CHAR16 *Environment[] = {Pair, nullptr};
  EFI_STATUS Code = EFI_ABORTED;
  ASSERT_EQ(EfiShellExecute(&Parent, Line, Environment, &Code), EFI_SUCCESS);
  EXPECT_EQ(Probe(u"Argv"), "FS0:\\tools\\app.efi|getenv|a");
  EXPECT_EQ(Probe(u"Env"), "2:nested");
  EXPECT_FALSE(StoredShellVariable(u"a").has_value());
  EXPECT_EQ(StoredShellVariable(u"keep"), std::make_pair(kNonVolatile, std::u16string(u"1")));

  // A second nested shell starts from a fresh copy of the image and hands
  // back the status of what it ran.
  CHAR16 Again[] = u"fs0:\\tools\\app.efi status 7";
  ASSERT_EQ(EfiShellExecute(&Parent, Again, nullptr, &Code), EFI_SUCCESS);
  EXPECT_EQ(Probe(u"Argv"), "FS0:\\tools\\app.efi|status|7");
  EXPECT_EQ(Code, (EFI_STATUS)7);
  // This shell's protocol is back in place once the nested one is gone.
  EFI_SHELL_PROTOCOL *Current = nullptr;
  ASSERT_EQ(Bs()->LocateProtocol(&gEfiShellProtocolGuid, nullptr, (VOID **)&Current), EFI_SUCCESS);
  EXPECT_EQ(Current, ShellInfoObject.NewEfiShellProtocol);
}

}  // namespace
}  // namespace ProtocolFilesTests
