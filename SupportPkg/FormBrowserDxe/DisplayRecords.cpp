// The records the display engine reads for one form: the statements that
// are not suppressed or disabled, with their values, attributes and
// options, the form's attributes and the refresh event its questions ask
// for (a timer, or the signal of an event group they name).
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// 100 ns units per second, for timer periods.
constexpr UINT64 kTimerTicksPerSecond = 10000000;
// Distinct refresh event groups one form listens to.
constexpr UINTN kMaxRefreshGroups = 8;

// The events of the shown form's refresh groups, closed with the form.
EFI_EVENT mGroupEvents[kMaxRefreshGroups];
UINTN mGroupCount = 0;

// A signal of a group the form's questions name wakes the engine through
// the form's own refresh event.
VOID EFIAPI SignalFormRefresh(IN EFI_EVENT Event, IN VOID *Context) {
  gBS->SignalEvent(static_cast<EFI_EVENT>(Context));
}

BOOLEAN GroupListed(CONST EFI_GUID **Groups, UINTN Count, CONST EFI_GUID *Group) {
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (CompareGuid(Groups[Index], Group)) {
      return TRUE;
    }
  }
  return FALSE;
}

// One event in each group, all signalling Refresh.
VOID ListenToGroups(CONST EFI_GUID **Groups, UINTN Count, EFI_EVENT Refresh) {
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (!EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SignalFormRefresh, Refresh, Groups[Index],
                                      &mGroupEvents[mGroupCount]))) {
      ++mGroupCount;
    }
  }
}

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
  CONST EFI_GUID *Groups[kMaxRefreshGroups];
  UINTN GroupCount = 0;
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
    if (Statement->RefreshByGroup && GroupCount < kMaxRefreshGroups &&
        !GroupListed(Groups, GroupCount, &Statement->RefreshGroup)) {
      Groups[GroupCount++] = &Statement->RefreshGroup;
    }
  }
  if ((Refresh == 0 && GroupCount == 0) ||
      EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Display->FormRefreshEvent))) {
    return;
  }
  if (Refresh != 0) {
    gBS->SetTimer(Display->FormRefreshEvent, TimerPeriodic, Refresh * kTimerTicksPerSecond);
  }
  ListenToGroups(Groups, GroupCount, Display->FormRefreshEvent);
}

VOID ReleaseDisplayForm(IN OUT FORM_DISPLAY_FORM *Display) {
  for (; mGroupCount > 0; --mGroupCount) {
    gBS->CloseEvent(mGroupEvents[mGroupCount - 1]);
  }
  if (Display->FormRefreshEvent != NULL) {
    gBS->CloseEvent(Display->FormRefreshEvent);
    Display->FormRefreshEvent = NULL;
  }
  InitializeListHead(&Display->StatementListHead);
  InitializeListHead(&Display->StatementListOSF);
  Display->HighLightedStatement = NULL;
}
