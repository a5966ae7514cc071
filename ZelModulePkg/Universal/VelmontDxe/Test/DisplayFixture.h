// A machine with the display engine started in-process, and the form
// browser's records built by the test: a form, its statements with IFR
// opcodes made by the HII library's builders (or written out where it has
// none), options, values and hot keys. Keys go into the console's queue
// before ShowForm runs; the screen model shows what the engine drew.
#pragma once

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Protocol/DisplayProtocol.h>

#include <HostPkg/Console.h>
#include <HostPkg/ConsoleSnapshot.h>
#include <HostPkg/FirmwareTestMachine.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "FormDisplay.h"
#include "VelmontTestStrDefs.h"

using OpCodeBytes = std::vector<UINT8>;

// The opcodes a builder appended to a fresh opcode buffer, one by one.
std::vector<OpCodeBytes> SplitOpCodes(VOID *Handle);

// Opcode templates the HII library has no builder for.
OpCodeBytes TextOpCode(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_STRING_ID TextTwo);
OpCodeBytes DateOpCode(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 Flags = 0);
OpCodeBytes TimeOpCode(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 Flags = 0);
OpCodeBytes PasswordOpCode(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT16 MinSize,
                           UINT16 MaxSize);
OpCodeBytes WarningIfOpCode(EFI_STRING_ID Warning, UINT8 TimeOut);

class FormBuilder {
 public:
  FormBuilder(EFI_HII_HANDLE Handle, EFI_STRING_ID Title);
  FormBuilder(const FormBuilder &) = delete;

  FORM_DISPLAY_FORM *Form() { return &Form_; }

  // A statement at the end of the form (or nested in Parent).
  FORM_DISPLAY_STATEMENT &Add(OpCodeBytes OpCode, FORM_DISPLAY_STATEMENT *Parent = nullptr);
  FORM_DISPLAY_STATEMENT &CheckBox(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help, bool Value);
  FORM_DISPLAY_STATEMENT &Numeric(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 Flags,
                                  UINT64 Minimum, UINT64 Maximum, UINT64 Step, UINT64 Value);
  // A one-of (or ordered list) of UINT8 options with the given texts; values 1, 2, 3, ...
  FORM_DISPLAY_STATEMENT &OneOf(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                                const std::vector<EFI_STRING_ID> &Options, UINT8 Value);
  FORM_DISPLAY_STATEMENT &OrderedList(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                                      const std::vector<EFI_STRING_ID> &Options, UINT8 MaxContainers,
                                      const std::vector<UINT8> &Values, UINT16 BufferLen);
  FORM_DISPLAY_STATEMENT &String(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 MinSize,
                                 UINT8 MaxSize, const std::u16string &Value);
  FORM_DISPLAY_STATEMENT &Subtitle(EFI_STRING_ID Prompt);
  FORM_DISPLAY_STATEMENT &Action(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help);
  FORM_DISPLAY_STATEMENT &Ref(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, EFI_STRING_ID Help);
  FORM_DISPLAY_STATEMENT &Date(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, UINT16 Year, UINT8 Month, UINT8 Day);
  FORM_DISPLAY_STATEMENT &Time(EFI_QUESTION_ID Question, EFI_STRING_ID Prompt, UINT8 Hour, UINT8 Minute, UINT8 Second);
  FORM_DISPLAY_HOT_KEY &HotKey(UINT16 ScanCode, UINT32 Action, UINT16 DefaultId, const std::u16string &Help);

  // A statement outside the form, for the page style.
  FORM_DISPLAY_STATEMENT &AddOutsideForm(OpCodeBytes OpCode);
  UINT8 *Buffer(std::vector<UINT8> Bytes);

 private:
  FORM_DISPLAY_STATEMENT &NewStatement(OpCodeBytes OpCode);
  VOID AddOptions(FORM_DISPLAY_STATEMENT &Statement, const std::vector<OpCodeBytes> &Options);

  FORM_DISPLAY_FORM Form_{};
  std::deque<FORM_DISPLAY_STATEMENT> Statements_;
  std::deque<OpCodeBytes> OpCodes_;
  std::deque<FORM_DISPLAY_OPTION> Options_;
  std::deque<std::vector<UINT8>> Buffers_;
  std::deque<FORM_DISPLAY_HOT_KEY> HotKeys_;
  std::deque<EFI_INPUT_KEY> Keys_;
  std::deque<std::u16string> Texts_;
};

inline UINT16 QuestionOf(const FORM_DISPLAY_STATEMENT *Statement) {
  return Statement == nullptr ? 0 : GetQuestionId(Statement->OpCode);
}

// The engine on a fresh machine: the library constructors and the driver
// entry have run; Strings is the test forms' package list.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Keys, queued before the engine reads them.
  void Type(UINT16 ScanCode, CHAR16 Char = CHAR_NULL);
  void TypeText(const std::u16string &Text);
  // Printable characters as themselves, "\r" Enter, "\x1b" ESC, "\b"
  // backspace, "<" and ">" the left and right arrows, "~" delete.
  void TypeKeys(const std::u16string &Keys);

  EFI_STATUS Show(FormBuilder &Form);
  const Host::ConsoleScreen &Screen() { return Machine_->Machine().Console().Screen(); }
  std::string Row(UINTN Index) { return Screen().RowText(Index); }
  std::string ScreenText() { return Screen().Text(); }
  UINT8 AttributeAt(UINTN Column, UINTN Row) { return Screen().Cell(Column, Row).Attribute; }
  // Compares the screen with Golden/<Name>.screen; ZEL_UPDATE_GOLDEN=1 writes it.
  void ExpectGolden(const std::string &Name);
  void ExpectGoldenFile(const std::string &Name, const std::string &SnapshotFile);
  void ExpectGoldenText(const std::string &Name, const std::string &Actual);
  // A fresh machine whose keys come from Script, where "@" in a {Snapshot}
  // names the file returned; forms are built after it.
  std::string UseKeyScript(const std::string &Script);
  void SetTextMode(UINTN Mode);

  std::unique_ptr<FirmwareTestMachine> Machine_;
  EFI_HII_HANDLE Strings = nullptr;
  FORM_DISPLAY_USER_INPUT Input{};
  // Set by a fixture before SetUp: the machine and the platform language.
  Host::MachineConfig Config;
  const char *Language = nullptr;
};
