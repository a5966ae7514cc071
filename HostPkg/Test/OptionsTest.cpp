// zelhost's command-line parser.
#include <HostPkg/Options.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

// Feeds argument lists to Host::ParseCommandLine and compares what comes back: the filled Config,
// the Help flag and the Error text. An empty Error means the line was accepted, so the tests of
// valid lines assert it before they look at Config. Wrong lines are compared with the exact
// message, and the usage text is searched for the options the parser takes. No machine is started
// and no file is opened here, so the names in the arguments need not exist.
TEST(OptionsTest, EveryOptionLandsInTheMachineConfig) {
  // Options that may repeat are given twice to show that their values pile up in the order given.
  // The lone "-" after --transcript has to be taken as a value although it starts with a dash.
  const Host::CommandLine Line = Host::ParseCommandLine(
      {"--volume",   "boot",       "--volume",    "data:ro",         "--disk",           "a.img",
       "--disk",     "b.img",      "--vars",      "vars.bin",        "--driver",         "one.efi",
       "--driver",   "two.efi",    "--fv-driver", "G:i.efi:r.bin",   "--boot",           "app.efi",
       "--headless", "--keys",     "keys.txt",    "--screen",        "screen.txt",       "--transcript",
       "-",          "--serial",   "stdio",       "--virtual-clock", "--driver-samples", "--",
       "-nostartup", "--headless", "two words"});
  ASSERT_EQ(Line.Error, "");
  EXPECT_FALSE(Line.Help);
  const Host::MachineConfig &Config = Line.Config;
  EXPECT_EQ(Config.Volumes, (Arguments{"boot", "data:ro"}));
  EXPECT_EQ(Config.Disks, (Arguments{"a.img", "b.img"}));
  EXPECT_EQ(Config.VariableFile, "vars.bin");
  EXPECT_EQ(Config.Drivers, (Arguments{"one.efi", "two.efi"}));
  EXPECT_EQ(Config.VolumeDrivers, (Arguments{"G:i.efi:r.bin"}));
  EXPECT_EQ(Config.BootFile, "app.efi");
  EXPECT_TRUE(Config.Headless);
  EXPECT_EQ(Config.KeysFile, "keys.txt");
  EXPECT_EQ(Config.ScreenFile, "screen.txt");
  EXPECT_EQ(Config.TranscriptFile, "-");
  EXPECT_EQ(Config.SerialFile, "stdio");
  EXPECT_TRUE(Config.VirtualClock);
  EXPECT_TRUE(Config.DriverSamples);
  // The --headless behind the -- must come through as plain text, and "two words" must stay one
  // argument instead of being split at the space.
  EXPECT_EQ(Config.BootArguments, (Arguments{"-nostartup", "--headless", "two words"}))
      << "everything after -- belongs to the boot application";
}

TEST(OptionsTest, DefaultsAreAnInteractiveRealClockMachine) {
  const Host::CommandLine Line = Host::ParseCommandLine({});
  EXPECT_EQ(Line.Error, "");
  EXPECT_FALSE(Line.Config.Headless);
  EXPECT_FALSE(Line.Config.VirtualClock);
  EXPECT_FALSE(Line.Config.DriverSamples);
  EXPECT_TRUE(Line.Config.Volumes.empty());
  EXPECT_EQ(Line.Config.BootFile, "");
  // The default card exists only while no --nic is given; the next test shows that explicit cards
  // replace it and are not added behind it.
  EXPECT_EQ(Line.Config.Nics, (Arguments{"slirp"})) << "one card on the user-mode network";
}

TEST(OptionsTest, EachNicOptionIsOneCardInOrder) {
  const Host::CommandLine Line =
      Host::ParseCommandLine({"--nic", "tap:zel0", "--nic", "none", "--nic", "slirp,tftp=/srv"});
  ASSERT_EQ(Line.Error, "");
  // Each value is kept as written: "none" stays an entry of its own, and the comma in
  // "slirp,tftp=/srv" does not split it.
  EXPECT_EQ(Line.Config.Nics, (Arguments{"tap:zel0", "none", "slirp,tftp=/srv"}));
}

TEST(OptionsTest, MistakesAreNamed) {
  // Each message quotes the offending word, and for a missing value also the form expected. A
  // value counts as missing at the end of the line, when it is empty, and when the next word is
  // itself an option, so --boot does not swallow --headless.
  struct Case {
    Arguments Line;
    std::string Error;
  } Cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--volume"}, "option '--volume' needs a value: DIR[:ro]"},
      {{"--boot", "--headless"}, "option '--boot' needs a value: FILE"},
      {{"--transcript", ""}, "option '--transcript' needs a value: FILE|-"},
      {{"--headless", "Shell.efi"}, "unexpected argument 'Shell.efi' (arguments of the boot application go after --)"},
  };
  for (const Case &Entry : Cases) {
    EXPECT_EQ(Host::ParseCommandLine(Entry.Line).Error, Entry.Error) << ::testing::PrintToString(Entry.Line);
  }
}

TEST(OptionsTest, HelpIsRecognisedAndNamesEveryOption) {
  EXPECT_TRUE(Host::ParseCommandLine({"--help"}).Help);
  EXPECT_TRUE(Host::ParseCommandLine({"--headless", "-h"}).Help);
  const std::string Usage = Host::UsageText();
  // The search strings include the value syntax, so changing the form of a value in the usage text
  // fails here just as dropping an option does.
  for (const char *Option :
       {"--volume DIR[:ro]", "--disk IMAGE", "--vars FILE", "--driver FILE", "--fv-driver GUID:IMAGE:RAW-FILE",
        "--boot FILE", "--headless", "--keys FILE", "--screen FILE", "--transcript FILE|-", "--serial FILE|stdio",
        "--virtual-clock", "--driver-samples", "--help"}) {
    EXPECT_NE(Usage.find(Option), std::string::npos) << Option;
  }
  EXPECT_NE(Usage.find("Exit status"), std::string::npos);
}

TEST(OptionsTest, TextModeAddsAModeOfThatSize) {
  const Host::CommandLine Line = Host::ParseCommandLine({"--text-mode", "100x31", "--headless"});
  ASSERT_EQ(Line.Error, "");
  EXPECT_EQ(Line.Config.TextModeColumns, 100u);
  EXPECT_EQ(Line.Config.TextModeRows, 31u);
  EXPECT_TRUE(Line.Config.Headless);
  EXPECT_NE(Host::UsageText().find("--text-mode COLUMNSxROWS"), std::string::npos);
  // The bad sizes lack a part (100, 100x, x31), are one column or one row under the minimum
  // (79x25, 80x24), or carry something after a good size (a third number, a space). The last two
  // show that the whole value must be consumed, not just a valid beginning.
  for (const char *Bad : {"100", "100x", "x31", "79x25", "80x24", "100x31x2", "100x31 "}) {
    EXPECT_EQ(Host::ParseCommandLine({"--text-mode", Bad}).Error,
              "option '--text-mode' needs a value: COLUMNSxROWS, at least 80x25")
        << Bad;
  }
  EXPECT_NE(Host::ParseCommandLine({"--text-mode"}).Error, "");
}

TEST(OptionsTest, CompletionNamesTheCompletionDriver) {
  const Host::CommandLine Line = Host::ParseCommandLine({"--completion", "done.efi"});
  ASSERT_EQ(Line.Error, "");
  EXPECT_EQ(Line.Config.CompletionDriver, "done.efi");
  EXPECT_NE(Host::UsageText().find("--completion FILE"), std::string::npos);
}

}  // namespace
