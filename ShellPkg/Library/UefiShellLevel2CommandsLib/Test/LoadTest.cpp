// load with the fixture images: drivers started with and without
// connecting, images that are refused, missing files, and the command's
// status over several files.
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>

#include <gmock/gmock.h>

#include <fstream>
#include <regex>

#include "MapLoadFixture.h"

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace MapLoadTest {
namespace {

// Runs load on a volume holding a driver that binds, a driver whose entry point fails, an
// application and a text file named like an image, and compares the status and console output with
// what is expected. Each test gives a line and its status to Run, which checks the status and
// returns the output without carriage returns, so that patterns can use plain newlines. Whether
// controllers were connected is seen from the line the fixture driver prints when it is started.
std::string Lf(std::string Text) {
  std::string Out;
  for (char Char : Text) {
    if (Char != '\r') {
      Out += Char;
    }
  }
  return Out;
}

// Counts the handles that carry the loaded image protocol. LocateHandleBuffer allocates the array,
// so it has to be freed here; on an error there is no array and the count is 0.
UINTN LoadedImages() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiLoadedImageProtocolGuid, nullptr, &Count, &Handles))) {
    return 0;
  }
  gBS->FreePool(Handles);
  return Count;
}

class LoadTest : public MapLoadShellTest {
 protected:
  void SetUp() override {
    MapLoadShellTest::SetUp();
    CopyImage("LoadTestDriver", "driver.efi");
    CopyImage("LoadTestFailingDriver", "failing.efi");
    CopyImage("ShellProbe", "probe.efi");
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a command opens it.
    std::ofstream(Volume0 / "text.efi") << "not an image\n";
  }

  // Expected is the command's SHELL_STATUS; the line reports it as a status.
  std::string Run(const std::u16string &Line, UINTN Expected) {
    // Starts as an error, so a run that leaves it unset cannot pass for success.
    EFI_STATUS Status = EFI_ABORTED;
    EXPECT_EQ(MapLoadShellTest::Run(Line, &Status), EFI_SUCCESS) << Narrow(Line.c_str());
    // A failure comes back with the error bit set, so SHELL_NOT_FOUND, 14, is expected as
    // ENCODE_ERROR(14). Zero has to stay as it is, since encoding it would turn success into an
    // error.
    EXPECT_EQ(Status, Expected == 0 ? EFI_SUCCESS : ENCODE_ERROR(Expected)) << Narrow(Line.c_str());
    return Lf(Output());
  }
};

// Four backslashes in the source are two in the pattern, which match one in the output. The load
// address varies, so any hexadecimal number is accepted.
constexpr const char *kLoaded = "Image 'FS0:\\\\driver.efi' loaded at [0-9A-F]+ - Success\n";

TEST_F(LoadTest, StartsADriverAndConnectsControllersUnlessTold) {
  // Each load is a new instance of the driver, which binds once.
  EXPECT_THAT(Run(u"load driver.efi", SHELL_SUCCESS), MatchesRegex(std::string(kLoaded) + "load test driver: bound\n"));
  // MatchesRegex has to match the whole output, so a "bound" line after the load message would
  // fail this check.
  EXPECT_THAT(Run(u"load -nc driver.efi", SHELL_SUCCESS), MatchesRegex(kLoaded));
}

TEST_F(LoadTest, RefusesWhatIsNoDriverAndReportsTheFirstFailure) {
  struct Case {
    const char16_t *Line;
    UINTN Status;
    std::string Pattern;
  };
  const Case Cases[] = {
      {u"load probe.efi", SHELL_DEVICE_ERROR, "Image 'FS0:\\\\probe.efi' is not a driver.\n"},
      {u"load text.efi", SHELL_DEVICE_ERROR, "Image 'FS0:\\\\text.efi' is not an image.\n"},
      {u"load failing.efi", SHELL_DEVICE_ERROR, "Image 'FS0:\\\\failing.efi' error in StartImage: Device Error\n"},
      {u"load missing.efi", SHELL_NOT_FOUND, "load: File not found - 'missing.efi'\n"},
      {u"load missing.efi -nc driver.efi", SHELL_NOT_FOUND,
       "load: File not found - 'missing.efi'\n" + std::string(kLoaded)},
      // A later success does not hide an earlier failure.
      {u"load -nc failing.efi driver.efi", SHELL_DEVICE_ERROR,
       "Image 'FS0:\\\\failing.efi' error in StartImage: Device Error\n" + std::string(kLoaded)},
      {u"load -nc probe.efi missing.efi", SHELL_DEVICE_ERROR,
       "Image 'FS0:\\\\probe.efi' is not a driver.\nload: File not found - 'missing.efi'\n"},
      {u"load", SHELL_INVALID_PARAMETER, "load: Too few arguments.\n"},
      {u"load -x driver.efi", SHELL_INVALID_PARAMETER, "load: Unknown flag - '-x'\n"},
  };
  for (const Case &Row : Cases) {
    EXPECT_THAT(Run(Row.Line, Row.Status), MatchesRegex(Row.Pattern)) << Narrow(Row.Line);
  }
}

TEST_F(LoadTest, UnloadsAnApplicationAgain) {
  // The count is compared with an earlier one because other images may be loaded already.
  const UINTN Before = LoadedImages();
  Run(u"load probe.efi", SHELL_DEVICE_ERROR);
  EXPECT_EQ(LoadedImages(), Before);
}

TEST_F(LoadTest, LoadsEveryMatchOfAWildcardInOrderAndGoesOnAfterAFailure) {
  // The pattern needs an i ahead of ".efi", which driver and failing have and probe and text do
  // not.
  EXPECT_THAT(Run(u"load -nc *i*.efi", SHELL_DEVICE_ERROR),
              MatchesRegex("Image 'FS0:\\\\driver.efi' loaded at [0-9A-F]+ - Success\n"
                           "Image 'FS0:\\\\failing.efi' error in StartImage: Device Error\n"));
}

TEST_F(LoadTest, ABreakBeforeTheNextFileEndsTheCommandAborted) {
  // Signalled before the line runs, so the break is already waiting when load comes to its first
  // file.
  ASSERT_EQ(gBS->SignalEvent(gShellProtocol->ExecutionBreak), EFI_SUCCESS);
  EXPECT_THAT(Run(u"load -nc driver.efi", SHELL_ABORTED), Not(HasSubstr("loaded")));
}

}  // namespace
}  // namespace MapLoadTest
