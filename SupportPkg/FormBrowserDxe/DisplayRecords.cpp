// The records the display engine reads for one form: the statements that
// are not suppressed or disabled, with their values, attributes and
// options, the form's attributes and the refresh event its questions ask
// for.
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// 100 ns units per second, for timer periods.
constexpr UINT64 kTimerTicksPerSecond = 10000000;

BOOLEAN Hidden(BROWSER_FORMSET *FormSet, BROWSER_STATEMENT *Statement) {
  return ConditionHolds(FormSet, Statement->Condition, EFI_IFR_SUPPRESS_IF_OP) ||
         ConditionHolds(FormSet, Statement->Condition, EFI_IFR_DISABLE_IF_OP);
}

BOOLEAN QuestionChanged(BROWSER_STATEMENT *Statement) {
  BROWSER_STORAGE *Storage = Statement->Storage;
  return Storage != NULL && CompareMem(Storage->EditBuffer + Statement->VarOffset,
                                       Storage->Original + Statement->VarOffset, Statement->Width) != 0;
}

}  // namespace

BOOLEAN FormSuppressed(IN BROWSER_FORMSET *FormSet, IN BROWSER_FORM *Form) {
  return ConditionHolds(FormSet, Form->Condition, EFI_IFR_SUPPRESS_IF_OP);
}

VOID BuildDisplayForm(IN BROWSER_FORMSET *FormSet, IN BROWSER_FORM *Form, IN BROWSER_STATEMENT *Highlight OPTIONAL,
                      IN OUT FORM_DISPLAY_FORM *Display) {
  InitializeListHead(&Display->StatementListHead);
  InitializeListHead(&Display->StatementListOSF);
  InsertNodeAtTail(&Display->StatementListOSF, &FormSet->FormSetStatement.DisplayLink);
  CopyGuid(&Display->FormSetGuid, &FormSet->Guid);
  Display->HiiHandle = FormSet->HiiHandle;
  Display->FormId = Form->FormId;
  Display->FormTitle = Form->Title;
  Display->Attribute = (Form->Modal ? HII_DISPLAY_MODAL : 0) | (Form->Locked ? HII_DISPLAY_LOCK : 0);
  Display->SettingChangedFlag = FormSetChanged(FormSet);
  Display->HighLightedStatement = NULL;
  Display->FormRefreshEvent = NULL;
  UINT8 Refresh = 0;
  for (LIST_ENTRY *Link = Form->Statements.ForwardLink; Link != &Form->Statements; Link = Link->ForwardLink) {
    BROWSER_STATEMENT *Statement = STATEMENT_FROM_LINK(Link);
    if (Hidden(FormSet, Statement)) {
      continue;
    }
    FORM_DISPLAY_STATEMENT *Shown = &Statement->Display;
    Shown->Attribute = 0;
    if (ConditionHolds(FormSet, Statement->Condition, EFI_IFR_GRAY_OUT_IF_OP)) {
      Shown->Attribute |= HII_DISPLAY_GRAYOUT;
    }
    if ((Statement->QuestionFlags & EFI_IFR_FLAG_READ_ONLY) != 0) {
      Shown->Attribute |= HII_DISPLAY_READONLY;
    }
    ReadQuestionValue(Statement, &Shown->CurrentValue);
    Shown->SettingChangedFlag = QuestionChanged(Statement);
    InsertNodeAtTail(&Display->StatementListHead, &Shown->DisplayLink);
    if (Statement == Highlight) {
      Display->HighLightedStatement = Shown;
    }
    if (Statement->RefreshInterval != 0 && (Refresh == 0 || Statement->RefreshInterval < Refresh)) {
      Refresh = Statement->RefreshInterval;
    }
  }
  if (Refresh != 0 && !EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Display->FormRefreshEvent))) {
    gBS->SetTimer(Display->FormRefreshEvent, TimerPeriodic, Refresh * kTimerTicksPerSecond);
  }
}

VOID ReleaseDisplayForm(IN OUT FORM_DISPLAY_FORM *Display) {
  if (Display->FormRefreshEvent != NULL) {
    gBS->CloseEvent(Display->FormRefreshEvent);
    Display->FormRefreshEvent = NULL;
  }
  InitializeListHead(&Display->StatementListHead);
  InitializeListHead(&Display->StatementListOSF);
  Display->HighLightedStatement = NULL;
}
