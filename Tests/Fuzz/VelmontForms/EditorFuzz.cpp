// Key streams into the display engine's editors: a fixed form of every
// editor (numbers in three widths and displays, a string whose value
// buffer is smaller than its opcode allows, a password, a date, a time, a
// one-of and an ordered list), every input byte typed as a key.
#include "VelmontFormsFuzz.h"

namespace VelmontFuzz {
namespace {

// The reader is left unnamed because the form takes nothing from the input, so TypeKeys starts at
// the first byte. In each record, byte 0 is the opcode, byte 1 must equal the array's size, byte 2
// is the prompt and byte 6 is a question id that differs from the others.
void BuildEditorForm(Form &Target, Reader &) {
  // Flags 0x00 mean one byte shown as signed decimal, so the minimum 0xF6 is -10 and the range is
  // -10 to 10 in steps of 1.
  const UINT8 Numeric[17] = {EFI_IFR_NUMERIC_OP, 17, STR_T_NUMERIC, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0x00, 0xF6, 10, 1};
  AddStatement(Target, std::vector<UINT8>(Numeric, Numeric + 17), nullptr).CurrentValue.Value.u8 = 1;
  // Flags 0x21 mean two bytes shown in hexadecimal; the little-endian fields after them are
  // minimum 0, maximum 0xFFFF and step 3.
  const UINT8 Hex[20] = {
      EFI_IFR_NUMERIC_OP, 20, STR_T_NUMERIC, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0x21, 0, 0, 0xFF, 0xFF, 3, 0};
  AddStatement(Target, std::vector<UINT8>(Hex, Hex + 20), nullptr).CurrentValue.Type = EFI_IFR_TYPE_NUM_SIZE_16;
  // The length is 14 bytes up to and including the flags plus three 8-byte fields, 14 + 24 = 38.
  // Minimum, maximum and step stay zero, and 0x13 means eight bytes shown as unsigned decimal.
  std::vector<UINT8> Wide(38, 0);
  Wide[0] = EFI_IFR_NUMERIC_OP;
  Wide[1] = 38;
  Wide[2] = STR_T_NUMERIC;
  Wide[13] = 0x13;
  AddStatement(Target, Wide, nullptr).CurrentValue.Type = EFI_IFR_TYPE_NUM_SIZE_64;
  // The opcode allows 2 to 12 characters. Twelve and a terminator need 26 bytes, but the 10-byte
  // buffer below holds four and a terminator.
  const UINT8 String[16] = {EFI_IFR_STRING_OP, 16, STR_T_STRING, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 2, 12, 0};
  FORM_DISPLAY_STATEMENT &Text = AddStatement(Target, std::vector<UINT8>(String, String + 16), nullptr);
  Text.CurrentValue.Type = EFI_IFR_TYPE_STRING;
  Text.CurrentValue.Buffer = Keep(Target, std::vector<UINT8>(10, 0));  // less room than the opcode allows
  Text.CurrentValue.BufferLen = 10;
  // The lengths are 16-bit here, 1 to 6 characters, so the "pw" that CheckPassword accepts can be
  // typed.
  const UINT8 Password[17] = {EFI_IFR_PASSWORD_OP, 17, STR_T_PASSWORD, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 1, 0, 6, 0};
  FORM_DISPLAY_STATEMENT &Secret = AddStatement(Target, std::vector<UINT8>(Password, Password + 17), nullptr);
  Secret.CurrentValue.Type = EFI_IFR_TYPE_STRING;
  Secret.CurrentValue.BufferLen = 8;
  const UINT8 Date[14] = {EFI_IFR_DATE_OP, 14, STR_T_DATE, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
  FORM_DISPLAY_STATEMENT &Day = AddStatement(Target, std::vector<UINT8>(Date, Date + 14), nullptr);
  Day.CurrentValue.Type = EFI_IFR_TYPE_DATE;
  // A leap day: moving the year to 2023 or the month to April changes which days are valid.
  Day.CurrentValue.Value.date = {2024, 2, 29};
  const UINT8 Time[14] = {EFI_IFR_TIME_OP, 14, STR_T_TIME, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
  FORM_DISPLAY_STATEMENT &Clock = AddStatement(Target, std::vector<UINT8>(Time, Time + 14), nullptr);
  Clock.CurrentValue.Type = EFI_IFR_TYPE_TIME;
  const UINT8 OneOf[17] = {EFI_IFR_ONE_OF_OP, 17, STR_T_ONE_OF, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  FORM_DISPLAY_STATEMENT &Choice = AddStatement(Target, std::vector<UINT8>(OneOf, OneOf + 17), nullptr);
  // The current value is one of the options 1 to 3 added next, so the question opens with a valid
  // choice.
  Choice.CurrentValue.Value.u8 = 2;
  for (UINT64 Value = 1; Value <= 3; ++Value) {
    AddOption(Target, Choice, EFI_IFR_TYPE_NUM_SIZE_8, Value);
  }
  const UINT8 Ordered[15] = {EFI_IFR_ORDERED_LIST_OP, 15, STR_T_ORDER, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 8, 0};
  FORM_DISPLAY_STATEMENT &List = AddStatement(Target, std::vector<UINT8>(Ordered, Ordered + 15), nullptr);
  List.CurrentValue.Type = EFI_IFR_TYPE_BUFFER;
  // One byte per option, matching the 8-bit option type, in an order that differs from the 1, 2, 3
  // of the option list.
  List.CurrentValue.Buffer = Keep(Target, {3, 1, 2});
  List.CurrentValue.BufferLen = 3;
  for (UINT64 Value = 1; Value <= 3; ++Value) {
    AddOption(Target, List, EFI_IFR_TYPE_NUM_SIZE_8, Value);
  }
}

}  // namespace
}  // namespace VelmontFuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  return VelmontFuzz::RunInput(Data, Size, VelmontFuzz::BuildEditorForm);
}
