// One formset on screen: the loop that hands the current form to the
// display engine and applies each answer, the action words (submit,
// discard, defaults, reset, exit) and the status the engine reports next.
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

BROWSER_SESSION *gBrowserSession = NULL;

namespace {

// Corrected values in a row before the browser gives up on a form.
constexpr UINTN kMaxCorrections = 8;

// A no-submit-if that holds for any question stops a submit.
BROWSER_STATEMENT *FailedNoSubmit(BROWSER_FORMSET *FormSet) {
  for (LIST_ENTRY *FormLink = FormSet->Forms.ForwardLink; FormLink != &FormSet->Forms;
       FormLink = FormLink->ForwardLink) {
    BROWSER_FORM *Form = FORM_FROM_LINK(FormLink);
    for (LIST_ENTRY *Link = Form->Statements.ForwardLink; Link != &Form->Statements; Link = Link->ForwardLink) {
      BROWSER_STATEMENT *Statement = STATEMENT_FROM_LINK(Link);
      BOOLEAN Holds = FALSE;
      if (Statement->NoSubmit.Expression.Start != NULL &&
          !EFI_ERROR(EvaluateCondition(FormSet, &Statement->NoSubmit.Expression, &Holds)) && Holds) {
        return Statement;
      }
    }
  }
  return NULL;
}

// Whether a question that needs its controller connected again holds a
// value its driver has not stored yet.
BOOLEAN ReconnectChangePending(BROWSER_FORMSET *FormSet) {
  for (LIST_ENTRY *FormLink = FormSet->Forms.ForwardLink; FormLink != &FormSet->Forms;
       FormLink = FormLink->ForwardLink) {
    BROWSER_FORM *Form = FORM_FROM_LINK(FormLink);
    for (LIST_ENTRY *Link = Form->Statements.ForwardLink; Link != &Form->Statements; Link = Link->ForwardLink) {
      BROWSER_STATEMENT *Statement = STATEMENT_FROM_LINK(Link);
      BROWSER_STORAGE *Storage = Statement->Storage;
      if ((Statement->QuestionFlags & EFI_IFR_FLAG_RECONNECT_REQUIRED) != 0 && Storage != NULL &&
          CompareMem(Storage->EditBuffer + Statement->VarOffset, Storage->Original + Statement->VarOffset,
                     Statement->Width) != 0) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

EFI_STATUS Submit(BROWSER_SESSION *Session) {
  BROWSER_FORMSET *FormSet = &Session->FormSet;
  if (BROWSER_STATEMENT *Failed = FailedNoSubmit(FormSet)) {
    SetBrowserStatus(Session, BROWSER_NO_SUBMIT_IF, Failed->NoSubmit.Error);
    Session->Highlight = Failed;
    return EFI_NOT_READY;
  }
  BOOLEAN Reconnect = ReconnectChangePending(FormSet);
  EFI_STATUS Status = SubmitStorages(FormSet);
  if (EFI_ERROR(Status)) {
    SetBrowserStatus(Session, BROWSER_SUBMIT_FAIL, 0);
    return Status;
  }
  Session->ReconnectPending = Session->ReconnectPending || Reconnect;
  Session->Request = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
  CallForm(FormSet, NULL, EFI_BROWSER_ACTION_SUBMITTED);
  return EFI_SUCCESS;
}

VOID LoadDefaults(BROWSER_SESSION *Session, UINT16 DefaultId) {
  BROWSER_FORMSET *FormSet = &Session->FormSet;
  for (LIST_ENTRY *FormLink = FormSet->Forms.ForwardLink; FormLink != &FormSet->Forms;
       FormLink = FormLink->ForwardLink) {
    BROWSER_FORM *Form = FORM_FROM_LINK(FormLink);
    for (LIST_ENTRY *Link = Form->Statements.ForwardLink; Link != &Form->Statements; Link = Link->ForwardLink) {
      ApplyQuestionDefault(FormSet, STATEMENT_FROM_LINK(Link), DefaultId);
    }
  }
}

VOID ClearStatus(BROWSER_SESSION *Session) {
  Session->Status = BROWSER_SUCCESS;
  Session->StatusStatement.OpCode = NULL;
  if (Session->StatusText != NULL) {
    FreePool(Session->StatusText);
    Session->StatusText = NULL;
  }
}

// A varstore's answers, carried across a reload of its formset.
struct KEPT_ANSWERS {
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
  UINT8 *EditBuffer;
  UINT8 *Original;
};

// Takes the answers' buffers out of the formset's varstores, so that a
// reload can give them back; NULL when memory ran out.
KEPT_ANSWERS *KeepAnswers(BROWSER_FORMSET *FormSet, UINTN *Count) {
  *Count = 0;
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Link != &FormSet->Storages; Link = Link->ForwardLink) {
    ++*Count;
  }
  auto *Kept = static_cast<KEPT_ANSWERS *>(AllocateZeroPool((*Count + 1) * sizeof(KEPT_ANSWERS)));
  if (Kept == NULL) {
    return NULL;
  }
  UINTN Index = 0;
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Link != &FormSet->Storages; Link = Link->ForwardLink) {
    BROWSER_STORAGE *Storage = STORAGE_FROM_LINK(Link);
    SettleUncoveredBytes(FormSet, Storage);
    Kept[Index++] = {Storage->VarStoreId, Storage->Size, Storage->EditBuffer, Storage->Original};
    Storage->EditBuffer = NULL;
    Storage->Original = NULL;
  }
  return Kept;
}

// Gives each varstore of the reloaded formset the answers its namesake had;
// a new or resized varstore is read from its driver.
VOID RestoreAnswers(BROWSER_FORMSET *FormSet, KEPT_ANSWERS *Kept, UINTN Count) {
  BOOLEAN ReadAny = FALSE;
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Link != &FormSet->Storages; Link = Link->ForwardLink) {
    BROWSER_STORAGE *Storage = STORAGE_FROM_LINK(Link);
    BOOLEAN Found = FALSE;
    for (UINTN Index = 0; Index < Count && !Found; ++Index) {
      if (Kept[Index].EditBuffer != NULL && Kept[Index].VarStoreId == Storage->VarStoreId &&
          Kept[Index].Size == Storage->Size) {
        CopyMem(Storage->EditBuffer, Kept[Index].EditBuffer, Storage->Size);
        CopyMem(Storage->Original, Kept[Index].Original, Storage->Size);
        Found = TRUE;
      }
    }
    ReadAny = ReadAny || !Found;
  }
  if (ReadAny) {
    LoadStorages(FormSet);
  }
}

VOID FreeKeptAnswers(KEPT_ANSWERS *Kept, UINTN Count) {
  for (UINTN Index = 0; Index < Count; ++Index) {
    UINT8 *Buffers[] = {Kept[Index].EditBuffer, Kept[Index].Original};
    for (UINT8 *Buffer : Buffers) {
      if (Buffer != NULL) {
        ZeroMem(Buffer, Kept[Index].Size);
        FreePool(Buffer);
      }
    }
  }
  FreePool(Kept);
}

// Reads the formset again from the HII database and stays on the same
// form. With KeepEdits the operator's unsaved answers survive; otherwise
// they are read from the drivers.
EFI_STATUS ReloadFormSet(BROWSER_SESSION *Session, BOOLEAN KeepEdits) {
  BROWSER_FORMSET *FormSet = &Session->FormSet;
  EFI_HII_HANDLE HiiHandle = FormSet->HiiHandle;
  EFI_GUID Guid = FormSet->Guid;
  EFI_FORM_ID FormId = Session->Form->FormId;
  EFI_QUESTION_ID Highlighted = Session->Highlight != NULL ? Session->Highlight->QuestionId : 0;
  UINTN KeptCount = 0;
  KEPT_ANSWERS *Kept = KeepEdits ? KeepAnswers(FormSet, &KeptCount) : NULL;
  FreeFormSet(FormSet);
  Session->Highlight = NULL;
  EFI_STATUS Status = LoadFormSet(HiiHandle, &Guid, FormSet);
  if (!EFI_ERROR(Status)) {
    Session->Form = FindForm(FormSet, FormId);
    Status = Session->Form == NULL ? EFI_NOT_FOUND : EFI_SUCCESS;
  }
  if (!EFI_ERROR(Status) && Highlighted != 0) {
    BROWSER_STATEMENT *Same = FindQuestion(FormSet, Highlighted);
    Session->Highlight = Same != NULL && Same->Form == Session->Form ? Same : NULL;
  }
  if (!EFI_ERROR(Status)) {
    if (Kept != NULL) {
      RestoreAnswers(FormSet, Kept, KeptCount);
    } else {
      LoadStorages(FormSet);
    }
  }
  if (Kept != NULL) {
    FreeKeptAnswers(Kept, KeptCount);
  }
  return Status;
}

// One status popup on the form being left.
VOID ShowStatus(FORM_DISPLAY_PROTOCOL *Display, BROWSER_SESSION *Session, UINT32 Status) {
  BuildDisplayForm(&Session->FormSet, Session->Form, NULL, &mDisplayForm);
  mDisplayForm.BrowserStatus = Status;
  FORM_DISPLAY_USER_INPUT Input = {};
  ShowDisplayForm(Display, &Input);
  ReleaseDisplayForm(&mDisplayForm);
  mDisplayForm.BrowserStatus = BROWSER_SUCCESS;
}

// Stored settings that take effect only when the driver starts again: the
// operator is told, and the controller is disconnected and connected once
// more; a disconnect that fails is reported.
VOID Reconnect(FORM_DISPLAY_PROTOCOL *Display, BROWSER_SESSION *Session) {
  Session->ReconnectPending = FALSE;
  EFI_HANDLE Controller = Session->FormSet.DriverHandle;
  if (Controller == NULL) {
    return;
  }
  ShowStatus(Display, Session, BROWSER_RECONNECT_REQUIRED);
  if (EFI_ERROR(gBS->DisconnectController(Controller, NULL, NULL))) {
    ShowStatus(Display, Session, BROWSER_RECONNECT_FAIL);
    return;
  }
  // No driver taking the controller again is no failure of the reconnect.
  gBS->ConnectController(Controller, NULL, NULL, TRUE);
}

}  // namespace

VOID SetBrowserStatus(IN BROWSER_SESSION *Session, IN UINT32 Status, IN EFI_STRING_ID Text) {
  ClearStatus(Session);
  Session->Status = Status;
  if (Text != 0) {
    Session->StatusText = HiiGetString(Session->FormSet.HiiHandle, Text, NULL);
  }
}

VOID SetCheckStatus(IN BROWSER_SESSION *Session, IN UINT32 Status, IN CONST BROWSER_CHECK *Check) {
  SetBrowserStatus(Session, Status, Check->Error);
  FORM_DISPLAY_STATEMENT *Shown = &Session->StatusStatement;
  Shown->Signature = FORM_DISPLAY_STATEMENT_SIGNATURE;
  Shown->OpCode = const_cast<EFI_IFR_OP_HEADER *>(Check->OpCode);
  InitializeListHead(&Shown->NestStatementList);
  InitializeListHead(&Shown->OptionListHead);
}

EFI_STATUS SessionAction(IN BROWSER_SESSION *Session, IN UINT32 Action, IN UINT16 DefaultId) {
  EFI_STATUS Status = EFI_SUCCESS;
  if ((Action & BROWSER_ACTION_DISCARD) != 0) {
    DiscardStorages(&Session->FormSet);
  }
  if ((Action & BROWSER_ACTION_DEFAULT) != 0) {
    LoadDefaults(Session, DefaultId);
  }
  if ((Action & BROWSER_ACTION_SUBMIT) != 0) {
    Status = Submit(Session);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if ((Action & BROWSER_ACTION_RESET) != 0) {
    Session->Request = EFI_BROWSER_ACTION_REQUEST_RESET;
    Session->Leave = TRUE;
  }
  if ((Action & BROWSER_ACTION_EXIT) != 0) {
    Session->Leave = TRUE;
  }
  return Status;
}

EFI_STATUS RunSession(IN FORM_DISPLAY_PROTOCOL *Display, IN BROWSER_SESSION *Session, IN EFI_FORM_ID FormId) {
  BROWSER_FORMSET *FormSet = &Session->FormSet;
  Session->Form = FormId != 0 ? FindForm(FormSet, FormId) : FORM_FROM_LINK(FormSet->Forms.ForwardLink);
  if (Session->Form == NULL) {
    return EFI_NOT_FOUND;
  }
  gBrowserSession = Session;
  LoadStorages(FormSet);
  CallForm(FormSet, Session->Form, EFI_BROWSER_ACTION_FORM_OPEN);
  if (FormSetOutdated(FormSet)) {
    // The page was rebuilt as it opened (a list made afresh): it is read
    // again, and shown as it is now.
    EFI_STATUS Reloaded = ReloadFormSet(Session, FALSE);
    if (EFI_ERROR(Reloaded)) {
      gBrowserSession = NULL;
      return Reloaded;
    }
  }
  CallForm(FormSet, Session->Form, EFI_BROWSER_ACTION_RETRIEVE);
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Corrections = 0;
  while (!Session->Leave) {
    if (FormSuppressed(FormSet, Session->Form) && Session->Status == BROWSER_SUCCESS) {
      // Nothing of a suppressed form is shown: the operator is told, and
      // the form is left.
      SetBrowserStatus(Session, BROWSER_FORM_SUPPRESS, 0);
      Session->Leave = Session->HistoryCount == 0;
    }
    BuildDisplayForm(FormSet, Session->Form, Session->Highlight, &mDisplayForm);
    mDisplayForm.BrowserStatus = Session->Status;
    mDisplayForm.ErrorString = Session->StatusText;
    if (Session->Status != BROWSER_SUCCESS && Session->StatusStatement.OpCode != NULL) {
      mDisplayForm.HighLightedStatement = &Session->StatusStatement;
    }
    FORM_DISPLAY_USER_INPUT Input = {};
    // The editors write typed text into the session's one scratch string.
    Input.InputValue.Value.string = Session->Scratch;
    Status = ShowDisplayForm(Display, &Input);
    ReleaseDisplayForm(&mDisplayForm);
    mDisplayForm.BrowserStatus = BROWSER_SUCCESS;
    mDisplayForm.ErrorString = NULL;
    // The engine answers a value no option carries with a corrected one
    // and an error; anything else it fails with ends the session.
    if (EFI_ERROR(Status)) {
      if (Input.SelectedStatement == NULL || ++Corrections > kMaxCorrections) {
        break;
      }
    } else {
      Corrections = 0;
    }
    if (Session->Status != BROWSER_SUCCESS) {
      BOOLEAN Suppressed = Session->Status == BROWSER_FORM_SUPPRESS;
      ClearStatus(Session);
      if (Input.Action == BROWSER_ACTION_DISCARD) {
        DiscardStorages(FormSet);
      }
      if (Suppressed && !Session->Leave) {
        Input = {};
        Input.Action = BROWSER_ACTION_FORM_EXIT;
        ApplyUserInput(Display, Session, &Input);
      }
      continue;
    }
    ApplyUserInput(Display, Session, &Input);
    // A callback may have rebuilt a page (the one just entered, say): the
    // forms are read again, the operator's answers kept.
    if (!Session->Leave && FormSetOutdated(FormSet)) {
      Status = ReloadFormSet(Session, TRUE);
      if (EFI_ERROR(Status)) {
        break;
      }
    }
  }
  CallForm(FormSet, Session->Form, EFI_BROWSER_ACTION_FORM_CLOSE);
  ClearStatus(Session);
  if (Session->ReconnectPending) {
    Reconnect(Display, Session);
  }
  gBrowserSession = NULL;
  return Status;
}
