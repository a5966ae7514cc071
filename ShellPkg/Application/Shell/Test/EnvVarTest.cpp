// The environment store on a machine's real variable services: listing
// (with growing name and value buffers), the in-memory mirror, and the
// swap of the whole set that Execute uses, which never costs a persistent
// variable.
#include "EnvVarFixture.h"

#include "ShellEnvVar.h"

namespace {

// Adds the shell's own view of the store and clears the global mirror, which would otherwise
// outlive the machine it was loaded from.
class EnvVarTest : public EnvVarMachineTest {
 protected:
  std::map<std::u16string, StoredVariable> ShellVariablesInStore() { return VariablesInStore(SHELL_VARIABLE_GUID); }

  void TearDown() override {
    // Has to come before the base TearDown, which runs the library destructors and destroys the
    // machine.
    DropShellVariableList();
    EnvVarMachineTest::TearDown();
  }

  // Name -> value of a list of ENV_VAR_NODE, in list order.
  static std::vector<std::pair<std::u16string, std::u16string>> Entries(LIST_ENTRY *List) {
    std::vector<std::pair<std::u16string, std::u16string>> Rows;
    for (LIST_ENTRY *Link = List->ForwardLink; Link != List; Link = Link->ForwardLink) {
      // The cast relies on the link being the first member of ENV_VAR_NODE.
      ENV_VAR_NODE *Node = (ENV_VAR_NODE *)Link;
      Rows.emplace_back(Node->Key, Node->Val);
    }
    return Rows;
  }
};

// A vendor that is not the shell's. Variables under it show that the code selects by GUID and not
// by name alone.
const EFI_GUID kOtherGuid = {0x1d3e9a52, 0x7c41, 0x4b0e, {0x9f, 0x22, 0x61, 0x0a, 0x8d, 0x43, 0xe5, 0x17}};

// With terminators the two long names take 142 and 602 bytes, and the long values take 3,000 and
// 3,002 bytes without one. Short entries are mixed in, so a buffer that has grown must also serve
// smaller data without leaving old characters behind.
TEST_F(EnvVarTest, ListingHoldsEveryShellVariableOnceWhateverTheSizesOfNameAndValue) {
  std::u16string LongName(70, u'n');     // more than 128 bytes with its terminator
  std::u16string LongValue(1500, u'v');  // more than 1,024 bytes
  std::u16string LongerName(300, u'm');  // grows the name buffer twice
  struct Row {
    std::u16string Name;
    std::u16string Value;
    UINT32 Atts;
  };
  const std::vector<Row> Rows = {
      {u"path", u"fs0:\\", kVolatile},           {LongName, u"short", kVolatile},   {u"big", LongValue, kNonVolatile},
      {LongerName, LongValue + u"x", kVolatile}, {u"after", u"last", kNonVolatile},
  };
  for (const Row &R : Rows) {
    StoreVariable(R.Name, SHELL_VARIABLE_GUID, R.Atts, R.Value);
  }
  // Shares its name with a shell variable, so a listing that ignored the vendor would report
  // "path" twice or with the wrong value.
  StoreVariable(u"path", kOtherGuid, kVolatile, u"elsewhere");
  StoreVariable(u"alien", kOtherGuid, kVolatile, u"not ours");

  LIST_ENTRY List;
  InitializeListHead(&List);
  ASSERT_EQ(LoadShellVariableList(&List), EFI_SUCCESS);
  std::map<std::u16string, std::pair<std::u16string, UINT32>> Seen;
  for (LIST_ENTRY *Link = List.ForwardLink; Link != &List; Link = Link->ForwardLink) {
    ENV_VAR_NODE *Node = (ENV_VAR_NODE *)Link;
    // emplace refuses a key that is already there, which turns a repeated name into a failure
    // instead of silently overwriting the first.
    EXPECT_TRUE(Seen.emplace(Node->Key, std::make_pair(std::u16string(Node->Val), Node->Atts)).second)
        << "listed twice: " << Narrow(Node->Key);
  }
  // Equal counts, together with finding each row below, prove that the listing has nothing missing
  // and nothing extra.
  EXPECT_EQ(Seen.size(), Rows.size());
  for (const Row &R : Rows) {
    ASSERT_EQ(Seen.count(R.Name), 1u) << Narrow(R.Name.c_str());
    EXPECT_EQ(Seen[R.Name].first, R.Value);
    EXPECT_EQ(Seen[R.Name].second, R.Atts);
  }
  // The list head belongs to the test and stays usable; freeing removes the nodes and leaves it
  // empty.
  EXPECT_EQ(FreeShellVariableList(&List), EFI_SUCCESS);
  EXPECT_TRUE(IsListEmpty(&List));
  EXPECT_EQ(LoadShellVariableList(nullptr), EFI_INVALID_PARAMETER);
}

// The variable "elsewhere" is persistent, but under another vendor, so for the shell it is missing
// and has to be reported as volatile.
TEST_F(EnvVarTest, VolatilityComesFromTheStoreAndAMissingVariableCountsAsVolatile) {
  StoreVariable(u"vol", SHELL_VARIABLE_GUID, kVolatile, u"1");
  StoreVariable(u"nv", SHELL_VARIABLE_GUID, kNonVolatile, u"1");
  StoreVariable(u"elsewhere", kOtherGuid, kNonVolatile, u"1");
  const struct {
    const CHAR16 *Name;
    BOOLEAN Volatile;
  } Cases[] = {{u"vol", TRUE}, {u"nv", FALSE}, {u"missing", TRUE}, {u"elsewhere", TRUE}};
  for (const auto &Case : Cases) {
    // Starts as the opposite of the expected answer, so a call that succeeds without writing its
    // result is caught.
    BOOLEAN Volatile = !Case.Volatile;
    EXPECT_EQ(IsVolatileShellVariable(Case.Name, &Volatile), EFI_SUCCESS) << Narrow(Case.Name);
    EXPECT_EQ(Volatile, Case.Volatile) << Narrow(Case.Name);
  }
}

// Follows one entry through lookup, update and removal, using names that differ only in case to
// show that they are separate entries.
TEST_F(EnvVarTest, TheMirrorIsCaseSensitiveAndOwnsItsCopies) {
  StoreVariable(u"path", SHELL_VARIABLE_GUID, kVolatile, u"fs0:\\efi");
  ASSERT_EQ(InitShellVariableList(), EFI_SUCCESS);

  CHAR16 *Value = nullptr;
  UINTN Size = 0;
  UINT32 Atts = 0;
  EXPECT_EQ(FindShellVariable(u"Path", &Value, &Size, &Atts), EFI_NOT_FOUND);
  ASSERT_EQ(FindShellVariable(u"path", &Value, &Size, &Atts), EFI_SUCCESS);
  EXPECT_EQ(TakePool(Value), u"fs0:\\efi");
  // The mirror's size includes the terminator: 8 characters and a NUL make 18 bytes, although the
  // store was given only 16.
  EXPECT_EQ(Size, sizeof(u"fs0:\\efi"));
  EXPECT_EQ(Atts, kVolatile);

  // Update in place, then a new entry at the tail.
  const CHAR16 NewValue[] = u"fs1:\\";
  // The size handed in counts the terminator too, here 6 characters or 12 bytes.
  EXPECT_EQ(AddOrUpdateShellVariable(u"path", NewValue, sizeof(NewValue), kNonVolatile), EFI_SUCCESS);
  EXPECT_EQ(AddOrUpdateShellVariable(u"Path", u"other", sizeof(u"other"), kVolatile), EFI_SUCCESS);
  // The order matters: "path" keeps its place at the head after the update, and "Path" follows as
  // a new node.
  EXPECT_EQ(Entries(&mShellVariableList),
            (std::vector<std::pair<std::u16string, std::u16string>>{{u"path", u"fs1:\\"}, {u"Path", u"other"}}));
  // The attributes are optional, so null is accepted here, unlike for the value and the size.
  ASSERT_EQ(FindShellVariable(u"path", &Value, &Size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(TakePool(Value), u"fs1:\\");

  EXPECT_EQ(RemoveShellVariable(u"PATH"), EFI_NOT_FOUND);
  EXPECT_EQ(RemoveShellVariable(u"Path"), EFI_SUCCESS);
  EXPECT_EQ(Entries(&mShellVariableList),
            (std::vector<std::pair<std::u16string, std::u16string>>{{u"path", u"fs1:\\"}}));
  // The mirror is not the store: nothing was written there.
  EXPECT_EQ(ReadVariable(u"path", SHELL_VARIABLE_GUID).Value, u"fs0:\\efi");
}

// Each call breaks one argument and leaves the others valid, so a refusal can be traced to that
// argument.
TEST_F(EnvVarTest, MirrorOperationsRefuseMissingArguments) {
  ASSERT_EQ(InitShellVariableList(), EFI_SUCCESS);
  CHAR16 *Value = nullptr;
  UINTN Size = 0;
  EXPECT_EQ(FindShellVariable(nullptr, &Value, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FindShellVariable(u"a", nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FindShellVariable(u"a", &Value, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AddOrUpdateShellVariable(nullptr, u"v", 4, kVolatile), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AddOrUpdateShellVariable(u"a", nullptr, 4, kVolatile), EFI_INVALID_PARAMETER);
  // A size of zero is refused and does not count as a request to delete; RemoveShellVariable is
  // there for that.
  EXPECT_EQ(AddOrUpdateShellVariable(u"a", u"v", 0, kVolatile), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RemoveShellVariable(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SetShellVariablesFromPairs(nullptr), EFI_INVALID_PARAMETER);
  // The store held no shell variables, so a node found here could only come from a call that was
  // refused.
  EXPECT_TRUE(IsListEmpty(&mShellVariableList));
}

TEST_F(EnvVarTest, ASinglePairBecomesTheOnlyVolatileShellVariable) {
  StoreVariable(u"path", SHELL_VARIABLE_GUID, kVolatile, u"fs0:\\");
  StoreVariable(u"cwd", SHELL_VARIABLE_GUID, kVolatile, u"fs0:");
  StoreVariable(u"keep", kOtherGuid, kVolatile, u"not ours");
  ASSERT_EQ(InitShellVariableList(), EFI_SUCCESS);

  // The array has no count; a null pointer marks its end.
  const CHAR16 *Pairs[] = {u"a=b", nullptr};
  EXPECT_EQ(SetShellVariablesFromPairs(Pairs), EFI_SUCCESS);
  // Comparing the whole set also proves that "path" and "cwd" are gone, not just that "a" was
  // added.
  EXPECT_EQ(ShellVariablesInStore(), (std::map<std::u16string, StoredVariable>{{u"a", {u"b", kVolatile}}}));
  // The mirror follows at once.
  EXPECT_EQ(Entries(&mShellVariableList), (std::vector<std::pair<std::u16string, std::u16string>>{{u"a", u"b"}}));
  EXPECT_EQ(ReadVariable(u"keep", kOtherGuid).Value, u"not ours");

  // Only the first '=' splits; an empty array empties the volatile set.
  const CHAR16 *MorePairs[] = {u"x=1=2", u"empty=", nullptr};
  // "x=1=2" becomes x with the value "1=2". "empty=" has nothing to store and so leaves no
  // variable, and "a" from the call before is replaced along with the rest of the volatile set.
  EXPECT_EQ(SetShellVariablesFromPairs(MorePairs), EFI_SUCCESS);
  EXPECT_EQ(ShellVariablesInStore(), (std::map<std::u16string, StoredVariable>{{u"x", {u"1=2", kVolatile}}}));
  // An array with no pairs is valid and clears the volatile set, whereas a null array is refused.
  const CHAR16 *NoPairs[] = {nullptr};
  EXPECT_EQ(SetShellVariablesFromPairs(NoPairs), EFI_SUCCESS);
  EXPECT_TRUE(ShellVariablesInStore().empty());
}

// Uses two volatile variables that must vanish and return, and two persistent ones that must stay
// throughout, one of which shares its name with a pair.
TEST_F(EnvVarTest, SwappingAnEnvironmentInAndOutNeverDeletesAPersistentVariable) {
  StoreVariable(u"path", SHELL_VARIABLE_GUID, kVolatile, u"fs0:\\");
  StoreVariable(u"profiles", SHELL_VARIABLE_GUID, kVolatile, u";Driver1;");
  StoreVariable(u"saved", SHELL_VARIABLE_GUID, kNonVolatile, u"persistent");
  StoreVariable(u"shared", SHELL_VARIABLE_GUID, kNonVolatile, u"mine");
  const auto Before = ShellVariablesInStore();
  ASSERT_EQ(InitShellVariableList(), EFI_SUCCESS);

  // What Execute does: save the set, put the pairs in force, restore.
  LIST_ENTRY Saved;
  InitializeListHead(&Saved);
  // Must happen before the pairs are applied, because the old volatile values then exist only in
  // this list.
  ASSERT_EQ(LoadShellVariableList(&Saved), EFI_SUCCESS);
  // Starts after the set-up, so the count covers just the swap and the restore.
  WatchPersistentDeletes();
  const CHAR16 *Pairs[] = {u"a=b", u"shared=child", nullptr};
  EXPECT_EQ(SetShellVariablesFromPairs(Pairs), EFI_SUCCESS);
  // Not const because the lookups below use operator[]. A missing name would yield an empty entry
  // and fail the comparison.
  auto During = ShellVariablesInStore();
  EXPECT_EQ(During.count(u"path"), 0u);
  EXPECT_EQ(During.count(u"profiles"), 0u);
  EXPECT_EQ(During[u"a"], (StoredVariable{u"b", kVolatile}));
  EXPECT_EQ(During[u"saved"], (StoredVariable{u"persistent", kNonVolatile}));
  // A persistent variable wins over a pair of the same name: "shared=child" leaves both the value
  // and the attributes as they were.
  EXPECT_EQ(During[u"shared"], (StoredVariable{u"mine", kNonVolatile}));

  EXPECT_EQ(ReplaceShellVariables(&Saved), EFI_SUCCESS);
  // The restore uses up the saved list, so the test has nothing left to free.
  EXPECT_TRUE(IsListEmpty(&Saved));
  EXPECT_EQ(ShellVariablesInStore(), Before);
  // Copies the count into the fixture, so it has to come before the check below.
  UnwatchPersistentDeletes();
  EXPECT_EQ(DeletesOfPersistent_, 0u);

  // The mirror shows the restored set, without the child's "a".
  CHAR16 *Value = nullptr;
  UINTN Size = 0;
  EXPECT_EQ(FindShellVariable(u"a", &Value, &Size, nullptr), EFI_NOT_FOUND);
  ASSERT_EQ(FindShellVariable(u"path", &Value, &Size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(TakePool(Value), u"fs0:\\");
}

TEST_F(EnvVarTest, APersistentEntryOfTheListOverwritesItsVariableInPlace) {
  StoreVariable(u"saved", SHELL_VARIABLE_GUID, kNonVolatile, u"changed by the child");
  LIST_ENTRY List;
  InitializeListHead(&List);
  // Node, key and value are separate pool blocks because ReplaceShellVariables takes over the
  // nodes it is given; nothing here frees them.
  ENV_VAR_NODE *Node = (ENV_VAR_NODE *)AllocateZeroPool(sizeof(ENV_VAR_NODE));
  Node->Key = (CHAR16 *)AllocateCopyPool(sizeof(u"saved"), u"saved");
  Node->Val = (CHAR16 *)AllocateCopyPool(sizeof(u"original"), u"original");
  Node->Atts = kNonVolatile | EFI_VARIABLE_RUNTIME_ACCESS;  // runtime access is never stored
  InsertNodeAtTail(&List, &Node->Link);
  WatchPersistentDeletes();
  EXPECT_EQ(ReplaceShellVariables(&List), EFI_SUCCESS);
  UnwatchPersistentDeletes();
  // The value changed with no delete counted, so it was overwritten directly. At no point was the
  // persistent variable absent from the store.
  EXPECT_EQ(DeletesOfPersistent_, 0u);
  EXPECT_EQ(ShellVariablesInStore(),
            (std::map<std::u16string, StoredVariable>{{u"saved", {u"original", kNonVolatile}}}));
}

}  // namespace
