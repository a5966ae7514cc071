// The variable services through the runtime-services table of a real
// machine, and the store file behind them.
#include <HostPkg/TestFolder.h>
#include <HostPkg/Machine.h>
#include <HostPkg/Misc.h>
#include <HostPkg/Variables.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Host::VariableStore;

// Checks status codes, stored values, size accounting, name enumeration and persistence of
// variables, using machines built by NewMachine. Set and Get wrap the runtime-services calls for
// the table-driven tests, while tests of bad pointers and sizes call the table directly. An empty
// store path keeps variables in memory; a path in a TempFolder lets a later machine load what an
// earlier one wrote. The death test edits the bytes of such a file and expects the next machine to
// refuse it.
constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE;
constexpr UINT32 BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 RT = EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 APPEND = EFI_VARIABLE_APPEND_WRITE;

EFI_GUID gVendor = {0x56c9ef17, 0x1947, 0x47bd, {0x8e, 0x14, 0x22, 0x71, 0x1f, 0xa5, 0xff, 0x8e}};
EFI_GUID gOtherVendor = {0xce790a59, 0x7261, 0x44c3, {0x96, 0x78, 0x84, 0xe4, 0x7a, 0x94, 0x19, 0xe2}};

class TempFolder {
 public:
  // An empty Name gives the folder itself, which the test without a store file relies on.
  std::string File(const std::string &Name) const { return (Folder_ / Name).string(); }

 private:
  Host::TestFolder Folder_{"zel-variables"};
};

// ThrowOnTerminate is set after the constructor has returned, so it has no effect on a failure
// while the store is being loaded. The death test depends on that: a corrupt store ends the
// process there instead of throwing.
std::unique_ptr<Host::Machine> NewMachine(const std::string &VariableFile) {
  Host::MachineConfig Config;
  Config.VariableFile = VariableFile;
  Config.VirtualClock = true;
  auto Machine = std::make_unique<Host::Machine>(Config);
  Machine->ThrowOnTerminate = true;
  return Machine;
}

// Data goes in without a terminator and may hold NUL bytes. An empty string becomes size 0 with a
// non-null pointer, which means deletion, or an append of nothing when APPEND is set.
EFI_STATUS Set(Host::Machine &M, const std::u16string &Name, UINT32 Attributes, const std::string &Data,
               EFI_GUID &Guid = gVendor) {
  return M.RuntimeServices()->SetVariable(const_cast<CHAR16 *>(Name.c_str()), &Guid, Attributes, Data.size(),
                                          const_cast<char *>(Data.data()));
}

// Data is empty unless Status is EFI_SUCCESS, so check Status to tell a failed read from an empty
// result.
struct Read {
  EFI_STATUS Status;
  UINT32 Attributes;
  std::string Data;
};

// The buffer has the maximum variable size, and that limit counts name and data together, so a
// stored value always fits and EFI_BUFFER_TOO_SMALL cannot hide it.
Read Get(Host::Machine &M, const std::u16string &Name, EFI_GUID &Guid = gVendor) {
  Read Result{EFI_SUCCESS, 0, std::string(VariableStore::kMaximumVariableSize, '\0')};
  UINTN Size = Result.Data.size();
  Result.Status = M.RuntimeServices()->GetVariable(const_cast<CHAR16 *>(Name.c_str()), &Guid, &Result.Attributes, &Size,
                                                   Result.Data.data());
  Result.Data.resize(Result.Status == EFI_SUCCESS ? Size : 0);
  return Result;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<UINT8> ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(In), {});
}

// Truncating matters when a damaged copy is shorter than the file it replaces; otherwise the old
// tail would remain and the file would not be cut.
void WriteFile(const std::string &Path, const std::vector<UINT8> &Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

TEST(Variables, SetVariableAppliesTheAttributeRulesToANewVariable) {
  struct Case {
    const char *What;
    UINT32 Attributes;
    std::string Data;
    EFI_STATUS Expected;
  };
  // The rows fall into accepted attribute sets, refused ones, and writes that would delete or
  // append nothing. The refusals differ: a count-based authenticated write is unsupported, a
  // time-based or enhanced one is a security violation, and a malformed combination is an invalid
  // parameter.
  const Case Cases[] = {
      {"boot-time volatile", BS, "a", EFI_SUCCESS},
      {"non-volatile", NV | BS, "b", EFI_SUCCESS},
      {"runtime volatile", BS | RT, "c", EFI_SUCCESS},
      {"runtime non-volatile", NV | BS | RT, "d", EFI_SUCCESS},
      {"append creates", NV | BS | APPEND, "e", EFI_SUCCESS},
      {"non-volatile without boot access", NV, "f", EFI_INVALID_PARAMETER},
      {"runtime without boot access", RT, "g", EFI_INVALID_PARAMETER},
      {"non-volatile runtime without boot access", NV | RT, "h", EFI_INVALID_PARAMETER},
      {"hardware error record", NV | BS | RT | EFI_VARIABLE_HARDWARE_ERROR_RECORD, "i", EFI_INVALID_PARAMETER},
      {"count-based authenticated", NV | BS | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, "j", EFI_UNSUPPORTED},
      {"time-based authenticated", NV | BS | RT | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, "k",
       EFI_SECURITY_VIOLATION},
      {"enhanced authenticated", NV | BS | RT | 0x80, "l", EFI_SECURITY_VIOLATION},
      {"unknown attribute bit", BS | 0x100, "m", EFI_INVALID_PARAMETER},
      {"delete by attributes 0 of a missing variable", 0, "n", EFI_NOT_FOUND},
      {"delete by size 0 of a missing variable", NV | BS, "", EFI_NOT_FOUND},
      {"append of nothing to a missing variable", NV | BS | APPEND, "", EFI_SUCCESS},
  };
  auto M = NewMachine("");
  int Index = 0;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    // Each case gets a fresh name, VarA, VarB and so on, so no case sees a variable left by an
    // earlier one.
    std::u16string Name = u"Var" + std::u16string(1, static_cast<char16_t>(u'A' + Index++));
    EXPECT_EQ(Set(*M, Name, C.Attributes, C.Data), C.Expected);
    Read After = Get(*M, Name);
    // Success alone does not mean the variable exists: appending nothing to a missing variable
    // succeeds and creates nothing.
    if (C.Expected == EFI_SUCCESS && !C.Data.empty()) {
      EXPECT_EQ(After.Status, EFI_SUCCESS);
      // APPEND describes the write and not the variable, so it is not among the attributes read
      // back.
      EXPECT_EQ(After.Attributes, C.Attributes & ~APPEND);
      EXPECT_EQ(After.Data, C.Data);
    } else {
      EXPECT_EQ(After.Status, EFI_NOT_FOUND);
    }
  }
}

TEST(Variables, SetVariableOnAnExistingVariableKeepsItsAttributes) {
  struct Step {
    const char *What;
    UINT32 Attributes;
    std::string Data;
    EFI_STATUS Expected;
    std::optional<std::string> ValueAfter;  // nothing: deleted
  };
  // The steps share one variable and run in order, each starting from the value the last one left.
  // For example "one" with "two" appended is "onetwo", and the refused append after it must leave
  // exactly that.
  const Step Steps[] = {
      {"create", NV | BS, "one", EFI_SUCCESS, "one"},
      {"other attributes", BS, "x", EFI_INVALID_PARAMETER, "one"},
      {"more attributes", NV | BS | RT, "x", EFI_INVALID_PARAMETER, "one"},
      {"append", NV | BS | APPEND, "two", EFI_SUCCESS, "onetwo"},
      {"append with other attributes", BS | APPEND, "x", EFI_INVALID_PARAMETER, "onetwo"},
      {"append nothing", NV | BS | APPEND, "", EFI_SUCCESS, "onetwo"},
      {"replace", NV | BS, "three", EFI_SUCCESS, "three"},
      {"delete by size 0 with other attributes", BS, "", EFI_INVALID_PARAMETER, "three"},
      {"delete by size 0", NV | BS, "", EFI_SUCCESS, std::nullopt},
      {"create again", NV | BS, "four", EFI_SUCCESS, "four"},
      {"delete by attributes 0 with data", 0, "ignored", EFI_SUCCESS, std::nullopt},
      {"delete again", 0, "", EFI_NOT_FOUND, std::nullopt},
  };
  TempFolder Folder;
  auto M = NewMachine(Folder.File("store"));
  for (const Step &S : Steps) {
    SCOPED_TRACE(S.What);
    EXPECT_EQ(Set(*M, u"Mode", S.Attributes, S.Data), S.Expected);
    Read After = Get(*M, u"Mode");
    if (S.ValueAfter) {
      EXPECT_EQ(After.Status, EFI_SUCCESS);
      // The attributes stay as they were at creation, whichever ones a later step passed. Changing
      // them takes a deletion and a new creation.
      EXPECT_EQ(After.Attributes, NV | BS);
      EXPECT_EQ(After.Data, *S.ValueAfter);
    } else {
      EXPECT_EQ(After.Status, EFI_NOT_FOUND);
    }
  }
}

TEST(Variables, NamesSizesAndPointersAreChecked) {
  auto M = NewMachine("");
  EFI_RUNTIME_SERVICES *Rt = M->RuntimeServices();
  char Byte = 'x';
  CHAR16 Name[] = u"Probe";
  CHAR16 Empty[] = u"";
  EXPECT_EQ(Rt->SetVariable(nullptr, &gVendor, BS, 1, &Byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->SetVariable(Empty, &gVendor, BS, 1, &Byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->SetVariable(Name, nullptr, BS, 1, &Byte), EFI_INVALID_PARAMETER);
  // A null data pointer is an error here because the size is 1.
  EXPECT_EQ(Rt->SetVariable(Name, &gVendor, BS, 1, nullptr), EFI_INVALID_PARAMETER);

  ASSERT_EQ(Set(*M, u"Probe", BS | RT, "12345"), EFI_SUCCESS);
  // The same name under another vendor is another variable.
  EXPECT_EQ(Get(*M, u"Probe", gOtherVendor).Status, EFI_NOT_FOUND);
  // Names are case-sensitive, so "probe" does not find "Probe".
  EXPECT_EQ(Get(*M, u"probe").Status, EFI_NOT_FOUND);

  UINT32 Attributes = 0;
  // One byte short of the five stored, so the call must fail yet still report the needed size and
  // the attributes.
  UINTN Size = 4;
  char Buffer[8] = {};
  EXPECT_EQ(Rt->GetVariable(Name, &gVendor, &Attributes, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Attributes, BS | RT);
  EXPECT_EQ(Buffer[0], 0) << "nothing is copied into a buffer that is too small";
  // Size 0 with a null buffer is the usual way to ask for the size, and it is answered with
  // EFI_BUFFER_TOO_SMALL, not with a parameter error.
  Size = 0;
  EXPECT_EQ(Rt->GetVariable(Name, &gVendor, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 5u);
  // Size is now 5 from the call before, so the same null buffer claims to have room for the value
  // and is refused. This line depends on that order.
  EXPECT_EQ(Rt->GetVariable(Name, &gVendor, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetVariable(nullptr, &gVendor, nullptr, &Size, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetVariable(Name, nullptr, nullptr, &Size, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetVariable(Name, &gVendor, nullptr, nullptr, Buffer), EFI_INVALID_PARAMETER);
  Size = sizeof(Buffer);
  EXPECT_EQ(Rt->GetVariable(Name, &gVendor, nullptr, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(std::string(Buffer, Size), "12345");
}

TEST(Variables, SizeLimitsAndQueryVariableInfoAgree) {
  auto M = NewMachine("");
  EFI_RUNTIME_SERVICES *Rt = M->RuntimeServices();
  // Checks the two fixed limits on each call and returns the space left, so callers can compare it
  // before and after a write.
  auto Remaining = [&](UINT32 Attributes) {
    UINT64 Maximum = 0, Left = 0, Largest = 0;
    EXPECT_EQ(Rt->QueryVariableInfo(Attributes, &Maximum, &Left, &Largest), EFI_SUCCESS);
    EXPECT_EQ(Maximum, VariableStore::kMaximumStorageSize);
    EXPECT_EQ(Largest, VariableStore::kMaximumVariableSize);
    return Left;
  };
  // Every stored variable costs this record header on top of its name and data.
  const UINT64 Record = sizeof(Host::VariableFileRecord);
  const UINT64 NvStart = Remaining(NV | BS);
  const UINT64 VolatileStart = Remaining(BS);

  // Name "Big" with its terminator is 8 bytes; name and data fill one variable exactly.
  const std::string Largest(VariableStore::kMaximumVariableSize - 8, 'z');
  // One byte over the limit. The append further down crosses the same limit with a single byte,
  // which shows that the combined size is checked and not just the new data.
  EXPECT_EQ(Set(*M, u"Big", NV | BS, Largest + "!"), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Set(*M, u"Big", NV | BS, Largest), EFI_SUCCESS);
  EXPECT_EQ(Set(*M, u"Big", NV | BS | APPEND, "!"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Get(*M, u"Big").Data, Largest);
  // The charge is one header plus name and data, here 8 bytes of name and the maximum less 8 of
  // data, which makes exactly the maximum.
  EXPECT_EQ(Remaining(NV | BS), NvStart - (Record + VariableStore::kMaximumVariableSize));
  EXPECT_EQ(Remaining(BS | RT), VolatileStart) << "volatile and non-volatile storage are counted apart";

  // Fill the non-volatile storage until it refuses, with nothing half-done.
  // Names "Filla", "Fillb", ... take 12 bytes with their terminator.
  const std::string Filler(VariableStore::kMaximumVariableSize - 12, 'f');
  int Count = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  // Count is incremented even for the write that is refused, so after the loop Count - 1 is the
  // index of the refused name. The check below uses it to show that this variable was not created.
  while (Status == EFI_SUCCESS) {
    Status = Set(*M, u"Fill" + std::u16string(1, static_cast<char16_t>(u'a' + Count++)), NV | BS, Filler);
  }
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  const UINT64 Left = Remaining(NV | BS);
  // Each filler costs a header plus a full-size variable, so the refusal is justified only if less
  // than that is left.
  EXPECT_LT(Left, Record + VariableStore::kMaximumVariableSize);
  EXPECT_EQ(Get(*M, u"Fill" + std::u16string(1, static_cast<char16_t>(u'a' + Count - 1))).Status, EFI_NOT_FOUND);
  EXPECT_EQ(Set(*M, u"Small", BS, "fits"), EFI_SUCCESS) << "volatile storage is still free";
  // Deleting the variable must give back its whole cost, header included, with nothing held back.
  ASSERT_EQ(Set(*M, u"Big", NV | BS, ""), EFI_SUCCESS);
  EXPECT_EQ(Remaining(NV | BS), Left + Record + VariableStore::kMaximumVariableSize);

  struct Query {
    UINT32 Attributes;
    EFI_STATUS Expected;
  };
  // Malformed combinations are invalid, while well-formed ones of a kind this machine does not
  // store are unsupported. A hardware error record is therefore unsupported here, although
  // SetVariable answers it with EFI_INVALID_PARAMETER.
  const Query Queries[] = {
      {0, EFI_INVALID_PARAMETER},
      {NV, EFI_INVALID_PARAMETER},
      {RT, EFI_INVALID_PARAMETER},
      {BS | 0x100, EFI_INVALID_PARAMETER},
      {NV | BS | RT | EFI_VARIABLE_HARDWARE_ERROR_RECORD, EFI_UNSUPPORTED},
      {NV | BS | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, EFI_UNSUPPORTED},
      {NV | BS | RT | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, EFI_UNSUPPORTED},
  };
  for (const Query &Q : Queries) {
    UINT64 A = 0, B = 0, C = 0;
    EXPECT_EQ(Rt->QueryVariableInfo(Q.Attributes, &A, &B, &C), Q.Expected)
        << "attributes 0x" << std::hex << Q.Attributes;
  }
  UINT64 A = 0, B = 0;
  EXPECT_EQ(Rt->QueryVariableInfo(BS, &A, &B, nullptr), EFI_INVALID_PARAMETER);
}

TEST(Variables, GetNextVariableNameWalksEveryVariableOnce) {
  auto M = NewMachine("");
  EFI_RUNTIME_SERVICES *Rt = M->RuntimeServices();
  // The bool is true for gOtherVendor. "A" exists under both vendors, so a walk that went by name
  // alone would skip or repeat one of them.
  const std::set<std::pair<std::u16string, bool>> Created = {
      {u"A", false}, {u"Boot0001", false}, {u"LongerVariableName", false}, {u"A", true}, {u"Zed", true}};
  for (const auto &[Name, Other] : Created) {
    ASSERT_EQ(Set(*M, Name, Other ? BS : NV | BS, "v", Other ? gOtherVendor : gVendor), EFI_SUCCESS);
  }

  std::map<std::pair<std::u16string, bool>, int> Seen;
  // A lone terminator is the empty name, which starts the walk from the first variable.
  std::vector<CHAR16> Buffer(1, 0);
  EFI_GUID Guid = {};
  // The bound ends the test even if the walk goes round in circles; a repeated variable then shows
  // as a count above 1.
  for (int Guard = 0; Guard < 100; Guard++) {
    // A buffer exactly as long as the current name: every next name longer
    // than it must come back as EFI_BUFFER_TOO_SMALL with the size it needs.
    UINTN Size = Buffer.size() * sizeof(CHAR16);
    const std::u16string Current(Buffer.data());
    EFI_STATUS Status = Rt->GetNextVariableName(&Size, Buffer.data(), &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      ASSERT_GT(Size, Buffer.size() * sizeof(CHAR16));
      ASSERT_EQ(std::u16string(Buffer.data()), Current) << "the name is left as it was";
      Buffer.resize(Size / sizeof(CHAR16));
      // Size already holds the number of bytes the failed call asked for, and the buffer still
      // holds the current name, so the same step can simply be repeated.
      Status = Rt->GetNextVariableName(&Size, Buffer.data(), &Guid);
    }
    if (Status == EFI_NOT_FOUND) {
      break;
    }
    ASSERT_EQ(Status, EFI_SUCCESS);
    std::u16string Name(Buffer.data());
    // On success Size is the length of the name in bytes with its terminator, for example 18 for
    // "Boot0001".
    EXPECT_EQ(Size, (Name.size() + 1) * sizeof(CHAR16));
    bool Other = std::memcmp(&Guid, &gOtherVendor, sizeof(Guid)) == 0;
    // Variables of any other vendor are passed over, so the test does not depend on what the
    // machine itself may define.
    if (Other || std::memcmp(&Guid, &gVendor, sizeof(Guid)) == 0) {
      Seen[{Name, Other}]++;
    }
    // The buffer is cut back to the current name so that the next longer name again takes the path
    // through EFI_BUFFER_TOO_SMALL.
    Buffer.assign(Name.begin(), Name.end());
    Buffer.push_back(0);
  }
  std::map<std::pair<std::u16string, bool>, int> Expected;
  for (const auto &Entry : Created) {
    Expected[Entry] = 1;
  }
  EXPECT_EQ(Seen, Expected);

  // Where a walk cannot go on.
  struct Case {
    const char *What;
    std::u16string Name;
    EFI_GUID *Guid;
    UINTN Size;  // bytes; kNameSize: the name with its terminator
    EFI_STATUS Expected;
  };
  // The largest UINTN serves as a marker because no case passes it as a real size.
  constexpr UINTN kNameSize = MAX_UINTN;
  const Case Cases[] = {
      {"no such name", u"Missing", &gVendor, kNameSize, EFI_INVALID_PARAMETER},
      {"name under the wrong vendor", u"Boot0001", &gOtherVendor, kNameSize, EFI_INVALID_PARAMETER},
      {"name longer than the size given", u"Boot0001", &gVendor, 8, EFI_INVALID_PARAMETER},
      {"size 0", u"", &gVendor, 0, EFI_INVALID_PARAMETER},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<CHAR16> Input(C.Name.begin(), C.Name.end());
    // The array is larger than the size passed to the call, so a wrong size has to be caught by
    // the size check and not by running off the buffer. With size 8, only 4 of the 9 characters of
    // "Boot0001" and its terminator are covered.
    Input.resize(Input.size() + 64, 0);
    UINTN Size = C.Size != kNameSize ? C.Size : (C.Name.size() + 1) * sizeof(CHAR16);
    // The call takes the GUID as in and out, so it gets a copy and the shared vendor constants
    // cannot change.
    EFI_GUID Copy = *C.Guid;
    EXPECT_EQ(Rt->GetNextVariableName(&Size, Input.data(), &Copy), C.Expected);
  }
  // Two bytes are exactly the empty name with its terminator, so each call below is wrong only in
  // its null pointer.
  UINTN Size = 2;
  CHAR16 Start[1] = {0};
  EXPECT_EQ(Rt->GetNextVariableName(nullptr, Start, &Guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, nullptr, &Guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Start, nullptr), EFI_INVALID_PARAMETER);
}

TEST(Variables, NonVolatileVariablesPersistAcrossMachines) {
  TempFolder Folder;
  const std::string Store = Folder.File("store");
  {
    auto M = NewMachine(Store);
    // The explicit length of 11 keeps the NUL in the middle, which shows that the store goes by
    // size and not by terminator. The same write is repeated to show that an unchanged value is
    // accepted.
    ASSERT_EQ(Set(*M, u"Kept", NV | BS | RT, std::string("binary\0data", 11)), EFI_SUCCESS);
    ASSERT_EQ(Set(*M, u"Kept", NV | BS | RT, std::string("binary\0data", 11)), EFI_SUCCESS);
    ASSERT_EQ(Set(*M, u"Kept", NV | BS, "x", gOtherVendor), EFI_SUCCESS);
    ASSERT_EQ(Set(*M, u"Volatile", BS, "gone"), EFI_SUCCESS);
    ASSERT_EQ(Set(*M, u"Deleted", NV | BS, "gone"), EFI_SUCCESS);
    ASSERT_EQ(Set(*M, u"Deleted", 0, ""), EFI_SUCCESS);
  }
  {
    // The first machine is gone by now, so these values can come only from the file. The append
    // extends a loaded value, and a third machine then reads its 12 bytes.
    auto M = NewMachine(Store);
    Read Kept = Get(*M, u"Kept");
    EXPECT_EQ(Kept.Status, EFI_SUCCESS);
    EXPECT_EQ(Kept.Attributes, NV | BS | RT);
    EXPECT_EQ(Kept.Data, std::string("binary\0data", 11));
    EXPECT_EQ(Get(*M, u"Kept", gOtherVendor).Data, "x");
    EXPECT_EQ(Get(*M, u"Volatile").Status, EFI_NOT_FOUND);
    EXPECT_EQ(Get(*M, u"Deleted").Status, EFI_NOT_FOUND);
    ASSERT_EQ(Set(*M, u"Kept", NV | BS | RT | APPEND, "+"), EFI_SUCCESS);
  }
  auto M = NewMachine(Store);
  EXPECT_EQ(Get(*M, u"Kept").Data, std::string("binary\0data+", 12));
}

TEST(Variables, AFailedStoreWriteIsReportedAndUndone) {
  TempFolder Folder;
  const std::string Store = Folder.File("store");
  auto M = NewMachine(Store);
  ASSERT_EQ(Set(*M, u"Kept", NV | BS, "old"), EFI_SUCCESS);
  const std::vector<UINT8> Before = ReadFile(Store);
  // A folder where the temporary file would go makes every rewrite fail.
  std::filesystem::create_directory(Store + ".tmp");
  // With an entry inside, the folder cannot be cleared away by a plain remove or replaced by a
  // file.
  std::filesystem::create_directory(Store + ".tmp/blocker");
  // Replacing, creating and deleting each need a rewrite of the store, so all three must fail. The
  // reads after them check that memory was rolled back to match the file.
  EXPECT_EQ(Set(*M, u"Kept", NV | BS, "new"), EFI_DEVICE_ERROR);
  EXPECT_EQ(Set(*M, u"Other", NV | BS, "new"), EFI_DEVICE_ERROR);
  EXPECT_EQ(Set(*M, u"Kept", 0, ""), EFI_DEVICE_ERROR);
  EXPECT_EQ(Get(*M, u"Kept").Data, "old");
  EXPECT_EQ(Get(*M, u"Other").Status, EFI_NOT_FOUND);
  EXPECT_EQ(Set(*M, u"Volatile", BS, "fine"), EFI_SUCCESS) << "volatile writes need no store file";
  EXPECT_EQ(ReadFile(Store), Before);
}

TEST(Variables, WithoutAStoreFileNonVolatileVariablesLiveInMemory) {
  TempFolder Folder;
  const auto Previous = std::filesystem::current_path();
  // The working directory becomes the empty test folder, so a file written under a relative or
  // empty path would be seen there.
  std::filesystem::current_path(Folder.File(""));
  {
    auto M = NewMachine("");
    EXPECT_EQ(Set(*M, u"Kept", NV | BS, "memory"), EFI_SUCCESS);
    EXPECT_EQ(Get(*M, u"Kept").Data, "memory");
  }
  EXPECT_TRUE(std::filesystem::is_empty(Folder.File(""))) << "no file was written";
  // The working directory belongs to the whole process, so it is restored for the tests that
  // follow.
  std::filesystem::current_path(Previous);
  auto M = NewMachine("");
  EXPECT_EQ(Get(*M, u"Kept").Status, EFI_NOT_FOUND);
}

// Rewrites the checksum after an edit, so that a check other than the
// checksum must catch it.
void Reseal(std::vector<UINT8> &Bytes) {
  // The checksum covers the whole file with its own field taken as zero, so the field must be
  // cleared before the sum is computed. Bytes must hold at least a full header.
  std::memset(Bytes.data() + OFFSET_OF(Host::VariableFileHeader, Crc32), 0, 4);
  UINT32 Crc = Host::Crc32(Bytes.data(), Bytes.size());
  std::memcpy(Bytes.data() + OFFSET_OF(Host::VariableFileHeader, Crc32), &Crc, 4);
}

TEST(VariablesDeathTest, ACorruptStoreEndsTheRunAndIsLeftAlone) {
  struct Case {
    const char *What;
    std::function<void(std::vector<UINT8> &)> Damage;
    const char *Message;
  };
  // Damage without Reseal must be caught before the checksum or by it: length and format errors
  // have their own messages, so they are found first. The resealed cases have a valid checksum and
  // reach the checks behind it.
  const Case Cases[] = {
      {"empty file", [](auto &B) { B.clear(); }, "is truncated: 0 bytes"},
      {"cut in its header", [](auto &B) { B.resize(20); }, "is truncated: 20 bytes"},
      {"cut by one byte", [](auto &B) { B.pop_back(); }, "is truncated"},
      {"a byte too many", [](auto &B) { B.push_back(0); }, "has trailing bytes"},
      {"a flipped data bit", [](auto &B) { B[B.size() - 1] ^= 0x01; }, "fails its checksum"},
      {"another format", [](auto &B) { B[0] = 'X'; }, "is not a variable store"},
      {"a later version",
       [](auto &B) {
         // The version's low byte is at offset 8. The file is resealed so that the version is what
         // gets reported.
         B[8] = 2;
         Reseal(B);
       },
       "has version 2; this machine reads version 1"},
      {"a volatile record",
       [](auto &B) {
         // The header takes 32 bytes, so record 0 starts there. Its attributes go from NV | BS,
         // which is 3, to BS alone, which is 2, and a volatile variable has no place in the file.
         B[32 + OFFSET_OF(Host::VariableFileRecord, Attributes)] = BS;
         Reseal(B);
       },
       "record 0 has bad attributes"},
      {"a record running past the end",
       [](auto &B) {
         // Setting the third byte of the little-endian size adds 65536, so the 5 bytes of "value"
         // become 65541, far past the end of the file.
         B[32 + OFFSET_OF(Host::VariableFileRecord, DataSize) + 2] = 1;
         Reseal(B);
       },
       "record 0 runs past the end"},
  };
  TempFolder Folder;
  const std::string Store = Folder.File("store");
  {
    auto M = NewMachine(Store);
    // One variable gives one record, which is why the expected messages name record 0.
    ASSERT_EQ(Set(*M, u"Kept", NV | BS, "value"), EFI_SUCCESS);
  }
  const std::vector<UINT8> Good = ReadFile(Store);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<UINT8> Bad = Good;
    C.Damage(Bad);
    WriteFile(Store, Bad);
    // The statement runs in a child process, so the exit with code 1 does not end the test and the
    // next damage can be tried. The pattern must match what the child writes to stderr.
    EXPECT_EXIT(NewMachine(Store), testing::ExitedWithCode(1),
                "zelhost: variable store .*store " + std::string(C.Message) + ".*not using it");
    EXPECT_EQ(ReadFile(Store), Bad) << "the damaged store is kept for inspection";
  }
  // Loading the undamaged bytes again shows that the refusals came from the damage and not from
  // the way the file is rewritten.
  WriteFile(Store, Good);
  auto M = NewMachine(Store);
  EXPECT_EQ(Get(*M, u"Kept").Data, "value");
}

}  // namespace
