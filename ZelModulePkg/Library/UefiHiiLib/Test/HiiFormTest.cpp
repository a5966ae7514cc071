// Opcode buffers, the opcode builders and the label-based form update,
// read back from the HII database with the tests' own IFR reader.
#include <Library/HiiConfigRoutingLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiHiiServicesLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HiiRoutingTestMachine.h"

#include <cstring>
#include <functional>
#include <vector>

#include "IfrTestWalker.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Names the formset most tests update, and is reused as the GUID of their package lists.
EFI_GUID kFormSet = {0x7b1c9e40, 0x58a2, 0x4d17, {0xb6, 0x3e, 0x0f, 0x92, 0xc4, 0x5a, 0x81, 0x6d}};
// A formset GUID that differs from kFormSet, for lists with two formsets and for updates that must
// not match.
EFI_GUID kOtherFormSet = {0x2e64a8f3, 0x1d09, 0x47b5, {0x93, 0xc2, 0x6a, 0x4e, 0x08, 0xf7, 0xd1, 0x3b}};

// Owns the opcode handles of a test, and offers helpers that turn handles and package lists into
// plain byte vectors for comparison.
class HiiForms : public ::testing::Test {
 protected:
  // The body of a destructor runs before the members are destroyed, so Machine still exists while
  // the handles are freed.
  ~HiiForms() override {
    for (VOID *Handle : Handles) {
      HiiFreeOpCodeHandle(Handle);
    }
  }

  // A handle holding the given opcodes, freed with the fixture.
  VOID *Handle(const std::vector<OpCodeBytes> &OpCodes = {}) {
    VOID *Made = HiiAllocateOpCodeHandle();
    EXPECT_NE(Made, nullptr);
    for (const OpCodeBytes &OpCode : OpCodes) {
      HiiAppendRawBytes(Made, OpCode.data(), OpCode.size());
    }
    // From here on the fixture owns the handle; a test that freed it too would free it twice.
    Handles.push_back(Made);
    return Made;
  }
  // Copies only the bytes up to the position, not the unused rest of the buffer. The copy stays
  // valid when the handle later grows.
  static OpCodeBytes Content(VOID *Handle) {
    UINT8 *Buffer = HiiGetOpCodeHandleBuffer(Handle);
    return OpCodeBytes(Buffer, Buffer + HiiGetOpCodeHandlePosition(Handle));
  }

  // Asks for the size with an empty buffer first, then exports into one of exactly that size.
  // Comparing two such exports shows whether a list changed at all.
  std::vector<UINT8> Export(EFI_HII_HANDLE List) {
    UINTN Size = 0;
    EXPECT_EQ(gHiiDatabase->ExportPackageLists(gHiiDatabase, List, &Size, NULL), EFI_BUFFER_TOO_SMALL);
    std::vector<UINT8> Bytes(Size);
    EXPECT_EQ(gHiiDatabase->ExportPackageLists(gHiiDatabase, List, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)Bytes.data()),
              EFI_SUCCESS);
    return Bytes;
  }

  // FORM_SET, form 1 with labels 0x1000 and 0xFFFF around subtitles 10 and
  // 11 and subtitle 12 after them, form 2 with the labels alone.
  static std::vector<OpCodeBytes> LabelledFormSet(const EFI_GUID &Guid) {
    // Three end opcodes close form 1, form 2 and the formset. Form 2 repeats the labels of form 1,
    // so an update that ignored the form id would be noticed.
    return {FormSetBytes(Guid), FormBytes(1),      LabelBytes(0x1000), SubtitleBytes(10), SubtitleBytes(11),
            LabelBytes(0xFFFF), SubtitleBytes(12), EndBytes(),         FormBytes(2),      LabelBytes(0x1000),
            LabelBytes(0xFFFF), EndBytes(),        EndBytes()};
  }

  HiiRoutingTestMachine Machine;
  std::vector<VOID *> Handles;
};

// Each case is compared byte by byte: the opcode, a length byte whose top bit marks a scope, then
// the fields with their low byte first.
TEST_F(HiiForms, BuildersWriteTheirOpCodes) {
  EFI_GUID Ref = kFormSet;
  const UINT8 *G = (const UINT8 *)&Ref;
  // Places the 16 bytes of the GUID between two runs of bytes, as the longer goto forms need it in
  // the middle.
  auto WithGuid = [&](std::vector<UINT8> Head, std::vector<UINT8> Tail) {
    Head.insert(Head.end(), G, G + 16);
    Head.insert(Head.end(), Tail.begin(), Tail.end());
    return Head;
  };
  OpCodeBytes Label = LabelBytes(0x1234);
  // The goto opcode grows with the references it is given: 15 bytes plain, 17 with a question id,
  // 33 with a formset GUID and 35 with a device path string. A longer form keeps the earlier
  // fields, so a formset without a question still has a zero question id. Option values are cut to
  // their type: 0x1122ABCD as a 16-bit value leaves CD AB. Masked flags lose the bits that do not
  // belong there, 0xFF becoming 0x30 for an option and 1 for a string.
  struct {
    const char *Name;
    std::function<UINT8 *(VOID *)> Build;
    OpCodeBytes Expected;
  } Cases[] = {
      {"end", [](VOID *H) { return HiiCreateEndOpCode(H); }, {0x29, 2}},
      {"option 16-bit, flags masked",
       [](VOID *H) { return HiiCreateOneOfOptionOpCode(H, 0x1234, 0xFF, EFI_IFR_TYPE_NUM_SIZE_16, 0x1122ABCD); },
       {0x09, 8, 0x34, 0x12, 0x30, 1, 0xCD, 0xAB}},
      {"option time",
       [](VOID *H) { return HiiCreateOneOfOptionOpCode(H, 1, 0, EFI_IFR_TYPE_TIME, 0x0A0B0C); },
       {0x09, 9, 1, 0, 0, 5, 0x0C, 0x0B, 0x0A}},
      {"label from a template",
       [&](VOID *H) { return HiiCreateGuidOpCode(H, &gIfrExtensionGuid, Label.data(), Label.size()); }, Label},
      {"action",
       [](VOID *H) { return HiiCreateActionOpCode(H, 0x10, 2, 3, EFI_IFR_FLAG_CALLBACK, 5); },
       {0x0C, 15, 2, 0, 3, 0, 0x10, 0, 0, 0, 0, 0, 0x04, 5, 0}},
      {"subtitle with scope",
       [](VOID *H) { return HiiCreateSubTitleOpCode(H, 2, 3, 1, 1); },
       {0x02, 0x87, 2, 0, 3, 0, 1}},
      {"goto",
       [](VOID *H) { return HiiCreateGotoOpCode(H, 7, 2, 3, 0, 0x20); },
       {0x0F, 15, 2, 0, 3, 0, 0x20, 0, 0, 0, 0, 0, 0, 7, 0}},
      {"goto ex, no references",
       [](VOID *H) { return HiiCreateGotoExOpCode(H, 7, 2, 3, 0, 0x20, 0, NULL, 0); },
       {0x0F, 15, 2, 0, 3, 0, 0x20, 0, 0, 0, 0, 0, 0, 7, 0}},
      {"goto ex, question",
       [](VOID *H) { return HiiCreateGotoExOpCode(H, 7, 2, 3, 0, 0x20, 9, NULL, 0); },
       {0x0F, 17, 2, 0, 3, 0, 0x20, 0, 0, 0, 0, 0, 0, 7, 0, 9, 0}},
      {"goto ex, formset", [&](VOID *H) { return HiiCreateGotoExOpCode(H, 7, 2, 3, 0, 0x20, 0, &Ref, 0); },
       WithGuid({0x0F, 33, 2, 0, 3, 0, 0x20, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}, {})},
      {"goto ex, device path", [&](VOID *H) { return HiiCreateGotoExOpCode(H, 7, 2, 3, 0, 0x20, 9, &Ref, 4); },
       WithGuid({0x0F, 35, 2, 0, 3, 0, 0x20, 0, 0, 0, 0, 0, 0, 7, 0, 9, 0}, {4, 0})},
      {"checkbox",
       [](VOID *H) { return HiiCreateCheckBoxOpCode(H, 1, 2, 3, 4, 5, EFI_IFR_FLAG_RESET_REQUIRED, 1, NULL); },
       {0x06, 14, 4, 0, 5, 0, 1, 0, 2, 0, 3, 0, 0x10, 1}},
      {"numeric 16-bit",
       [](VOID *H) { return HiiCreateNumericOpCode(H, 1, 2, 3, 4, 5, 0, 1, 1, 0x1FF, 2, NULL); },
       {0x07, 20, 4, 0, 5, 0, 1, 0, 2, 0, 3, 0, 0, 1, 1, 0, 0xFF, 1, 2, 0}},
      {"numeric 8-bit",
       [](VOID *H) { return HiiCreateNumericOpCode(H, 1, 2, 3, 4, 5, 0, 0, 1, 9, 1, NULL); },
       {0x07, 17, 4, 0, 5, 0, 1, 0, 2, 0, 3, 0, 0, 0, 1, 9, 1}},
      {"string, flags masked",
       [](VOID *H) { return HiiCreateStringOpCode(H, 1, 2, 3, 4, 5, 0, 0xFF, 2, 20, NULL); },
       {0x1C, 16, 4, 0, 5, 0, 1, 0, 2, 0, 3, 0, 0, 2, 20, 1}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The handle already holds a two-byte opcode, so the new one must start at offset 2 and leave
    // the earlier bytes intact.
    VOID *H = Handle({EndBytes()});
    UINT8 *Made = Case.Build(H);
    EXPECT_EQ(Made, HiiGetOpCodeHandleBuffer(H) + 2);
    OpCodeBytes Expected = EndBytes();
    Expected.insert(Expected.end(), Case.Expected.begin(), Case.Expected.end());
    EXPECT_EQ(Content(H), Expected);
  }
}

TEST_F(HiiForms, AGuidOpCodeWithoutATemplateHoldsZerosAfterItsGuid) {
  // Bytes used before and given back: the new opcode must not show them.
  VOID *H = Handle({OpCodeBytes(40, 0xFF)});
  ((HII_OPCODE_BUFFER *)H)->Position = 0;
  // Setting the position back leaves the 40 bytes of 0xFF in the buffer. The new opcode covers 21
  // of them, and the three behind its header and GUID must be zero.
  EXPECT_EQ(HiiCreateGuidOpCode(H, &gIfrExtensionGuid, NULL, sizeof(EFI_IFR_GUID_LABEL)), HiiGetOpCodeHandleBuffer(H));
  EXPECT_EQ(Content(H), LabelBytes(0));
}

TEST_F(HiiForms, ScopedQuestionsCarryTheirOptionsDefaultsAndEnd) {
  // Options and defaults are built in handles of their own; the question builder copies their
  // content in behind the question.
  VOID *Options = Handle();
  HiiCreateOneOfOptionOpCode(Options, 6, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 3);
  VOID *Defaults = Handle({{EFI_IFR_DEFAULT_OP, 6, 0, 0, 0, 1}});
  OpCodeBytes Option = Content(Options);
  OpCodeBytes Default = Content(Defaults);
  // Strings the parts together, so that an expected result can be written as question, options,
  // defaults and end.
  auto Join = [](std::vector<OpCodeBytes> Parts) {
    OpCodeBytes All;
    for (const OpCodeBytes &Part : Parts) {
      All.insert(All.end(), Part.begin(), Part.end());
    }
    return All;
  };
  // Nested content sets the scope bit, 0x80, in the length byte and adds an end opcode; the length
  // itself covers the question alone. The 32-bit one-of is 14 bytes plus three four-byte values,
  // all zero, which makes 26. The checkbox has the same 14 bytes as without defaults, but now with
  // the scope bit.
  struct {
    const char *Name;
    std::function<UINT8 *(VOID *)> Build;
    OpCodeBytes Expected;
  } Cases[] = {
      {"one-of 32-bit", [&](VOID *H) { return HiiCreateOneOfOpCode(H, 1, 2, 3, 4, 5, 0x80, 2, Options, NULL); },
       Join({{0x05, 0x80 | 26, 4, 0, 5, 0, 1, 0, 2, 0, 3, 0, 0x80, 2}, OpCodeBytes(12), Option, EndBytes()})},
      {"ordered list with defaults",
       [&](VOID *H) { return HiiCreateOrderedListOpCode(H, 1, 2, 3, 4, 5, 0, 0, 0, 3, Options, Defaults); },
       Join({{0x23, 0x80 | 15, 4, 0, 5, 0, 1, 0, 2, 0, 3, 0, 0, 3, 0}, Option, Default, EndBytes()})},
      {"checkbox with defaults", [&](VOID *H) { return HiiCreateCheckBoxOpCode(H, 1, 2, 3, 4, 5, 0, 0, Defaults); },
       Join({{0x06, 0x80 | 14, 4, 0, 5, 0, 1, 0, 2, 0, 3, 0, 0, 0}, Default, EndBytes()})},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    VOID *H = Handle({EndBytes()});
    EXPECT_EQ(Case.Build(H), HiiGetOpCodeHandleBuffer(H) + 2);
    // The end opcode put in first has to survive in front of the question, its nested opcodes and
    // their closing end.
    EXPECT_EQ(Content(H), Join({EndBytes(), Case.Expected}));
  }
}

TEST_F(HiiForms, ABufferGrowsOnceAndKeepsWhatItHeld) {
  VOID *H = Handle();
  HiiCreateSubTitleOpCode(H, 2, 3, 0, 0);
  // More than the 512 bytes a new handle starts with, so this append has to enlarge the buffer.
  std::vector<UINT8> Raw(600, 0x5C);
  HiiAppendRawBytes(H, Raw.data(), Raw.size());
  // The new size is the old one plus the appended bytes plus another 512, so small appends that
  // follow need no further growth: 1624 in all.
  EXPECT_EQ(((HII_OPCODE_BUFFER *)H)->BufferSize, 512u + 600u + 512u);
  OpCodeBytes Expected = {EFI_IFR_SUBTITLE_OP, 7, 2, 0, 3, 0, 0};
  Expected.insert(Expected.end(), Raw.begin(), Raw.end());
  EXPECT_EQ(Content(H), Expected);
  VOID *Copy = Handle();
  // Appending a handle takes over its 607 written bytes, not its whole buffer, and the receiving
  // handle has to grow for them.
  HiiAppendOpCodeHandle(Copy, H);
  EXPECT_EQ(Content(Copy), Expected);
}

// Each builder must stop at an assertion that names the rejected argument, which is why only a
// part of the message is compared.
TEST_F(HiiForms, BuildersAssertOnWhatTheyCannotWrite) {
  struct {
    const char *Name;
    std::function<void(VOID *)> Build;
    const char *Assertion;
  } Cases[] = {
      {"question flag 0x02", [](VOID *H) { HiiCreateActionOpCode(H, 1, 2, 3, 0x02, 0); }, "QuestionFlags"},
      {"options-only on a checkbox", [](VOID *H) { HiiCreateCheckBoxOpCode(H, 1, 2, 3, 4, 5, 0x80, 0, NULL); },
       "QuestionFlags"},
      {"value type 8", [](VOID *H) { HiiCreateOneOfOptionOpCode(H, 1, 0, 8, 0); }, "Type"},
      {"opcode of 0x80 bytes",
       [](VOID *H) {
         // One byte more than the seven-bit length field can express, whose largest value is 0x7F.
         UINT8 Template[0x80] = {};
         HiiAppendOpCode(H, Template, EFI_IFR_GUID_OP, sizeof(Template));
       },
       "OpCodeSize"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    VOID *H = Handle();
    EXPECT_THAT(Machine.ExpectStop([&] { Case.Build(H); }), HasSubstr(Case.Assertion));
  }
}

// Both labels survive an update and just the opcodes between them are exchanged, so the same area
// can be updated again. Subtitle 12, behind the end label, has to stay.
TEST_F(HiiForms, UpdateReplacesWhatStandsBetweenTheLabels) {
  std::vector<UINT8> Forms = FormsArray(LabelledFormSet(kFormSet));
  EFI_HII_HANDLE List = HiiAddPackages(&kFormSet, nullptr, Forms.data(), nullptr);
  ASSERT_NE(List, nullptr);
  VOID *Start = Handle({LabelBytes(0x1000), SubtitleBytes(20), SubtitleBytes(21)});
  VOID *End = Handle({LabelBytes(0xFFFF)});
  ASSERT_EQ(HiiUpdateForm(List, &kFormSet, 1, Start, End), EFI_SUCCESS);
  auto Packages = FormsPackagesOf(Export(List));
  ASSERT_EQ(Packages.size(), 1u);
  EXPECT_THAT(FormContent(Packages[0], 1), ElementsAre(LabelBytes(0x1000), SubtitleBytes(20), SubtitleBytes(21),
                                                       LabelBytes(0xFFFF), SubtitleBytes(12)));
  // Form 2 has the same two labels but another form id, and must come through unchanged.
  EXPECT_THAT(FormContent(Packages[0], 2), ElementsAre(LabelBytes(0x1000), LabelBytes(0xFFFF)));

  // A start handle with its label alone empties the area.
  ASSERT_EQ(HiiUpdateForm(List, &kFormSet, 1, Handle({LabelBytes(0x1000)}), End), EFI_SUCCESS);
  Packages = FormsPackagesOf(Export(List));
  // Subtitles 20 and 21 from the first update are gone, which shows that the second worked on the
  // stored result of the first.
  EXPECT_THAT(FormContent(Packages[0], 1), ElementsAre(LabelBytes(0x1000), LabelBytes(0xFFFF), SubtitleBytes(12)));
}

TEST_F(HiiForms, APageBuiltWithTheBuildersIsUpdatedAndReadBack) {
  // The static page: a formset frame around a form whose questions and
  // labels come from the builders.
  VOID *Page = Handle({FormSetBytes(kFormSet), FormBytes(1)});
  HiiCreateSubTitleOpCode(Page, 10, 0, 0, 0);
  HiiCreateLabelOpCode(Page, 0x1000);
  HiiCreateActionOpCode(Page, 0x30, 11, 12, EFI_IFR_FLAG_CALLBACK, 0);
  HiiCreateLabelOpCode(Page, 0xFFFF);
  // Two ends are needed: the first closes the form, the second the formset.
  HiiCreateEndOpCode(Page);
  HiiCreateEndOpCode(Page);
  // The whole page goes in as a single run of bytes, since the package only needs its opcodes one
  // after the other.
  std::vector<UINT8> Forms = FormsArray({Content(Page)});
  EFI_HII_HANDLE List = HiiAddPackages(&kFormSet, nullptr, Forms.data(), nullptr);
  ASSERT_NE(List, nullptr);

  // The dynamic part: a one-of with two options, a numeric, a goto.
  VOID *Start = Handle();
  // The label must be the first opcode of the start handle, because the update looks for that
  // opcode in the form.
  HiiCreateLabelOpCode(Start, 0x1000);
  VOID *Options = Handle();
  HiiCreateOneOfOptionOpCode(Options, 21, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0);
  HiiCreateOneOfOptionOpCode(Options, 22, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  // The builder adds the end opcode that closes the options, so none is written here, but one is
  // expected when reading back.
  HiiCreateOneOfOpCode(Start, 0x40, 1, 0, 20, 0, 0, EFI_IFR_NUMERIC_SIZE_1, Options, NULL);
  HiiCreateNumericOpCode(Start, 0x41, 1, 2, 23, 0, 0, EFI_IFR_NUMERIC_SIZE_2, 0, 4094, 1, NULL);
  HiiCreateGotoOpCode(Start, 2, 24, 0, 0, 0x42);
  VOID *End = Handle();
  HiiCreateLabelOpCode(End, 0xFFFF);
  ASSERT_EQ(HiiUpdateForm(List, &kFormSet, 1, Start, End), EFI_SUCCESS);

  // Read back opcode by opcode: kind, and the field that tells it apart.
  auto Packages = FormsPackagesOf(Export(List));
  ASSERT_EQ(Packages.size(), 1u);
  std::vector<OpCodeBytes> Form = FormContent(Packages[0], 1);
  std::vector<std::pair<UINT8, UINT16>> Read;  // opcode, and its prompt, option or label number
  for (const OpCodeBytes &OpCode : Form) {
    UINT16 Field = 0;
    if (OpCode[0] == EFI_IFR_GUID_OP) {
      // A label keeps its number behind the two-byte header, the 16-byte GUID and one more byte,
      // hence offsets 19 and 20, low byte first.
      Field = (UINT16)(OpCode[19] | OpCode[20] << 8);
    } else if (OpCode.size() >= 4) {
      // The other opcodes checked here have their prompt or option text at offset 2. An end opcode
      // is just two bytes long and keeps the zero.
      Field = (UINT16)(OpCode[2] | OpCode[3] << 8);
    }
    Read.emplace_back(OpCode[0], Field);
  }
  EXPECT_THAT(
      Read, ElementsAre(
                std::pair<UINT8, UINT16>{EFI_IFR_SUBTITLE_OP, 10}, std::pair<UINT8, UINT16>{EFI_IFR_GUID_OP, 0x1000},
                std::pair<UINT8, UINT16>{EFI_IFR_ONE_OF_OP, 20}, std::pair<UINT8, UINT16>{EFI_IFR_ONE_OF_OPTION_OP, 21},
                std::pair<UINT8, UINT16>{EFI_IFR_ONE_OF_OPTION_OP, 22}, std::pair<UINT8, UINT16>{EFI_IFR_END_OP, 0},
                std::pair<UINT8, UINT16>{EFI_IFR_NUMERIC_OP, 23}, std::pair<UINT8, UINT16>{EFI_IFR_REF_OP, 24},
                std::pair<UINT8, UINT16>{EFI_IFR_GUID_OP, 0xFFFF}));
  // The numeric keeps its 16-bit range and the one-of its scope.
  EXPECT_EQ(Form[6].size(), 20u);
  // The 16-bit minimum, maximum and step start at offset 14, so the maximum is at 16 and 17: FE 0F
  // for 4094.
  EXPECT_EQ(Form[6][16] | Form[6][17] << 8, 4094);
  // The top bit of the length byte is the scope bit, without which the options would not belong to
  // the one-of.
  EXPECT_TRUE(Form[2][1] & 0x80);
}

// With no end label nothing is removed, so a second update adds subtitle 20 again in front of the
// first copy. That update also passes no formset GUID, and the form id alone has to find the
// place.
TEST_F(HiiForms, UpdateWithoutAnEndLabelInsertsAfterTheStartLabel) {
  std::vector<UINT8> Forms = FormsArray(LabelledFormSet(kFormSet));
  EFI_HII_HANDLE List = HiiAddPackages(&kFormSet, nullptr, Forms.data(), nullptr);
  VOID *Start = Handle({LabelBytes(0x1000), SubtitleBytes(20)});
  ASSERT_EQ(HiiUpdateForm(List, &kFormSet, 1, Start, NULL), EFI_SUCCESS);
  ASSERT_EQ(HiiUpdateForm(List, NULL, 1, Start, NULL), EFI_SUCCESS);
  auto Packages = FormsPackagesOf(Export(List));
  EXPECT_THAT(FormContent(Packages[0], 1),
              ElementsAre(LabelBytes(0x1000), SubtitleBytes(20), SubtitleBytes(20), SubtitleBytes(10),
                          SubtitleBytes(11), LabelBytes(0xFFFF), SubtitleBytes(12)));
}

// Both packages contain a form 1, so an update without a formset GUID has to change both of them,
// each getting the full content of the start handle.
TEST_F(HiiForms, UpdateRewritesEveryMatchingFormsPackage) {
  std::vector<UINT8> First = FormsArray(LabelledFormSet(kFormSet));
  std::vector<UINT8> Second = FormsArray(LabelledFormSet(kOtherFormSet));
  EFI_HII_HANDLE List = HiiAddPackages(&kFormSet, nullptr, First.data(), Second.data(), nullptr);
  // Far more than one package's growth: the new list must hold both.
  std::vector<OpCodeBytes> Many = {LabelBytes(0x1000)};
  // A hundred subtitles of seven bytes each make the insert larger than the forms it goes into.
  for (UINT16 Prompt = 100; Prompt < 200; Prompt++) {
    Many.push_back(SubtitleBytes(Prompt));
  }
  VOID *Start = Handle(Many);
  VOID *End = Handle({LabelBytes(0xFFFF)});
  ASSERT_EQ(HiiUpdateForm(List, NULL, 1, Start, End), EFI_SUCCESS);
  std::vector<OpCodeBytes> Expected = Many;
  Expected.push_back(LabelBytes(0xFFFF));
  Expected.push_back(SubtitleBytes(12));
  auto Packages = FormsPackagesOf(Export(List));
  ASSERT_EQ(Packages.size(), 2u);
  EXPECT_EQ(FormContent(Packages[0], 1), Expected);
  EXPECT_EQ(FormContent(Packages[1], 1), Expected);

  // With a formset GUID only that formset's form changes.
  ASSERT_EQ(HiiUpdateForm(List, &kOtherFormSet, 1, Handle({LabelBytes(0x1000)}), End), EFI_SUCCESS);
  Packages = FormsPackagesOf(Export(List));
  // The first package does not match the GUID, so it must be carried over into the new list
  // exactly as the previous update left it.
  EXPECT_EQ(FormContent(Packages[0], 1), Expected);
  EXPECT_THAT(FormContent(Packages[1], 1), ElementsAre(LabelBytes(0x1000), LabelBytes(0xFFFF), SubtitleBytes(12)));
}

// Whatever keeps the update from finding its place, the result is EFI_NOT_FOUND and the stored
// list stays the same byte for byte.
TEST_F(HiiForms, UpdateFindingNoLabelsLeavesTheListAlone) {
  std::vector<UINT8> Forms = FormsArray(LabelledFormSet(kFormSet));
  EFI_HII_HANDLE List = HiiAddPackages(&kFormSet, nullptr, Forms.data(), nullptr);
  std::vector<UINT8> Before = Export(List);
  VOID *Start = Handle({LabelBytes(0x1000), SubtitleBytes(20)});
  // The case with label 0x2000 gets furthest: the start label is found and partly rebuilt output
  // exists before the search for the end label fails. An empty start handle fails before any
  // opcode is looked at, as it has no label to search for.
  struct {
    const char *Name;
    EFI_GUID *FormSet;
    UINT16 FormId;
    VOID *Start;
    VOID *End;
  } Cases[] = {
      {"no such form", &kFormSet, 3, Start, Handle({LabelBytes(0xFFFF)})},
      {"another formset", &kOtherFormSet, 1, Start, NULL},
      {"no end label", &kFormSet, 1, Start, Handle({LabelBytes(0x2000)})},
      {"no start label", &kFormSet, 1, Handle({LabelBytes(0x3000)}), NULL},
      {"an empty start handle", &kFormSet, 1, Handle(), NULL},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(HiiUpdateForm(List, Case.FormSet, Case.FormId, Case.Start, Case.End), EFI_NOT_FOUND);
    // Compared after each case, so a change is blamed on the case that made it; all cases share
    // one list.
    EXPECT_EQ(Export(List), Before);
  }
}

TEST_F(HiiForms, UpdateStopsAtAMalformedOpCode) {
  // An opcode of length 0 or 1 (a walk that trusted it would loop or read
  // inside the header) or one running past its package, before the start
  // label or between the labels.
  for (UINT8 Length : {0, 1, 0x7F}) {
    OpCodeBytes Bad = {EFI_IFR_SUBTITLE_OP, Length};
    for (bool BeforeLabel : {true, false}) {
      // The cast makes the length print as a number; a UINT8 would be streamed as a character.
      SCOPED_TRACE(::testing::Message() << (int)Length << (BeforeLabel ? " before" : " between"));
      std::vector<OpCodeBytes> OpCodes = {FormSetBytes(kFormSet), FormBytes(1)};
      if (BeforeLabel) {
        // Placed here, the bad opcode ends the walk before the start label is reached; placed
        // behind the label, it ends the search for the end label.
        OpCodes.push_back(Bad);
      }
      OpCodes.push_back(LabelBytes(0x1000));
      if (!BeforeLabel) {
        OpCodes.push_back(Bad);
      }
      std::vector<UINT8> Forms = FormsArray(OpCodes);
      EFI_HII_HANDLE List = HiiAddPackages(&kFormSet, nullptr, Forms.data(), nullptr);
      ASSERT_NE(List, nullptr);
      std::vector<UINT8> Before = Export(List);
      EXPECT_EQ(HiiUpdateForm(List, &kFormSet, 1, Handle({LabelBytes(0x1000)}), Handle({LabelBytes(0xFFFF)})),
                EFI_NOT_FOUND);
      EXPECT_EQ(Export(List), Before);
      // Takes the list out again, so each of the six combinations works with just its own package
      // list.
      HiiRemovePackages(List);
    }
  }
}

}  // namespace
