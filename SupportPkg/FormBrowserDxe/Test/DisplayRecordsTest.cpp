// The records a form is shown with: suppressed and disabled statements
// left out, grayed and read-only ones marked, values shown, the form's
// modal and locked marks, and a refresh event only while a shown question
// asks for one (by interval or by an event group).
#include <Library/UefiBootServicesTableLib.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <gtest/gtest.h>

#include "IfrBuilder.h"

namespace {

// Puts the linked records into a vector, in list order, so the tests can check their number and
// reach them by index.
std::vector<FORM_DISPLAY_STATEMENT *> Shown(FORM_DISPLAY_FORM *Display) {
  std::vector<FORM_DISPLAY_STATEMENT *> List;
  for (LIST_ENTRY *Link = Display->StatementListHead.ForwardLink; Link != &Display->StatementListHead;
       Link = Link->ForwardLink) {
    List.push_back(BASE_CR(Link, FORM_DISPLAY_STATEMENT, DisplayLink));
  }
  return List;
}

// Goes back from a display record to the browser statement it belongs to, so this works only for
// records made from such statements.
UINT16 QuestionOf(FORM_DISPLAY_STATEMENT *Statement) {
  return STATEMENT_FROM_DISPLAY(Statement)->QuestionId;
}

// One formset puts each condition around a check box of its own, so a missing or wrongly marked
// record points to the rule that failed.
TEST(DisplayRecordsTest, ConditionsChooseWhatIsShownAndHow) {
  FirmwareTestMachine Machine;
  const Bytes True = Op(EFI_IFR_TRUE_OP, false);
  const Bytes Refresh = Op(EFI_IFR_REFRESH_OP, false, {U8(2)});
  UINTN Size = 0;
  // Check box 0x10 opens a scope so that the refresh opcode belongs to it. 0x11 is suppressed,
  // 0x12 disabled, 0x13 grayed and 0x14 read-only through its question flags. The last two ends
  // close form 2 and the formset.
  UINT8 *List = PackageList({FormSet(),
                             VarStore(1, 4),
                             Form(1),
                             Op(EFI_IFR_MODAL_TAG_OP, false),
                             CheckBox(0x10, 1, 0, 0, true),
                             Refresh,
                             End(),
                             Op(EFI_IFR_SUPPRESS_IF_OP, true),
                             True,
                             CheckBox(0x11, 1, 1),
                             End(),
                             Op(EFI_IFR_DISABLE_IF_OP, true),
                             True,
                             CheckBox(0x12, 1, 1),
                             End(),
                             Op(EFI_IFR_GRAY_OUT_IF_OP, true),
                             True,
                             CheckBox(0x13, 1, 2),
                             End(),
                             Op(EFI_IFR_CHECKBOX_OP, false, {Question(0x14, 1, 3, EFI_IFR_FLAG_READ_ONLY), U8(0)}),
                             End(),
                             Form(2),
                             Op(EFI_IFR_LOCKED_OP, false),
                             CheckBox(0x20, 1, 0),
                             End(),
                             End()},
                            &Size);
  BROWSER_FORMSET Loaded;
  ASSERT_EQ(ReadFormSet(List, Size, nullptr, &Loaded), EFI_SUCCESS);
  // Byte 0 is the value of check box 0x10. It is set directly in the edit buffer, which is where
  // the display record has to take it from.
  STORAGE_FROM_LINK(Loaded.Storages.ForwardLink)->EditBuffer[0] = 1;

  FORM_DISPLAY_FORM Display = {};
  // The caller prepares the hot key list: the zeroed structure has null links, which are not a
  // valid empty list.
  InitializeListHead(&Display.HotKeyListHead);
  BuildDisplayForm(&Loaded, FindForm(&Loaded, 1), FindQuestion(&Loaded, 0x13), &Display);
  std::vector<FORM_DISPLAY_STATEMENT *> First = Shown(&Display);
  // Of the five check boxes on form 1, 0x11 and 0x12 leave no record at all.
  ASSERT_EQ(First.size(), 3u);
  EXPECT_EQ(QuestionOf(First[0]), 0x10);
  EXPECT_EQ(First[0]->CurrentValue.Value.b, TRUE);
  EXPECT_EQ(First[0]->Attribute, 0u);
  EXPECT_EQ(QuestionOf(First[1]), 0x13);
  // The whole attribute is compared, so a grayed statement must not be marked read-only as well.
  EXPECT_EQ(First[1]->Attribute, static_cast<UINT32>(HII_DISPLAY_GRAYOUT));
  EXPECT_EQ(QuestionOf(First[2]), 0x14);
  EXPECT_EQ(First[2]->Attribute, static_cast<UINT32>(HII_DISPLAY_READONLY));
  // The statement passed in was 0x13, and its display record is the second one shown.
  EXPECT_EQ(Display.HighLightedStatement, First[1]);
  EXPECT_EQ(Display.Attribute, static_cast<UINT32>(HII_DISPLAY_MODAL));
  EXPECT_NE(Display.FormRefreshEvent, nullptr) << "the first check box refreshes every 2 seconds";
  // Releasing closes the refresh event and empties the statement list, which lets the same
  // structure take form 2 next.
  ReleaseDisplayForm(&Display);
  EXPECT_EQ(Display.FormRefreshEvent, nullptr);
  EXPECT_TRUE(IsListEmpty(&Display.StatementListHead));

  // Form 2 has no refreshing question and gets no statement to highlight, so both fields must be
  // null and not carry over from form 1.
  BuildDisplayForm(&Loaded, FindForm(&Loaded, 2), nullptr, &Display);
  EXPECT_EQ(Shown(&Display).size(), 1u);
  EXPECT_EQ(Display.Attribute, static_cast<UINT32>(HII_DISPLAY_LOCK));
  EXPECT_EQ(Display.FormRefreshEvent, nullptr);
  EXPECT_EQ(Display.HighLightedStatement, nullptr);
  ReleaseDisplayForm(&Display);
  FreeFormSet(&Loaded);
}

// An event of type EVT_NOTIFY_SIGNAL needs a notify function, even when there is nothing to do.
VOID EFIAPI Nothing(IN EFI_EVENT, IN VOID *) {}

// Signals group Group through an event of its own, as a driver would.
void SignalGroup(const EFI_GUID &Group) {
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Nothing, nullptr, &Group, &Event), EFI_SUCCESS);
  // Signaling one event of a group signals every event in it, so this reaches the form's event
  // without holding its handle.
  ASSERT_EQ(gBS->SignalEvent(Event), EFI_SUCCESS);
  gBS->CloseEvent(Event);
}

// Follows the refresh event of one form through a foreign signal, its own signal and its release.
TEST(DisplayRecordsTest, ASignalOfAQuestionsEventGroupWakesTheForm) {
  FirmwareTestMachine Machine;
  const EFI_GUID Group = {0x6a1f3c2e, 0x11d2, 0x4b7a, {0x9e, 0x05, 0x3c, 0x44, 0x21, 0x7b, 0x8d, 0x10}};
  // Differs from Group in the last byte only, so a comparison of part of the GUID would show up.
  const EFI_GUID Other = {0x6a1f3c2e, 0x11d2, 0x4b7a, {0x9e, 0x05, 0x3c, 0x44, 0x21, 0x7b, 0x8d, 0x11}};
  UINTN Size = 0;
  // Two check boxes name the same group. One signal of it must still wake the form only once.
  UINT8 *List = PackageList({FormSet(), VarStore(1, 4), Form(1), CheckBox(0x10, 1, 0, 0, true),
                             Op(EFI_IFR_REFRESH_ID_OP, false, {GuidBytes(Group)}), End(), CheckBox(0x11, 1, 1, 0, true),
                             Op(EFI_IFR_REFRESH_ID_OP, false, {GuidBytes(Group)}), End(), End(), End()},
                            &Size);
  BROWSER_FORMSET Loaded;
  ASSERT_EQ(ReadFormSet(List, Size, nullptr, &Loaded), EFI_SUCCESS);
  FORM_DISPLAY_FORM Display = {};
  InitializeListHead(&Display.HotKeyListHead);
  BuildDisplayForm(&Loaded, FindForm(&Loaded, 1), nullptr, &Display);
  ASSERT_NE(Display.FormRefreshEvent, nullptr);
  SignalGroup(Other);
  EXPECT_EQ(gBS->CheckEvent(Display.FormRefreshEvent), EFI_NOT_READY) << "another group leaves the form alone";
  SignalGroup(Group);
  // CheckEvent clears the signaled state when it reports success, so the next check is not ready
  // unless the event was signaled a second time.
  EXPECT_EQ(gBS->CheckEvent(Display.FormRefreshEvent), EFI_SUCCESS);
  EXPECT_EQ(gBS->CheckEvent(Display.FormRefreshEvent), EFI_NOT_READY) << "one signal, one wake";
  ReleaseDisplayForm(&Display);
  EXPECT_EQ(Display.FormRefreshEvent, nullptr);
  SignalGroup(Group);  // nothing of the released form is left listening
  FreeFormSet(&Loaded);
}

}  // namespace
