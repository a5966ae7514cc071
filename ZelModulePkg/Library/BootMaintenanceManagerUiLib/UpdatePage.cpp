// The pages built at run time: the formset's forms are frames of two
// labels, and each page's questions go between them when the user enters
// it, from the menus as they are then.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

#include "BootMaintenance.h"
#include "BootMaintenanceManagerUiLibStrDefs.h"

namespace {

using OpCodeHandle = Zel::Owner<VOID *, HiiFreeOpCodeHandle>;

// State shared by the page builders: the start handle collects the opcodes of the page being built
// and is replaced for each new page, while the end handle holds one label and serves them all.
VOID *mStartOpCodeHandle = NULL;
VOID *mEndOpCodeHandle = NULL;

// Drops whatever the previous page had collected and starts again with the label alone.
// HiiUpdateForm finds the place to insert by this label, so Number must be one that the target
// form contains.
VOID NewStartLabel(IN UINT16 Number) {
  if (mStartOpCodeHandle != NULL) {
    HiiFreeOpCodeHandle(mStartOpCodeHandle);
  }
  mStartOpCodeHandle = HiiAllocateOpCodeHandle();
  ASSERT_REPORTING(mStartOpCodeHandle != NULL, "mStartOpCodeHandle != ((void *) 0)");
  HiiCreateLabelOpCode(mStartOpCodeHandle, Number);
}

}  // namespace

// CurrentPageId and CommitOffered must be set before this call. The link back to the main form is
// added only when no commit is offered; otherwise the page ends with the save and discard actions.
VOID *BmmBeginPage(IN BMM_PRIVATE_DATA *Private) {
  NewStartLabel(Private->CurrentPageId);
  if (!Private->CommitOffered) {
    HiiCreateGotoOpCode(mStartOpCodeHandle, FORM_MAIN_ID, STR_FORM_GOTO_MAIN, STR_FORM_GOTO_MAIN, 0, FORM_MAIN_ID);
  }
  return mStartOpCodeHandle;
}

// Must follow the page's questions, since opcodes appear in the order they were added. Nothing
// reaches the form until HiiUpdateForm replaces what lies between its two labels. CommitOffered
// should be as it was at BmmBeginPage, or the page mixes both layouts.
VOID BmmEndPage(IN BMM_PRIVATE_DATA *Private) {
  if (Private->CommitOffered) {
    HiiCreateSubTitleOpCode(mStartOpCodeHandle, STR_NULL_STRING, 0, 0, 0);
    HiiCreateActionOpCode(mStartOpCodeHandle, KEY_VALUE_SAVE_AND_EXIT, STR_SAVE_AND_EXIT, STR_NULL_STRING,
                          EFI_IFR_FLAG_CALLBACK, 0);
  }
  HiiCreateActionOpCode(mStartOpCodeHandle, KEY_VALUE_NO_SAVE_AND_EXIT, STR_NO_SAVE_AND_EXIT, STR_NULL_STRING,
                        EFI_IFR_FLAG_CALLBACK, 0);
  HiiUpdateForm(Private->BmmHiiHandle, &gBootMaintFormSetGuid, Private->CurrentPageId, mStartOpCodeHandle,
                mEndOpCodeHandle);
}

namespace {

VOID BuildDeletePage(IN BMM_PRIVATE_DATA *Private, IN CONST BMM_MENU_OPTION &Menu, IN BOOLEAN SkipLegacy,
                     IN EFI_QUESTION_ID QuestionBase, IN UINT16 OffsetBase, IN OUT UINT8 *Delete,
                     IN OUT UINT8 *OldDelete, IN CONST UINT8 *DeleteMark) {
  ASSERT(Menu.MenuNumber <= BMM_MAX_ENTRIES);
  Private->CommitOffered = TRUE;
  BmmBeginPage(Private);
  // The bound is repeated here because ASSERT can be compiled out, and the answer arrays are
  // indexed by menu position.
  for (UINTN Index = 0; Index < Menu.MenuNumber && Index < BMM_MAX_ENTRIES; ++Index) {
    BMM_MENU_ENTRY *Entry = BmmGetMenuEntry(&Menu, Index);
    auto *Load = static_cast<BMM_LOAD_CONTEXT *>(Entry->Context);
    // A skipped entry still uses up its index. If entry 1 is left out, entry 2 keeps question
    // QuestionBase + 2 and offset OffsetBase + 2, so an answer always leads back to the right menu
    // entry.
    if (SkipLegacy && Load->IsLegacyPath) {
      continue;
    }
    Load->MarkedForDelete = FALSE;
    // A box the user did not tick on this visit starts clear.
    if (Delete[Index] != 0 && DeleteMark[Index] == 0) {
      // Cleared in both copies, so that the current and the old answers agree on this box.
      Delete[Index] = 0;
      OldDelete[Index] = 0;
    }
    HiiCreateCheckBoxOpCode(mStartOpCodeHandle, static_cast<EFI_QUESTION_ID>(QuestionBase + Index), BMM_VARSTORE_ID,
                            static_cast<UINT16>(OffsetBase + Index), Entry->DisplayStringToken, Entry->HelpStringToken,
                            EFI_IFR_FLAG_CALLBACK, 0, NULL);
  }
  BmmEndPage(Private);
}

VOID BuildOrderPage(IN EFI_FORM_ID PageId, IN CONST BMM_MENU_OPTION &Menu, IN BMM_PRIVATE_DATA *Private) {
  BOOLEAN Boot = PageId == FORM_BOOT_CHG_ID;
  UINT32 *Order = Boot ? Private->BmmFakeNvData.BootOptionOrder : Private->BmmFakeNvData.DriverOptionOrder;
  UINT32 *OldOrder = Boot ? Private->BmmOldNvData.BootOptionOrder : Private->BmmOldNvData.DriverOptionOrder;
  // An order changed but not yet saved is shown as the user left it.
  if (CompareMem(Order, OldOrder, BMM_MAX_ENTRIES * sizeof(UINT32)) == 0) {
    if (Boot) {
      BmmGetBootOptionOrder(Private);
    } else {
      BmmGetDriverOptionOrder(Private);
    }
  }
  OpCodeHandle Options(HiiAllocateOpCodeHandle());
  ASSERT_REPORTING(Options.Get() != NULL, "OptionsOpCodeHandle != ((void *) 0)");
  // Options are added in the sequence of Order, which is the sequence the list shows. A zero ends
  // the array, and a number with no menu entry adds nothing.
  for (UINTN Index = 0; Index < BMM_MAX_ENTRIES && Order[Index] != 0; ++Index) {
    for (UINTN Entry = 0; Entry < Menu.MenuNumber; ++Entry) {
      BMM_MENU_ENTRY *Option = BmmGetMenuEntry(&Menu, Entry);
      // Numbers are stored plus one because zero marks the end. An Order of 3, 1, 0 lists option 2
      // and then option 0.
      if (Option->OptionNumber + 1 == Order[Index]) {
        HiiCreateOneOfOptionOpCode(Options.Get(), Option->DisplayStringToken, 0, EFI_IFR_TYPE_NUM_SIZE_32,
                                   Order[Index]);
        break;
      }
    }
  }
  // With no entries there is nothing to put in order, so the question is left out.
  if (Menu.MenuNumber > 0) {
    HiiCreateOrderedListOpCode(
        mStartOpCodeHandle, Boot ? BOOT_OPTION_ORDER_QUESTION_ID : DRIVER_OPTION_ORDER_QUESTION_ID, BMM_VARSTORE_ID,
        static_cast<UINT16>(Boot ? OFFSET_OF(BMM_FAKE_NV_DATA, BootOptionOrder)
                                 : OFFSET_OF(BMM_FAKE_NV_DATA, DriverOptionOrder)),
        STR_CHANGE_ORDER, STR_CHANGE_ORDER, 0, 0, EFI_IFR_TYPE_NUM_SIZE_32, BMM_MAX_ENTRIES, Options.Get(), NULL);
  }
}

// Here an option's value is its position in the menu, unlike the order page, where it is the
// option number plus one.
VOID CreateBootNextOneOf(IN VOID *Start) {
  if (BootOptionMenu.MenuNumber == 0) {
    return;
  }
  OpCodeHandle Options(HiiAllocateOpCodeHandle());
  ASSERT_REPORTING(Options.Get() != NULL, "OptionsOpCodeHandle != ((void *) 0)");
  BOOLEAN AnyNext = FALSE;
  for (UINTN Index = 0; Index < BootOptionMenu.MenuNumber; ++Index) {
    BMM_MENU_ENTRY *Entry = BmmGetMenuEntry(&BootOptionMenu, Index);
    BOOLEAN Next = static_cast<BMM_LOAD_CONTEXT *>(Entry->Context)->IsNextBoot;
    AnyNext = AnyNext || Next;
    HiiCreateOneOfOptionOpCode(Options.Get(), Entry->DisplayStringToken, Next ? EFI_IFR_OPTION_DEFAULT : 0,
                               EFI_IFR_TYPE_NUM_SIZE_32, Index);
  }
  // The choice of none is the default only when no entry is marked as next, so the question has a
  // default either way.
  HiiCreateOneOfOptionOpCode(Options.Get(), STR_NONE, AnyNext ? 0 : EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_32,
                             BMM_NO_BOOT_NEXT);
  HiiCreateOneOfOpCode(Start, BOOT_NEXT_QUESTION_ID, BMM_VARSTORE_ID, OFFSET_OF(BMM_FAKE_NV_DATA, BootNextIndex),
                       STR_BOOT_NEXT, STR_BOOT_NEXT_HELP, 0, EFI_IFR_NUMERIC_SIZE_4, Options.Get(), NULL);
}

}  // namespace

// Has to run before any page is built, because every update except the main page's passes the end
// handle. Label 0 is only a placeholder until NewStartLabel replaces the handle for a real page.
VOID BmmInitLabels(VOID) {
  NewStartLabel(0);
  mEndOpCodeHandle = HiiAllocateOpCodeHandle();
  ASSERT_REPORTING(mEndOpCodeHandle != NULL, "mEndOpCodeHandle != ((void *) 0)");
  HiiCreateLabelOpCode(mEndOpCodeHandle, LABEL_END);
}

VOID BmmFreeLabels(VOID) {
  if (mStartOpCodeHandle != NULL) {
    HiiFreeOpCodeHandle(mStartOpCodeHandle);
    // Resetting to NULL keeps a repeated call, or a later NewStartLabel, from freeing the handle
    // twice.
    mStartOpCodeHandle = NULL;
  }
  if (mEndOpCodeHandle != NULL) {
    HiiFreeOpCodeHandle(mEndOpCodeHandle);
    mEndOpCodeHandle = NULL;
  }
}

// Sending a start label with nothing after it empties the space between the form's labels.
VOID BmmCleanPage(IN EFI_FORM_ID PageId, IN BMM_PRIVATE_DATA *Private) {
  NewStartLabel(PageId);
  HiiUpdateForm(Private->BmmHiiHandle, &gBootMaintFormSetGuid, PageId, mStartOpCodeHandle, mEndOpCodeHandle);
}

// Goes around BmmBeginPage and BmmEndPage, so the page shows the title alone, with no link back
// and no save or discard action.
VOID BmmBuildTitlePage(IN BMM_PRIVATE_DATA *Private, IN EFI_FORM_ID PageId, IN EFI_STRING_ID Title) {
  NewStartLabel(PageId);
  HiiCreateSubTitleOpCode(mStartOpCodeHandle, Title, 0, 0, 0);
  HiiUpdateForm(Private->BmmHiiHandle, &gBootMaintFormSetGuid, PageId, mStartOpCodeHandle, mEndOpCodeHandle);
}

VOID BmmBuildPageBody(IN EFI_FORM_ID PageId, IN BMM_PRIVATE_DATA *Private) {
  // The cleaning goes by PageId but the body goes by CurrentPageId, so the caller must have made
  // them the same for both to reach one form.
  BmmCleanPage(PageId, Private);
  // Set before BmmBeginPage, which reads it to decide on the link to the main form.
  Private->CommitOffered = TRUE;
  VOID *Start = BmmBeginPage(Private);
  if (PageId == FORM_BOOT_CHG_ID) {
    BuildOrderPage(PageId, BootOptionMenu, Private);
  } else if (PageId == FORM_DRV_CHG_ID) {
    BuildOrderPage(PageId, DriverOptionMenu, Private);
  } else {
    BmmBuildConsolePage(PageId, Private, Start);
  }
  BmmEndPage(Private);
}

VOID BmmBuildDeleteBootPage(IN BMM_PRIVATE_DATA *Private) {
  // TRUE leaves legacy boot entries off the page. The driver page below passes FALSE and lists its
  // whole menu, up to BMM_MAX_ENTRIES.
  BuildDeletePage(Private, BootOptionMenu, TRUE, BOOT_OPTION_DEL_QUESTION_ID,
                  OFFSET_OF(BMM_FAKE_NV_DATA, BootOptionDel), Private->BmmFakeNvData.BootOptionDel,
                  Private->BmmOldNvData.BootOptionDel, Private->BmmFakeNvData.BootDelMark);
}

VOID BmmBuildDeleteDriverPage(IN BMM_PRIVATE_DATA *Private) {
  BuildDeletePage(Private, DriverOptionMenu, FALSE, DRIVER_OPTION_DEL_QUESTION_ID,
                  OFFSET_OF(BMM_FAKE_NV_DATA, DriverOptionDel), Private->BmmFakeNvData.DriverOptionDel,
                  Private->BmmOldNvData.DriverOptionDel, Private->BmmFakeNvData.DriverDelMark);
}

VOID BmmBuildMainPage(IN BMM_PRIVATE_DATA *Private) {
  // The main form has its own pair of labels, so it uses local handles. They are freed on return,
  // and a page held in mStartOpCodeHandle is not disturbed.
  OpCodeHandle Start(HiiAllocateOpCodeHandle());
  OpCodeHandle End(HiiAllocateOpCodeHandle());
  ASSERT_REPORTING(Start.Get() != NULL, "StartOpCodeHandle != ((void *) 0)");
  ASSERT_REPORTING(End.Get() != NULL, "EndOpCodeHandle != ((void *) 0)");
  HiiCreateLabelOpCode(Start.Get(), LABEL_FORM_MAIN_START);
  HiiCreateLabelOpCode(End.Get(), LABEL_FORM_MAIN_END);
  HiiCreateGotoOpCode(Start.Get(), FORM_BOOT_SETUP_ID, STR_FORM_BOOT_SETUP_TITLE, STR_FORM_BOOT_SETUP_HELP,
                      EFI_IFR_FLAG_CALLBACK, FORM_BOOT_SETUP_ID);
  HiiCreateGotoOpCode(Start.Get(), FORM_DRIVER_SETUP_ID, STR_FORM_DRIVER_SETUP_TITLE, STR_FORM_DRIVER_SETUP_HELP,
                      EFI_IFR_FLAG_CALLBACK, FORM_DRIVER_SETUP_ID);
  HiiCreateGotoOpCode(Start.Get(), FORM_CON_MAIN_ID, STR_FORM_CON_MAIN_TITLE, STR_FORM_CON_MAIN_HELP,
                      EFI_IFR_FLAG_CALLBACK, FORM_CON_MAIN_ID);
  // The target is the main form itself; the key value passed as question id is what tells this
  // entry apart in the callback.
  HiiCreateGotoOpCode(Start.Get(), FORM_MAIN_ID, STR_BOOT_FROM_FILE, STR_BOOT_FROM_FILE_HELP, EFI_IFR_FLAG_CALLBACK,
                      KEY_VALUE_BOOT_FROM_FILE);
  HiiCreateSubTitleOpCode(Start.Get(), STR_NULL_STRING, 0, 0, 0);
  // Adds nothing when there are no boot options, and the timeout then follows the subtitle
  // directly.
  CreateBootNextOneOf(Start.Get());
  // The two-byte size flag and the 0xFFFF maximum go together, so any 16-bit timeout can be
  // entered. A step of 0 means that the value is typed in.
  HiiCreateNumericOpCode(Start.Get(), BOOT_TIME_OUT_QUESTION_ID, BMM_VARSTORE_ID,
                         OFFSET_OF(BMM_FAKE_NV_DATA, BootTimeout), STR_NUM_AUTO_BOOT, STR_HLP_AUTO_BOOT,
                         EFI_IFR_FLAG_CALLBACK, EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC, 0, 0xFFFF, 0, NULL);
  HiiUpdateForm(Private->BmmHiiHandle, &gBootMaintFormSetGuid, FORM_MAIN_ID, Start.Get(), End.Get());
}
