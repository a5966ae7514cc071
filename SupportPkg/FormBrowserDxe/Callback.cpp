// The driver's side of interactive questions: its config access Callback
// with the question's value in the form the UEFI specification gives it
// (numbers in place, a string as a string id of the formset's package list,
// a buffer as a pointer to its bytes).
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

namespace {

#define EFI_IFR_TYPE_UNDEFINED 0x09
#define EFI_IFR_TYPE_ACTION 0x0A

// The default actions of the standard, platform, hardware and firmware
// classes end here.
constexpr EFI_BROWSER_ACTION kDefaultActionEnd = 0x5000;

BOOLEAN Interactive(BROWSER_FORMSET *FormSet, BROWSER_STATEMENT *Statement) {
  return FormSet->ConfigAccess != NULL && Statement->QuestionId != 0 &&
         (Statement->QuestionFlags & EFI_IFR_FLAG_CALLBACK) != 0;
}

// The value as the callback takes it: every member at its natural
// alignment, long enough for a reference.
union CALLBACK_VALUE {
  EFI_IFR_TYPE_VALUE Ifr;
  EFI_HII_REF Ref;
  UINT64 Align[3];
};

}  // namespace

EFI_STATUS CallQuestion(IN BROWSER_FORMSET *FormSet, IN BROWSER_STATEMENT *Statement, IN EFI_BROWSER_ACTION Action,
                        IN OUT FORM_DISPLAY_VALUE *Value OPTIONAL, OUT EFI_BROWSER_ACTION_REQUEST *Request) {
  *Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  if (!Interactive(FormSet, Statement)) {
    return EFI_UNSUPPORTED;
  }
  FORM_DISPLAY_VALUE Current;
  if (Value == NULL) {
    ReadQuestionValue(Statement, &Current);
    Value = &Current;
  }
  CALLBACK_VALUE Given = {};
  UINT8 Type = Statement->ValueType;
  Zel::PoolPtr<UINT8> Bytes;
  CONST UINT8 *Op = reinterpret_cast<CONST UINT8 *>(Statement->Display.OpCode);
  // A password's text goes to its driver only as the operator's answer.
  BOOLEAN Secret = Op[0] == EFI_IFR_PASSWORD_OP && Value == &Current;
  switch (Secret ? EFI_IFR_TYPE_UNDEFINED : Type) {
    case EFI_IFR_TYPE_UNDEFINED:
      break;
    case EFI_IFR_TYPE_STRING: {
      // The text, terminated within the question's bytes.
      Zel::PoolPtr<CHAR16> Text(static_cast<CHAR16 *>(AllocateZeroPool(Value->BufferLen + sizeof(CHAR16))));
      if (!Text) {
        return EFI_OUT_OF_RESOURCES;
      }
      if (Value->Buffer != NULL) {
        CopyMem(Text.Get(), Value->Buffer, Value->BufferLen & ~1U);
      }
      Given.Ifr.string = SetScratchString(gBrowserSession, Text.Get());
      ZeroMem(Text.Get(), Value->BufferLen);
      break;
    }
    case EFI_IFR_TYPE_BUFFER:
      Bytes.Reset(static_cast<UINT8 *>(AllocateZeroPool(Statement->Width + sizeof(UINT64))));
      if (!Bytes) {
        return EFI_OUT_OF_RESOURCES;
      }
      if (Value->Buffer != NULL) {
        CopyMem(Bytes.Get(), Value->Buffer, Value->BufferLen < Statement->Width ? Value->BufferLen : Statement->Width);
      }
      break;
    case EFI_IFR_TYPE_REF: {
      EFI_IFR_REF4 Ref = {};
      CopyMem(&Ref, Op,
              Statement->Display.OpCode->Length < sizeof(Ref) ? Statement->Display.OpCode->Length : sizeof(Ref));
      Given.Ref.FormId = Ref.FormId;
      Given.Ref.QuestionId = Ref.QuestionId;
      break;
    }
    case EFI_IFR_TYPE_OTHER:
      // An action question hands over its configuration string.
      Type = EFI_IFR_TYPE_ACTION;
      if (Op[0] == EFI_IFR_ACTION_OP && Statement->Display.OpCode->Length >= sizeof(EFI_IFR_ACTION)) {
        Given.Ifr.string =
            ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Op + OFFSET_OF(EFI_IFR_ACTION, QuestionConfig)));
      }
      break;
    default:
      CopyMem(&Given.Ifr, &Value->Value, sizeof(Given.Ifr));
      break;
  }
  EFI_IFR_TYPE_VALUE *Passed = Bytes ? reinterpret_cast<EFI_IFR_TYPE_VALUE *>(Bytes.Get()) : &Given.Ifr;
  EFI_STATUS Status =
      FormSet->ConfigAccess->Callback(FormSet->ConfigAccess, Action, Statement->QuestionId, Type, Passed, Request);
  // A default action's answer is the default of its store.
  BOOLEAN TakesValue = Action == EFI_BROWSER_ACTION_RETRIEVE || Action == EFI_BROWSER_ACTION_CHANGING ||
                       (Action >= EFI_BROWSER_ACTION_DEFAULT_STANDARD && Action < kDefaultActionEnd);
  if (EFI_ERROR(Status) || !TakesValue || Secret) {
    if (Type == EFI_IFR_TYPE_STRING && !Secret) {
      SetScratchString(gBrowserSession, u"");
    }
    return Status;
  }
  // What the driver gave back becomes the value.
  if (Type == EFI_IFR_TYPE_STRING) {
    Zel::PoolPtr<CHAR16> Text(HiiGetString(FormSet->HiiHandle, Given.Ifr.string, NULL));
    SetScratchString(gBrowserSession, u"");
    if (Text && Value->Buffer != NULL) {
      UINTN Size = StrSize(Text.Get());
      ZeroMem(Value->Buffer, Value->BufferLen);
      CopyMem(Value->Buffer, Text.Get(), Size < Value->BufferLen ? Size : Value->BufferLen);
      ZeroMem(Text.Get(), Size);
    }
  } else if (Type == EFI_IFR_TYPE_BUFFER) {
    if (Value->Buffer != NULL) {
      CopyMem(Value->Buffer, Bytes.Get(), Value->BufferLen < Statement->Width ? Value->BufferLen : Statement->Width);
    }
  } else if (Type <= EFI_IFR_TYPE_DATE) {
    CopyMem(&Value->Value, &Given.Ifr, sizeof(Given.Ifr));
  }
  if (Value == &Current) {
    WriteQuestionValue(Statement, &Current);
  }
  return Status;
}

EFI_BROWSER_ACTION_REQUEST CallForm(IN BROWSER_FORMSET *FormSet, IN BROWSER_FORM *Form OPTIONAL,
                                    IN EFI_BROWSER_ACTION Action) {
  EFI_BROWSER_ACTION_REQUEST Last = EFI_BROWSER_ACTION_REQUEST_NONE;
  for (LIST_ENTRY *FormLink = FormSet->Forms.ForwardLink; FormLink != &FormSet->Forms;
       FormLink = FormLink->ForwardLink) {
    BROWSER_FORM *Each = FORM_FROM_LINK(FormLink);
    if (Form != NULL && Each != Form) {
      continue;
    }
    for (LIST_ENTRY *Link = Each->Statements.ForwardLink; Link != &Each->Statements; Link = Link->ForwardLink) {
      EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
      if (!EFI_ERROR(CallQuestion(FormSet, STATEMENT_FROM_LINK(Link), Action, NULL, &Request)) &&
          Request != EFI_BROWSER_ACTION_REQUEST_NONE) {
        Last = Request;
      }
    }
  }
  return Last;
}
