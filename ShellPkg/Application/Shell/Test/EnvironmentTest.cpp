// Shell variables and aliases through the shell protocol's members, on a
// machine's real variable store.
#include "ProtocolFixture.h"

#include <set>

namespace {

// A store whose non-volatile part is full for some names: their
// persistent writes fail, volatile ones and deletions still work.
struct RefusedWrites {
  // Static for the same reason as in PersistentDeleteWatch: the table's function pointer carries
  // no context.
  static inline EFI_SET_VARIABLE Original = nullptr;
  static inline std::set<std::u16string> Names;
  static EFI_STATUS EFIAPI SetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Atts, UINTN Size, VOID *Data) {
    // A delete has size 0 and a volatile write lacks the attribute, so both pass even for a listed
    // name. Names are matched exactly, including case.
    if (Size != 0 && (Atts & EFI_VARIABLE_NON_VOLATILE) != 0 && Names.count(Name) != 0) {
      return EFI_OUT_OF_RESOURCES;
    }
    return Original(Name, Guid, Atts, Size, Data);
  }
};

class EnvironmentTest : public ProtocolTests {
 protected:
  void TearDown() override {
    // The real service has to be back before the base class tears the machine down, also when a
    // test stops early on a failed ASSERT.
    AcceptWrites();
    ProtocolTests::TearDown();
  }
  void RefuseWritesOf(std::set<std::u16string> Names) {
    // May be called again to change the names. The hook is installed only the first time, since
    // saving it as Original would make it call itself.
    RefusedWrites::Names = std::move(Names);
    if (RefusedWrites::Original == nullptr) {
      RefusedWrites::Original = RT()->SetVariable;
      RT()->SetVariable = RefusedWrites::SetVariable;
    }
  }
  void AcceptWrites() {
    // Without a hook in place this does nothing, so a test may call it and TearDown may call it
    // again. Names keeps its content, which has no effect until the hook returns.
    if (RefusedWrites::Original != nullptr) {
      RT()->SetVariable = RefusedWrites::Original;
      RefusedWrites::Original = nullptr;
    }
  }
  std::map<std::u16string, StoredVariable> Shell() { return VariablesInStore(SHELL_VARIABLE_GUID); }
  std::map<std::u16string, StoredVariable> Aliases() { return VariablesInStore(SHELL_ALIAS_GUID); }

  // The mirror's value of Name, or "(none)".
  std::u16string Mirrored(const CHAR16 *Name, UINT32 *Atts = nullptr) {
    CHAR16 *Value = nullptr;
    UINTN Size = 0;
    // Asks the mirror alone. GetEnv would not do here, because on a miss it also looks in the
    // store and refreshes the mirror, hiding the difference a test wants to see.
    if (FindShellVariable(Name, &Value, &Size, Atts) != EFI_SUCCESS) {
      return u"(none)";
    }
    return TakePool(Value);
  }
};

// Checks each change in the store and through the protocol or the mirror, since SetEnv has to keep
// the two in step.
TEST_F(EnvironmentTest, VariablesAreStoredWithTheirVolatilityAndMirrored) {
  EXPECT_EQ(Sh()->SetEnv(u"temp", u"one", TRUE), EFI_SUCCESS);
  EXPECT_EQ(Sh()->SetEnv(u"kept", u"two", FALSE), EFI_SUCCESS);
  EXPECT_EQ(Shell(), (std::map<std::u16string, StoredVariable>{{u"temp", {u"one", kVolatile}},
                                                               {u"kept", {u"two", kNonVolatile}}}));
  UINT32 Atts = 0;
  EXPECT_EQ(Text(Sh()->GetEnvEx(u"kept", &Atts)), u"two");
  EXPECT_EQ(Atts, kNonVolatile);
  EXPECT_EQ(Text(Sh()->GetEnv(u"temp")), u"one");
  EXPECT_EQ(Text(Sh()->GetEnv(u"Temp")), u"(null)");  // names keep their case

  // Changing volatility in either direction replaces the variable.
  EXPECT_EQ(Sh()->SetEnv(u"temp", u"now kept", FALSE), EFI_SUCCESS);
  EXPECT_EQ(Sh()->SetEnv(u"kept", u"now temp", TRUE), EFI_SUCCESS);
  EXPECT_EQ(Shell(), (std::map<std::u16string, StoredVariable>{{u"temp", {u"now kept", kNonVolatile}},
                                                               {u"kept", {u"now temp", kVolatile}}}));
  EXPECT_EQ(Mirrored(u"temp", &Atts), u"now kept");
  EXPECT_EQ(Atts, kNonVolatile);

  // An empty or missing value deletes; deleting nothing is EFI_NOT_FOUND.
  EXPECT_EQ(Sh()->SetEnv(u"temp", u"", TRUE), EFI_SUCCESS);
  EXPECT_EQ(Sh()->SetEnv(u"kept", nullptr, TRUE), EFI_SUCCESS);
  EXPECT_TRUE(Shell().empty());
  EXPECT_EQ(Mirrored(u"temp"), u"(none)");
  // The same call succeeded above; the only change is that the variable no longer exists.
  EXPECT_EQ(Sh()->SetEnv(u"temp", u"", TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(Sh()->SetEnv(nullptr, u"x", TRUE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sh()->SetEnv(u"", u"x", TRUE), EFI_INVALID_PARAMETER);
}

TEST_F(EnvironmentTest, ReadOnlyNamesAreRefusedWithoutRegardToCaseButTheShellMayStoreThem) {
  // "cwd2" and "lasterr" are near misses of read-only names, one longer and one shorter. They show
  // that whole names are compared and not prefixes.
  const struct {
    const CHAR16 *Name;
    bool ReadOnly;
  } Cases[] = {
      {u"cwd", true},
      {u"CWD", true},
      {u"lasterror", true},
      {u"Lasterror", true},
      {u"profiles", true},
      {u"uefishellsupport", true},
      {u"UefiShellVersion", true},
      {u"uefiversion", true},
      {u"nonesting", true},
      {u"path", false},
      {u"cwd2", false},
      {u"lasterr", false},
  };
  for (const auto &Case : Cases) {
    // The predicate and SetEnv are checked side by side, so they cannot drift apart in what they
    // treat as read-only.
    EXPECT_EQ(IsReadOnlyShellVariable(Case.Name), Case.ReadOnly) << Narrow(Case.Name);
    EXPECT_EQ(Sh()->SetEnv(Case.Name, u"1", TRUE), Case.ReadOnly ? EFI_INVALID_PARAMETER : EFI_SUCCESS)
        << Narrow(Case.Name);
  }
  EXPECT_EQ(Shell().count(u"cwd"), 0u);
  // StoreShellVariable does not apply the read-only rule; that check belongs to the protocol's
  // SetEnv. This is how the shell can keep "cwd" up to date itself.
  EXPECT_EQ(StoreShellVariable(u"cwd", u"FS0:\\", TRUE), EFI_SUCCESS);
  EXPECT_EQ(Text(Sh()->GetEnv(u"cwd")), u"FS0:\\");

  // A shell started with -nonest lets "nonesting" be set.
  ShellInfoObject.ShellInitSettings.BitUnion.Bits.NoNest = 1;
  // Asked in mixed case, as the exception has to ignore case just like the rule it lifts.
  EXPECT_FALSE(IsReadOnlyShellVariable(u"NoNesting"));
  EXPECT_EQ(Sh()->SetEnv(u"nonesting", u"0", TRUE), EFI_SUCCESS);
  // The setting frees that one name and leaves the other read-only names protected.
  EXPECT_TRUE(IsReadOnlyShellVariable(u"cwd"));
}

TEST_F(EnvironmentTest, ANullNameListsTheMirroredNamesInOrder) {
  ASSERT_EQ(StoreShellVariable(u"path", u".;fs0:\\efi", TRUE), EFI_SUCCESS);
  ASSERT_EQ(StoreShellVariable(u"cwd", u"FS0:", TRUE), EFI_SUCCESS);
  // Filled beforehand so that a write shows up: a list of names has no attributes to report.
  UINT32 Untouched = 0x5A5A;
  const CHAR16 *Names = Sh()->GetEnvEx(nullptr, &Untouched);
  ASSERT_NE(Names, nullptr);
  // "path" and its NUL take 5 units, "cwd" and its NUL take 4, and two closing NULs make 11. The
  // explicit lengths are needed because an ordinary string would end at the first NUL. "path"
  // comes first because it was stored first, not by alphabet.
  EXPECT_EQ(std::u16string(Names, 11), std::u16string(u"path\0cwd\0\0", 11));
  EXPECT_EQ(Untouched, 0x5A5Au);

  // The names of an empty environment are just the final NUL.
  ASSERT_EQ(StoreShellVariable(u"path", nullptr, TRUE), EFI_SUCCESS);
  ASSERT_EQ(StoreShellVariable(u"cwd", nullptr, TRUE), EFI_SUCCESS);
  Names = Sh()->GetEnv(nullptr);
  ASSERT_NE(Names, nullptr);
  // The result is still a valid pointer, so a caller can walk the list without treating an empty
  // environment as a special case.
  EXPECT_EQ(Names[0], 0);
  EXPECT_EQ(Names[1], 0);
}

TEST_F(EnvironmentTest, AVariableWrittenBehindTheMirrorIsFoundAndTheMirrorCatchesUp) {
  // StoreVariable calls the runtime service directly, so the mirror is not told about either
  // variable.
  StoreVariable(u"late", SHELL_VARIABLE_GUID, kNonVolatile, u"from elsewhere");
  StoreVariable(u"later", SHELL_VARIABLE_GUID, kVolatile, u"also");
  EXPECT_EQ(Mirrored(u"late"), u"(none)");
  UINT32 Atts = 0;
  // The miss in the mirror sends the lookup on to the store, which supplies the attributes as well
  // as the value.
  EXPECT_EQ(Text(Sh()->GetEnvEx(u"late", &Atts)), u"from elsewhere");
  EXPECT_EQ(Atts, kNonVolatile);
  // Nobody asked for "later", so finding it here proves that the miss reloaded the whole mirror
  // and did not just add the one name.
  EXPECT_EQ(Mirrored(u"later"), u"also");
  EXPECT_EQ(Text(Sh()->GetEnv(u"missing")), u"(null)");
}

// Covers the three ways a persistent write can fail: over a persistent value, over a volatile one,
// and for a name that did not exist.
TEST_F(EnvironmentTest, AFailedWriteKeepsTheOldValueInStoreAndMirror) {
  ASSERT_EQ(Sh()->SetEnv(u"same", u"old", FALSE), EFI_SUCCESS);
  ASSERT_EQ(Sh()->SetEnv(u"switch", u"old", TRUE), EFI_SUCCESS);
  RefuseWritesOf({u"same", u"switch", u"fresh"});
  EXPECT_EQ(Sh()->SetEnv(u"same", u"new", FALSE), EFI_OUT_OF_RESOURCES);
  // The hardest of the three, since the old volatile value must survive a change of attributes
  // that fails halfway. The hook still accepts volatile writes, so the old value can be put back.
  EXPECT_EQ(Sh()->SetEnv(u"switch", u"new", FALSE), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Sh()->SetEnv(u"fresh", u"new", FALSE), EFI_OUT_OF_RESOURCES);
  AcceptWrites();
  EXPECT_EQ(Shell(), (std::map<std::u16string, StoredVariable>{{u"same", {u"old", kNonVolatile}},
                                                               {u"switch", {u"old", kVolatile}}}));
  UINT32 Atts = 0;
  // The mirror is checked apart from the store, because an update made before the write had
  // succeeded would show only here.
  EXPECT_EQ(Mirrored(u"same", &Atts), u"old");
  EXPECT_EQ(Atts, kNonVolatile);
  EXPECT_EQ(Mirrored(u"switch", &Atts), u"old");
  EXPECT_EQ(Atts, kVolatile);
  EXPECT_EQ(Mirrored(u"fresh"), u"(none)");

  // A value too big for the store fails the same way.
  std::u16string Huge(70000, u'x');
  // 70,000 characters come to 140,000 bytes. The exact error is left open; what counts is that the
  // call fails and the old value remains.
  EXPECT_NE(Sh()->SetEnv(u"same", Huge.c_str(), FALSE), EFI_SUCCESS);
  EXPECT_EQ(Text(Sh()->GetEnv(u"same")), u"old");
}

TEST_F(EnvironmentTest, AliasesAreStoredUnderTheirLowerCaseName) {
  // The arguments are command, alias, Replace and volatile. The alias becomes the variable's name
  // and the command its value, so "DIR2" is stored as "dir2" holding "ls".
  EXPECT_EQ(Sh()->SetAlias(u"ls", u"DIR2", FALSE, TRUE), EFI_SUCCESS);
  // Unlike a shell variable, an alias is stored with its terminator. The explicit length of 3
  // keeps that NUL in the comparison.
  EXPECT_EQ(Aliases(), (std::map<std::u16string, StoredVariable>{{u"dir2", {std::u16string(u"ls\0", 3), kVolatile}}}));
  BOOLEAN Volatile = FALSE;
  EXPECT_EQ(Text(Sh()->GetAlias(u"Dir2", &Volatile)), u"ls");
  EXPECT_TRUE(Volatile);
  EXPECT_EQ(Text(Sh()->GetAlias(u"DIR2", nullptr)), u"ls");

  // Without Replace an existing alias stays; with it, it may turn persistent.
  EXPECT_EQ(Sh()->SetAlias(u"type", u"dir2", FALSE, TRUE), EFI_ACCESS_DENIED);
  EXPECT_EQ(Sh()->SetAlias(u"type", u"dir2", TRUE, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Text(Sh()->GetAlias(u"dir2", &Volatile)), u"type");
  EXPECT_FALSE(Volatile);
  EXPECT_EQ(Aliases()[u"dir2"].Atts, kNonVolatile);
  EXPECT_EQ(Shell().count(u"dir2"), 0u);  // aliases are not shell variables

  EXPECT_EQ(Sh()->SetAlias(u"cls", u"c", FALSE, TRUE), EFI_SUCCESS);
  std::u16string Names = Text(Sh()->GetAlias(nullptr, nullptr));
  // In the store's own order, which on this machine is by name.
  EXPECT_EQ(Names, u"c;dir2;") << Narrow(Names.c_str());

  // Deleting names the alias as Command and needs Replace.
  EXPECT_EQ(Sh()->SetAlias(u"DIR2", nullptr, FALSE, TRUE), EFI_ACCESS_DENIED);
  EXPECT_EQ(Sh()->SetAlias(u"DIR2", nullptr, TRUE, TRUE), EFI_SUCCESS);
  // Spelled differently from the delete before it, which shows that the call above removed the one
  // shared entry.
  EXPECT_EQ(Sh()->SetAlias(u"dir2", nullptr, TRUE, TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(Text(Sh()->GetAlias(u"dir2", nullptr)), u"(null)");
  EXPECT_EQ(Text(Sh()->GetAlias(nullptr, nullptr)), u"c;");

  EXPECT_EQ(Sh()->SetAlias(nullptr, u"x", TRUE, TRUE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sh()->SetAlias(u"", u"x", TRUE, TRUE), EFI_INVALID_PARAMETER);
}

TEST_F(EnvironmentTest, BuiltInAliasesCannotBeChangedOrDeleted) {
  // Registers the pair as built in without writing it to the store, which is why the store can be
  // expected to stay empty below.
  ASSERT_EQ(ShellCommandAddAlias(u"ls", u"dir"), EFI_SUCCESS);
  const struct {
    const CHAR16 *Command;
    const CHAR16 *Alias;
  } Refused[] = {{u"type", u"dir"}, {u"type", u"DIR"}, {u"dir", nullptr}, {u"ls", nullptr}, {u"cls", u"ls"}};
  for (const auto &Case : Refused) {
    // Replace is set in every case, so a missing Replace cannot be the cause of the refusal.
    EXPECT_EQ(Sh()->SetAlias(Case.Command, Case.Alias, TRUE, TRUE), EFI_ACCESS_DENIED)
        << Narrow(Case.Command) << " " << Narrow(Case.Alias);
  }
  EXPECT_TRUE(Aliases().empty());
  // The start-up stores the built-in ones itself.
  EXPECT_EQ(StoreAliasVariable(u"ls", u"Dir", TRUE), EFI_SUCCESS);
  EXPECT_EQ(Text(Sh()->GetAlias(u"dir", nullptr)), u"ls");
}

TEST_F(EnvironmentTest, AFailedAliasWriteKeepsTheOldAlias) {
  ASSERT_EQ(Sh()->SetAlias(u"ls", u"ll", FALSE, TRUE), EFI_SUCCESS);
  // The hook sees the stored name, so it has to be given in lower case.
  RefuseWritesOf({u"ll"});
  // Moves the alias from volatile to persistent, so the old entry must outlast a failed change of
  // attributes, as with "switch" above.
  EXPECT_EQ(Sh()->SetAlias(u"type", u"ll", TRUE, FALSE), EFI_OUT_OF_RESOURCES);
  AcceptWrites();
  BOOLEAN Volatile = FALSE;
  EXPECT_EQ(Text(Sh()->GetAlias(u"ll", &Volatile)), u"ls");
  EXPECT_TRUE(Volatile);
}

TEST_F(EnvironmentTest, StringsStayValidUntilTheCommandEnds) {
  ASSERT_EQ(Sh()->SetEnv(u"a", u"1", TRUE), EFI_SUCCESS);
  ASSERT_EQ(Sh()->SetAlias(u"ls", u"l", FALSE, TRUE), EFI_SUCCESS);
  // The caller borrows these pointers and must not free them; the shell releases them with the
  // command's other buffers.
  const CHAR16 *Value = Sh()->GetEnv(u"a");
  const CHAR16 *Alias = Sh()->GetAlias(u"l", nullptr);
  // Replaces the value while the earlier string is still held, which would change or free it if
  // GetEnv had handed out the mirror's own memory.
  ASSERT_EQ(Sh()->SetEnv(u"a", u"2", TRUE), EFI_SUCCESS);
  EXPECT_EQ(Text(Value), u"1");  // a copy, not the mirror's own value
  EXPECT_EQ(Text(Alias), u"ls");
  // One buffer for each string returned, by GetEnv and by GetAlias. The setters add none.
  EXPECT_EQ(CountNodes(&ShellInfoObject.BufferToFreeList.Link), 2u);
  // From here on Value and Alias point to freed memory and must not be read.
  FreeCommandBuffers();
  EXPECT_TRUE(IsListEmpty(&ShellInfoObject.BufferToFreeList.Link));
}

}  // namespace
