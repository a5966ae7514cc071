// The command registry on a machine with the shell double and the
// dynamic-command provider: names collate without regard to case, the
// list stays sorted, profiles are whole names, and a built-in command wins
// over a dynamic one of the same name while a present dynamic command
// blocks the registration of a built-in one.
#include "CommandLibFixture.h"

#include "../../../../Tests/DynamicCommand/DynamicCommandProvider.h"

#include <Library/HiiLib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "CommandRegistryTestStrDefs.h"

namespace {

// Handlers append their own tag here, so a test can tell which handler ran and how often. It is a
// global that outlives a single test, which is why SetUp clears it.
std::vector<std::u16string> gRan;

// Returns a status other than success on purpose: a dispatch that succeeds while the command
// reports SHELL_NOT_FOUND shows that the two results travel separately.
SHELL_STATUS EFIAPI RecordAlpha(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  gRan.push_back(u"alpha");
  return SHELL_NOT_FOUND;
}
SHELL_STATUS EFIAPI RecordBuiltInSetBoard(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  gRan.push_back(u"built-in setboard");
  return SHELL_SUCCESS;
}
SHELL_STATUS EFIAPI Nothing(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return SHELL_SUCCESS;
}
CONST CHAR16 *EFIAPI ManFile(VOID) {
  return u"TestCommands";
}

// The defaults describe a plain command: level 0, no profile, a handler that leaves no trace in
// gRan, and no help string. A test then spells out just the arguments it is about.
EFI_STATUS Register(const char16_t *Name, const char16_t *Profile = u"", UINT32 Level = 0,
                    SHELL_COMMAND_HANDLER Handler = Nothing, BOOLEAN LastError = TRUE, EFI_HII_HANDLE Hii = nullptr,
                    EFI_STRING_ID Help = 0) {
  return ShellCommandRegister(Name, Handler, ManFile, Level, Profile, LastError, Hii, Help);
}

class CommandRegistryTest : public CommandLibFixture {
 protected:
  void SetUp() override {
    CommandLibFixture::SetUp();
    gRan.clear();
  }

  // Reads the built provider image from disk, then loads and starts it so that its dynamic
  // commands appear. The assertions end this helper alone; a calling test carries on after a
  // failure here. Provider_ keeps the handle for a later UnloadImage.
  void LoadProvider() {
    std::ifstream File(std::filesystem::path(ZEL_BUILD_DIR) / "test-images" / "DynamicCommandProvider.efi",
                       std::ios::binary);
    Image_.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
    // A missing or unreadable file leaves the vector empty, so the problem shows up here rather
    // than as an obscure LoadImage error.
    ASSERT_FALSE(Image_.empty());
    EFI_BOOT_SERVICES *Bs = Machine.BootServices();
    ASSERT_EQ(Bs->LoadImage(FALSE, Machine.ImageHandle(), nullptr, Image_.data(), Image_.size(), &Provider_),
              EFI_SUCCESS);
    ASSERT_EQ(Bs->StartImage(Provider_, nullptr, nullptr), EFI_SUCCESS);
  }

  // The name the provider's last command left behind; reading clears it.
  std::u16string ProviderRan() {
    // Zero filling ends the text even if the variable was stored without a terminator, as long as
    // it is shorter than 32 characters. A longer value makes GetVariable fail and reads as no
    // command.
    CHAR16 Buffer[32] = {};
    UINTN Size = sizeof(Buffer);
    CHAR16 Name[] = PROVIDER_RAN_VARIABLE;
    if (Machine.RuntimeServices()->GetVariable(Name, &gProviderRanVariableGuid, nullptr, &Size, Buffer) !=
        EFI_SUCCESS) {
      return u"";
    }
    // Setting a variable with no attributes and no data deletes it, so a second call without
    // another command in between returns an empty string.
    Machine.RuntimeServices()->SetVariable(Name, &gProviderRanVariableGuid, 0, 0, nullptr);
    return Buffer;
  }

  // Walks the circular list from the head until it comes round to the head again; an empty list
  // links to itself and yields no names. The cast from link to registration holds only while the
  // link is the first member of COMMAND_REGISTRATION.
  static std::vector<std::u16string> Commands() {
    std::vector<std::u16string> Names;
    const LIST_ENTRY *Head = ShellCommandListHead();
    for (const LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
      Names.push_back(((const COMMAND_REGISTRATION *)Link)->CommandString);
    }
    return Names;
  }

  // Same walk and same cast rule as Commands, giving pairs with the alias first and the command
  // second, the reverse of the argument order of ShellCommandAddAlias.
  static std::vector<std::pair<std::u16string, std::u16string>> Aliases() {
    std::vector<std::pair<std::u16string, std::u16string>> Entries;
    const LIST_ENTRY *Head = ShellCommandAliasHead();
    for (const LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
      const ALIAS_ENTRY *Entry = (const ALIAS_ENTRY *)Link;
      Entries.emplace_back(Entry->Alias, Entry->CommandString);
    }
    return Entries;
  }

  std::vector<char> Image_;
  EFI_HANDLE Provider_ = nullptr;
};

TEST_F(CommandRegistryTest, TheListStaysSortedAndNamesAreUniqueWithoutRegardToCase) {
  // The names arrive unsorted, and the capital in "Map" matters: by plain character code it would
  // sort before "alias", while the expected list has it last and with its case kept.
  for (const char16_t *Name : {u"cd", u"attrib", u"ls", u"Map", u"alias"}) {
    EXPECT_EQ(Register(Name), EFI_SUCCESS);
  }
  EXPECT_EQ(Register(u"LS"), EFI_ALREADY_STARTED);
  EXPECT_EQ(Register(u"map"), EFI_ALREADY_STARTED);
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"alias", u"attrib", u"cd", u"ls", u"Map"}));
}

TEST_F(CommandRegistryTest, OnlySupportLevelsUpToTheBuildSettingRegister) {
  struct Case {
    UINT32 Level;
    EFI_STATUS Status;
  };
  // Levels 3 and 4 sit on either side of the limit, and 0xFFFFFFFF would slip under it if the
  // comparison were signed.
  for (Case C :
       {Case{0, EFI_SUCCESS}, Case{3, EFI_SUCCESS}, Case{4, EFI_UNSUPPORTED}, Case{0xFFFFFFFF, EFI_UNSUPPORTED}}) {
    // The low three bits pick a letter, so levels 0, 3, 4 and 0xFFFFFFFF become "levela",
    // "leveld", "levele" and "levelh". Distinct names keep a refusal from being mistaken for a
    // duplicate.
    std::u16string Name = u"level" + std::u16string(1, (char16_t)(u'a' + (C.Level & 7)));
    EXPECT_EQ(Register(Name.c_str(), u"Prof", C.Level), C.Status) << C.Level;
    EXPECT_EQ(ShellCommandIsRegistered(Name.c_str()), C.Status == EFI_SUCCESS) << C.Level;
  }
  EXPECT_EQ(Text(ShellCommandGetProfiles()), u";Prof;") << "a refused command adds no profile";
}

TEST_F(CommandRegistryTest, ProfilesAreWholeNamesInFirstRegistrationOrder) {
  EXPECT_EQ(ShellCommandGetProfiles(), nullptr);
  struct Case {
    const char16_t *Command;
    const char16_t *Profile;
    EFI_STATUS Status;
  };
  // Ten registrations leave six profiles: the repeats of "Debug1" and "network1" add nothing, the
  // empty profile of "echo" adds nothing, and "Install1" is lost with the refused duplicate
  // "BCFG".
  const Case Cases[] = {
      {u"drivers", u"Driver1", EFI_SUCCESS}, {u"bcfg", u"Debug1", EFI_SUCCESS},
      {u"dmem", u"Debug1", EFI_SUCCESS},     {u"BCFG", u"Install1", EFI_ALREADY_STARTED},
      {u"echo", u"", EFI_SUCCESS},           {u"ifconfig", u"network1", EFI_SUCCESS},
      {u"dbg", u"Debug", EFI_SUCCESS},       {u"drv", u"river", EFI_SUCCESS},
      {u"tftp", u"tftp", EFI_SUCCESS},       {u"ping", u"network1", EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Register(C.Command, C.Profile), C.Status) << Narrow(C.Command);
  }
  // "Debug" and "river" are inside listed names but are names of their own.
  EXPECT_EQ(Text(ShellCommandGetProfiles()), u";Driver1;Debug1;network1;Debug;river;tftp;");
}

TEST_F(CommandRegistryTest, DispatchFindsACommandInAnyCaseAndReportsItsStatus) {
  ASSERT_EQ(Register(u"alpha", u"", 0, RecordAlpha, FALSE), EFI_SUCCESS);
  ASSERT_EQ(Register(u"beta"), EFI_SUCCESS);
  SHELL_STATUS Status = SHELL_SUCCESS;
  // Starts as the opposite of the FALSE that alpha was registered with, so the check below proves
  // that dispatch wrote the flag.
  BOOLEAN LastError = TRUE;
  EXPECT_EQ(ShellCommandDispatch(u"ALPHA", &Status, &LastError), EFI_SUCCESS);
  EXPECT_EQ(Status, SHELL_NOT_FOUND) << "the command's own status, not the dispatch's";
  EXPECT_EQ(LastError, FALSE);
  EXPECT_EQ(gRan, (std::vector<std::u16string>{u"alpha"}));
  // Both output pointers may be null; the handler still runs, which the second entry in gRan
  // confirms.
  EXPECT_EQ(ShellCommandDispatch(u"Alpha", nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gRan.size(), 2u);

  EXPECT_TRUE(ShellCommandIsKnown(u"bEtA"));
  EXPECT_EQ(Text(ShellCommandGetManFileName(u"BETA")), u"TestCommands");
  EXPECT_EQ(ShellCommandGetManFileName(u"gamma"), nullptr);

  // Both outputs are preset to values that a failed lookup would have no reason to write, so any
  // stray store becomes visible.
  Status = SHELL_ABORTED;
  LastError = TRUE;
  EXPECT_EQ(ShellCommandDispatch(u"gamma", &Status, &LastError), EFI_NOT_FOUND);
  EXPECT_EQ(Status, SHELL_ABORTED) << "outputs untouched";
  EXPECT_EQ(LastError, TRUE);
  EXPECT_FALSE(ShellCommandIsKnown(u"alph"));
}

TEST_F(CommandRegistryTest, BuiltInAliasesSortByAliasKeepDuplicatesAndMatchEitherSide) {
  for (auto [Command, Alias] : {std::pair{u"rm", u"del"},
                                {u"cd ..", u"cd.."},
                                {u"type", u"cat"},
                                std::pair{u"ls", u"dir"},
                                {u"erase", u"del"}}) {
    EXPECT_EQ(ShellCommandAddAlias(Command, Alias), EFI_SUCCESS);
  }
  using Row = std::pair<std::u16string, std::u16string>;
  // "del" was added for "rm" first and for "erase" last, yet "erase" is listed first: a new entry
  // goes in front of those with an equal alias.
  EXPECT_EQ(
      Aliases(),
      (std::vector<Row>{{u"cat", u"type"}, {u"cd..", u"cd .."}, {u"del", u"erase"}, {u"del", u"rm"}, {u"dir", u"ls"}}))
      << "the later of two equal aliases comes first";
  // "RM", "CD .." and "type" match on the command side, "Del" and "DIR" on the alias side. The
  // words in the next loop are prefixes, an extension and the empty string, none of which may
  // match.
  for (const char16_t *Word : {u"RM", u"Del", u"CD ..", u"type", u"DIR"}) {
    EXPECT_TRUE(ShellCommandIsInitialAlias(Word)) << Narrow(Word);
  }
  for (const char16_t *Word : {u"r", u"cd", u"types", u""}) {
    EXPECT_FALSE(ShellCommandIsInitialAlias(Word)) << Narrow(Word);
  }
}

TEST_F(CommandRegistryTest, RegisteredHelpComesFromTheLibrarysStringPackage) {
  EFI_HII_HANDLE Hii = HiiAddPackages(&kTestPackageGuid, nullptr, (VOID *)CommandRegistryTestStrings, nullptr);
  ASSERT_NE(Hii, nullptr);
  ASSERT_EQ(Register(u"alpha", u"", 0, Nothing, TRUE, Hii, 1), EFI_SUCCESS);
  // String 7 is not in the package, so beta is registered but has no help of its own, and the
  // lookup has to end in null.
  ASSERT_EQ(Register(u"beta", u"", 0, Nothing, TRUE, Hii, 7), EFI_SUCCESS);
  EXPECT_EQ(TakePool(ShellCommandGetHelpText(u"Alpha")), u".TH alpha 0 \"Registered help.\"\r\n");
  EXPECT_EQ(ShellCommandGetHelpText(u"beta"), nullptr) << "no string and no dynamic command";
  EXPECT_EQ(ShellCommandGetHelpText(u"gamma"), nullptr);
  HiiRemovePackages(Hii);
}

TEST_F(CommandRegistryTest, ADynamicCommandIsKnownRunsWithTheShellAndGivesItsHelp) {
  LoadProvider();
  EXPECT_TRUE(ShellCommandIsKnown(u"DumpBoard"));
  EXPECT_TRUE(ShellCommandDynamicExists(u"SETBOARD"));
  // Known and registered are different questions: a dynamic command answers to the first, but it
  // never enters the registry's list.
  EXPECT_FALSE(ShellCommandIsRegistered(u"dumpboard"));
  EXPECT_EQ(Register(u"DUMPBOARD"), EFI_ALREADY_STARTED) << "a present dynamic command blocks the name";
  EXPECT_TRUE(Commands().empty());

  SHELL_STATUS Status = SHELL_ABORTED;
  // Neither TRUE nor FALSE, so a store of either value by the dispatch would be noticed.
  BOOLEAN LastError = 7;
  EXPECT_EQ(ShellCommandDispatch(u"dumpBOARD", &Status, &LastError), EFI_SUCCESS);
  // The provider only succeeds when it was given the shell's own protocols.
  EXPECT_EQ(Status, SHELL_SUCCESS);
  EXPECT_EQ(ProviderRan(), u"dumpboard");
  EXPECT_EQ(LastError, 7) << "a dynamic command leaves the flag to the caller";

  std::u16string Help = TakePool(ShellCommandGetHelpText(u"SetBoard"));
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test; the rest of the help text is left open.
  EXPECT_EQ(Help.rfind(u".TH setboard ", 0), 0u) << Narrow(Help.c_str());
  EXPECT_EQ(TakePool(ShellCommandDynamicHelp(u"dumpboard")).rfind(u".TH dumpboard ", 0), 0u);
  EXPECT_EQ(ShellCommandGetManFileName(u"dumpboard"), nullptr) << "dynamic commands have no man file";

  // Nothing is cached: once the provider is gone so are its commands.
  ASSERT_EQ(Machine.BootServices()->UnloadImage(Provider_), EFI_SUCCESS);
  EXPECT_FALSE(ShellCommandIsKnown(u"dumpboard"));
  EXPECT_EQ(ShellCommandDispatch(u"dumpboard", &Status, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(ShellCommandDynamicHelp(u"dumpboard"), nullptr);
}

TEST_F(CommandRegistryTest, ARegisteredCommandWinsOverADynamicOneOfTheSameName) {
  EFI_HII_HANDLE Hii = HiiAddPackages(&kTestPackageGuid, nullptr, (VOID *)CommandRegistryTestStrings, nullptr);
  ASSERT_NE(Hii, nullptr);
  // Registered before the provider arrives, as a built-in would be.
  ASSERT_EQ(Register(u"setboard", u"", 0, RecordBuiltInSetBoard, TRUE, Hii, 9), EFI_SUCCESS);
  LoadProvider();
  SHELL_STATUS Status = SHELL_ABORTED;
  EXPECT_EQ(ShellCommandDispatch(u"SetBoard", &Status, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Status, SHELL_SUCCESS);
  EXPECT_EQ(gRan, (std::vector<std::u16string>{u"built-in setboard"}));
  EXPECT_EQ(ProviderRan(), u"") << "the dynamic command did not run";
  // Without a string of its own the built-in's help falls to the dynamic one.
  EXPECT_EQ(TakePool(ShellCommandGetHelpText(u"setboard")).rfind(u".TH setboard ", 0), 0u);
  // Help and man file come from different places here: the text falls through to the provider,
  // while the man file name is still that of the registered command.
  EXPECT_EQ(Text(ShellCommandGetManFileName(u"setboard")), u"TestCommands");
  HiiRemovePackages(Hii);
}

}  // namespace
