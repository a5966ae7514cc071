// zelhost runs with the completion driver: Corvane from the machine's own
// firmware volume and from the folder volume the completion driver serves
// when the machine has none (in both the test application reads the build's
// values through the protocol), and the shell on the driver's routing.
#include "CompletionTestSupport.h"

#include <HostPkg/TestFolder.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

using namespace CompletionTest;

namespace {

struct ZelhostRun {
  int Status;
  std::string Output;
};

ZelhostRun Zelhost(const std::string &Arguments, const std::filesystem::path &Boot,
                   const std::string &BootArguments = "") {
  const std::string Command = (kBuild / "zelhost").string() + " --headless --transcript - " + Arguments + " --boot " +
                              Boot.string() + " -- " + BootArguments + " 2>&1 < /dev/null";
  ZelhostRun Result{-1, {}};
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    return Result;
  }
  char Buffer[4096];
  for (size_t Count; (Count = std::fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0;) {
    Result.Output.append(Buffer, Count);
  }
  const int Raw = pclose(Pipe);
  Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  return Result;
}

}  // namespace

TEST(CorvaneOnZelhost, ServesTheBuildsValuesFromEitherFirmwareVolume) {
  Host::TestFolder Folder("zel-corvane-folder");
  std::filesystem::copy_file(kCorvane, Folder / "Corvane.efi");
  WriteFile(FirmwareFileFolder(Folder.Path(), kCorvaneFile) / "RAW", FileBytes(kDatabase));
  const std::string FromFolder = "--volume " + Folder.String() + " --driver " + (Folder / "Corvane.efi").string();
  struct {
    const char *Name;
    std::string Arguments;
    bool Serves;
  } Cases[] = {
      {"the machine's volume",
       "--fv-driver " + std::string(kCorvaneFile) + ":" + kCorvane.string() + ":" + kDatabase.string(), true},
      {"the completion driver's folder volume", FromFolder, true},
      {"no completion driver", FromFolder + " --completion " + (Folder / "missing.efi").string(), false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const ZelhostRun Result = Zelhost(Case.Arguments, kBuild / "test-images" / "PcdProbe.efi");
    // Without its database the driver does not start (a debug build stops
    // the machine at the assertion), so the run fails.
    EXPECT_EQ(Result.Status == 0, Case.Serves) << Result.Status << "\n" << Result.Output;
    // The values of Corvane.settings.
    for (const char *Line : {"PCD gZelTokenSpaceGuid.PcdPlatformBootTimeOut = uint16 5",
                             "PCD gZelTokenSpaceGuid.PcdTestKeyUsed = bool false", "PcdProbe: 3 tokens"}) {
      EXPECT_EQ(Result.Output.find(Line) != std::string::npos, Case.Serves) << Line << "\n" << Result.Output;
    }
  }
}

// zelhost has no configuration routing of its own: the shell, whose HII
// services need one, starts on the completion driver's.
TEST(CorvaneOnZelhost, TheShellRunsOnTheCompletionDriversRouting) {
  Host::TestFolder Folder("zel-completion-shell");
  WriteFile(Folder / "keys.txt", {'e', 'x', 'i', 't', '{', 'E', 'n', 't', 'e', 'r', '}'});
  const std::string Keys = "--keys " + (Folder / "keys.txt").string();
  const std::filesystem::path Shell = kBuild / "images" / "Shell.efi";
  EXPECT_EQ(Zelhost(Keys, Shell, "-nostartup").Status, 0);
  EXPECT_NE(Zelhost(Keys + " --completion " + (Folder / "missing.efi").string(), Shell, "-nostartup").Status, 0);
}
