// The form records and machine of the display engine's tests.
#include "DisplayFixture.h"

#include <Guid/GlobalVariable.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Builds the form records that the display engine reads, and starts and stops the engine on a test
// machine. FormBuilder gets each opcode from the HII library or from the hand-written templates,
// keeps its bytes in its own containers, and links statements, options and hot keys into the
// form's lists by raw pointer, so the builder must outlive each Show that uses it. DisplayTest
// brings up the machine, the engine and the string package in that order, queues keys, and passes
// the form to the engine, whose answer lands in Input. Screens are then compared with golden
// files, either live or from a snapshot a key script took during the run. UseKeyScript swaps the
// machine, so it has to come before any form is built.
EFI_GUID kTestStringsGuid = {0x3b1f7c52, 0x9a4e, 0x4d2b, {0x8c, 0x61, 0x2e, 0x5a, 0x90, 0x17, 0xd4, 0xc3}};
EFI_GUID kTestFormSetGuid = {0x6d0a4f21, 0x73c8, 0x4b9e, {0xa1, 0x52, 0x0f, 0x8e, 0x3c, 0x47, 0x29, 0xb6}};

// Lays out the common start of a question: opcode, length, then prompt, help and question ID as
// 16-bit fields at offsets 2, 4 and 6. Length must be at least 8 for these writes to fit, and
// below 0x80 because the top bit of byte 1 is the scope flag. What follows stays zero until the
// caller fills it; a date of 14 bytes has only its flags at offset 13 left to set.
OpCodeBytes QuestionTemplate(UINT8 Op, UINT8 Length, EFI_QUESTION_ID Question, EFI_STRING_ID Prompt,
                             EFI_STRING_ID Help) {
  OpCodeBytes Bytes(Length, 0);
  Bytes[0] = Op;
  Bytes[1] = Length;
  std::memcpy(&Bytes[2], &Prompt, 2);
  std::memcpy(&Bytes[4], &Help, 2);
  std::memcpy(&Bytes[6], &Question, 2);
  return Bytes;
}

}  // namespace

// Copies each opcode out of the handle's buffer, so the result stays valid after the handle is
// freed. The builders below rely on that when they free their handles.
std::vector<OpCodeBytes> SplitOpCodes(VOID *Handle) {
  std::vector<OpCodeBytes> OpCodes;
  const UINT8 *Buffer = HiiGetOpCodeHandleBuffer(Handle);
  UINTN Size = HiiGetOpCodeHandlePosition(Handle);
  // Both header bytes must lie inside the buffer before the length byte is read.
  for (UINTN Offset = 0; Offset + 2 <= Size;) {
    // The low seven bits hold the length and the top bit opens a scope: 0x8E is a scoped opcode of
    // 14 bytes.
    UINTN Length = Buffer[Offset + 1] & 0x7F;
    // A length of 0 would never advance the offset, and one past the end would copy foreign bytes.
    // Either ends the walk with the opcodes found so far.
    if (Length < 2 || Offset + Length > Size) {
      break;
    }
    OpCodes.emplace_back(Buffer + Offset, Buffer + Offset + Length);
    Offset += Length;
  }
  return OpCodes;
}

// A text statement is no question: bytes 6 and 7 hold the second text where a question would have
// its ID.
OpCodeBytes TextOpCode(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_STRING_ID TextTwo) {
  OpCodeBytes Bytes(8, 0);
  Bytes[0] = EFI_IFR_TEXT_OP;
  Bytes[1] = 8;
  std::memcpy(&Bytes[2], &Prompt, 2);
  std::memcpy(&Bytes[4], &Help, 2);
  std::memcpy(&Bytes[6], &TextTwo, 2);
  return Bytes;
}

OpCodeBytes DateOpCode(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 Flags) {
  OpCodeBytes Bytes = QuestionTemplate(EFI_IFR_DATE_OP, 14, Question, Prompt, Help);
  Bytes[13] = Flags;
  return Bytes;
}

OpCodeBytes TimeOpCode(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 Flags) {
  OpCodeBytes Bytes = QuestionTemplate(EFI_IFR_TIME_OP, 14, Question, Prompt, Help);
  Bytes[13] = Flags;
  return Bytes;
}

// The question header ends at byte 13, so the two 16-bit limits take bytes 13 to 16 and make up
// the length of 17.
OpCodeBytes PasswordOpCode(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT16 MinSize,
                           UINT16 MaxSize) {
  OpCodeBytes Bytes = QuestionTemplate(EFI_IFR_PASSWORD_OP, 17, Question, Prompt, Help);
  std::memcpy(&Bytes[13], &MinSize, 2);
  std::memcpy(&Bytes[15], &MaxSize, 2);
  return Bytes;
}

// Has neither prompt nor question header: the warning's string ID follows the two header bytes
// directly, and the timeout is the last of the five.
OpCodeBytes WarningIfOpCode(EFI_STRING_ID Warning, UINT8 TimeOut) {
  OpCodeBytes Bytes(5, 0);
  Bytes[0] = EFI_IFR_WARNING_IF_OP;
  Bytes[1] = 5;
  std::memcpy(&Bytes[2], &Warning, 2);
  Bytes[4] = TimeOut;
  return Bytes;
}

// A list head must point to itself before InsertNodeAtTail can use it; the zeros Form_ starts with
// are not an empty list. The heads also hold their own addresses, which is one reason the builder
// cannot be copied.
FormBuilder::FormBuilder(EFI_HII_HANDLE Handle, EFI_STRING_ID Title) {
  InitializeListHead(&Form_.StatementListHead);
  InitializeListHead(&Form_.StatementListOSF);
  InitializeListHead(&Form_.HotKeyListHead);
  Form_.FormSetGuid = kTestFormSetGuid;
  Form_.HiiHandle = Handle;
  Form_.FormId = 1;
  Form_.FormTitle = Title;
}

// Makes a statement that is not yet in any list; Add and AddOutsideForm differ only in where they
// link it. The deques grow at the end without moving their elements, so references returned
// earlier and the links between records stay valid as more are added.
FORM_DISPLAY_STATEMENT &FormBuilder::NewStatement(OpCodeBytes OpCode) {
  OpCodes_.push_back(std::move(OpCode));
  FORM_DISPLAY_STATEMENT &Statement = Statements_.emplace_back();
  Statement.Signature = FORM_DISPLAY_STATEMENT_SIGNATURE;
  // Points into the stored vector, so that vector must not be resized later. The opcode has to be
  // pushed first for back() to be the right one.
  Statement.OpCode = reinterpret_cast<EFI_IFR_OP_HEADER *>(OpCodes_.back().data());
  InitializeListHead(&Statement.NestStatementList);
  InitializeListHead(&Statement.OptionListHead);
  return Statement;
}

// With a Parent the statement goes only into that parent's nested list, not into the form's own
// list as well.
FORM_DISPLAY_STATEMENT &FormBuilder::Add(OpCodeBytes OpCode, FORM_DISPLAY_STATEMENT *Parent) {
  FORM_DISPLAY_STATEMENT &Statement = NewStatement(std::move(OpCode));
  InsertNodeAtTail(Parent != nullptr ? &Parent->NestStatementList : &Form_.StatementListHead, &Statement.DisplayLink);
  return Statement;
}

FORM_DISPLAY_STATEMENT &FormBuilder::AddOutsideForm(OpCodeBytes OpCode) {
  FORM_DISPLAY_STATEMENT &Statement = NewStatement(std::move(OpCode));
  InsertNodeAtTail(&Form_.StatementListOSF, &Statement.DisplayLink);
  return Statement;
}

// Keeps the bytes for as long as the builder lives and hands out a pointer to them. The caller
// must not free it.
UINT8 *FormBuilder::Buffer(std::vector<UINT8> Bytes) {
  return Buffers_.emplace_back(std::move(Bytes)).data();
}

// Gives each option its own stored copy of the opcode and links the options in the order given,
// which is the order the engine finds them in.
VOID FormBuilder::AddOptions(FORM_DISPLAY_STATEMENT &Statement, const std::vector<OpCodeBytes> &Options) {
  for (const OpCodeBytes &OptionBytes : Options) {
    OpCodes_.push_back(OptionBytes);
    FORM_DISPLAY_OPTION &Option = Options_.emplace_back();
    Option.Signature = DISPLAY_QUESTION_OPTION_SIGNATURE;
    Option.OptionOpCode = reinterpret_cast<EFI_IFR_ONE_OF_OPTION *>(OpCodes_.back().data());
    InsertNodeAtTail(&Statement.OptionListHead, &Option.Link);
  }
}

FORM_DISPLAY_STATEMENT &FormBuilder::CheckBox(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                                              bool Value) {
  VOID *Handle = HiiAllocateOpCodeHandle();
  HiiCreateCheckBoxOpCode(Handle, Question, 1, 0, Prompt, Help, 0, 0, NULL);
  // Add takes its own copy of the first opcode, so the temporary vector and then the handle can
  // go.
  FORM_DISPLAY_STATEMENT &Statement = Add(SplitOpCodes(Handle)[0]);
  HiiFreeOpCodeHandle(Handle);
  Statement.CurrentValue.Type = EFI_IFR_TYPE_BOOLEAN;
  Statement.CurrentValue.Value.b = Value ? TRUE : FALSE;
  return Statement;
}

FORM_DISPLAY_STATEMENT &FormBuilder::Numeric(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                                             UINT8 Flags, UINT64 Minimum, UINT64 Maximum, UINT64 Step, UINT64 Value) {
  VOID *Handle = HiiAllocateOpCodeHandle();
  HiiCreateNumericOpCode(Handle, Question, 1, 0, Prompt, Help, 0, Flags, Minimum, Maximum, Step, NULL);
  FORM_DISPLAY_STATEMENT &Statement = Add(SplitOpCodes(Handle)[0]);
  HiiFreeOpCodeHandle(Handle);
  // The size bits double as the value type: EFI_IFR_NUMERIC_SIZE_2 and EFI_IFR_TYPE_NUM_SIZE_16
  // are both 1, and the other widths match in the same way.
  Statement.CurrentValue.Type = Flags & EFI_IFR_NUMERIC_SIZE;
  // Sets all 64 bits whatever the width; on a little-endian machine the narrower members read the
  // low bytes of the same value.
  Statement.CurrentValue.Value.u64 = Value;
  return Statement;
}

// Value is not checked against the options, so a test can ask for one that no option has, such as
// 9 with two options.
FORM_DISPLAY_STATEMENT &FormBuilder::OneOf(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                                           const std::vector<EFI_STRING_ID> &Options, UINT8 Value) {
  VOID *OptionHandle = HiiAllocateOpCodeHandle();
  // Values start at 1, so three options get 1, 2 and 3, and 0 never names an option.
  for (size_t Index = 0; Index < Options.size(); ++Index) {
    HiiCreateOneOfOptionOpCode(OptionHandle, Options[Index], 0, EFI_IFR_TYPE_NUM_SIZE_8, Index + 1);
  }
  VOID *Handle = HiiAllocateOpCodeHandle();
  HiiCreateOneOfOpCode(Handle, Question, 1, 0, Prompt, Help, 0, EFI_IFR_NUMERIC_SIZE_1, OptionHandle, NULL);
  // The library puts the options behind the question in the same buffer. Only the first opcode is
  // the question; the options are attached as records of their own from OptionHandle, which must
  // therefore live until AddOptions has run.
  FORM_DISPLAY_STATEMENT &Statement = Add(SplitOpCodes(Handle)[0]);
  AddOptions(Statement, SplitOpCodes(OptionHandle));
  HiiFreeOpCodeHandle(Handle);
  HiiFreeOpCodeHandle(OptionHandle);
  Statement.CurrentValue.Type = EFI_IFR_TYPE_NUM_SIZE_8;
  Statement.CurrentValue.Value.u8 = Value;
  return Statement;
}

// MaxContainers goes into the opcode while BufferLen sizes the value, and the two need not agree.
// That lets a test claim eight containers over a buffer of three.
FORM_DISPLAY_STATEMENT &FormBuilder::OrderedList(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                                                 const std::vector<EFI_STRING_ID> &Options, UINT8 MaxContainers,
                                                 const std::vector<UINT8> &Values, UINT16 BufferLen) {
  VOID *OptionHandle = HiiAllocateOpCodeHandle();
  for (size_t Index = 0; Index < Options.size(); ++Index) {
    HiiCreateOneOfOptionOpCode(OptionHandle, Options[Index], 0, EFI_IFR_TYPE_NUM_SIZE_8, Index + 1);
  }
  VOID *Handle = HiiAllocateOpCodeHandle();
  HiiCreateOrderedListOpCode(Handle, Question, 1, 0, Prompt, Help, 0, 0, EFI_IFR_TYPE_NUM_SIZE_8, MaxContainers,
                             OptionHandle, NULL);
  FORM_DISPLAY_STATEMENT &Statement = Add(SplitOpCodes(Handle)[0]);
  AddOptions(Statement, SplitOpCodes(OptionHandle));
  HiiFreeOpCodeHandle(Handle);
  HiiFreeOpCodeHandle(OptionHandle);
  std::vector<UINT8> Bytes(BufferLen, 0);
  // Copies no more than fits and leaves the rest zero: {3, 1} with a BufferLen of 3 becomes {3, 1,
  // 0}.
  std::copy(Values.begin(), Values.begin() + std::min<size_t>(Values.size(), BufferLen), Bytes.begin());
  Statement.CurrentValue.Type = EFI_IFR_TYPE_BUFFER;
  Statement.CurrentValue.Buffer = Buffer(std::move(Bytes));
  Statement.CurrentValue.BufferLen = BufferLen;
  return Statement;
}

FORM_DISPLAY_STATEMENT &FormBuilder::String(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                                            UINT8 MinSize, UINT8 MaxSize, const std::u16string &Value) {
  VOID *Handle = HiiAllocateOpCodeHandle();
  HiiCreateStringOpCode(Handle, Question, 1, 0, Prompt, Help, 0, 0, MinSize, MaxSize, NULL);
  FORM_DISPLAY_STATEMENT &Statement = Add(SplitOpCodes(Handle)[0]);
  HiiFreeOpCodeHandle(Handle);
  // One character more than MaxSize for the terminator: 16 characters need 34 bytes.
  std::vector<UINT8> Bytes((MaxSize + 1) * sizeof(CHAR16), 0);
  // Stops two bytes before the end, so the text stays terminated even when Value is longer than
  // MaxSize.
  std::memcpy(Bytes.data(), Value.data(), std::min(Bytes.size() - 2, Value.size() * sizeof(CHAR16)));
  Statement.CurrentValue.Type = EFI_IFR_TYPE_STRING;
  // Has to be read before the next line moves the vector away and leaves it without its size.
  Statement.CurrentValue.BufferLen = static_cast<UINT16>(Bytes.size());
  Statement.CurrentValue.Buffer = Buffer(std::move(Bytes));
  return Statement;
}

FORM_DISPLAY_STATEMENT &FormBuilder::Subtitle(EFI_STRING_ID Prompt) {
  VOID *Handle = HiiAllocateOpCodeHandle();
  HiiCreateSubTitleOpCode(Handle, Prompt, 0, 0, 0);
  FORM_DISPLAY_STATEMENT &Statement = Add(SplitOpCodes(Handle)[0]);
  HiiFreeOpCodeHandle(Handle);
  return Statement;
}

FORM_DISPLAY_STATEMENT &FormBuilder::Action(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help) {
  VOID *Handle = HiiAllocateOpCodeHandle();
  HiiCreateActionOpCode(Handle, Question, Prompt, Help, 0, 0);
  FORM_DISPLAY_STATEMENT &Statement = Add(SplitOpCodes(Handle)[0]);
  HiiFreeOpCodeHandle(Handle);
  return Statement;
}

// The target is form 2, which the builder never makes; its own form has ID 1.
FORM_DISPLAY_STATEMENT &FormBuilder::Ref(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help) {
  VOID *Handle = HiiAllocateOpCodeHandle();
  HiiCreateGotoOpCode(Handle, 2, Prompt, Help, 0, Question);
  FORM_DISPLAY_STATEMENT &Statement = Add(SplitOpCodes(Handle)[0]);
  HiiFreeOpCodeHandle(Handle);
  return Statement;
}

FORM_DISPLAY_STATEMENT &FormBuilder::Date(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, UINT16 Year, UINT8 Month,
                                          UINT8 Day) {
  FORM_DISPLAY_STATEMENT &Statement = Add(DateOpCode(Question, Prompt, 0));
  Statement.CurrentValue.Type = EFI_IFR_TYPE_DATE;
  Statement.CurrentValue.Value.date = {Year, Month, Day};
  return Statement;
}

FORM_DISPLAY_STATEMENT &FormBuilder::Time(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, UINT8 Hour, UINT8 Minute,
                                          UINT8 Second) {
  FORM_DISPLAY_STATEMENT &Statement = Add(TimeOpCode(Question, Prompt, 0));
  Statement.CurrentValue.Type = EFI_IFR_TYPE_TIME;
  Statement.CurrentValue.Value.time = {Hour, Minute, Second};
  return Statement;
}

// The record refers to its key and help text by pointer, so both are stored in deques first. Help
// is copied, and the caller's string may go afterwards.
FORM_DISPLAY_HOT_KEY &FormBuilder::HotKey(UINT16 ScanCode, UINT32 Action, UINT16 DefaultId,
                                          const std::u16string &Help) {
  EFI_INPUT_KEY &Key = Keys_.emplace_back();
  Key = {ScanCode, CHAR_NULL};
  std::u16string &Text = Texts_.emplace_back(Help);
  FORM_DISPLAY_HOT_KEY &HotKey = HotKeys_.emplace_back();
  HotKey.Signature = BROWSER_HOT_KEY_SIGNATURE;
  HotKey.KeyData = &Key;
  HotKey.Action = Action;
  HotKey.DefaultId = DefaultId;
  HotKey.HelpString = Text.data();
  InsertNodeAtTail(&Form_.HotKeyListHead, &HotKey.Link);
  return HotKey;
}

// The order matters: the constructors are held back so that the language variable is in place when
// they and the engine load strings, and the test's own package is added only once the engine runs.
// Config and Language must be set before this, as later changes do not reach the machine already
// built.
void DisplayTest::SetUp() {
  Machine_ = std::make_unique<FirmwareTestMachine>(FirmwareTestMachine::kConstructorsLater, Config);
  if (Language != nullptr) {
    // The engine and the library load their strings at start, in the
    // platform language of that moment.
    EFI_RUNTIME_SERVICES *Runtime = Machine_->SystemTable()->RuntimeServices;
    // The size counts the terminating NUL, so a language of five letters is stored as six bytes.
    ASSERT_EQ(
        Runtime->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid,
                             EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_NON_VOLATILE,
                             std::strlen(Language) + 1, const_cast<char *>(Language)),
        EFI_SUCCESS);
  }
  Machine_->RunConstructors();
  ASSERT_EQ(InitializeFormDisplay(Machine_->ImageHandle(), Machine_->SystemTable()), EFI_SUCCESS);
  Strings = HiiAddPackages(&kTestStringsGuid, NULL, VelmontTestStrings, NULL);
  ASSERT_NE(Strings, nullptr);
}

// Undoes SetUp in reverse while the machine still exists, since the unload and the destructors
// take its image handle and system table. Without a machine it does nothing, so it can be called
// when there is nothing to undo.
void DisplayTest::TearDown() {
  if (!Machine_) {
    return;
  }
  if (Strings != nullptr) {
    HiiRemovePackages(Strings);
    Strings = nullptr;
  }
  UnloadFormDisplay(Machine_->ImageHandle());
  RunLibraryDestructors(Machine_->ImageHandle(), Machine_->SystemTable());
  Machine_.reset();
}

void DisplayTest::Type(UINT16 ScanCode, CHAR16 Char) {
  Machine_->Machine().Console().PushKey({ScanCode, Char, 0});
}

// Sends each character as it stands, so "<" or "~" can be typed as text, which TypeKeys would turn
// into keys.
void DisplayTest::TypeText(const std::u16string &Text) {
  for (CHAR16 Char : Text) {
    Type(SCAN_NULL, Char);
  }
}

// Enter, backspace, digits, "+" and "-" need no case of their own: they reach the console as
// characters through the default branch. ESC, the arrows and delete are scan codes with no
// character.
void DisplayTest::TypeKeys(const std::u16string &Keys) {
  for (CHAR16 Char : Keys) {
    switch (Char) {
      case u'\x1b':
        Type(SCAN_ESC);
        break;
      case u'<':
        Type(SCAN_LEFT);
        break;
      case u'>':
        Type(SCAN_RIGHT);
        break;
      case u'~':
        Type(SCAN_DELETE);
        break;
      default:
        Type(SCAN_NULL, Char);
        break;
    }
  }
}

EFI_STATUS DisplayTest::Show(FormBuilder &Form) {
  // Clears the last answer so that a check cannot pass on it. A buffer from an earlier answer must
  // be freed before this, as its pointer is lost here.
  Input = {};
  return FormDisplay(Form.Form(), &Input);
}

// The machine is built from Config, so a new key source needs a new machine. The package is added
// again as well, which gives Strings a new handle that forms must use.
std::string DisplayTest::UseKeyScript(const std::string &Script) {
  TearDown();
  const std::string Base =
      std::string(ZEL_BUILD_DIR) + "/velmont-test-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::string Text = Script;
  const std::string SnapshotFile = Base + ".screen";
  // Replaces the quoted "@" and puts quotes back around the path, so {Snapshot "@"} becomes
  // {Snapshot "<path>"}. An "@" without quotes is typed as it is.
  for (size_t At = Text.find("\"@\""); At != std::string::npos; At = Text.find("\"@\"")) {
    Text.replace(At, 3, "\"" + SnapshotFile + "\"");
  }
  // A snapshot left by an earlier run would otherwise hide that this script wrote none.
  std::remove(SnapshotFile.c_str());
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before SetUp builds the machine.
  std::ofstream(Base + ".keys", std::ios::binary | std::ios::trunc) << Text;
  Config.KeysFile = Base + ".keys";
  SetUp();
  return SnapshotFile;
}

void DisplayTest::ExpectGoldenFile(const std::string &Name, const std::string &SnapshotFile) {
  std::ifstream In(SnapshotFile, std::ios::binary);
  ASSERT_TRUE(In.good()) << "the key script wrote no snapshot " << SnapshotFile;
  std::stringstream Actual;
  Actual << In.rdbuf();
  ExpectGoldenText(Name, Actual.str());
}

// Takes the screen as it is now, after Show has returned. A popup that closes during the run needs
// a snapshot and ExpectGoldenFile instead.
void DisplayTest::ExpectGolden(const std::string &Name) {
  ExpectGoldenText(Name, Host::ScreenSnapshot(Screen()));
}

// With ZEL_UPDATE_GOLDEN set to exactly "1" the actual text replaces the golden file and nothing
// is compared. Otherwise a missing file fails the test and is not created.
void DisplayTest::ExpectGoldenText(const std::string &Name, const std::string &Actual) {
  const std::string Path =
      std::string(ZEL_SOURCE_DIR) + "/ZelModulePkg/Universal/VelmontDxe/Test/Golden/" + Name + ".screen";
  const char *Update = std::getenv("ZEL_UPDATE_GOLDEN");
  if (Update != nullptr && std::string(Update) == "1") {
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Actual;
    return;
  }
  std::ifstream In(Path, std::ios::binary);
  ASSERT_TRUE(In.good()) << "no golden screen " << Path << "; ZEL_UPDATE_GOLDEN=1 writes it";
  std::stringstream Expected;
  Expected << In.rdbuf();
  EXPECT_EQ(Actual, Expected.str()) << "screen " << Name << " differs from its golden file";
}

// Acts on the machine running now, so it belongs after UseKeyScript. A failed ASSERT leaves only
// this method, not the test that called it.
void DisplayTest::SetTextMode(UINTN Mode) {
  ASSERT_EQ(gST->ConOut->SetMode(gST->ConOut, Mode), EFI_SUCCESS);
}
