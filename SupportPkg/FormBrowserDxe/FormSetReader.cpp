// Reads one formset out of a package list into the browser's records. The
// package list comes from the HII database, that is from any driver, so
// every package and opcode is reached through the bounded HII walks and no
// field is read before the opcode's length is known to cover it.
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiWalkLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// A banner opcode: the extension GUID, its kind, the title, the line and
// the alignment.
constexpr UINT8 kExtendOpBanner = 0x01;
// An EFI_IFR_GUID is 18 bytes, and the 6 more are 1 for the kind, 2 for the title, 2 for the line
// and 1 for the alignment, so 24 in all.
constexpr UINTN kBannerLength = sizeof(EFI_IFR_GUID) + 6;

// Kinds the reader looks for on its scope stack. Other stands for a scope whose content needs no
// record but whose END must still be matched.
enum class ScopeKind : UINT8 { FormSet, Form, Statement, Question, Condition, Other };

// Kind tells what Record points at: a BROWSER_FORM for Form, a BROWSER_STATEMENT for Statement and
// Question, a BROWSER_CONDITION for Condition, and NULL for FormSet and Other. The casts in this
// file depend on that pairing; the formset owns the records.
struct SCOPE {
  ScopeKind Kind;
  VOID *Record;
};

// The walk's state between opcodes.
struct READER {
  BROWSER_FORMSET *FormSet;
  SCOPE Scopes[BROWSER_MAX_SCOPE_DEPTH];
  // Count of open scopes, the innermost being at Depth - 1. An opcode opens at most one scope, and
  // ReadFormSetOpCode checks for room first, so the places that push do not check again.
  UINTN Depth;
  CONST EFI_GUID *Wanted;  // NULL: the first formset
  // Set when the wanted formset opens and left set after it closes; the walk ends there, so no
  // second formset can be mixed in.
  BOOLEAN Selected;        // inside the formset being read
  BOOLEAN Done;
  // Points into the condition or check opened last, and is NULL when the next opcode belongs to no
  // expression.
  BROWSER_EXPRESSION *Collecting;  // the expression the next opcodes extend
};

// Bytes of a value of an IFR type, 0 for types kept outside the value.
UINTN TypeWidth(UINT8 Type) {
  // Widths as stored in the opcode: a time is hour, minute and second, 3 bytes, and a date a
  // two-byte year with month and day, 4 bytes. A string counts as its two-byte string id, not its
  // text.
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:
      return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_STRING:
      return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
      return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64:
      return 8;
    case EFI_IFR_TYPE_TIME:
      return 3;
    case EFI_IFR_TYPE_DATE:
      return 4;
    default:
      return 0;
  }
}

// While an expression is being collected, the first opcode outside this list ends it. An operator
// added to the evaluator must be added here as well, or the stored stretch stops short of it.
BOOLEAN IsExpressionOpCode(UINT8 OpCode) {
  switch (OpCode) {
    case EFI_IFR_EQ_ID_VAL_OP:
    case EFI_IFR_EQ_ID_ID_OP:
    case EFI_IFR_EQ_ID_VAL_LIST_OP:
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP:
    case EFI_IFR_NOT_OP:
    case EFI_IFR_TRUE_OP:
    case EFI_IFR_FALSE_OP:
    case EFI_IFR_EQUAL_OP:
    case EFI_IFR_NOT_EQUAL_OP:
    case EFI_IFR_GREATER_THAN_OP:
    case EFI_IFR_GREATER_EQUAL_OP:
    case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_LESS_EQUAL_OP:
    case EFI_IFR_BITWISE_AND_OP:
    case EFI_IFR_BITWISE_OR_OP:
    case EFI_IFR_ADD_OP:
    case EFI_IFR_SUBTRACT_OP:
    case EFI_IFR_QUESTION_REF1_OP:
    case EFI_IFR_UINT8_OP:
    case EFI_IFR_UINT16_OP:
    case EFI_IFR_UINT32_OP:
    case EFI_IFR_UINT64_OP:
    case EFI_IFR_ZERO_OP:
    case EFI_IFR_ONE_OP:
    case EFI_IFR_ONES_OP:
      return TRUE;
    default:
      return FALSE;
  }
}

// The shortest length each opcode the reader keeps may have; 0 for the
// opcodes it does not read.
UINTN MinimumLength(CONST EFI_IFR_OP_HEADER *OpCode) {
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(OpCode);
  switch (OpCode->OpCode) {
    case EFI_IFR_FORM_SET_OP:
      return sizeof(EFI_IFR_FORM_SET);
    case EFI_IFR_FORM_OP:
      return sizeof(EFI_IFR_FORM);
    case EFI_IFR_SUBTITLE_OP:
      return sizeof(EFI_IFR_SUBTITLE);
    case EFI_IFR_TEXT_OP:
      return sizeof(EFI_IFR_TEXT);
    case EFI_IFR_ACTION_OP:
      // The question-config string is optional.
      return sizeof(EFI_IFR_OP_HEADER) + sizeof(EFI_IFR_QUESTION_HEADER);
    case EFI_IFR_REF_OP:
      return sizeof(EFI_IFR_REF);
    case EFI_IFR_CHECKBOX_OP:
      return sizeof(EFI_IFR_CHECKBOX);
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_ONE_OF_OP:
      // Minimum, maximum and step in the width the flags choose.
      if (OpCode->Length <= OFFSET_OF(EFI_IFR_NUMERIC, Flags)) {
        return OFFSET_OF(EFI_IFR_NUMERIC, Flags) + 1;
      }
      // The low two flag bits give the width as a power of two: for bits 2 each of the three
      // values takes 4 bytes, so 12 bytes must follow the flags.
      return OFFSET_OF(EFI_IFR_NUMERIC, data) + 3 * (1U << (Bytes[OFFSET_OF(EFI_IFR_NUMERIC, Flags)] & 3));
    case EFI_IFR_STRING_OP:
      return sizeof(EFI_IFR_STRING);
    case EFI_IFR_PASSWORD_OP:
      return sizeof(EFI_IFR_PASSWORD);
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
      // Date and time opcodes share one layout, a question header and a flags byte, so one size
      // serves both.
      return sizeof(EFI_IFR_DATE);
    case EFI_IFR_ORDERED_LIST_OP:
      return sizeof(EFI_IFR_ORDERED_LIST);
    case EFI_IFR_ONE_OF_OPTION_OP:
      if (OpCode->Length <= OFFSET_OF(EFI_IFR_ONE_OF_OPTION, Type)) {
        return OFFSET_OF(EFI_IFR_ONE_OF_OPTION, Type) + 1;
      }
      // The value must fit too: a 16-bit option needs 2 bytes after its type. A type for which
      // TypeWidth gives 0 adds nothing.
      return OFFSET_OF(EFI_IFR_ONE_OF_OPTION, Value) + TypeWidth(Bytes[OFFSET_OF(EFI_IFR_ONE_OF_OPTION, Type)]);
    case EFI_IFR_DEFAULT_OP:
      if (OpCode->Length <= OFFSET_OF(EFI_IFR_DEFAULT, Type)) {
        return OFFSET_OF(EFI_IFR_DEFAULT, Type) + 1;
      }
      return OFFSET_OF(EFI_IFR_DEFAULT, Value) + TypeWidth(Bytes[OFFSET_OF(EFI_IFR_DEFAULT, Type)]);
    case EFI_IFR_VARSTORE_OP:
      // The one byte more is room for at least the name's terminator; NameOf then checks that a
      // terminator really lies inside the opcode.
      return OFFSET_OF(EFI_IFR_VARSTORE, Name) + 1;
    case EFI_IFR_VARSTORE_EFI_OP:
      return OFFSET_OF(EFI_IFR_VARSTORE_EFI, Name) + 1;
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      return sizeof(EFI_IFR_VARSTORE_NAME_VALUE);
    case EFI_IFR_INCONSISTENT_IF_OP:
    case EFI_IFR_NO_SUBMIT_IF_OP:
      return sizeof(EFI_IFR_INCONSISTENT_IF);
    case EFI_IFR_WARNING_IF_OP:
      return sizeof(EFI_IFR_WARNING_IF);
    case EFI_IFR_REFRESH_OP:
      return sizeof(EFI_IFR_REFRESH);
    case EFI_IFR_REFRESH_ID_OP:
      return sizeof(EFI_IFR_REFRESH_ID);
    default:
      // Opcodes not listed need just their header, which is enough to follow their scope.
      return sizeof(EFI_IFR_OP_HEADER);
  }
}

// An ASCII name that ends inside its opcode, as a pool UCS-2 string.
CHAR16 *NameOf(CONST UINT8 *Name, UINTN Available) {
  // Counts up to the terminator or the end of the opcode, whichever comes first. With 4 bytes
  // available, "Abc" and its zero give 3, while four letters without a zero give 4 and the name is
  // refused.
  UINTN Length = 0;
  while (Length < Available && Name[Length] != 0) {
    ++Length;
  }
  if (Length == Available) {
    return NULL;
  }
  // The zeroed allocation has one character more than the name, which supplies the terminator; the
  // loop below skips itself when the allocation failed.
  auto *Copy = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
  for (UINTN Index = 0; Copy != NULL && Index < Length; ++Index) {
    Copy[Index] = Name[Index];
  }
  return Copy;
}

// Searches from the innermost scope outwards and passes over scopes of other kinds, so a form is
// found from inside a question or a condition too.
SCOPE *Innermost(READER *Reader, ScopeKind Kind) {
  for (UINTN Index = Reader->Depth; Index > 0; --Index) {
    if (Reader->Scopes[Index - 1].Kind == Kind) {
      return &Reader->Scopes[Index - 1];
    }
  }
  return NULL;
}

// The question whose scope is the innermost one but for conditions: an
// option or default under a condition still belongs to its question (the
// engine shows every option of a question).
BROWSER_STATEMENT *OpenQuestion(READER *Reader) {
  for (UINTN Index = Reader->Depth; Index > 0; --Index) {
    SCOPE *Scope = &Reader->Scopes[Index - 1];
    if (Scope->Kind == ScopeKind::Question) {
      return static_cast<BROWSER_STATEMENT *>(Scope->Record);
    }
    // Any other scope in between hides the question. For Question, Condition the question is
    // returned; for Question, Other, as inside a check, the result is NULL.
    if (Scope->Kind != ScopeKind::Condition) {
      return NULL;
    }
  }
  return NULL;
}

// The condition nearest to the opcode at hand, even one opened outside the form. The overload that
// takes an opcode opens a new condition instead.
BROWSER_CONDITION *OpenCondition(READER *Reader) {
  SCOPE *Scope = Innermost(Reader, ScopeKind::Condition);
  return Scope == NULL ? NULL : static_cast<BROWSER_CONDITION *>(Scope->Record);
}

// These opcodes carry a question header right after the opcode header, and MinimumLength covers it
// for each of them. AddStatement copies that header on the strength of this list, so the two must
// change together.
BOOLEAN IsQuestionOpCode(UINT8 OpCode) {
  switch (OpCode) {
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      return TRUE;
    default:
      return FALSE;
  }
}

BOOLEAN IsStatementOpCode(UINT8 OpCode) {
  return IsQuestionOpCode(OpCode) || OpCode == EFI_IFR_SUBTITLE_OP || OpCode == EFI_IFR_TEXT_OP;
}

// A banner line of the front page: an extension GUID opcode the display
// draws above the menu, so it travels with the form's statements.
BOOLEAN IsBannerOpCode(CONST EFI_IFR_OP_HEADER *OpCode) {
  // The length test comes first because MinimumLength asks just for a header here; it makes sure
  // that the GUID and the kind byte after it lie inside the opcode.
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(OpCode);
  return OpCode->OpCode == EFI_IFR_GUID_OP && OpCode->Length >= kBannerLength &&
         CompareGuid(reinterpret_cast<CONST EFI_GUID *>(Bytes + OFFSET_OF(EFI_IFR_GUID, Guid)), &gIfrExtensionGuid) &&
         Bytes[sizeof(EFI_IFR_GUID)] == kExtendOpBanner;
}

// The value's type and width a question keeps; ordered lists learn their
// element type from their options, in FinishFormSet.
VOID SetValueShape(BROWSER_STATEMENT *Statement, CONST UINT8 *Bytes) {
  switch (Bytes[0]) {
    case EFI_IFR_CHECKBOX_OP:
      Statement->ValueType = EFI_IFR_TYPE_BOOLEAN;
      Statement->Width = 1;
      break;
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_ONE_OF_OP: {
      // The size bits 0 to 3 have the same values as the four numeric type codes, so they serve as
      // the type directly; bits 1 mean a 16-bit number, 1 << 1 = 2 bytes wide.
      UINT8 Size = Bytes[OFFSET_OF(EFI_IFR_NUMERIC, Flags)] & EFI_IFR_NUMERIC_SIZE;
      Statement->ValueType = Size;
      Statement->Width = static_cast<UINT16>(1U << Size);
      break;
    }
    case EFI_IFR_STRING_OP:
      Statement->ValueType = EFI_IFR_TYPE_STRING;
      // MaxSize is a single byte here, so the width is at most 255 * 2 = 510 bytes and fits.
      Statement->Width = static_cast<UINT16>(Bytes[OFFSET_OF(EFI_IFR_STRING, MaxSize)] * sizeof(CHAR16));
      break;
    case EFI_IFR_PASSWORD_OP: {
      UINT16 MaxSize = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + OFFSET_OF(EFI_IFR_PASSWORD, MaxSize)));
      Statement->ValueType = EFI_IFR_TYPE_STRING;
      // The engine's editors count a UINT16 length in bytes.
      Statement->Width = MaxSize > 0x7FFF ? 0xFFFE : static_cast<UINT16>(MaxSize * sizeof(CHAR16));
      break;
    }
    case EFI_IFR_DATE_OP:
      Statement->ValueType = EFI_IFR_TYPE_DATE;
      Statement->Width = sizeof(EFI_HII_DATE);
      break;
    case EFI_IFR_TIME_OP:
      Statement->ValueType = EFI_IFR_TYPE_TIME;
      Statement->Width = sizeof(EFI_HII_TIME);
      break;
    case EFI_IFR_ORDERED_LIST_OP:
      // Width stays 0 until the options have been read.
      Statement->ValueType = EFI_IFR_TYPE_BUFFER;
      break;
    case EFI_IFR_REF_OP:
      Statement->ValueType = EFI_IFR_TYPE_REF;
      break;
    default:
      Statement->ValueType = EFI_IFR_TYPE_OTHER;
      break;
  }
}

// Makes the record for a question, subtitle, text or banner, and links it to the innermost open
// form. A statement outside every form makes the formset malformed.
EFI_STATUS AddStatement(READER *Reader, CONST EFI_IFR_OP_HEADER *OpCode) {
  SCOPE *FormScope = Innermost(Reader, ScopeKind::Form);
  if (FormScope == NULL) {
    return EFI_NOT_FOUND;
  }
  auto *Form = static_cast<BROWSER_FORM *>(FormScope->Record);
  auto *Statement = static_cast<BROWSER_STATEMENT *>(AllocateZeroPool(sizeof(BROWSER_STATEMENT)));
  if (Statement == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Statement->Signature = BROWSER_STATEMENT_SIGNATURE;
  Statement->Display.Signature = FORM_DISPLAY_STATEMENT_SIGNATURE;
  // Points into the package copy instead of duplicating the opcode, so the statement must not
  // outlive the formset's PackageList.
  Statement->Display.OpCode = const_cast<EFI_IFR_OP_HEADER *>(OpCode);
  InitializeListHead(&Statement->Display.NestStatementList);
  InitializeListHead(&Statement->Display.OptionListHead);
  Statement->Form = Form;
  Statement->Condition = OpenCondition(Reader);
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(OpCode);
  if (IsQuestionOpCode(OpCode->OpCode)) {
    EFI_IFR_QUESTION_HEADER Question;
    // Copied out as a whole because an opcode can start at any byte, where reading the 16-bit
    // fields in place could be misaligned.
    CopyMem(&Question, Bytes + sizeof(EFI_IFR_OP_HEADER), sizeof(Question));
    Statement->QuestionId = Question.QuestionId;
    Statement->QuestionFlags = Question.Flags;
    // The varstore is bound once all are known.
    Statement->VarOffset = Question.VarOffset;
    Statement->VarStoreId = Question.VarStoreId;
    if (OpCode->OpCode == EFI_IFR_PASSWORD_OP) {
      Statement->Display.PasswordCheck = BrowserPasswordCheck;
    }
  }
  SetValueShape(Statement, Bytes);
  // Linked as soon as it is filled in, so that FreeFormSet finds it if a later opcode ends the
  // read.
  InsertNodeAtTail(&Form->Statements, &Statement->Link);
  if (OpCode->Scope) {
    // The kind decides whether options, defaults and checks that follow find an owner:
    // OpenQuestion does not see a Statement scope.
    Reader->Scopes[Reader->Depth++] = {IsQuestionOpCode(OpCode->OpCode) ? ScopeKind::Question : ScopeKind::Statement,
                                       Statement};
  }
  return EFI_SUCCESS;
}

EFI_STATUS AddOption(BROWSER_STATEMENT *Question, CONST EFI_IFR_OP_HEADER *OpCode) {
  if (Question->Display.OpCode->OpCode != EFI_IFR_ONE_OF_OP &&
      Question->Display.OpCode->OpCode != EFI_IFR_ORDERED_LIST_OP) {
    // An option under another kind of question is ignored, not taken as malformed.
    return EFI_SUCCESS;
  }
  // The engine reads an option's value by its type: only numbers and
  // booleans are options.
  UINT8 Type = reinterpret_cast<CONST EFI_IFR_ONE_OF_OPTION *>(OpCode)->Type;
  // The type codes up to EFI_IFR_TYPE_BOOLEAN are the four number sizes and the boolean, so one
  // comparison covers them. It also keeps the element width of an ordered list between 1 and 8
  // bytes.
  if (Type > EFI_IFR_TYPE_BOOLEAN) {
    return EFI_NOT_FOUND;
  }
  auto *Option = static_cast<FORM_DISPLAY_OPTION *>(AllocateZeroPool(sizeof(FORM_DISPLAY_OPTION)));
  if (Option == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Option->Signature = DISPLAY_QUESTION_OPTION_SIGNATURE;
  Option->OptionOpCode = reinterpret_cast<EFI_IFR_ONE_OF_OPTION *>(const_cast<EFI_IFR_OP_HEADER *>(OpCode));
  // Options keep the order of the package; FinishFormSet depends on the first one for an ordered
  // list's element width.
  InsertNodeAtTail(&Question->Display.OptionListHead, &Option->Link);
  return EFI_SUCCESS;
}

VOID AddDefault(BROWSER_STATEMENT *Question, CONST EFI_IFR_OP_HEADER *OpCode) {
  // With BROWSER_MAX_DEFAULTS at 4, a fifth default is dropped and the formset stays valid.
  if (Question->DefaultCount == BROWSER_MAX_DEFAULTS) {
    return;
  }
  auto *Default = reinterpret_cast<CONST EFI_IFR_DEFAULT *>(OpCode);
  Question->DefaultIds[Question->DefaultCount] = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(
      reinterpret_cast<CONST UINT8 *>(OpCode) + OFFSET_OF(EFI_IFR_DEFAULT, DefaultId)));
  // Keeps the opcode itself, so the value is read from the package copy when the default is
  // applied. DefaultIds and Defaults share the index.
  Question->Defaults[Question->DefaultCount++] = Default;
}

// Makes the varstore record from one of three opcode layouts. It is linked into the formset before
// it is checked, so a refused one is still freed with the formset.
EFI_STATUS AddStorage(READER *Reader, CONST EFI_IFR_OP_HEADER *OpCode) {
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(OpCode);
  auto *Storage = static_cast<BROWSER_STORAGE *>(AllocateZeroPool(sizeof(BROWSER_STORAGE)));
  if (Storage == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Storage->Signature = BROWSER_STORAGE_SIGNATURE;
  UINTN NameOffset;
  if (OpCode->OpCode == EFI_IFR_VARSTORE_OP) {
    Storage->Kind = StorageKind::Buffer;
    CopyMem(&Storage->Guid, Bytes + OFFSET_OF(EFI_IFR_VARSTORE, Guid), sizeof(EFI_GUID));
    Storage->VarStoreId =
        ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + OFFSET_OF(EFI_IFR_VARSTORE, VarStoreId)));
    Storage->Size = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + OFFSET_OF(EFI_IFR_VARSTORE, Size)));
    NameOffset = OFFSET_OF(EFI_IFR_VARSTORE, Name);
  } else if (OpCode->OpCode == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
    // Its size is known once its questions are; it has no name of its own.
    Storage->Kind = StorageKind::NameValue;
    CopyMem(&Storage->Guid, Bytes + OFFSET_OF(EFI_IFR_VARSTORE_NAME_VALUE, Guid), sizeof(EFI_GUID));
    Storage->VarStoreId =
        ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + OFFSET_OF(EFI_IFR_VARSTORE_NAME_VALUE, VarStoreId)));
    // Leaves without buffers: Size is 0 until FinishFormSet has given each question its bytes, and
    // the buffers are allocated there.
    InsertNodeAtTail(&Reader->FormSet->Storages, &Storage->Link);
    return Storage->VarStoreId == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
  } else {
    Storage->Kind = StorageKind::Efi;
    CopyMem(&Storage->Guid, Bytes + OFFSET_OF(EFI_IFR_VARSTORE_EFI, Guid), sizeof(EFI_GUID));
    Storage->VarStoreId =
        ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + OFFSET_OF(EFI_IFR_VARSTORE_EFI, VarStoreId)));
    Storage->Attributes =
        ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Bytes + OFFSET_OF(EFI_IFR_VARSTORE_EFI, Attributes)));
    Storage->Size = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + OFFSET_OF(EFI_IFR_VARSTORE_EFI, Size)));
    NameOffset = OFFSET_OF(EFI_IFR_VARSTORE_EFI, Name);
  }
  InsertNodeAtTail(&Reader->FormSet->Storages, &Storage->Link);
  Storage->Name = NameOf(Bytes + NameOffset, OpCode->Length - NameOffset);
  // A question header uses varstore id 0 for "no varstore", so no question could be bound to a
  // varstore with that id.
  if (Storage->Name == NULL || Storage->VarStoreId == 0) {
    return EFI_NOT_FOUND;
  }
  // The extra byte keeps a varstore of size 0 from asking for an empty allocation, so NULL here
  // does mean that memory ran out.
  Storage->EditBuffer = static_cast<UINT8 *>(AllocateZeroPool(Storage->Size + 1));
  Storage->Original = static_cast<UINT8 *>(AllocateZeroPool(Storage->Size + 1));
  return Storage->EditBuffer == NULL || Storage->Original == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS OpenCheck(READER *Reader, CONST EFI_IFR_OP_HEADER *OpCode) {
  // Must be looked up before the push below: with the check's own Other scope on top, OpenQuestion
  // would return NULL.
  BROWSER_STATEMENT *Question = OpenQuestion(Reader);
  Reader->Scopes[Reader->Depth++] = {ScopeKind::Other, NULL};
  // A check outside a question is not kept, but its scope is already on the stack, so its END is
  // matched.
  if (Question == NULL) {
    return EFI_SUCCESS;
  }
  BROWSER_CHECK *Check = OpCode->OpCode == EFI_IFR_INCONSISTENT_IF_OP ? &Question->Inconsistent
                         : OpCode->OpCode == EFI_IFR_NO_SUBMIT_IF_OP  ? &Question->NoSubmit
                                                                      : &Question->Warning;
  if (Check->Expression.Start != NULL) {
    return EFI_SUCCESS;  // the first check of each kind is kept
  }
  Check->OpCode = OpCode;
  // Every check keeps its string id right after the header.
  Check->Error = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(reinterpret_cast<CONST UINT8 *>(OpCode) +
                                                                  OFFSET_OF(EFI_IFR_INCONSISTENT_IF, Error)));
  // The expression opcodes that follow now extend this check, until ReadFormSetOpCode meets
  // another kind of opcode.
  Reader->Collecting = &Check->Expression;
  return EFI_SUCCESS;
}

EFI_STATUS OpenCondition(READER *Reader, CONST EFI_IFR_OP_HEADER *OpCode) {
  auto *Condition = static_cast<BROWSER_CONDITION *>(AllocateZeroPool(sizeof(BROWSER_CONDITION)));
  if (Condition == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Condition->OpCode = OpCode->OpCode;
  // Taken before this condition is pushed. In the other order the condition would find itself as
  // its parent and the chain would never end.
  Condition->Parent = OpenCondition(Reader);
  // A second chain through all conditions, newest first; FreeFormSet uses it because several
  // conditions can share one Parent.
  Condition->NextAllocated = Reader->FormSet->Conditions;
  Reader->FormSet->Conditions = Condition;
  Reader->Scopes[Reader->Depth++] = {ScopeKind::Condition, Condition};
  Reader->Collecting = &Condition->Expression;
  return EFI_SUCCESS;
}

EFI_STATUS OpenForm(READER *Reader, CONST EFI_IFR_OP_HEADER *OpCode) {
  auto *Form = static_cast<BROWSER_FORM *>(AllocateZeroPool(sizeof(BROWSER_FORM)));
  if (Form == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Form->Signature = BROWSER_FORM_SIGNATURE;
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(OpCode);
  Form->FormId = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + OFFSET_OF(EFI_IFR_FORM, FormId)));
  Form->Title = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + OFFSET_OF(EFI_IFR_FORM, FormTitle)));
  Form->Condition = OpenCondition(Reader);
  InitializeListHead(&Form->Statements);
  InsertNodeAtTail(&Reader->FormSet->Forms, &Form->Link);
  // A form without a scope gets no statements, since AddStatement looks for an open Form scope.
  if (OpCode->Scope) {
    Reader->Scopes[Reader->Depth++] = {ScopeKind::Form, Form};
  }
  // FindForm returns the first form with an id. If two forms have id 5, the second gets the first
  // one back, which differs from Form, and the formset is refused. Id 0 is refused because callers
  // use it for "the first form".
  return Form->FormId == 0 || FindForm(Reader->FormSet, Form->FormId) != Form ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// One opcode inside the selected formset.
EFI_STATUS ReadOpCode(READER *Reader, CONST EFI_IFR_OP_HEADER *OpCode) {
  // Hands the opcode to the routine for its kind. Whichever branch takes it, an opcode with a
  // scope must push exactly one entry, or the END opcodes no longer match.
  UINT8 Op = OpCode->OpCode;
  if (Op == EFI_IFR_FORM_OP) {
    return OpenForm(Reader, OpCode);
  }
  if (IsStatementOpCode(Op) || IsBannerOpCode(OpCode)) {
    return AddStatement(Reader, OpCode);
  }
  if (Op == EFI_IFR_VARSTORE_OP || Op == EFI_IFR_VARSTORE_EFI_OP || Op == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
    EFI_STATUS Status = AddStorage(Reader, OpCode);
    // This branch returns before the common push at the end, so it opens the scope itself.
    if (!EFI_ERROR(Status) && OpCode->Scope) {
      Reader->Scopes[Reader->Depth++] = {ScopeKind::Other, NULL};
    }
    return Status;
  }
  if (Op == EFI_IFR_SUPPRESS_IF_OP || Op == EFI_IFR_GRAY_OUT_IF_OP || Op == EFI_IFR_DISABLE_IF_OP) {
    // A condition without a scope would cover nothing and have no END, so it counts as malformed.
    return OpCode->Scope ? OpenCondition(Reader, OpCode) : EFI_NOT_FOUND;
  }
  if ((Op == EFI_IFR_INCONSISTENT_IF_OP || Op == EFI_IFR_NO_SUBMIT_IF_OP || Op == EFI_IFR_WARNING_IF_OP) &&
      OpCode->Scope) {
    return OpenCheck(Reader, OpCode);
  }
  BROWSER_STATEMENT *Question = OpenQuestion(Reader);
  // The modal and locked tags look at the innermost scope alone: they count directly inside a
  // form, not within a question or condition of it.
  SCOPE *Top = Reader->Depth > 0 ? &Reader->Scopes[Reader->Depth - 1] : NULL;
  EFI_STATUS Status = EFI_SUCCESS;
  if (Question != NULL && Op == EFI_IFR_ONE_OF_OPTION_OP) {
    Status = AddOption(Question, OpCode);
  } else if (Question != NULL && Op == EFI_IFR_DEFAULT_OP && !OpCode->Scope) {
    AddDefault(Question, OpCode);
  } else if (Question != NULL && Op == EFI_IFR_REFRESH_OP) {
    // The last refresh opcode of a question wins, since each one overwrites the interval.
    Question->RefreshInterval = reinterpret_cast<CONST UINT8 *>(OpCode)[OFFSET_OF(EFI_IFR_REFRESH, RefreshInterval)];
  } else if (Question != NULL && Op == EFI_IFR_REFRESH_ID_OP) {
    Question->RefreshByGroup = TRUE;
    CopyMem(&Question->RefreshGroup,
            reinterpret_cast<CONST UINT8 *>(OpCode) + OFFSET_OF(EFI_IFR_REFRESH_ID, RefreshEventGroupId),
            sizeof(EFI_GUID));
  } else if (Top != NULL && Top->Kind == ScopeKind::Form && Op == EFI_IFR_MODAL_TAG_OP) {
    static_cast<BROWSER_FORM *>(Top->Record)->Modal = TRUE;
  } else if (Top != NULL && Top->Kind == ScopeKind::Form && Op == EFI_IFR_LOCKED_OP) {
    static_cast<BROWSER_FORM *>(Top->Record)->Locked = TRUE;
  }
  // Covers opcodes the reader does not keep as well, such as a default with a scope: it is not
  // recorded, but its END has to find an entry.
  if (!EFI_ERROR(Status) && OpCode->Scope) {
    Reader->Scopes[Reader->Depth++] = {ScopeKind::Other, NULL};
  }
  return Status;
}

// Entry for every opcode of a form package. It checks the length, feeds an open expression, closes
// scopes and finds the wanted formset; what lies inside that formset goes on to ReadOpCode.
EFI_STATUS ReadFormSetOpCode(READER *Reader, CONST EFI_IFR_OP_HEADER *OpCode) {
  // Comes before everything else, since the code below reads fields at fixed offsets without
  // looking at the length again.
  if (OpCode->Length < MinimumLength(OpCode)) {
    return EFI_NOT_FOUND;
  }
  if (Reader->Collecting != NULL) {
    if (IsExpressionOpCode(OpCode->OpCode) && !OpCode->Scope) {
      if (Reader->Collecting->Start == NULL) {
        Reader->Collecting->Start = reinterpret_cast<CONST UINT8 *>(OpCode);
      }
      // Opcodes lie back to back, so adding lengths gives one unbroken stretch: a 6-byte
      // comparison followed by a 2-byte NOT makes Size 8.
      Reader->Collecting->Size += OpCode->Length;
      return EFI_SUCCESS;
    }
    // The opcode that ends the expression is itself still handled below; it may be an END or the
    // first statement under the condition.
    Reader->Collecting = NULL;
  }
  if (OpCode->OpCode == EFI_IFR_END_OP) {
    if (Reader->Depth == 0) {
      return EFI_NOT_FOUND;
    }
    // Selected is set while a formset opens at depth 0, so coming back to depth 0 with it set
    // means that this formset has just been closed.
    if (--Reader->Depth == 0 && Reader->Selected) {
      Reader->Done = TRUE;
    }
    return EFI_SUCCESS;
  }
  // Refuses an opcode when Depth is 31, so a push writes index 30 at the highest, inside the 32
  // entries. Opcodes without a scope are held to this limit too.
  if (Reader->Depth + 1 >= BROWSER_MAX_SCOPE_DEPTH) {
    return EFI_NOT_FOUND;
  }
  if (Reader->Depth == 0) {
    // A formset at the top level; any other top-level opcode is skipped.
    if (OpCode->OpCode != EFI_IFR_FORM_SET_OP || !OpCode->Scope) {
      return OpCode->Scope ? (Reader->Scopes[Reader->Depth++] = {ScopeKind::Other, NULL}, EFI_SUCCESS) : EFI_SUCCESS;
    }
    EFI_GUID Guid;
    CopyMem(&Guid, reinterpret_cast<CONST UINT8 *>(OpCode) + OFFSET_OF(EFI_IFR_FORM_SET, Guid), sizeof(Guid));
    // Without a wanted GUID the first formset matches.
    Reader->Selected = Reader->Wanted == NULL || CompareGuid(&Guid, Reader->Wanted);
    if (Reader->Selected) {
      // Filled in like any statement, with empty lists, so the display can walk it in the same
      // way.
      FORM_DISPLAY_STATEMENT *Shown = &Reader->FormSet->FormSetStatement;
      Shown->Signature = FORM_DISPLAY_STATEMENT_SIGNATURE;
      Shown->OpCode = const_cast<EFI_IFR_OP_HEADER *>(OpCode);
      InitializeListHead(&Shown->NestStatementList);
      InitializeListHead(&Shown->OptionListHead);
      CopyGuid(&Reader->FormSet->Guid, &Guid);
      Reader->FormSet->Title = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(
          reinterpret_cast<CONST UINT8 *>(OpCode) + OFFSET_OF(EFI_IFR_FORM_SET, FormSetTitle)));
    }
    Reader->Scopes[Reader->Depth++] = {ScopeKind::FormSet, NULL};
    return EFI_SUCCESS;
  }
  // Inside a formset that was not asked for, only the nesting is followed, so that its closing END
  // is recognised and the next formset can be tried.
  if (!Reader->Selected) {
    if (OpCode->Scope) {
      Reader->Scopes[Reader->Depth++] = {ScopeKind::Other, NULL};
    }
    return EFI_SUCCESS;
  }
  return ReadOpCode(Reader, OpCode);
}

// When two varstores have the same id, the one declared first is returned.
BROWSER_STORAGE *StorageById(BROWSER_FORMSET *FormSet, EFI_VARSTORE_ID Id) {
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Link != &FormSet->Storages; Link = Link->ForwardLink) {
    if (STORAGE_FROM_LINK(Link)->VarStoreId == Id) {
      return STORAGE_FROM_LINK(Link);
    }
  }
  return NULL;
}

// Binds each question to its varstore and checks that its value lies
// inside it; ordered lists take their width from their first option.
EFI_STATUS FinishFormSet(BROWSER_FORMSET *FormSet) {
  // Runs once the formset's last END has been read, because an ordered list needs its options and
  // a question its varstore, wherever in the formset that was declared.
  for (LIST_ENTRY *FormLink = FormSet->Forms.ForwardLink; FormLink != &FormSet->Forms;
       FormLink = FormLink->ForwardLink) {
    BROWSER_FORM *Form = FORM_FROM_LINK(FormLink);
    for (LIST_ENTRY *Link = Form->Statements.ForwardLink; Link != &Form->Statements; Link = Link->ForwardLink) {
      BROWSER_STATEMENT *Statement = STATEMENT_FROM_LINK(Link);
      if (Statement->Display.OpCode->OpCode == EFI_IFR_ORDERED_LIST_OP) {
        CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(Statement->Display.OpCode);
        // A list without options is given one byte per element.
        UINTN Element = 1;
        if (!IsListEmpty(&Statement->Display.OptionListHead)) {
          auto *First = BASE_CR(Statement->Display.OptionListHead.ForwardLink, FORM_DISPLAY_OPTION, Link);
          Element = TypeWidth(First->OptionOpCode->Type);
          if (Element == 0 || Element > 8) {
            return EFI_NOT_FOUND;
          }
        }
        // Four containers of 16-bit options make 4 * 2 = 8 bytes. The largest case, 255 * 8 =
        // 2040, fits the UINT16.
        Statement->Width = static_cast<UINT16>(Bytes[OFFSET_OF(EFI_IFR_ORDERED_LIST, MaxContainers)] * Element);
      }
      // Plain statements, actions and references have no value to place, so they get neither a
      // varstore nor a local buffer.
      if (Statement->QuestionId == 0 || Statement->ValueType == EFI_IFR_TYPE_OTHER ||
          Statement->ValueType == EFI_IFR_TYPE_REF) {
        continue;
      }
      // A question whose varstore id is unknown gets NULL and keeps its value in LocalValue, like
      // one without a varstore.
      BROWSER_STORAGE *Storage = Statement->VarStoreId == 0 ? NULL : StorageById(FormSet, Statement->VarStoreId);
      // Date and time questions of the machine's clock keep no varstore bytes.
      UINT8 Op = Statement->Display.OpCode->OpCode;
      UINT8 Flags = reinterpret_cast<CONST UINT8 *>(Statement->Display.OpCode)[OFFSET_OF(EFI_IFR_DATE, Flags)];
      BOOLEAN Clock =
          (Op == EFI_IFR_DATE_OP || Op == EFI_IFR_TIME_OP) && (Flags & EFI_QF_DATE_STORAGE) == EFI_QF_STORAGE_TIME;
      if (Storage != NULL && !Clock && Storage->Kind == StorageKind::NameValue) {
        // Numbers only, each named by a string and given the next bytes.
        if (Statement->ValueType > EFI_IFR_TYPE_BOOLEAN || Statement->VarOffset == 0 ||
            static_cast<UINTN>(Storage->Size) + Statement->Width > 0xFFFF) {
          return EFI_NOT_FOUND;
        }
        // In this kind of varstore the offset field holds the name's string id. It has to be moved
        // to NameId before the next line replaces it with the place in the buffer.
        Statement->NameId = Statement->VarOffset;
        Statement->VarOffset = Storage->Size;
        // Size doubles as the next free offset: questions of 1, 2 and 4 bytes get offsets 0, 1 and
        // 3 and leave Size at 7.
        Storage->Size = static_cast<UINT16>(Storage->Size + Statement->Width);
        Statement->Storage = Storage;
      } else if (Storage != NULL && !Clock) {
        // Added as UINTN, so a large offset cannot wrap round in 16 bits. In a varstore of 8
        // bytes, offset 6 with width 2 fits and offset 7 does not.
        if (static_cast<UINTN>(Statement->VarOffset) + Statement->Width > Storage->Size) {
          return EFI_NOT_FOUND;
        }
        Statement->Storage = Storage;
      } else {
        // The extra byte makes the request valid for a question of width 0 as well.
        Statement->LocalValue = static_cast<UINT8 *>(AllocateZeroPool(Statement->Width + 1));
        if (Statement->LocalValue == NULL) {
          return EFI_OUT_OF_RESOURCES;
        }
      }
    }
  }
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Link != &FormSet->Storages; Link = Link->ForwardLink) {
    BROWSER_STORAGE *Storage = STORAGE_FROM_LINK(Link);
    // The sizes of name/value varstores are final only after the loop above; the other kinds got
    // their buffers in AddStorage.
    if (Storage->Kind == StorageKind::NameValue) {
      Storage->EditBuffer = static_cast<UINT8 *>(AllocateZeroPool(Storage->Size + 1));
      Storage->Original = static_cast<UINT8 *>(AllocateZeroPool(Storage->Size + 1));
      if (Storage->EditBuffer == NULL || Storage->Original == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
  }
  return IsListEmpty(&FormSet->Forms) ? EFI_NOT_FOUND : EFI_SUCCESS;
}

}  // namespace

// Walks the form packages of the list until the wanted formset closes, then binds its questions.
// On any failure the records made so far stay in FormSet, and the caller must release them with
// FreeFormSet.
EFI_STATUS ReadFormSet(IN UINT8 *PackageList, IN UINTN Size, IN CONST EFI_GUID *FormSetGuid OPTIONAL,
                       OUT BROWSER_FORMSET *FormSet) {
  ZeroMem(FormSet, sizeof(*FormSet));
  // Taken over before the first check, so the list is freed with FormSet whichever way this call
  // ends.
  FormSet->PackageList = PackageList;
  FormSet->PackageListSize = Size;
  InitializeListHead(&FormSet->Forms);
  InitializeListHead(&FormSet->Storages);
  HII_WALK Packages;
  if (EFI_ERROR(HiiWalkPackageList(PackageList, Size, &Packages))) {
    return EFI_NOT_FOUND;
  }
  READER Reader = {};
  Reader.FormSet = FormSet;
  Reader.Wanted = FormSetGuid;
  while (CONST EFI_HII_PACKAGE_HEADER *Package = HiiNextPackage(&Packages)) {
    if (Package->Type != EFI_HII_PACKAGE_FORMS) {
      continue;
    }
    HII_WALK OpCodes;
    HiiWalkFormPackage(Package, &OpCodes);
    // Scopes do not reach from one package into the next, so each starts with an empty stack and
    // no open expression.
    Reader.Depth = 0;
    Reader.Collecting = NULL;
    while (CONST EFI_IFR_OP_HEADER *OpCode = HiiNextOpCode(&OpCodes)) {
      EFI_STATUS Status = ReadFormSetOpCode(&Reader, OpCode);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // Stops right at the formset's closing END; opcodes and packages after it are not looked at.
      if (Reader.Done) {
        return FinishFormSet(FormSet);
      }
    }
    if (EFI_ERROR(OpCodes.Status) || Reader.Selected) {
      // A malformed opcode, or the formset's scope left open.
      return EFI_NOT_FOUND;
    }
  }
  return EFI_NOT_FOUND;
}

// Accepts a record in any state the loader can leave behind: zeroed, partly read or complete.
VOID FreeFormSet(IN OUT BROWSER_FORMSET *FormSet) {
  // In a zeroed record the list heads were not set up and ForwardLink is NULL, which IsListEmpty
  // would not take as an empty list.
  while (FormSet->Forms.ForwardLink != NULL && !IsListEmpty(&FormSet->Forms)) {
    BROWSER_FORM *Form = FORM_FROM_LINK(FormSet->Forms.ForwardLink);
    while (!IsListEmpty(&Form->Statements)) {
      BROWSER_STATEMENT *Statement = STATEMENT_FROM_LINK(Form->Statements.ForwardLink);
      while (!IsListEmpty(&Statement->Display.OptionListHead)) {
        LIST_ENTRY *Option = Statement->Display.OptionListHead.ForwardLink;
        RemoveListNode(Option);
        // Frees the option record alone; its opcode lies in the package copy.
        FreePool(BASE_CR(Option, FORM_DISPLAY_OPTION, Link));
      }
      RemoveListNode(&Statement->Link);
      if (Statement->LocalValue != NULL) {
        // Values are wiped before their memory goes back to the pool, since a password question's
        // answer can be among them. ShownBuffer and the varstore buffers below are treated the
        // same way.
        ZeroMem(Statement->LocalValue, Statement->Width);
        FreePool(Statement->LocalValue);
      }
      if (Statement->ValueName != NULL) {
        FreePool(Statement->ValueName);
      }
      if (Statement->ShownBuffer != NULL) {
        ZeroMem(Statement->ShownBuffer, Statement->Width);
        FreePool(Statement->ShownBuffer);
      }
      FreePool(Statement);
    }
    RemoveListNode(&Form->Link);
    FreePool(Form);
  }
  while (FormSet->Storages.ForwardLink != NULL && !IsListEmpty(&FormSet->Storages)) {
    BROWSER_STORAGE *Storage = STORAGE_FROM_LINK(FormSet->Storages.ForwardLink);
    RemoveListNode(&Storage->Link);
    UINT8 *Buffers[] = {Storage->EditBuffer, Storage->Original};
    for (UINT8 *Buffer : Buffers) {
      if (Buffer != NULL) {
        ZeroMem(Buffer, Storage->Size);
        FreePool(Buffer);
      }
    }
    CHAR16 *Texts[] = {Storage->Name, Storage->ConfigHeader};
    for (CHAR16 *Text : Texts) {
      if (Text != NULL) {
        FreePool(Text);
      }
    }
    FreePool(Storage);
  }
  // Follows NextAllocated and not Parent: two conditions under one suppress-if share that parent,
  // which would then be freed twice.
  while (FormSet->Conditions != NULL) {
    BROWSER_CONDITION *Next = FormSet->Conditions->NextAllocated;
    FreePool(FormSet->Conditions);
    FormSet->Conditions = Next;
  }
  if (FormSet->PackageList != NULL) {
    FreePool(FormSet->PackageList);
  }
  // Makes a second call do nothing. SendForm depends on this, as it frees the formset again after
  // LoadFormSet has failed and already freed it.
  ZeroMem(FormSet, sizeof(*FormSet));
}

// Returns the first match in package order; OpenForm uses this to detect a repeated form id.
BROWSER_FORM *FindForm(IN BROWSER_FORMSET *FormSet, IN EFI_FORM_ID FormId) {
  for (LIST_ENTRY *Link = FormSet->Forms.ForwardLink; Link != &FormSet->Forms; Link = Link->ForwardLink) {
    if (FORM_FROM_LINK(Link)->FormId == FormId) {
      return FORM_FROM_LINK(Link);
    }
  }
  return NULL;
}

BROWSER_STATEMENT *FindQuestion(IN BROWSER_FORMSET *FormSet, IN EFI_QUESTION_ID QuestionId) {
  // Subtitles, texts and banners have QuestionId 0, so without this test a search for 0 would
  // return one of them as a question.
  if (QuestionId == 0) {
    return NULL;
  }
  for (LIST_ENTRY *FormLink = FormSet->Forms.ForwardLink; FormLink != &FormSet->Forms;
       FormLink = FormLink->ForwardLink) {
    BROWSER_FORM *Form = FORM_FROM_LINK(FormLink);
    for (LIST_ENTRY *Link = Form->Statements.ForwardLink; Link != &Form->Statements; Link = Link->ForwardLink) {
      if (STATEMENT_FROM_LINK(Link)->QuestionId == QuestionId) {
        return STATEMENT_FROM_LINK(Link);
      }
    }
  }
  return NULL;
}
