// One formset on screen: the loop that hands the current form to the
// display engine and applies each answer, the action words (submit,
// discard, defaults, reset, exit) and the status the engine reports next.
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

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

EFI_STATUS Submit(BROWSER_SESSION *Session) {
  BROWSER_FORMSET *FormSet = &Session->FormSet;
  if (BROWSER_STATEMENT *Failed = FailedNoSubmit(FormSet)) {
    SetBrowserStatus(Session, BROWSER_NO_SUBMIT_IF, Failed->NoSubmit.Error);
    Session->Highlight = Failed;
    return EFI_NOT_READY;
  }
  EFI_STATUS Status = SubmitStorages(FormSet);
  if (EFI_ERROR(Status)) {
    SetBrowserStatus(Session, BROWSER_SUBMIT_FAIL, 0);
    return Status;
  }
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
  if (Session->StatusText != NULL) {
    FreePool(Session->StatusText);
    Session->StatusText = NULL;
  }
}

// A varstore's two value buffers, taken out of a formset that is read
// again.
struct KEPT_VALUES {
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
  UINT8 *EditBuffer;
  UINT8 *Original;
};

VOID FreeKeptValues(KEPT_VALUES *Kept, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT8 *Buffers[] = {Kept[Index].EditBuffer, Kept[Index].Original};
    for (UINT8 *Buffer : Buffers) {
      if (Buffer != NULL) {
        ZeroMem(Buffer, Kept[Index].Size);
        FreePool(Buffer);
      }
    }
  }
}

// Reads the formset again and shows the same form. With KeepValues, the
// varstores keep the values they had (typed, or written by a callback);
// otherwise they are read from their drivers.
EFI_STATUS ReloadFormSet(BROWSER_SESSION *Session, BOOLEAN KeepValues) {
  BROWSER_FORMSET *FormSet = &Session->FormSet;
  EFI_HII_HANDLE HiiHandle = FormSet->HiiHandle;
  EFI_GUID Guid = FormSet->Guid;
  EFI_FORM_ID FormId = Session->Form->FormId;
  const EFI_QUESTION_ID Highlighted = Session->Highlight != NULL ? Session->Highlight->QuestionId : 0;
  UINTN KeptCount = 0;
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; KeepValues && Link != &FormSet->Storages;
       Link = Link->ForwardLink) {
    KeptCount++;
  }
  Zel::PoolPtr<KEPT_VALUES> Kept(static_cast<KEPT_VALUES *>(AllocateZeroPool((KeptCount + 1) * sizeof(KEPT_VALUES))));
  if (!Kept) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Index = 0;
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Index < KeptCount; Link = Link->ForwardLink, Index++) {
    BROWSER_STORAGE *Storage = STORAGE_FROM_LINK(Link);
    Kept[Index] = {Storage->VarStoreId, Storage->Size, Storage->EditBuffer, Storage->Original};
    Storage->EditBuffer = NULL;
    Storage->Original = NULL;
  }
  FreeFormSet(FormSet);
  Session->Highlight = NULL;
  EFI_STATUS Status = LoadFormSet(HiiHandle, &Guid, FormSet);
  Session->Form = EFI_ERROR(Status) ? NULL : FindForm(FormSet, FormId);
  if (Session->Form == NULL) {
    FreeKeptValues(Kept.Get(), KeptCount);
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  LoadStorages(FormSet);
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Link != &FormSet->Storages; Link = Link->ForwardLink) {
    BROWSER_STORAGE *Storage = STORAGE_FROM_LINK(Link);
    for (Index = 0; Index < KeptCount; Index++) {
      if (Kept[Index].VarStoreId == Storage->VarStoreId && Kept[Index].Size == Storage->Size) {
        CopyMem(Storage->EditBuffer, Kept[Index].EditBuffer, Storage->Size);
        CopyMem(Storage->Original, Kept[Index].Original, Storage->Size);
      }
    }
  }
  FreeKeptValues(Kept.Get(), KeptCount);
  // The operator stays on the question they were on, where it still is.
  BROWSER_STATEMENT *Again = KeepValues && Highlighted != 0 ? FindQuestion(FormSet, Highlighted) : NULL;
  if (Again != NULL && Again->Form == Session->Form) {
    Session->Highlight = Again;
  }
  return EFI_SUCCESS;
}

}  // namespace

VOID SetBrowserStatus(IN BROWSER_SESSION *Session, IN UINT32 Status, IN EFI_STRING_ID Text) {
  ClearStatus(Session);
  Session->Status = Status;
  if (Text != 0) {
    Session->StatusText = HiiGetString(Session->FormSet.HiiHandle, Text, NULL);
  }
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
    FORM_DISPLAY_USER_INPUT Input = {};
    // The editors write typed text into the session's one scratch string.
    Input.InputValue.Value.string = Session->Scratch;
    Status = Display->ShowForm(&mDisplayForm, &Input);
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
    if (!Session->Leave && FormSetOutdated(FormSet)) {
      // A callback rebuilt part of the page (a list its driver keeps): it
      // is read again, with the values as they are.
      Status = ReloadFormSet(Session, TRUE);
      if (EFI_ERROR(Status)) {
        break;
      }
    }
  }
  CallForm(FormSet, Session->Form, EFI_BROWSER_ACTION_FORM_CLOSE);
  ClearStatus(Session);
  gBrowserSession = NULL;
  return Status;
}
