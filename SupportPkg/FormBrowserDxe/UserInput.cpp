// What the operator answered on a form: a question's new value (checked
// with the driver and the question's inconsistent-if before it stays, its
// warning-if after), a
// reference followed to another form, an action question, or leaving the
// form; and the requests drivers make from their callbacks.
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

namespace {

VOID SwitchForm(BROWSER_SESSION *Session, BROWSER_FORM *Form, BROWSER_STATEMENT *Highlight) {
  BROWSER_FORMSET *FormSet = &Session->FormSet;
  CallForm(FormSet, Session->Form, EFI_BROWSER_ACTION_FORM_CLOSE);
  Session->Form = Form;
  Session->Highlight = Highlight != NULL && Highlight->Form == Form ? Highlight : NULL;
  ApplyCallbackRequest(Session, CallForm(FormSet, Form, EFI_BROWSER_ACTION_FORM_OPEN));
  CallForm(FormSet, Form, EFI_BROWSER_ACTION_RETRIEVE);
}

// Back to the form the current one was entered from, or out of the
// formset from its first form.
VOID ExitForm(BROWSER_SESSION *Session) {
  if (Session->HistoryCount == 0) {
    Session->Leave = TRUE;
    return;
  }
  --Session->HistoryCount;
  BROWSER_FORMSET *FormSet = &Session->FormSet;
  BROWSER_FORM *Parent = FindForm(FormSet, Session->HistoryForm[Session->HistoryCount]);
  if (Parent == NULL) {
    Session->Leave = TRUE;
    return;
  }
  SwitchForm(Session, Parent, FindQuestion(FormSet, Session->HistoryQuestion[Session->HistoryCount]));
}

// ESC: leaving the formset with unsaved changes asks whether to keep them.
VOID LeaveForm(FORM_DISPLAY_PROTOCOL *Display, BROWSER_SESSION *Session) {
  if (Session->HistoryCount > 0 || !FormSetChanged(&Session->FormSet)) {
    ExitForm(Session);
    return;
  }
  UINTN Answer = Display->ConfirmSave();
  if (Answer == BROWSER_ACTION_SUBMIT) {
    if (!EFI_ERROR(SessionAction(Session, BROWSER_ACTION_SUBMIT, 0))) {
      Session->Leave = TRUE;
    }
  } else if (Answer == BROWSER_ACTION_DISCARD) {
    DiscardStorages(&Session->FormSet);
    Session->Leave = TRUE;
  }
}

UINT16 Read16(CONST UINT8 *Bytes, UINTN Offset) {
  return ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + Offset));
}

// A reference to a form already on the way back returns to it: the forms
// entered since are dropped, so ESC from there goes where it went before.
// Otherwise forms that refer to each other (a modal form whose only ways
// out lead back to its parent) would keep ESC going round them for ever.
BOOLEAN ReturnToEarlierForm(BROWSER_SESSION *Session, EFI_FORM_ID FormId) {
  for (UINTN Index = 0; Index < Session->HistoryCount; ++Index) {
    if (Session->HistoryForm[Index] == FormId) {
      Session->HistoryCount = Index;
      return TRUE;
    }
  }
  return FALSE;
}

VOID FollowReference(FORM_DISPLAY_PROTOCOL *Display, BROWSER_SESSION *Session, BROWSER_STATEMENT *Statement) {
  BROWSER_FORMSET *FormSet = &Session->FormSet;
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(Statement->Display.OpCode);
  UINTN Length = Statement->Display.OpCode->Length;
  EFI_FORM_ID FormId = Read16(Bytes, OFFSET_OF(EFI_IFR_REF, FormId));
  EFI_QUESTION_ID QuestionId = Length >= sizeof(EFI_IFR_REF2) ? Read16(Bytes, OFFSET_OF(EFI_IFR_REF2, QuestionId)) : 0;
  if (Length >= sizeof(EFI_IFR_REF3)) {
    EFI_GUID Target;
    CopyMem(&Target, Bytes + OFFSET_OF(EFI_IFR_REF3, FormSetId), sizeof(Target));
    // A reference to another formset shows that formset on its own.
    EFI_GUID None = {};
    if (!CompareGuid(&Target, &None) && !CompareGuid(&Target, &FormSet->Guid)) {
      if (EFI_ERROR(ShowOtherFormSet(Display, Session, &Target, FormId))) {
        SetBrowserStatus(Session, BROWSER_FORM_NOT_FOUND, 0);
      }
      return;
    }
  }
  if (FormId == 0) {
    return;
  }
  BROWSER_FORM *Form = FindForm(FormSet, FormId);
  if (Form == NULL) {
    SetBrowserStatus(Session, BROWSER_FORM_NOT_FOUND, 0);
    return;
  }
  if (FormSuppressed(FormSet, Form)) {
    SetBrowserStatus(Session, BROWSER_FORM_SUPPRESS, 0);
    return;
  }
  if (Form != Session->Form && !ReturnToEarlierForm(Session, Form->FormId)) {
    if (Session->HistoryCount == BROWSER_MAX_FORM_HISTORY) {
      // The oldest form is forgotten; ESC then ends one form earlier.
      CopyMem(&Session->HistoryForm[0], &Session->HistoryForm[1], sizeof(EFI_FORM_ID) * (BROWSER_MAX_FORM_HISTORY - 1));
      CopyMem(&Session->HistoryQuestion[0], &Session->HistoryQuestion[1],
              sizeof(EFI_QUESTION_ID) * (BROWSER_MAX_FORM_HISTORY - 1));
      --Session->HistoryCount;
    }
    Session->HistoryForm[Session->HistoryCount] = Session->Form->FormId;
    Session->HistoryQuestion[Session->HistoryCount] = Statement->QuestionId;
    ++Session->HistoryCount;
  }
  SwitchForm(Session, Form, FindQuestion(FormSet, QuestionId));
}

// Calls the driver before and after a change; CHANGING may refuse it.
EFI_STATUS Changing(BROWSER_SESSION *Session, BROWSER_STATEMENT *Statement, FORM_DISPLAY_VALUE *Value) {
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS Status = CallQuestion(&Session->FormSet, Statement, EFI_BROWSER_ACTION_CHANGING, Value, &Request);
  ApplyCallbackRequest(Session, Request);
  return Status == EFI_UNSUPPORTED ? EFI_SUCCESS : Status;
}

VOID Changed(BROWSER_SESSION *Session, BROWSER_STATEMENT *Statement) {
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  CallQuestion(&Session->FormSet, Statement, EFI_BROWSER_ACTION_CHANGED, NULL, &Request);
  ApplyCallbackRequest(Session, Request);
}

VOID AnswerQuestion(BROWSER_SESSION *Session, BROWSER_STATEMENT *Statement, FORM_DISPLAY_VALUE *Answer) {
  // The engine's buffer is the browser's to free; a password's is wiped
  // first, and its text leaves the package list with the scratch string.
  struct AnswerBuffer {
    FORM_DISPLAY_VALUE *Value;
    ~AnswerBuffer() {
      if (Value->Buffer != NULL) {
        ZeroMem(Value->Buffer, Value->BufferLen);
        FreePool(Value->Buffer);
        Value->Buffer = NULL;
      }
    }
  } Owned = {Answer};
  if (Statement->Display.OpCode->OpCode == EFI_IFR_PASSWORD_OP) {
    SetScratchString(Session, u"");
    if (Answer->Buffer != NULL) {
      Changing(Session, Statement, Answer);
    }
    return;
  }
  if (QuestionBytes(Statement) == NULL) {
    return;
  }
  if (Statement->ValueType == EFI_IFR_TYPE_STRING) {
    SetScratchString(Session, u"");
  }
  if (EFI_ERROR(Changing(Session, Statement, Answer))) {
    return;
  }
  Zel::PoolPtr<UINT8> Before(static_cast<UINT8 *>(AllocateCopyPool(Statement->Width, QuestionBytes(Statement))));
  if (!Before || EFI_ERROR(WriteQuestionValue(Statement, Answer))) {
    return;
  }
  BOOLEAN Inconsistent = FALSE;
  if (Statement->Inconsistent.Expression.Start != NULL &&
      !EFI_ERROR(EvaluateCondition(&Session->FormSet, &Statement->Inconsistent.Expression, &Inconsistent)) &&
      Inconsistent) {
    CopyMem(QuestionBytes(Statement), Before.Get(), Statement->Width);
    SetBrowserStatus(Session, BROWSER_INCONSISTENT_IF, Statement->Inconsistent.Error);
    return;
  }
  Changed(Session, Statement);
  // A warning keeps the value and only tells the operator.
  BOOLEAN Warn = FALSE;
  if (Session->Status == BROWSER_SUCCESS && Statement->Warning.Expression.Start != NULL &&
      !EFI_ERROR(EvaluateCondition(&Session->FormSet, &Statement->Warning.Expression, &Warn)) && Warn) {
    SetCheckStatus(Session, BROWSER_WARNING_IF, &Statement->Warning);
  }
}

VOID RefreshQuestions(BROWSER_SESSION *Session) {
  LIST_ENTRY *Head = &Session->Form->Statements;
  for (LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
    BROWSER_STATEMENT *Statement = STATEMENT_FROM_LINK(Link);
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    if (Statement->RefreshInterval != 0 || Statement->RefreshByGroup) {
      CallQuestion(&Session->FormSet, Statement, EFI_BROWSER_ACTION_RETRIEVE, NULL, &Request);
    }
  }
}

}  // namespace

VOID ApplyCallbackRequest(IN BROWSER_SESSION *Session, IN EFI_BROWSER_ACTION_REQUEST Request) {
  switch (Request) {
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
    case EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY:
      SessionAction(Session, BROWSER_ACTION_SUBMIT, 0);
      break;
    case EFI_BROWSER_ACTION_REQUEST_RESET:
      SessionAction(Session, BROWSER_ACTION_RESET, 0);
      break;
    case EFI_BROWSER_ACTION_REQUEST_EXIT:
      Session->Request =
          Session->Request == EFI_BROWSER_ACTION_REQUEST_NONE ? EFI_BROWSER_ACTION_REQUEST_EXIT : Session->Request;
      Session->Leave = TRUE;
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
      if (!EFI_ERROR(SessionAction(Session, BROWSER_ACTION_SUBMIT, 0))) {
        ExitForm(Session);
      }
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
      DiscardStorages(&Session->FormSet);
      ExitForm(Session);
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
      DiscardStorages(&Session->FormSet);
      break;
    case EFI_BROWSER_ACTION_REQUEST_RECONNECT:
      Session->ReconnectPending = TRUE;
      break;
    default:
      break;
  }
}

VOID ApplyUserInput(IN FORM_DISPLAY_PROTOCOL *Display, IN BROWSER_SESSION *Session, IN FORM_DISPLAY_USER_INPUT *Input) {
  if (Input->Action == BROWSER_ACTION_FORM_EXIT) {
    LeaveForm(Display, Session);
    return;
  }
  if (Input->Action == BROWSER_ACTION_NONE) {
    RefreshQuestions(Session);
    return;
  }
  if (Input->Action != 0) {
    SessionAction(Session, Input->Action, Input->DefaultId);
    return;
  }
  if (Input->SelectedStatement == NULL) {
    return;
  }
  BROWSER_STATEMENT *Statement = STATEMENT_FROM_DISPLAY(Input->SelectedStatement);
  Session->Highlight = Statement;
  // The editors made the string their text went into: it is the scratch
  // string from now on, and is emptied with it. Another string an engine
  // made holds typed text too; the answer is read from its buffer, so that
  // string is emptied at once.
  EFI_STRING_ID Typed = Input->InputValue.Value.string;
  if (Statement->ValueType == EFI_IFR_TYPE_STRING && Typed != 0 && Typed != Session->Scratch) {
    if (Session->Scratch == 0) {
      Session->Scratch = Typed;
    } else {
      HiiSetString(Session->FormSet.HiiHandle, Typed, const_cast<CHAR16 *>(u""), NULL);
    }
  }
  switch (Statement->Display.OpCode->OpCode) {
    case EFI_IFR_REF_OP: {
      EFI_STATUS Status = Changing(Session, Statement, NULL);
      if (!EFI_ERROR(Status)) {
        Changed(Session, Statement);
        if (!Session->Leave) {
          FollowReference(Display, Session, Statement);
        }
      }
      break;
    }
    case EFI_IFR_ACTION_OP:
      if (!EFI_ERROR(Changing(Session, Statement, NULL))) {
        Changed(Session, Statement);
      }
      break;
    case EFI_IFR_TEXT_OP:
    case EFI_IFR_SUBTITLE_OP:
      break;
    default:
      AnswerQuestion(Session, Statement, &Input->InputValue);
      break;
  }
}
