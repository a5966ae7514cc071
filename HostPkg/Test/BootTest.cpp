// The boot flow (Machine::Boot) in process, and zelhost as a program.
#include <HostPkg/TestFolder.h>
#include <HostPkg/Images.h>
#include <HostPkg/TestMachine.h>

#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/VariableLock.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Boots fixture images in two ways: by calling Machine::Boot on a TestMachine, and by running the
// zelhost program through a shell. Images from the build folder are copied into scratch folders,
// so a test decides which folder or volume holds which file name. The fixture application takes a
// verb such as "return" with a status, which lets a test choose how the application ends; Boot and
// zelhost turn that into 0 or 1. Handle counts, image names and protocol lookups made after Boot
// show what it left behind in the machine.
const fs::path kBuild = ZEL_BUILD_DIR;
// Relies on kBuild being defined above: constants of one source file are initialized in the order
// of their definitions.
const fs::path kApp = kBuild / "test-images" / "HostTestApp.efi";
const fs::path kDriver = kBuild / "test-images" / "HostTestDriver.efi";

struct ScratchFolder {
  // Returns the path of the copy. copy_file without options throws when the target exists, so a
  // name can be added once per folder.
  fs::path Add(const fs::path &From, const std::string &As) const {
    fs::copy_file(From, Path / As);
    return Path / As;
  }
  // Must stay ahead of Path, which is initialized from it.
  Host::TestFolder Folder{"zel-boot"};
  const fs::path Path = Folder.Path();
};

// A failed lookup counts as zero handles. On success the handle buffer is pool memory owned by the
// caller, so it is freed even though the count is all that is wanted.
UINTN CountHandles(EFI_BOOT_SERVICES *Bs, EFI_GUID *Protocol) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (Bs->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &Count, &Handles) != EFI_SUCCESS) {
    return 0;
  }
  Bs->FreePool(Handles);
  return Count;
}

// Asks for the handles that carry the loaded image protocol at this moment and takes each name
// from the machine's own image records. An image that was unloaded is therefore absent, and a
// failed lookup gives an empty list.
std::vector<std::string> LoadedImageNames(Host::TestMachine &Machine) {
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  std::vector<std::string> Names;
  if (Bs->LocateHandleBuffer(ByProtocol, &gEfiLoadedImageProtocolGuid, nullptr, &Count, &Handles) == EFI_SUCCESS) {
    for (UINTN Index = 0; Index < Count; Index++) {
      Names.push_back(Machine.Machine().Images().NameOf(Handles[Index]));
    }
    Bs->FreePool(Handles);
  }
  return Names;
}

TEST(BootTest, TheBootApplicationGetsItsArgumentsAndItsStatusDecidesTheResult) {
  ScratchFolder Outside;
  const fs::path App = Outside.Add(kApp, "HostTestApp.efi");
  // The status travels to the application as text. 0x8000000000000003 has the top bit set, which
  // marks an error in a 64-bit EFI_STATUS, while 0x1 lacks it; both still end in 1, because just
  // EFI_SUCCESS gives 0.
  struct Case {
    std::vector<std::string> Arguments;
    int Expected;
  } Cases[] = {
      {{"return", "0"}, 0},
      {{"return", "0x8000000000000003"}, 1},
      {{"return", "0x1"}, 1},  // a warning is not EFI_SUCCESS
      {{}, 1},                 // the fixture refuses to run without a verb
  };
  for (const Case &Entry : Cases) {
    // A new machine for each row, so nothing from the previous boot can affect this one.
    Host::TestMachine Machine({.BootFile = App.string(), .BootArguments = Entry.Arguments});
    EXPECT_EQ(Machine.Machine().Boot(), Entry.Expected) << ::testing::PrintToString(Entry.Arguments);
  }
}

TEST(BootTest, ABootFileOutsideEveryVolumeBringsItsFolderAsAVolume) {
  ScratchFolder Volume, Outside;
  const fs::path Inside = Volume.Add(kApp, "Inner.efi");
  const fs::path Apart = Outside.Add(kApp, "Apart.efi");
  struct Case {
    fs::path BootFile;
    // The folder of Inner.efi is already configured as a volume, so the count stays 1. Apart.efi
    // lies outside it, so its own folder is added and the count is 2.
    UINTN Volumes;
  } Cases[] = {{Inside, 1}, {Apart, 2}};
  for (const Case &Entry : Cases) {
    Host::TestMachine Machine(
        {.Volumes = {Volume.Path.string()}, .BootFile = Entry.BootFile.string(), .BootArguments = {"return", "0"}});
    EXPECT_EQ(Machine.Machine().Boot(), 0) << Entry.BootFile;
    EXPECT_EQ(CountHandles(Machine.BootServices(), &gEfiSimpleFileSystemProtocolGuid), Entry.Volumes) << Entry.BootFile;
  }
}

TEST(BootTest, WithoutABootFileTheShellIsBootedElseTheDemo) {
  struct Case {
    const char *What;
    bool Shell;
    bool Demo;     // a runnable Demo.efi
    bool BadDemo;  // a Demo.efi that cannot load
    int Expected;
  } Cases[] = {
      {"shell before a broken demo", true, false, true, 0},
      {"demo when there is no shell", false, true, false, 0},
      {"nothing to boot", false, false, false, 1},
  };
  for (const Case &Entry : Cases) {
    // Demo and BadDemo both produce Demo.efi, so a row sets at most one of them, and a new folder
    // for each row keeps files from carrying over.
    ScratchFolder Volume;
    if (Entry.Shell) {
      Volume.Add(kApp, "Shell.efi");
    }
    if (Entry.Demo) {
      Volume.Add(kApp, "Demo.efi");
    }
    if (Entry.BadDemo) {
      std::ofstream(Volume.Path / "Demo.efi") << "not an image";
    }
    Host::TestMachine Machine({.Volumes = {Volume.Path.string()}, .BootArguments = {"return", "0"}});
    // The captured text is thrown away, but it has to be fetched: GoogleTest allows one stderr
    // capture at a time, and the next round starts another.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Machine.Machine().Boot(), Entry.Expected) << Entry.What;
    testing::internal::GetCapturedStderr();
  }
}

TEST(BootTest, DriversAreStartedInOrderBeforeTheApplicationAndABrokenOneIsReported) {
  ScratchFolder Outside;
  const fs::path Driver = Outside.Add(kDriver, "HostTestDriver.efi");
  const fs::path App = Outside.Add(kApp, "HostTestApp.efi");
  std::ofstream(Outside.Path / "Broken.efi") << "not an image";
  // The broken driver comes first, so the good one can be found loaded afterwards only if Boot
  // carried on past the failure.
  Host::TestMachine Machine({.Drivers = {(Outside.Path / "Broken.efi").string(), Driver.string()},
                             .BootFile = App.string(),
                             .BootArguments = {"return", "0"}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(Machine.Machine().Boot(), 0);
  const std::string Said = testing::internal::GetCapturedStderr();
  EXPECT_NE(Said.find("driver " + (Outside.Path / "Broken.efi").string() + ": LoadImage: Load Error"),
            std::string::npos)
      << Said;
  // Taken after Boot has returned, when the application has ended and its image should be unloaded
  // while the driver's stays.
  const std::vector<std::string> Names = LoadedImageNames(Machine);
  EXPECT_NE(std::find(Names.begin(), Names.end(), "HostTestDriver.efi"), Names.end()) << "the driver stays loaded";
  EXPECT_EQ(std::find(Names.begin(), Names.end(), "HostTestApp.efi"), Names.end()) << "the application is gone";
}

// The drivers run in the DXE phase; the variable lock comes when it ends,
// before the boot application.
TEST(BootTest, TheVariableLockIsInstalledAfterTheDriversBeforeTheApplication) {
  ScratchFolder Outside;
  const fs::path App = Outside.Add(kApp, "HostTestApp.efi");
  Host::TestMachine Machine({.BootFile = App.string(), .BootArguments = {"return", "0"}});
  VOID *Lock = nullptr;
  // The miss before Boot gives the later hit its meaning: it shows that setting up the machine
  // does not install the lock.
  EXPECT_EQ(Machine.BootServices()->LocateProtocol(&gVariableLockProtocolGuid, nullptr, &Lock), EFI_NOT_FOUND);
  EXPECT_EQ(Machine.Machine().Boot(), 0);
  EXPECT_EQ(Machine.BootServices()->LocateProtocol(&gVariableLockProtocolGuid, nullptr, &Lock), EFI_SUCCESS);
}

// Runs zelhost; returns its exit status and everything it printed.
int RunZelhost(const std::string &Arguments, std::string *Output) {
  // Arguments goes into a shell command line as it is, so blanks separate words. stderr joins the
  // pipe, and stdin is /dev/null so that a run cannot wait for the terminal the tests were started
  // from.
  const std::string Command = (kBuild / "zelhost").string() + " " + Arguments + " 2>&1 < /dev/null";
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    return -1;
  }
  char Buffer[4096];
  std::size_t Count;
  // Reads to end of file before pclose waits for the command. Appending by Count keeps zero bytes
  // in the output.
  while ((Count = std::fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0) {
    Output->append(Buffer, Count);
  }
  const int Status = pclose(Pipe);
  // A process ended by a signal has no exit status, so it is reported as -1, the same as a pipe
  // that could not be opened.
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

TEST(ZelhostTest, ExitStatusFollowsTheBootApplication) {
  ScratchFolder Outside;
  const fs::path App = Outside.Add(kApp, "HostTestApp.efi");
  // What follows "--" goes to the booted application. An error status from it, an unknown option
  // and an option lacking its value all end in 1, and --help counts as success.
  struct Case {
    std::string Arguments;
    int Expected;
  } Cases[] = {
      {"--headless --virtual-clock --boot " + App.string() + " -- return 0", 0},
      {"--headless --boot " + App.string() + " -- return 0x800000000000000E", 1},
      {"--help", 0},
      {"--headless --frobnicate", 1},
      {"--boot", 1},
  };
  for (const Case &Entry : Cases) {
    std::string Output;
    EXPECT_EQ(RunZelhost(Entry.Arguments, &Output), Entry.Expected) << Entry.Arguments << "\n" << Output;
  }
}

TEST(ZelhostTest, AHeadlessRunWaitingForKeysThatNeverComeEndsWithStatus2) {
  const fs::path Demo = kBuild / "test-images" / "Demo.efi";
  // The demo image is optional in a build, so its absence skips the test and does not fail it.
  if (!fs::exists(Demo)) {
    GTEST_SKIP() << "Demo.efi is not built";
  }
  ScratchFolder Volume;
  Volume.Add(Demo, "Demo.efi");
  // The second pass leaves out --virtual-clock: the dead wait must be noticed under either clock.
  // Its status 2 differs from the 1 expected of failed boots and bad options.
  for (const char *Clock : {"--virtual-clock", ""}) {
    std::string Output;
    EXPECT_EQ(RunZelhost(std::string("--headless ") + Clock + " --volume " + Volume.Path.string(), &Output), 2)
        << Output;
    EXPECT_NE(Output.find("waiting for input, but the key script is used up and no timer is pending"),
              std::string::npos)
        << Output;
  }
}

}  // namespace
