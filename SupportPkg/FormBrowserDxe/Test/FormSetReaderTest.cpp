// The formset reader on packages made opcode by opcode: a well-formed
// formset becomes forms, statements and varstores, and each kind of
// malformed package is refused as a whole.
#include <HostPkg/FirmwareTestMachine.h>
#include <gtest/gtest.h>

#include <string>

#include "IfrBuilder.h"

namespace {

// Wraps the opcodes in a package list and reads it. Without a GUID the reader takes the first
// formset.
EFI_STATUS Read(const std::vector<Bytes> &OpCodes, BROWSER_FORMSET *Out, const EFI_GUID *Guid = nullptr) {
  UINTN Size = 0;
  UINT8 *List = PackageList(OpCodes, &Size);
  return ReadFormSet(List, Size, Guid, Out);
}

// Covers a question bound to a varstore and one without, on two forms of the same formset.
TEST(FormSetReaderTest, AWellFormedFormSetGivesItsFormsStatementsAndBoundVarstores) {
  FirmwareTestMachine Machine;
  BROWSER_FORMSET Loaded;
  // The check box at offset 3 uses the last byte of the four-byte varstore, the highest offset
  // that is still accepted.
  ASSERT_EQ(Read({FormSet(), VarStore(1, 4), Form(1), Text(), CheckBox(0x10, 1, 3), End(), Form(2),
                  Numeric(0x20, 0, 0, 1), End(), End()},
                 &Loaded, &kTestFormSet),
            EFI_SUCCESS);
  BROWSER_FORM *First = FindForm(&Loaded, 1);
  BROWSER_FORM *Second = FindForm(&Loaded, 2);
  ASSERT_NE(First, nullptr);
  ASSERT_NE(Second, nullptr);
  BROWSER_STATEMENT *Box = FindQuestion(&Loaded, 0x10);
  ASSERT_NE(Box, nullptr);
  EXPECT_EQ(Box->Form, First);
  ASSERT_NE(Box->Storage, nullptr);
  EXPECT_EQ(Box->Storage->Size, 4);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Box->Storage->Name)), u"Cfg");
  // The question's bytes are the edit buffer itself at its offset, not a copy, so a write through
  // either is seen by both.
  EXPECT_EQ(QuestionBytes(Box), Box->Storage->EditBuffer + 3);
  // A question without a varstore keeps its value itself.
  BROWSER_STATEMENT *Number = FindQuestion(&Loaded, 0x20);
  ASSERT_NE(Number, nullptr);
  EXPECT_EQ(Number->Storage, nullptr);
  // Size flag 1 stands for a two-byte value (1 << 1).
  EXPECT_EQ(Number->Width, 2);
  EXPECT_NE(QuestionBytes(Number), nullptr);
  FreeFormSet(&Loaded);
}

// The suppress-if lies inside the one-of's scope, so the option after it must still find its
// question.
TEST(FormSetReaderTest, OptionsUnderAConditionStayWithTheirQuestion) {
  FirmwareTestMachine Machine;
  BROWSER_FORMSET Loaded;
  ASSERT_EQ(Read({FormSet(), Form(1), OneOf(0x10, 0, 0), Option(0, EFI_IFR_TYPE_NUM_SIZE_8, 1),
                  Op(EFI_IFR_SUPPRESS_IF_OP, true), Op(EFI_IFR_TRUE_OP, false), Option(0, EFI_IFR_TYPE_NUM_SIZE_8, 2),
                  End(), End(), End(), End()},
                 &Loaded),
            EFI_SUCCESS);
  BROWSER_STATEMENT *Choice = FindQuestion(&Loaded, 0x10);
  ASSERT_NE(Choice, nullptr);
  UINTN Options = 0;
  for (LIST_ENTRY *Link = Choice->Display.OptionListHead.ForwardLink; Link != &Choice->Display.OptionListHead;
       Link = Link->ForwardLink) {
    ++Options;
  }
  // Both options are in the list although the second one's condition is true: reading keeps it,
  // and hiding it is not the reader's part.
  EXPECT_EQ(Options, 2u);
  FreeFormSet(&Loaded);
}

// Each case has one of the malformed packages, and all must end in the same status.
TEST(FormSetReaderTest, MalformedPackagesAreRefused) {
  Bytes ShortBox = CheckBox(0x10, 1, 0);
  ShortBox.pop_back();
  // The length byte is set to the shortened size, so the opcode stream stays in step and only the
  // missing field is wrong.
  ShortBox[1] = static_cast<UINT8>(ShortBox.size());
  Bytes ShortNumeric = Numeric(0x10, 0, 0, 3);
  // Size flag 3 asks for three values of 8 bytes, 24 in all. Cutting 8 leaves room for two.
  ShortNumeric.resize(ShortNumeric.size() - 8);
  ShortNumeric[1] = static_cast<UINT8>(ShortNumeric.size());
  // The name is three characters with no zero after them, so its end can't be found inside the
  // opcode.
  Bytes UnterminatedName = Op(EFI_IFR_VARSTORE_OP, false, {GuidBytes(kTestStore), U16(1), U16(4), {'C', 'f', 'g'}});
  std::vector<Bytes> Deep = {FormSet(), Form(1)};
  // Opens 40 scopes on top of those of the formset and the form.
  for (int Level = 0; Level < 40; ++Level) {
    Deep.push_back(Op(EFI_IFR_SUPPRESS_IF_OP, true));
    Deep.push_back(Op(EFI_IFR_TRUE_OP, false));
  }
  struct Case {
    const char *Name;
    std::vector<Bytes> OpCodes;
  };
  // Two cases check the varstore's end: a one-byte check box at offset 4 of 4 starts past it,
  // while a four-byte numeric at offset 2 starts inside but ends at 6. The short refresh group has
  // 8 bytes where a GUID takes 16, and the warning-if stops after its string id.
  const Case kCases[] = {
      {"an opcode shorter than its kind", {FormSet(), VarStore(1, 4), Form(1), ShortBox, End(), End()}},
      {"min, max and step shorter than the flags say", {FormSet(), Form(1), ShortNumeric, End(), End()}},
      {"a question past its varstore's end", {FormSet(), VarStore(1, 4), Form(1), CheckBox(0x10, 1, 4), End(), End()}},
      {"a value that ends past its varstore",
       {FormSet(), VarStore(1, 4), Form(1), Numeric(0x10, 1, 2, 2), End(), End()}},
      {"an end without a scope", {End(), FormSet(), Form(1), End(), End()}},
      {"the formset left open", {FormSet(), Form(1), Text(), End()}},
      {"scopes nested too deeply", Deep},
      {"a statement outside any form", {FormSet(), Text(), End()}},
      {"two forms with one id", {FormSet(), Form(1), End(), Form(1), End(), End()}},
      {"a form id of 0", {FormSet(), Form(0), End(), End()}},
      {"an option of a string type",
       {FormSet(), Form(1), OneOf(0x10, 0, 0), Option(0, EFI_IFR_TYPE_STRING, 1), End(), End(), End()}},
      {"a varstore name without its end", {FormSet(), UnterminatedName, Form(1), End(), End()}},
      {"a formset without forms", {FormSet(), End()}},
      {"a condition without a scope", {FormSet(), Form(1), Op(EFI_IFR_SUPPRESS_IF_OP, false), End(), End()}},
      {"a warning-if without its time-out",
       {FormSet(), Form(1), CheckBox(0x10, 0, 0, 0, true), Op(EFI_IFR_WARNING_IF_OP, true, {U16(1)}), End(), End(),
        End(), End()}},
      {"a refresh group shorter than its GUID",
       {FormSet(), Form(1), CheckBox(0x10, 0, 0, 0, true), Op(EFI_IFR_REFRESH_ID_OP, false, {U64(1)}), End(), End(),
        End()}},
  };
  for (const Case &Each : kCases) {
    FirmwareTestMachine Machine;
    BROWSER_FORMSET Loaded;
    EXPECT_EQ(Read(Each.OpCodes, &Loaded), EFI_NOT_FOUND) << Each.Name;
    // A refused formset is freed like any other, so ReadFormSet has to leave the structure fit for
    // FreeFormSet on failure too.
    FreeFormSet(&Loaded);
  }
}

// Two formsets share one package, and forms 7 and 3 tell which of them was read.
TEST(FormSetReaderTest, OnlyTheFormSetAskedForIsRead) {
  FirmwareTestMachine Machine;
  const EFI_GUID Other = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // The other formset comes first, so finding form 3 means that the reader skipped a complete
  // formset with its scopes.
  std::vector<Bytes> OpCodes = {FormSet(Other), Form(7), End(), End(), FormSet(), Form(3), End(), End()};
  BROWSER_FORMSET Loaded;
  ASSERT_EQ(Read(OpCodes, &Loaded, &kTestFormSet), EFI_SUCCESS);
  EXPECT_NE(FindForm(&Loaded, 3), nullptr);
  EXPECT_EQ(FindForm(&Loaded, 7), nullptr);
  // Loaded is used again below, so what it owns must be released before each new read.
  FreeFormSet(&Loaded);
  // Without a GUID the first formset is read.
  ASSERT_EQ(Read(OpCodes, &Loaded), EFI_SUCCESS);
  EXPECT_NE(FindForm(&Loaded, 7), nullptr);
  FreeFormSet(&Loaded);
  const EFI_GUID Missing = {0x9, 0x9, 0x9, {9, 9, 9, 9, 9, 9, 9, 9}};
  // A GUID that matches nothing must fail and not fall back to the first formset.
  EXPECT_EQ(Read(OpCodes, &Loaded, &Missing), EFI_NOT_FOUND);
  FreeFormSet(&Loaded);
}

}  // namespace
