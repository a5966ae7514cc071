// Name/value varstores: each question's value is an element "&NAME=value"
// of its own; requests and submissions are written value by value, and
// results are read back with each value checked against its question.
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <gtest/gtest.h>

#include <string>

#include "IfrBuilder.h"

namespace {

// Puts a two-byte numeric and a one-byte check box into one name/value varstore and drives both
// directions of its text form. NameValueElements writes the edit buffer out as text, and
// NameValueTake reads text back into it. The value names are set by hand after ReadFormSet, so the
// tests need no string package. Storage_ is shared by both questions, which is why a change to one
// can be checked against the other.
Bytes NameValueStore(UINT16 Id) {
  return Op(EFI_IFR_VARSTORE_NAME_VALUE_OP, false, {U16(Id), GuidBytes(kTestStore)});
}

// Copies the string and frees the pool buffer, so a call that returns one can stand directly
// inside an EXPECT; the pointer must not be used afterwards.
std::u16string Text(CHAR16 *Pool) {
  std::u16string Result = Pool == nullptr ? u"(none)" : std::u16string(reinterpret_cast<char16_t *>(Pool));
  if (Pool != nullptr) {
    FreePool(Pool);
  }
  return Result;
}

class NameValueStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The questions' VarOffset fields name the strings 3 and 4.
    UINTN Size = 0;
    UINT8 *List = PackageList(
        {FormSet(), NameValueStore(2), Form(1), Numeric(0x40, 2, 3, 1), CheckBox(0x41, 2, 4), End(), End()}, &Size);
    ASSERT_EQ(ReadFormSet(List, Size, nullptr, &Loaded_), EFI_SUCCESS);
    Level_ = FindQuestion(&Loaded_, 0x40);
    On_ = FindQuestion(&Loaded_, 0x41);
    // sizeof counts the terminating null as well, so the copy is a whole string: 12 bytes for the
    // five letters of Level.
    Level_->ValueName = static_cast<CHAR16 *>(AllocateCopyPool(sizeof(u"Level"), u"Level"));
    On_->ValueName = static_cast<CHAR16 *>(AllocateCopyPool(sizeof(u"On"), u"On"));
    Storage_ = Level_->Storage;
  }
  void TearDown() override { FreeFormSet(&Loaded_); }

  FirmwareTestMachine Machine_;
  BROWSER_FORMSET Loaded_ = {};
  BROWSER_STATEMENT *Level_ = nullptr;
  BROWSER_STATEMENT *On_ = nullptr;
  BROWSER_STORAGE *Storage_ = nullptr;
};

TEST_F(NameValueStorageTest, EachQuestionHasItsOwnNamedElement) {
  ASSERT_NE(Storage_, nullptr);
  EXPECT_EQ(On_->Storage, Storage_);
  EXPECT_EQ(Storage_->Size, 3) << "two bytes of Level, one of On";
  EXPECT_EQ(Level_->NameId, 3);
  EXPECT_EQ(On_->NameId, 4);
  EXPECT_EQ(Text(NameValueElements(&Loaded_, Storage_, u"HDR", FALSE, FALSE)), u"HDR&Level&On");
  // The low byte comes first in the buffer, but the text is a number with its high digits first:
  // 34 12 is written as 1234.
  QuestionBytes(Level_)[0] = 0x34;
  QuestionBytes(Level_)[1] = 0x12;
  QuestionBytes(On_)[0] = 1;
  EXPECT_EQ(Text(NameValueElements(&Loaded_, Storage_, u"", TRUE, FALSE)), u"&Level=1234&On=01");
  // With Original equal to the edit buffer, a call for changed values only has nothing to write
  // and returns null rather than a bare header.
  CopyMem(Storage_->Original, Storage_->EditBuffer, Storage_->Size);
  EXPECT_EQ(NameValueElements(&Loaded_, Storage_, u"", TRUE, TRUE), nullptr) << "nothing changed";
  QuestionBytes(On_)[0] = 0;
  EXPECT_EQ(Text(NameValueElements(&Loaded_, Storage_, u"HDR", TRUE, TRUE)), u"HDR&On=00");
}

TEST_F(NameValueStorageTest, ResultsAreReadValueByValueAndCheckedAgainstTheQuestion) {
  struct Case {
    const char16_t *Results;
    EFI_STATUS Status;
    UINT64 Level;
    UINT64 On;
  };
  // A name must match whole, so XLevel does not set Level. 12345 has too many digits for two
  // bytes. In the last case On=1 is good by itself, yet On keeps its 0x55 because the empty Level
  // fails the call.
  const Case kCases[] = {
      {u"On=1&Level=00ff&Other=9", EFI_SUCCESS, 0xFF, 1}, {u"GUID=00&NAME=&PATH=00&Level=7", EFI_SUCCESS, 7, 0x55},
      {u"XLevel=5&On=0", EFI_SUCCESS, 0x5555, 0},         {u"Level=12345", EFI_INVALID_PARAMETER, 0x5555, 0x55},
      {u"Level=zz", EFI_INVALID_PARAMETER, 0x5555, 0x55}, {u"Level=&On=1", EFI_INVALID_PARAMETER, 0x5555, 0x55},
  };
  for (const Case &Each : kCases) {
    // The filler makes an untouched value visible: Level then reads 0x5555 and On 0x55.
    SetMem(Storage_->EditBuffer, Storage_->Size, 0x55);
    EXPECT_EQ(NameValueTake(&Loaded_, Storage_, reinterpret_cast<const CHAR16 *>(Each.Results)), Each.Status)
        << static_cast<int>(Each.Results[0]);
    EXPECT_EQ(QuestionNumber(Level_), Each.Level) << static_cast<int>(Each.Results[0]);
    UINT64 On = QuestionBytes(On_)[0];
    EXPECT_EQ(On, Each.On) << static_cast<int>(Each.Results[0]);
  }
}

TEST(NameValueReaderTest, OnlyNumbersWithANameGoIntoANameValueVarstore) {
  FirmwareTestMachine Machine;
  // The string question has a name but is no number; the numeric has 0 where its name's string id
  // belongs.
  for (const Bytes &Question : {String(0x40, 2, 3, 4), Numeric(0x40, 2, 0, 1)}) {
    UINTN Size = 0;
    UINT8 *List = PackageList({FormSet(), NameValueStore(2), Form(1), Question, End(), End()}, &Size);
    // Left uninitialised on purpose of the check: ReadFormSet has to leave something FreeFormSet
    // can take even when it fails.
    BROWSER_FORMSET Loaded;
    EXPECT_EQ(ReadFormSet(List, Size, nullptr, &Loaded), EFI_NOT_FOUND);
    FreeFormSet(&Loaded);
  }
}

}  // namespace
