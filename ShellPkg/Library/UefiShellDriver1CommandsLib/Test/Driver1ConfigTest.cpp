// drvdiag and drvcfg on the sample driver: every diagnostic type, every
// action a configuration asks for, breaks at the prompt, handle texts that
// name nothing, and the HII package-list files.
#include <Library/DevicePathLib.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>
#include <gmock/gmock.h>

#include <vector>

#include "Driver1Fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace Driver1Test {
namespace {

using Bytes = std::vector<UINT8>;

// Runs drvdiag and drvcfg command lines through the shell and compares the status, the printed
// text and the state left behind. Line turns handles into typed numbers, and a key or a break is
// sent before RunStatus, since the command has already returned by the time it gives a status.
// Samples.Children() tells whether a controller was really stopped, and Export tells whether the
// HII database changed. Children and package strings change as a test goes on, so later steps can
// depend on earlier ones.
class ConfigTest : public Driver1CommandTest {
 protected:
  std::u16string Line(const std::u16string &Command, std::initializer_list<EFI_HANDLE> Handles) {
    std::u16string Text = Command;
    for (EFI_HANDLE Handle : Handles) {
      Text += u" " + Typed(Handle);
    }
    return Text;
  }
  void PressEnter() { Machine.Machine().Console().PushKey({SCAN_NULL, u'\r', 0}); }
  void Break() { ASSERT_EQ(gBS->SignalEvent(ShellInfoObject.NewEfiShellProtocol->ExecutionBreak), EFI_SUCCESS); }

  // A non-void helper cannot use ASSERT_EQ, which returns without a value, so a failed lookup is
  // recorded here and nullptr goes back to the caller.
  static EFI_HII_DATABASE_PROTOCOL *Database() {
    EFI_HII_DATABASE_PROTOCOL *Found = nullptr;
    EXPECT_EQ(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Found), EFI_SUCCESS);
    return Found;
  }
  // The first call passes size 0 to learn the size needed, the second fills a buffer of just that
  // size. A null handle exports all package lists, which lets a test compare the whole database.
  static Bytes Export(EFI_HII_HANDLE Handle) {
    UINTN Size = 0;
    EXPECT_EQ(Database()->ExportPackageLists(Database(), Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    Bytes Out(Size);
    EXPECT_EQ(Database()->ExportPackageLists(Database(), Handle, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)Out.data()),
              EFI_SUCCESS);
    return Out;
  }
  // Changes the string with ID 2 in the sample's package list, so that its export differs from an
  // earlier one. A failed ASSERT_EQ leaves this helper, not the calling test.
  void SetSampleString(const char16_t *Text) {
    EFI_HII_STRING_PROTOCOL *Strings = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Strings), EFI_SUCCESS);
    ASSERT_EQ(Strings->SetString(Strings, Samples.PackageList(), 2, (CHAR8 *)"en-US", (EFI_STRING)Text, nullptr),
              EFI_SUCCESS);
  }
  Bytes FileBytes(const std::string &Name) {
    std::string Text = ReadHostFile(Name);
    return Bytes(Text.begin(), Text.end());
  }
};

TEST_F(ConfigTest, DrvDiagRunsEveryTypeAndReportsFailures) {
  const std::string Driver = Number(Samples.DriverImage());
  const std::string Bus = Number(Samples.Bus());
  const std::string Child0 = Number(Samples.Children()[0]);
  const std::string Child1 = Number(Samples.Children()[1]);
  EXPECT_EQ(RunStatus(Line(u"drvdiag -c", {Samples.DriverImage()})), u"0x0");
  EXPECT_EQ(Output(), "Available Diagnostics.\nDriver [" + Driver + "]: \n  Drv[" + Driver + "] Ctrl[" + Bus +
                          "] Child[" + Child0 + "]\n  Drv[" + Driver + "] Ctrl[" + Bus + "] Child[" + Child1 + "]\n");
  // A third field of 00 stands for the controller itself, with no child. Both Device Error and
  // Unsupported end in 0xE, so the printed lines are what tell the failures apart.
  const struct {
    const char16_t *Command;
    std::u16string Status;
    std::vector<std::string> Lines;
  } Cases[] = {
      {u"drvdiag -s", u"0x0", {"DrvDiag - (" + Driver + "," + Bus + ",00) Result Success."}},
      {u"drvdiag -s -l eng", u"0x0", {"DrvDiag - (" + Driver + "," + Bus + ",00) Result Success."}},
      {u"drvdiag -s -c",
       u"0xE",
       {"DrvDiag - (" + Driver + "," + Bus + "," + Child0 + ") Result Device Error.",
        "DrvDiag - (" + Driver + "," + Bus + "," + Child1 + ") Result Device Error."}},
      {u"drvdiag -e", u"0xE", {"DrvDiag - (" + Driver + "," + Bus + ",00) Result Device Error."}},
      {u"drvdiag -m", u"0xE", {"DrvDiag - (" + Driver + "," + Bus + ",00) Result Unsupported."}},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Line(Case.Command, {Samples.DriverImage()})), Case.Status) << ShellTest::Narrow(Case.Command);
    for (const std::string &Expected : Case.Lines) {
      EXPECT_THAT(Output(), HasSubstr(Expected)) << ShellTest::Narrow(Case.Command);
    }
  }
}

// A handle text that names no live handle stops both commands before
// anything runs: never every driver in its place.
TEST_F(ConfigTest, HandleTextsThatNameNothingRunNothing) {
  const struct {
    std::u16string Line;
    std::string Text;
  } Cases[] = {
      {u"drvdiag -s zz", "zz"},
      {u"drvdiag -s 999", "999"},
      {Line(u"drvdiag -s", {Samples.DriverImage()}) + u" 0x7FF", "0x7FF"},
      {u"drvcfg -f 0 zz", "zz"},
      {u"drvcfg -v 999", "999"},
      {Line(u"drvcfg -f 1", {Samples.DriverImage()}) + u" q", "q"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), u"0x2") << ShellTest::Narrow(Case.Line);
    // The message starts with the command name, cut from the line at its first space, as drvdiag
    // from drvdiag -s 999. Comparing the whole output also shows that no result was printed beside
    // the message.
    const std::string Command = ShellTest::Narrow(Case.Line.substr(0, Case.Line.find(u' ')));
    EXPECT_EQ(Output(), Command + ": Handle - '" + Case.Text + "' not found\n") << ShellTest::Narrow(Case.Line);
  }
  EXPECT_EQ(Samples.Children().size(), 2u);
  // Here the handles are live, but -c asks for all children while the third handle names one. That
  // clash gives 0x2 with no text.
  EXPECT_EQ(RunStatus(Line(u"drvdiag -s -c", {Samples.DriverImage(), Samples.Bus(), Samples.Children()[0]})), u"0x2");
  EXPECT_EQ(Output(), "");
}

TEST_F(ConfigTest, DrvCfgCarriesOutTheActionAskedFor) {
  const std::string Driver = Number(Samples.DriverImage());
  const std::string Bus = Number(Samples.Bus());
  const std::string Head = "Driver[" + Driver + "]  Ctrl[" + Bus + "]  Lang[en]    Driver Configuration";
  EXPECT_EQ(RunStatus(Line(u"drvcfg -f 0", {Samples.DriverImage(), Samples.Bus()})), u"0x0");
  EXPECT_EQ(Output(), "Force Default Configuration to DefaultType 00000000\n" + Head +
                          " - Defaults forced.  Action Required is None\n");
  // The default type decides which action the sample asks for: 0 none, 2 restart, 1 stop. Enter
  // has to be waiting before the command reaches its prompt; type 0 has no prompt and needed no
  // key.
  PressEnter();
  EXPECT_EQ(RunStatus(Line(u"drvcfg -f 2", {Samples.DriverImage(), Samples.Bus()})), u"0x0");
  EXPECT_THAT(Output(), HasSubstr(" - Defaults forced.  Action Required is Restart controller\n\n"
                                  "Press [ENTER] to restart controller"));
  EXPECT_THAT(Output(), HasSubstr("Controller restarted\n"));
  EXPECT_EQ(Samples.Children().size(), 2u);
  // A break at the prompt leaves the controller running.
  Break();
  EXPECT_EQ(RunStatus(Line(u"drvcfg -f 1", {Samples.DriverImage(), Samples.Bus()})), u"0x15");
  EXPECT_THAT(Output(), HasSubstr("Press [ENTER] to stop controller\n\nCancelled: no controller stop.\n"));
  EXPECT_THAT(Output(), Not(HasSubstr("Controller stopped")));
  EXPECT_EQ(Samples.Children().size(), 2u);
  // The stop comes last, since it takes away both children that the earlier checks count.
  PressEnter();
  EXPECT_EQ(RunStatus(Line(u"drvcfg -f 1", {Samples.DriverImage(), Samples.Bus()})), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("Stop Controller\n\nPress [ENTER] to stop controller"));
  EXPECT_THAT(Output(), HasSubstr("Controller stopped\n"));
  EXPECT_TRUE(Samples.Children().empty());
}

TEST_F(ConfigTest, DrvCfgValidatesAndSetsOnChildren) {
  const std::string Child0 = Number(Samples.Children()[0]);
  EXPECT_EQ(RunStatus(Line(u"drvcfg -v", {Samples.DriverImage(), Samples.Bus(), Samples.Children()[1]})), u"0x7");
  EXPECT_THAT(Output(), HasSubstr(" - Options not valid. Status = Device Error\n"));
  // One bad child is enough for 0x7: child 0 is reported as valid, yet child 1 fails the run as a
  // whole.
  EXPECT_EQ(RunStatus(Line(u"drvcfg -v -c", {Samples.DriverImage()})), u"0x7");
  EXPECT_THAT(Output(), HasSubstr("Child[" + Child0 + "]  Lang[en]    Driver Configuration - Options valid\n"));
  EXPECT_EQ(RunStatus(Line(u"drvcfg -f 9", {Samples.DriverImage(), Samples.Bus()})), u"0x7");
  EXPECT_THAT(Output(), HasSubstr(" - Force of defaults failed.  Status = Unsupported\n"));
  PressEnter();
  EXPECT_EQ(RunStatus(Line(u"drvcfg -s", {Samples.DriverImage(), Samples.Bus(), Samples.Children()[0]})), u"0x0");
  EXPECT_THAT(Output(), HasSubstr(" - Options set.  Action Required is Stop Controller\n"));
  EXPECT_EQ(Samples.Children().size(), 1u) << "stopping for child 0 takes that child away";
  // These lines fail on their arguments, so they need neither the removed child nor a key. The
  // conflict text names -v first even where the line has -s first.
  const struct {
    const char16_t *Line;
    const char *Message;
  } Refused[] = {
      {u"drvcfg -s -v", "drvcfg: Flags conflict with - '-v' and '-s'"},
      {u"drvcfg -v -f 0", "drvcfg: Flags conflict with - '-v' and '-f'"},
      {u"drvcfg -f", "drvcfg: Missing argument for flag - '-f'"},
      {u"drvcfg -f x", "drvcfg: Bad value - 'x' for flag - '-f'"},
      {u"drvcfg -l", "drvcfg: Missing argument for flag - '-l'"},
      {u"drvcfg -i fs0:\\absent.bin", "drvcfg: File not found - 'fs0:\\absent.bin'"},
      {u"drvcfg 1 2 3 4", "drvcfg: Too many arguments"},
      {u"drvcfg -x", "drvcfg: Unknown flag - '-x'"},
  };
  for (const auto &Case : Refused) {
    EXPECT_EQ(RunStatus(Case.Line), u"0x2") << ShellTest::Narrow(Case.Line);
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Line);
  }
}

// -o then -i gives the database back as it was exported; a file whose
// lengths lie changes nothing.
TEST_F(ConfigTest, PackageListsRoundTripThroughAFile) {
  const std::string Bus = Number(Samples.Bus());
  EXPECT_EQ(RunStatus(u"drvcfg"), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("Handle[" + Bus + "]                        HII Config Access\n"));
  const Bytes Saved = Export(Samples.PackageList());
  EXPECT_EQ(RunStatus(Line(u"drvcfg -o fs0:\\bus.bin", {Samples.Bus()})), u"0x0");
  EXPECT_EQ(Output(), "DrvCfg - operation complete.\n");
  EXPECT_EQ(FileBytes("bus.bin"), Saved);
  EXPECT_EQ(RunStatus(u"drvcfg -o fs0:\\all.bin"), u"0x0");
  EXPECT_EQ(FileBytes("all.bin"), Export(nullptr));
  // An existing file is refused, not overwritten, so bus.bin still holds the exported bytes for
  // the import below.
  EXPECT_EQ(RunStatus(u"drvcfg -o fs0:\\bus.bin"), u"0x2");
  EXPECT_THAT(Output(), HasSubstr("drvcfg: File already exists - 'fs0:\\bus.bin'"));

  SetSampleString(u"Changed");
  // Without this check an import that did nothing would pass, as the database would already equal
  // Saved.
  ASSERT_NE(Export(Samples.PackageList()), Saved);
  EXPECT_EQ(RunStatus(u"drvcfg -i fs0:\\bus.bin"), u"0x0");
  EXPECT_EQ(Output(), "Handle[" + Bus + "] successfully updated from file.\nDrvCfg - operation complete.\n");
  EXPECT_EQ(Export(Samples.PackageList()), Saved);

  // The first package's length runs past its list.
  Bytes Broken = Saved;
  // A list header takes 20 bytes, a 16-byte GUID and a 4-byte length, so bytes 20 and 21 are the
  // low two bytes of the first package's 3-byte length. Both at 0xFF make it at least 65535.
  Broken[20] = 0xFF;
  Broken[21] = 0xFF;
  WriteFile("broken.bin", std::string(Broken.begin(), Broken.end()));
  SetSampleString(u"Changed again");
  // Taken after the second change, so even an import that restores part of the file before it
  // fails would show as a difference.
  const Bytes Before = Export(nullptr);
  EXPECT_EQ(RunStatus(u"drvcfg -i fs0:\\broken.bin"), u"0x2");
  EXPECT_EQ(Output(), "drvcfg: Invalid argument - 'fs0:\\broken.bin'\n");
  EXPECT_EQ(Export(nullptr), Before);
}

// An export that cannot be made leaves no file behind.
TEST_F(ConfigTest, AFailedExportLeavesNoFile) {
  // A 20-byte node (0x14) and a 4-byte end node. Path and Access are static because the handle
  // database keeps pointers to interfaces, not copies.
  static const UINT8 Path[] = {0x01, 0x04, 0x14, 0x00, 9, 9, 9, 9, 9,    9,    9,    9,
                               9,    9,    9,    9,    9, 9, 9, 9, 0x7F, 0xFF, 0x04, 0x00};
  static EFI_HII_CONFIG_ACCESS_PROTOCOL Access = {};
  EFI_HANDLE Lonely = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Lonely, &gEfiDevicePathProtocolGuid, (VOID *)Path,
                                                   &gEfiHiiConfigAccessProtocolGuid, &Access, nullptr),
            EFI_SUCCESS);
  // Lonely has a device path and a config access protocol, but this test registers no package list
  // for it, so there is nothing to export.
  EXPECT_EQ(RunStatus(Line(u"drvcfg -o fs0:\\lonely.bin", {Lonely})), u"0x7");
  EXPECT_EQ(Output(), "drvcfg: Handle [" + Number(Lonely) + "] is not a valid Device\n");
  EXPECT_FALSE(Exists("lonely.bin"));
  gBS->UninstallMultipleProtocolInterfaces(Lonely, &gEfiDevicePathProtocolGuid, (VOID *)Path,
                                           &gEfiHiiConfigAccessProtocolGuid, &Access, nullptr);
}

}  // namespace
}  // namespace Driver1Test
