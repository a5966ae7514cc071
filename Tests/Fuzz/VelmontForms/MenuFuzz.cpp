// The display engine on forms of arbitrary statement records (any opcode
// kind, length, attributes, values, options and nesting the records may
// carry), the rest of the input typed as keys.
#include "VelmontFormsFuzz.h"

namespace VelmontFuzz {
namespace {

// One statement record as a browser could hand it over: a known opcode of
// at least its size, a prompt that exists, and a value of the opcode's type.
VOID AddArbitraryStatement(Form &Target, Reader &In, FORM_DISPLAY_STATEMENT *Parent) {
  const Kind &Pick = kKinds[In.Byte() % (sizeof(kKinds) / sizeof(kKinds[0]))];
  UINT8 Length = static_cast<UINT8>(Pick.MinLength + In.Byte() % 24);
  if (Length > EFI_IFR_MAX_OPCODE_LENGTH) {
    Length = EFI_IFR_MAX_OPCODE_LENGTH;
  }
  std::vector<UINT8> OpCode(Length, 0);
  In.Fill(OpCode.data(), Length);
  OpCode[0] = Pick.OpCode;
  OpCode[1] = Length;
  EFI_STRING_ID Prompt = static_cast<EFI_STRING_ID>(1 + OpCode[2] % STR_T_EMPTY_STRING);
  std::memcpy(&OpCode[2], &Prompt, 2);
  if (Pick.OpCode == EFI_IFR_TEXT_OP || Pick.OpCode == EFI_IFR_GUID_OP) {
    EFI_STRING_ID Two = static_cast<EFI_STRING_ID>(OpCode[6] % (STR_T_EMPTY_STRING + 1));
    std::memcpy(&OpCode[6], &Two, 2);
  }
  if (Pick.OpCode == EFI_IFR_ORDERED_LIST_OP) {
    OpCode[13] %= 16;
  }
  FORM_DISPLAY_STATEMENT &Statement = AddStatement(Target, std::move(OpCode), Parent);
  Statement.Attribute = In.Byte() & 0x7;
  FORM_DISPLAY_VALUE &Value = Statement.CurrentValue;
  In.Fill(reinterpret_cast<UINT8 *>(&Value.Value), sizeof(Value.Value));
  Value.Type = Pick.ValueType;
  if (Pick.OpCode == EFI_IFR_NUMERIC_OP || Pick.OpCode == EFI_IFR_ONE_OF_OP) {
    Value.Type = Statement.OpCode->Length > 13 ? reinterpret_cast<UINT8 *>(Statement.OpCode)[13] & 3 : 0;
  }
  if (Value.Type == EFI_IFR_TYPE_STRING || Value.Type == EFI_IFR_TYPE_BUFFER) {
    UINT16 BufferLen = static_cast<UINT16>((In.Byte() % 40) * 2);
    std::vector<UINT8> Buffer(BufferLen, 0);
    In.Fill(Buffer.data(), BufferLen);
    Value.Buffer = BufferLen == 0 ? nullptr : Keep(Target, std::move(Buffer));
    Value.BufferLen = BufferLen;
    if (Value.Type == EFI_IFR_TYPE_STRING) {
      Value.Value.string = 0;
    }
  }
  if (Pick.OpCode == EFI_IFR_ONE_OF_OP || Pick.OpCode == EFI_IFR_ORDERED_LIST_OP) {
    UINT8 Type = Pick.OpCode == EFI_IFR_ONE_OF_OP ? Value.Type : EFI_IFR_TYPE_NUM_SIZE_8;
    UINTN Count = In.Byte() % 6;
    for (UINTN Index = 0; Index < Count; ++Index) {
      AddOption(Target, Statement, Type, In.Byte());
    }
  }
}

void BuildArbitraryForm(Form &Target, Reader &In) {
  // Never modal: a modal form ignores ESC, and one with nothing to select
  // has no key that leaves it, so the run could only stop the machine.
  // Modal forms have their own unit tests.
  Target.Record.Attribute = In.Byte() & HII_DISPLAY_LOCK;
  UINTN Count = In.Byte() % 24;
  for (UINTN Index = 0; Index < Count && !In.Empty(); ++Index) {
    FORM_DISPLAY_STATEMENT *Parent = nullptr;
    if (!Target.Statements.empty() && (In.Byte() & 3) == 0) {
      Parent = &Target.Statements.back();
    }
    AddArbitraryStatement(Target, In, Parent);
  }
}

}  // namespace
}  // namespace VelmontFuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  return VelmontFuzz::RunInput(Data, Size, VelmontFuzz::BuildArbitraryForm);
}
