// Builders of the IFR opcodes pages create at run time. Each starts from a
// zeroed template, so fields no argument sets are zero.
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>

namespace {

// The question flags a builder accepts; one-of and ordered-list questions
// may also say that only their options are valid.
constexpr UINT8 kQuestionFlags = EFI_IFR_FLAG_READ_ONLY | EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED;

// Sets each field that question opcodes have in common, so callers add only what is special to
// their type.
VOID SetQuestion(EFI_IFR_QUESTION_HEADER *Question, EFI_QUESTION_ID QuestionId, EFI_VARSTORE_ID VarStoreId,
                 UINT16 VarOffset, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 QuestionFlags) {
  Question->Header.Prompt = Prompt;
  Question->Header.Help = Help;
  Question->QuestionId = QuestionId;
  Question->VarStoreId = VarStoreId;
  Question->VarOffset = VarOffset;
  Question->Flags = QuestionFlags;
}

// A question with a scope: the opcode, its options and defaults, END. The
// pointer is taken after the appends, which may move the buffer.
UINT8 *AppendScoped(VOID *OpCodeHandle, VOID *OpCode, UINT8 Op, UINTN Size, VOID *Options, VOID *Defaults) {
  // The offset survives a reallocation, which an address would not.
  UINTN Position = HiiGetOpCodeHandlePosition(OpCodeHandle);
  // The scope bit set here obliges the opcode to be closed by the END below; whatever is appended
  // between them belongs to the question.
  HiiAppendOpCodeTemplate(OpCodeHandle, OpCode, Op, Size, 0, 1);
  if (Options != NULL) {
    HiiAppendOpCodeHandle(OpCodeHandle, Options);
  }
  if (Defaults != NULL) {
    HiiAppendOpCodeHandle(OpCodeHandle, Defaults);
  }
  HiiCreateEndOpCode(OpCodeHandle);
  return HiiGetOpCodeHandleBuffer(OpCodeHandle) + Position;
}

// Questions that take a scope only for their defaults.
UINT8 *AppendQuestion(VOID *OpCodeHandle, VOID *OpCode, UINT8 Op, UINTN Size, VOID *Defaults) {
  // Without defaults there is nothing to enclose, so neither scope nor END is written.
  if (Defaults == NULL) {
    return HiiAppendOpCode(OpCodeHandle, OpCode, Op, Size);
  }
  return AppendScoped(OpCodeHandle, OpCode, Op, Size, NULL, Defaults);
}

// The value width of numeric and one-of flags: 1, 2, 4 or 8 bytes.
UINTN ValueWidth(UINT8 Flags) {
  // The size bits hold the power of two: 0 gives 1 byte, 1 gives 2, 2 gives 4 and 3 gives 8.
  return (UINTN)1 << (Flags & EFI_IFR_NUMERIC_SIZE);
}

// Minimum, maximum and step in the first 3 x Width bytes of Data.
VOID SetRange(MINMAXSTEP_DATA *Data, UINTN Width, UINT64 Minimum, UINT64 Maximum, UINT64 Step) {
  UINT64 Values[3] = {Minimum, Maximum, Step};
  UINT8 *Out = (UINT8 *)Data;
  for (UINTN Index = 0; Index < 3; Index++) {
    // UEFI is little-endian, so the first Width bytes of each UINT64 are its low ones. At a width
    // of 2 the minimum lands at offset 0, the maximum at 2 and the step at 4; higher bits are
    // dropped.
    CopyMem(Out + Index * Width, &Values[Index], Width);
  }
}

}  // namespace

UINT8 *EFIAPI HiiCreateEndOpCode(IN VOID *OpCodeHandle) {
  // Not zeroed, because this opcode is nothing but a header and the append sets all of that.
  EFI_IFR_END OpCode;
  return HiiAppendOpCode(OpCodeHandle, &OpCode, EFI_IFR_END_OP, sizeof(OpCode));
}

// Options are usually collected in a handle of their own, which is then passed to the one-of or
// ordered-list builder.
UINT8 *EFIAPI HiiCreateOneOfOptionOpCode(IN VOID *OpCodeHandle, IN UINT16 StringId, IN UINT8 Flags, IN UINT8 Type,
                                         IN UINT64 Value) {
  // Bytes each value type takes, indexed by Type: a boolean takes 1, a time 3, a date 4 and a
  // string id 2.
  static CONST UINT8 kWidths[] = {1, 2, 4, 8, 1, 3, 4, 2};
  ASSERT(Type < sizeof(kWidths));
  EFI_IFR_ONE_OF_OPTION OpCode;
  ZeroMem(&OpCode, sizeof(OpCode));
  OpCode.Option = StringId;
  // Flag bits other than the two default markers are dropped silently.
  OpCode.Flags = (UINT8)(Flags & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG));
  OpCode.Type = Type;
  CopyMem(&OpCode.Value, &Value, kWidths[Type]);
  // The opcode ends right after the value and not at the end of the union, so type 1 adds 2 bytes
  // to the offset of Value.
  return HiiAppendOpCode(OpCodeHandle, &OpCode, EFI_IFR_ONE_OF_OPTION_OP,
                         OFFSET_OF(EFI_IFR_ONE_OF_OPTION, Value) + kWidths[Type]);
}

// Appends an opcode of OpCodeSize bytes in all: the header and Guid, then data of the caller's own
// layout. GuidOpCode, when given, is a whole opcode of that size, but its header and GUID are
// ignored in favour of the ones set here.
UINT8 *EFIAPI HiiCreateGuidOpCode(IN VOID *OpCodeHandle, IN CONST EFI_GUID *Guid, IN CONST VOID *GuidOpCode OPTIONAL,
                                  IN UINTN OpCodeSize) {
  ASSERT(Guid != NULL);
  // The sizes are unsigned, so a smaller value would wrap in the subtraction below.
  ASSERT(OpCodeSize >= sizeof(EFI_IFR_GUID));
  EFI_IFR_GUID OpCode;
  ZeroMem(&OpCode, sizeof(OpCode));
  CopyGuid(&OpCode.Guid, Guid);
  UINT8 *Appended =
      HiiAppendOpCodeTemplate(OpCodeHandle, &OpCode, EFI_IFR_GUID_OP, sizeof(OpCode), OpCodeSize - sizeof(OpCode), 0);
  // Without a template the data starts as zeros, not as whatever the
  // buffer held.
  if (GuidOpCode != NULL) {
    CopyMem(Appended + sizeof(OpCode), (CONST UINT8 *)GuidOpCode + sizeof(OpCode), OpCodeSize - sizeof(OpCode));
  } else {
    ZeroMem(Appended + sizeof(OpCode), OpCodeSize - sizeof(OpCode));
  }
  return Appended;
}

// Labels mark a place in a form where opcodes can be inserted later, found by LabelNumber.
UINT8 *EFIAPI HiiCreateLabelOpCode(IN VOID *OpCodeHandle, IN UINT16 LabelNumber) {
  auto *Label = reinterpret_cast<EFI_IFR_GUID_LABEL *>(
      HiiCreateGuidOpCode(OpCodeHandle, &gIfrExtensionGuid, NULL, sizeof(EFI_IFR_GUID_LABEL)));
  if (Label == NULL) {
    return NULL;
  }
  // Both fields lie behind the GUID, in the part that was just zeroed, so they are written
  // straight into the buffer. This has to happen before another append can move it.
  Label->ExtendOpCode = EFI_IFR_EXTEND_OP_LABEL;
  Label->Number = LabelNumber;
  return reinterpret_cast<UINT8 *>(Label);
}

UINT8 *EFIAPI HiiCreateActionOpCode(IN VOID *OpCodeHandle, IN EFI_QUESTION_ID QuestionId, IN EFI_STRING_ID Prompt,
                                    IN EFI_STRING_ID Help, IN UINT8 QuestionFlags, IN EFI_STRING_ID QuestionConfig) {
  ASSERT((QuestionFlags & ~kQuestionFlags) == 0);
  EFI_IFR_ACTION OpCode;
  ZeroMem(&OpCode, sizeof(OpCode));
  // An action stores no value, so its varstore and offset are both zero.
  SetQuestion(&OpCode.Question, QuestionId, 0, 0, Prompt, Help, QuestionFlags);
  OpCode.QuestionConfig = QuestionConfig;
  return HiiAppendOpCode(OpCodeHandle, &OpCode, EFI_IFR_ACTION_OP, sizeof(OpCode));
}

// With Scope 1 the subtitle is left open: the caller appends the statements it encloses and then
// closes it with HiiCreateEndOpCode. With 0 it stands alone.
UINT8 *EFIAPI HiiCreateSubTitleOpCode(IN VOID *OpCodeHandle, IN EFI_STRING_ID Prompt, IN EFI_STRING_ID Help,
                                      IN UINT8 Flags, IN UINT8 Scope) {
  ASSERT(Flags == 0 || Flags == EFI_IFR_FLAGS_HORIZONTAL);
  ASSERT(Scope <= 1);
  EFI_IFR_SUBTITLE OpCode;
  ZeroMem(&OpCode, sizeof(OpCode));
  OpCode.Statement.Prompt = Prompt;
  OpCode.Statement.Help = Help;
  OpCode.Flags = Flags;
  return HiiAppendOpCodeTemplate(OpCodeHandle, &OpCode, EFI_IFR_SUBTITLE_OP, sizeof(OpCode), 0, Scope);
}

// Links to a form of the same formset; HiiCreateGotoExOpCode also reaches questions, other
// formsets and other devices.
UINT8 *EFIAPI HiiCreateGotoOpCode(IN VOID *OpCodeHandle, IN EFI_FORM_ID FormId, IN EFI_STRING_ID Prompt,
                                  IN EFI_STRING_ID Help, IN UINT8 QuestionFlags, IN EFI_QUESTION_ID QuestionId) {
  ASSERT((QuestionFlags & ~kQuestionFlags) == 0);
  EFI_IFR_REF OpCode;
  ZeroMem(&OpCode, sizeof(OpCode));
  SetQuestion(&OpCode.Question, QuestionId, 0, 0, Prompt, Help, QuestionFlags);
  OpCode.FormId = FormId;
  return HiiAppendOpCode(OpCodeHandle, &OpCode, EFI_IFR_REF_OP, sizeof(OpCode));
}

// QuestionId names the link itself, while RefQuestionId names the question it leads to.
UINT8 *EFIAPI HiiCreateGotoExOpCode(IN VOID *OpCodeHandle, IN EFI_FORM_ID RefFormId, IN EFI_STRING_ID Prompt,
                                    IN EFI_STRING_ID Help, IN UINT8 QuestionFlags, IN EFI_QUESTION_ID QuestionId,
                                    IN EFI_QUESTION_ID RefQuestionId, IN EFI_GUID *RefFormSetId OPTIONAL,
                                    IN EFI_STRING_ID RefDevicePath) {
  ASSERT((QuestionFlags & ~kQuestionFlags) == 0);
  // The four reference layouts share their leading fields, so the longest one is filled and then
  // cut to the size needed.
  EFI_IFR_REF4 OpCode;
  ZeroMem(&OpCode, sizeof(OpCode));
  SetQuestion(&OpCode.Question, QuestionId, 0, 0, Prompt, Help, QuestionFlags);
  OpCode.FormId = RefFormId;
  OpCode.QuestionId = RefQuestionId;
  OpCode.DevicePath = RefDevicePath;
  if (RefFormSetId != NULL) {
    CopyGuid(&OpCode.FormSetId, RefFormSetId);
  }
  // The shortest form that carries every non-zero reference.
  UINTN Size = sizeof(EFI_IFR_REF);
  // Tested from the last field to the first, because a form that carries a later field must carry
  // the earlier ones too. A device path without a formset still takes the longest form, with a
  // zero GUID; RefQuestionId 5 alone takes EFI_IFR_REF2.
  if (RefDevicePath != 0) {
    Size = sizeof(EFI_IFR_REF4);
  } else if (RefFormSetId != NULL) {
    // The pointer decides here and not the GUID's value, so a GUID of zeros still selects this
    // form.
    Size = sizeof(EFI_IFR_REF3);
  } else if (RefQuestionId != 0) {
    Size = sizeof(EFI_IFR_REF2);
  }
  // The opcode is the same for the four forms; a reader tells them apart by the length in the
  // header.
  return HiiAppendOpCode(OpCodeHandle, &OpCode, EFI_IFR_REF_OP, Size);
}

// DefaultsOpCodeHandle holds default opcodes built beforehand. They are copied, so the caller
// still frees that handle.
UINT8 *EFIAPI HiiCreateCheckBoxOpCode(IN VOID *OpCodeHandle, IN EFI_QUESTION_ID QuestionId,
                                      IN EFI_VARSTORE_ID VarStoreId, IN UINT16 VarOffset, IN EFI_STRING_ID Prompt,
                                      IN EFI_STRING_ID Help, IN UINT8 QuestionFlags, IN UINT8 CheckBoxFlags,
                                      IN VOID *DefaultsOpCodeHandle OPTIONAL) {
  ASSERT((QuestionFlags & ~kQuestionFlags) == 0);
  EFI_IFR_CHECKBOX OpCode;
  ZeroMem(&OpCode, sizeof(OpCode));
  SetQuestion(&OpCode.Question, QuestionId, VarStoreId, VarOffset, Prompt, Help, QuestionFlags);
  // Taken as given, with no check or mask, unlike the question flags.
  OpCode.Flags = CheckBoxFlags;
  return AppendQuestion(OpCodeHandle, &OpCode, EFI_IFR_CHECKBOX_OP, sizeof(OpCode), DefaultsOpCodeHandle);
}

// The size bits in NumericFlags set the width of the minimum, maximum and step, and with it the
// length of the opcode. A value that does not fit the width is cut to its low bytes.
UINT8 *EFIAPI HiiCreateNumericOpCode(IN VOID *OpCodeHandle, IN EFI_QUESTION_ID QuestionId,
                                     IN EFI_VARSTORE_ID VarStoreId, IN UINT16 VarOffset, IN EFI_STRING_ID Prompt,
                                     IN EFI_STRING_ID Help, IN UINT8 QuestionFlags, IN UINT8 NumericFlags,
                                     IN UINT64 Minimum, IN UINT64 Maximum, IN UINT64 Step,
                                     IN VOID *DefaultsOpCodeHandle OPTIONAL) {
  ASSERT((QuestionFlags & ~kQuestionFlags) == 0);
  EFI_IFR_NUMERIC OpCode;
  ZeroMem(&OpCode, sizeof(OpCode));
  SetQuestion(&OpCode.Question, QuestionId, VarStoreId, VarOffset, Prompt, Help, QuestionFlags);
  OpCode.Flags = NumericFlags;
  UINTN Width = ValueWidth(NumericFlags);
  SetRange(&OpCode.data, Width, Minimum, Maximum, Step);
  // The range data is a union sized for 8-byte values, so the length counts only the part in use:
  // a width of 4 adds 3 * 4 = 12 bytes.
  return AppendQuestion(OpCodeHandle, &OpCode, EFI_IFR_NUMERIC_OP, OFFSET_OF(EFI_IFR_NUMERIC, data) + 3 * Width,
                        DefaultsOpCodeHandle);
}

UINT8 *EFIAPI HiiCreateStringOpCode(IN VOID *OpCodeHandle, IN EFI_QUESTION_ID QuestionId, IN EFI_VARSTORE_ID VarStoreId,
                                    IN UINT16 VarOffset, IN EFI_STRING_ID Prompt, IN EFI_STRING_ID Help,
                                    IN UINT8 QuestionFlags, IN UINT8 StringFlags, IN UINT8 MinSize, IN UINT8 MaxSize,
                                    IN VOID *DefaultsOpCodeHandle OPTIONAL) {
  ASSERT((QuestionFlags & ~kQuestionFlags) == 0);
  EFI_IFR_STRING OpCode;
  ZeroMem(&OpCode, sizeof(OpCode));
  SetQuestion(&OpCode.Question, QuestionId, VarStoreId, VarOffset, Prompt, Help, QuestionFlags);
  OpCode.MinSize = MinSize;
  OpCode.MaxSize = MaxSize;
  // Only the multi-line bit is let through; other bits are dropped.
  OpCode.Flags = (UINT8)(StringFlags & EFI_IFR_STRING_MULTI_LINE);
  return AppendQuestion(OpCodeHandle, &OpCode, EFI_IFR_STRING_OP, sizeof(OpCode), DefaultsOpCodeHandle);
}

// The options are required and are copied in ahead of the defaults, all inside the question's
// scope. Both handles stay with the caller.
UINT8 *EFIAPI HiiCreateOneOfOpCode(IN VOID *OpCodeHandle, IN EFI_QUESTION_ID QuestionId, IN EFI_VARSTORE_ID VarStoreId,
                                   IN UINT16 VarOffset, IN EFI_STRING_ID Prompt, IN EFI_STRING_ID Help,
                                   IN UINT8 QuestionFlags, IN UINT8 OneOfFlags, IN VOID *OptionsOpCodeHandle,
                                   IN VOID *DefaultsOpCodeHandle OPTIONAL) {
  ASSERT(OptionsOpCodeHandle != NULL);
  ASSERT((QuestionFlags & ~(kQuestionFlags | EFI_IFR_FLAG_OPTIONS_ONLY)) == 0);
  EFI_IFR_ONE_OF OpCode;
  ZeroMem(&OpCode, sizeof(OpCode));
  SetQuestion(&OpCode.Question, QuestionId, VarStoreId, VarOffset, Prompt, Help, QuestionFlags);
  OpCode.Flags = OneOfFlags;
  // The minimum, maximum and step stay zero, but still take up three values of the width in
  // OneOfFlags, because the length has to agree with the size bits.
  return AppendScoped(OpCodeHandle, &OpCode, EFI_IFR_ONE_OF_OP,
                      OFFSET_OF(EFI_IFR_ONE_OF, data) + 3 * ValueWidth(OneOfFlags), OptionsOpCodeHandle,
                      DefaultsOpCodeHandle);
}

// Like the one-of builder, this always opens a scope, but its opcode has a fixed size since it
// carries no range.
UINT8 *EFIAPI HiiCreateOrderedListOpCode(IN VOID *OpCodeHandle, IN EFI_QUESTION_ID QuestionId,
                                         IN EFI_VARSTORE_ID VarStoreId, IN UINT16 VarOffset, IN EFI_STRING_ID Prompt,
                                         IN EFI_STRING_ID Help, IN UINT8 QuestionFlags, IN UINT8 OrderedListFlags,
                                         IN UINT8 DataType, IN UINT8 MaxContainers, IN VOID *OptionsOpCodeHandle,
                                         IN VOID *DefaultsOpCodeHandle OPTIONAL) {
  (VOID) DataType;  // the options carry their own types
  ASSERT(OptionsOpCodeHandle != NULL);
  ASSERT((QuestionFlags & ~(kQuestionFlags | EFI_IFR_FLAG_OPTIONS_ONLY)) == 0);
  EFI_IFR_ORDERED_LIST OpCode;
  ZeroMem(&OpCode, sizeof(OpCode));
  SetQuestion(&OpCode.Question, QuestionId, VarStoreId, VarOffset, Prompt, Help, QuestionFlags);
  // The largest number of entries the list can hold, which may differ from the number of options
  // appended.
  OpCode.MaxContainers = MaxContainers;
  OpCode.Flags = OrderedListFlags;
  return AppendScoped(OpCodeHandle, &OpCode, EFI_IFR_ORDERED_LIST_OP, sizeof(OpCode), OptionsOpCodeHandle,
                      DefaultsOpCodeHandle);
}
