// Load options and their order variables, written and read through the
// machine's variable store and checked against the test's own reader of
// the UEFI layout.
#include "../InternalBm.h"

#include "BootManagerTestSupport.h"

#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/Memory.h>
#include <HostPkg/Variables.h>

#include <gtest/gtest.h>

using namespace BootManagerTest;
using namespace DevicePathTest;

namespace {

// Both paths share the PCI node and differ in the file name, so a test can tell which of the two
// was read or kept.
const Bytes kShellPath = Path({Pci(0x1F, 2), FileNode(u"\\EFI\\Shell.efi")});
const Bytes kOtherPath = Path({Pci(0x1F, 2), FileNode(u"\\other.efi")});

// Builds an active boot option; the caller owns the copies inside it and must release them with
// EfiBootManagerFreeLoadOption. The check is an EXPECT because a gtest ASSERT cannot be used in a
// function that returns a value.
EFI_BOOT_MANAGER_LOAD_OPTION MakeOption(const std::u16string &Description, const Bytes &Path,
                                        const Bytes &Optional = {}, UINTN Number = LoadOptionNumberUnassigned) {
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  EXPECT_EQ(EfiBootManagerInitializeLoadOption(&Option, Number, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE,
                                               Ucs2(Description), AsPath(Path),
                                               Optional.empty() ? nullptr : Optional.data(), UINT32(Optional.size())),
            EFI_SUCCESS);
  return Option;
}

}  // namespace

TEST(LoadOptionName, OnlyAPrefixAndFourUpperCaseHexDigitsAreAName) {
  struct Case {
    std::u16string Name;
    bool Valid;
    EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type;
    UINT16 Number;
  };
  // The invalid names each miss by one thing: a lower-case digit or prefix, five digits or two, a
  // letter past F, or no number at all. Their Type and Number stay zero and are not compared.
  const Case Cases[] = {
      {u"Boot000A", true, LoadOptionTypeBoot, 10},
      {u"Driver00A3", true, LoadOptionTypeDriver, 0xA3},
      {u"SysPrepFFFF", true, LoadOptionTypeSysPrep, 0xFFFF},
      {u"PlatformRecovery0000", true, LoadOptionTypePlatformRecovery, 0},
      {u"Boot000a", false},
      {u"Boot00001", false},
      {u"Boot01", false},
      {u"boot0001", false},
      {u"BootABCG", false},
      {u"Boot", false},
      {u"PlatformRecovery00000", false},
      {u"BootOrder", false},
  };
  for (const Case &C : Cases) {
    // Neither start value is expected by a valid case, so an output that was not written shows up
    // as a mismatch.
    EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type = LoadOptionTypeMax;
    UINT16 Number = 0x1234;
    EXPECT_EQ(BmIsValidLoadOptionVariableName(Ucs2(C.Name), &Type, &Number), C.Valid)
        << std::string(C.Name.begin(), C.Name.end());
    if (C.Valid) {
      EXPECT_EQ(Type, C.Type);
      EXPECT_EQ(Number, C.Number);
    }
  }
}

TEST(LoadOptionData, EveryLengthAndNodeMustLieInsideTheOption) {
  Bytes Good = LoadOptionBytes(1, u"Shell", kShellPath);
  // Attributes 1, a path list length of 4, then "AB" with no 16-bit zero after it: the search for
  // the end of the description reaches the end of the data.
  Bytes NoTerminator = {1, 0, 0, 0, 4, 0, 'A', 0, 'B', 0};
  Bytes ZeroPathLength = LoadOptionBytes(1, u"X", {});
  // A walk that trusted a node length of 0 would stay on the same node forever.
  Bytes ZeroLengthNode = LoadOptionBytes(1, u"X", Join({Header(1, 1, 0), End()}));
  Bytes EndBeyond = LoadOptionBytes(1, u"X", Path({Pci(1, 0)}));
  // Byte 4 is the low byte of FilePathListLength. The list is a 6-byte PCI node and a 4-byte End
  // node, so 10 becomes 6 and the list stops right after the PCI node.
  EndBeyond[4] = UINT8(EndBeyond[4] - 4);  // the End node lies past FilePathListLength
  Bytes NoEnd = LoadOptionBytes(1, u"X", Pci(1, 0));
  Bytes EndNotLast = LoadOptionBytes(1, u"X", Join({End(), Pci(1, 0)}));
  // The node claims 200 bytes in a list of 8.
  Bytes NodeOverrun = LoadOptionBytes(1, u"X", Join({Header(1, 1, 200), End()}));
  // The list does finish with a proper End node; what must be refused is the first path's own End
  // node, which claims 8 bytes instead of 4.
  Bytes LongEnd = LoadOptionBytes(
      1, u"X", Join({Pci(1, 0), Header(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 8), Bytes(4, 0), End()}));
  // A list may hold several device paths, so an End node in the middle is valid as long as the
  // list also closes with one.
  Bytes TwoPaths = LoadOptionBytes(1, u"X", Join({kShellPath, kOtherPath}), {1, 2});
  struct Case {
    const char *What;
    Bytes Data;
    bool Valid;
  };
  const Case Cases[] = {
      {"good", Good, true},
      {"six bytes", Bytes(Good.begin(), Good.begin() + 6), false},
      {"no terminator", NoTerminator, false},
      {"path list length 0", ZeroPathLength, false},
      {"node of length 0", ZeroLengthNode, false},
      {"end beyond the list", EndBeyond, false},
      {"no end node", NoEnd, false},
      {"end node not last", EndNotLast, false},
      {"node past the list", NodeOverrun, false},
      {"first path ends in a long end node", LongEnd, false},
      {"two paths", TwoPaths, true},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(BmIsValidLoadOptionData(C.Data.data(), C.Data.size()), C.Valid) << C.What;
  }
}

TEST(LoadOptionRead, TakesTheFirstPathAndTheDataAfterTheWholeList) {
  FirmwareTestMachine Machine;
  ASSERT_EQ(WriteVariable(u"Boot0004", LoadOptionBytes(9, u"Two", Join({kShellPath, kOtherPath}), {'a', 'b', 'c'})),
            EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"Boot0005", LoadOptionBytes(1, u"Bare", kShellPath)), EFI_SUCCESS);
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  ASSERT_EQ(EfiBootManagerLoadOptionFromVariable(u"Boot0004", &Option), EFI_SUCCESS);
  EXPECT_EQ(Option.OptionNumber, 4u);
  EXPECT_EQ(Option.OptionType, LoadOptionTypeBoot);
  EXPECT_EQ(Option.Attributes, 9u);
  EXPECT_EQ(Wide(Option.Description), u"Two");
  EXPECT_EQ(OfPath(Option.FilePath), kShellPath);
  ASSERT_EQ(Option.OptionalDataSize, 3u);
  // The optional data is found by skipping the whole list by its length. Looking for the first End
  // node instead would return kOtherPath as part of the data.
  EXPECT_EQ(Bytes(Option.OptionalData, Option.OptionalData + 3), (Bytes{'a', 'b', 'c'}));
  EfiBootManagerFreeLoadOption(&Option);

  ASSERT_EQ(EfiBootManagerLoadOptionFromVariable(u"Boot0005", &Option), EFI_SUCCESS);
  // An option without extra data has a null pointer and size 0, the pair
  // EfiBootManagerInitializeLoadOption also takes for "none".
  EXPECT_EQ(Option.OptionalData, nullptr);
  EXPECT_EQ(Option.OptionalDataSize, 0u);
  EfiBootManagerFreeLoadOption(&Option);
  EXPECT_EQ(EfiBootManagerLoadOptionFromVariable(u"Boot0006", &Option), EFI_NOT_FOUND);
}

TEST(LoadOptionWrite, AnIndependentReaderSeesTheUefiLayout) {
  FirmwareTestMachine Machine;
  EFI_BOOT_MANAGER_LOAD_OPTION Option = MakeOption(u"UEFI Shell", kShellPath, {'-', 'n'}, 0x00A3);
  ASSERT_EQ(EfiBootManagerLoadOptionToVariable(&Option), EFI_SUCCESS);
  UINT32 Attributes = 0;
  auto Data = ReadVariable(u"Boot00A3", &gEfiGlobalVariableGuid, &Attributes);
  ASSERT_TRUE(Data);
  EXPECT_EQ(Attributes, kNvBsRt);
  // Six bytes of attributes and list length, 22 for the ten characters of "UEFI Shell" and their
  // terminator at two bytes each, the path, and two bytes of optional data.
  EXPECT_EQ(Data->size(), 6 + 22 + kShellPath.size() + 2);
  auto Parsed = ParseLoadOption(*Data);
  ASSERT_TRUE(Parsed);
  EXPECT_EQ(Parsed->Attributes, LOAD_OPTION_ACTIVE);
  EXPECT_EQ(Parsed->Description, u"UEFI Shell");
  EXPECT_EQ(Parsed->PathList, kShellPath);
  EXPECT_EQ(Parsed->Optional, (Bytes{'-', 'n'}));
  EfiBootManagerFreeLoadOption(&Option);
}

TEST(LoadOptionWrite, PlatformRecoveryOptionsAreVolatileAndListedByNumber) {
  FirmwareTestMachine Machine;
  for (UINTN Number : {7u, 2u, 5u}) {
    EFI_BOOT_MANAGER_LOAD_OPTION Option = MakeOption(u"Recovery", kShellPath, {}, Number);
    // MakeOption always makes a boot option. Changing the type afterwards is enough, since the
    // write takes both the name prefix and the variable attributes from it.
    Option.OptionType = LoadOptionTypePlatformRecovery;
    ASSERT_EQ(EfiBootManagerLoadOptionToVariable(&Option), EFI_SUCCESS);
    EfiBootManagerFreeLoadOption(&Option);
  }
  UINT32 Attributes = 0;
  ASSERT_TRUE(ReadVariable(u"PlatformRecovery0005", &gEfiGlobalVariableGuid, &Attributes));
  // No non-volatile bit, unlike the kNvBsRt of a boot option.
  EXPECT_EQ(Attributes, UINT32(EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS));
  UINTN Count = 0;
  EFI_BOOT_MANAGER_LOAD_OPTION *Options = EfiBootManagerGetLoadOptions(&Count, LoadOptionTypePlatformRecovery);
  ASSERT_EQ(Count, 3u);
  // No order variable was written here, so the options written as 7, 2, 5 come back sorted by
  // number.
  EXPECT_EQ(Options[0].OptionNumber, 2u);
  EXPECT_EQ(Options[1].OptionNumber, 5u);
  EXPECT_EQ(Options[2].OptionNumber, 7u);
  EfiBootManagerFreeLoadOptions(Options, Count);
}

TEST(LoadOptionNumber, AFreeNumberIsInNoOrderNotBootNextAndHasNoVariable) {
  struct Case {
    const char *What;
    Bytes Order;
    std::optional<UINT16> BootNext;
    std::vector<std::u16string> Existing;
    UINT16 Free;
  };
  // In the first case 0 and 1 are in the order and 2 is BootNext, which leaves 3. In the second, 5
  // does not push the search upwards: 0 is free. In the third, 1 is listed while 0 and 2 exist as
  // variables without being listed, so the answer is again 3.
  const Case Cases[] = {
      {"order and BootNext", Order({0, 1}), 2, {}, 3},
      {"gap at the start", Order({5}), std::nullopt, {}, 0},
      {"an unlisted variable is taken", Order({1}), std::nullopt, {u"Boot0000", u"Boot0002"}, 3},
  };
  for (const Case &C : Cases) {
    FirmwareTestMachine Machine;
    ASSERT_EQ(WriteVariable(u"BootOrder", C.Order), EFI_SUCCESS);
    if (C.BootNext) {
      // BootNext is a single UINT16, so an order of one entry has the same bytes.
      ASSERT_EQ(WriteVariable(u"BootNext", Order({*C.BootNext})), EFI_SUCCESS);
    }
    for (const std::u16string &Name : C.Existing) {
      ASSERT_EQ(WriteVariable(Name, LoadOptionBytes(1, u"Theirs", kOtherPath)), EFI_SUCCESS);
    }
    // No case expects 0xFFFF, so a result that was not written cannot pass.
    UINT16 Free = 0xFFFF;
    ASSERT_EQ(BmGetFreeOptionNumber(LoadOptionTypeBoot, &Free), EFI_SUCCESS) << C.What;
    EXPECT_EQ(Free, C.Free) << C.What;
  }
}

TEST(LoadOptionAdd, PutsTheNumberWhereAskedAndRefusesOneAlreadyListed) {
  FirmwareTestMachine Machine;
  ASSERT_EQ(WriteVariable(u"BootOrder", Order({4, 6})), EFI_SUCCESS);
  EFI_BOOT_MANAGER_LOAD_OPTION First = MakeOption(u"First", kShellPath);
  // The option has no number yet, so it gets the lowest free one, 0, and position 0 puts it ahead
  // of 4 and 6.
  ASSERT_EQ(EfiBootManagerAddLoadOptionVariable(&First, 0), EFI_SUCCESS);
  EXPECT_EQ(First.OptionNumber, 0u);
  EFI_BOOT_MANAGER_LOAD_OPTION Last = MakeOption(u"Last", kOtherPath);
  // A position past the end appends: 1 is the next free number and goes last.
  ASSERT_EQ(EfiBootManagerAddLoadOptionVariable(&Last, MAX_UINTN), EFI_SUCCESS);
  EXPECT_EQ(Last.OptionNumber, 1u);
  EXPECT_EQ(ReadOrder(u"BootOrder"), (std::vector<UINT16>{0, 4, 6, 1}));

  auto Before = ReadVariable(u"Boot0001");
  // This option asks for number 1, which the order already lists. The add must fail before it
  // touches either variable, or the existing option would be overwritten with "Changed".
  EFI_BOOT_MANAGER_LOAD_OPTION Again = MakeOption(u"Changed", kShellPath, {}, 1);
  EXPECT_EQ(EfiBootManagerAddLoadOptionVariable(&Again, 0), EFI_ALREADY_STARTED);
  EXPECT_EQ(ReadOrder(u"BootOrder"), (std::vector<UINT16>{0, 4, 6, 1}));
  EXPECT_EQ(ReadVariable(u"Boot0001"), Before);
  for (EFI_BOOT_MANAGER_LOAD_OPTION *Option : {&First, &Last, &Again}) {
    EfiBootManagerFreeLoadOption(Option);
  }
}

TEST(LoadOptionAdd, AFailedWriteTakesBackOnlyItsOrderEntry) {
  FirmwareTestMachine Machine;
  // Boot0003 belongs to someone else and is locked: the add cannot write it.
  Bytes Theirs = LoadOptionBytes(1, u"Theirs", kOtherPath);
  ASSERT_EQ(WriteVariable(u"Boot0003", Theirs), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"BootOrder", Order({1})), EFI_SUCCESS);
  // The lock comes after the test's own writes, since from then on Boot0003 refuses them as well.
  Machine.Machine().Variables().InstallLockProtocol();
  ASSERT_EQ(Machine.Machine().Variables().RequestToLock(u"Boot0003", &gEfiGlobalVariableGuid), EFI_SUCCESS);
  EFI_BOOT_MANAGER_LOAD_OPTION Mine = MakeOption(u"Mine", kShellPath, {}, 3);
  EXPECT_EQ(EfiBootManagerAddLoadOptionVariable(&Mine, 0), EFI_WRITE_PROTECTED);
  // Number 3 must not stay in the order after the failure, while the 1 that was there before must.
  EXPECT_EQ(ReadOrder(u"BootOrder"), (std::vector<UINT16>{1}));
  EXPECT_EQ(ReadVariable(u"Boot0003"), Theirs);
  EfiBootManagerFreeLoadOption(&Mine);
}

TEST(LoadOptionDelete, TheLastNumberTakesTheOrderVariableWithIt) {
  FirmwareTestMachine Machine;
  EFI_BOOT_MANAGER_LOAD_OPTION Option = MakeOption(u"Only", kShellPath);
  ASSERT_EQ(EfiBootManagerAddLoadOptionVariable(&Option, MAX_UINTN), EFI_SUCCESS);
  EXPECT_EQ(EfiBootManagerDeleteLoadOptionVariable(Option.OptionNumber, LoadOptionTypeBoot), EFI_SUCCESS);
  // Removing the only entry deletes BootOrder instead of leaving it empty.
  EXPECT_FALSE(ReadVariable(u"BootOrder"));
  EXPECT_FALSE(ReadVariable(u"Boot0000"));
  EXPECT_EQ(EfiBootManagerDeleteLoadOptionVariable(0, LoadOptionTypeBoot), EFI_NOT_FOUND);
  // 0x10000 does not fit in four hex digits, so it is a bad argument and not merely a missing
  // option.
  EXPECT_EQ(EfiBootManagerDeleteLoadOptionVariable(0x10000, LoadOptionTypeBoot), EFI_INVALID_PARAMETER);
  // Deleting the variables does not release the copies held by the record in memory.
  EfiBootManagerFreeLoadOption(&Option);
}

TEST(LoadOptionList, AMissingOptionLeavesTheOrderAndAnInvalidOneIsLeftAlone) {
  FirmwareTestMachine Machine;
  // The same zero-length node that the data check refuses.
  Bytes Corrupt = LoadOptionBytes(1, u"Corrupt", Join({Header(1, 1, 0), End()}));
  ASSERT_EQ(WriteVariable(u"Boot0001", LoadOptionBytes(1, u"One", kShellPath)), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"Boot0003", Corrupt), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"Boot0004", LoadOptionBytes(1, u"Four", kOtherPath)), EFI_SUCCESS);
  // Number 2 has no variable and 3 has a corrupt one; 4 and 1 are good.
  ASSERT_EQ(WriteVariable(u"BootOrder", Order({4, 2, 3, 1})), EFI_SUCCESS);
  UINTN Count = 0;
  EFI_BOOT_MANAGER_LOAD_OPTION *Options = EfiBootManagerGetLoadOptions(&Count, LoadOptionTypeBoot);
  ASSERT_EQ(Count, 2u);
  // Boot options come back in the sequence of BootOrder, 4 before 1, not sorted by number.
  EXPECT_EQ(Options[0].OptionNumber, 4u);
  EXPECT_EQ(Options[1].OptionNumber, 1u);
  EfiBootManagerFreeLoadOptions(Options, Count);
  // Only the 2 is dropped. The corrupt option is not returned, but its order entry and its
  // variable stay as they were.
  EXPECT_EQ(ReadOrder(u"BootOrder"), (std::vector<UINT16>{4, 3, 1}));
  EXPECT_EQ(ReadVariable(u"Boot0003"), Corrupt);
}

TEST(LoadOptionInitialize, ACopyThatCannotBeMadeLeavesAnEmptyRecord) {
  const Bytes Data = {1, 2, 3};
  // The record needs three copies: description, path and optional data. Letting 0, 1 and 2
  // allocations succeed makes each of them fail in turn.
  for (UINT64 Successes = 0; Successes < 3; Successes++) {
    // A new machine for each pass, so that the allocation failure set up in one does not reach
    // into the next.
    FirmwareTestMachine Machine;
    EFI_BOOT_MANAGER_LOAD_OPTION Option;
    Machine.Machine().Memory().FailPoolAllocationAfter(Successes);
    EXPECT_EQ(EfiBootManagerInitializeLoadOption(&Option, 1, LoadOptionTypeBoot, 1, u"Name", AsPath(kShellPath),
                                                 Data.data(), UINT32(Data.size())),
              EFI_OUT_OF_RESOURCES)
        << Successes;
    // Option starts uninitialized, so these nulls were put there by the failed call. Even a copy
    // that did succeed must not be left in the record.
    EXPECT_EQ(Option.Description, nullptr);
    EXPECT_EQ(Option.FilePath, nullptr);
    EXPECT_EQ(Option.OptionalData, nullptr);
  }
}

TEST(LoadOptionInitialize, RefusesMissingPartsAndMismatchedData) {
  FirmwareTestMachine Machine;
  const UINT8 Data[1] = {7};
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  EXPECT_EQ(EfiBootManagerInitializeLoadOption(nullptr, 1, LoadOptionTypeBoot, 1, u"N", AsPath(kShellPath), nullptr, 0),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(
      EfiBootManagerInitializeLoadOption(&Option, 1, LoadOptionTypeBoot, 1, nullptr, AsPath(kShellPath), nullptr, 0),
      EFI_INVALID_PARAMETER);
  // Data and size have to agree: a pointer with size 0 is refused here, and a size without a
  // pointer in the next call.
  EXPECT_EQ(EfiBootManagerInitializeLoadOption(&Option, 1, LoadOptionTypeBoot, 1, u"N", AsPath(kShellPath), Data, 0),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(EfiBootManagerInitializeLoadOption(&Option, 1, LoadOptionTypeBoot, 1, u"N", AsPath(kShellPath), nullptr, 1),
            EFI_INVALID_PARAMETER);
  // LoadOptionTypeMax is the bound of the types, not a type an option can have.
  EXPECT_EQ(EfiBootManagerInitializeLoadOption(&Option, 1, LoadOptionTypeMax, 1, u"N", AsPath(kShellPath), nullptr, 0),
            EFI_INVALID_PARAMETER);
}
