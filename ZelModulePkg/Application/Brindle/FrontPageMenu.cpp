// The front page's menu, inserted between its labels each time the page is
// built: the languages, the pages of the front-page class, Continue and
// Reset.
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/ResourceOwners.h>
#include <Protocol/DisplayProtocol.h>

#include "FrontPage.h"

namespace {

// The owner of an opcode handle.
using OpCodeHandle = Zel::Owner<VOID *, HiiFreeOpCodeHandle>;

VOID AddEmptyLine(IN VOID *Handle) {
  HiiCreateSubTitleOpCode(Handle, STR_EMPTY_LINE, 0, 0, 0);
}

VOID FillFrontPageMenu(IN EFI_HII_HANDLE HiiHandle, IN VOID *Handle) {
  CreateLanguageMenu(HiiHandle, Handle);
  AddEmptyLine(Handle);
  AddFrontPageFormSetList(HiiHandle, &gFrontPageClassGuid, Handle);
  AddEmptyLine(Handle);
  HiiCreateActionOpCode(Handle, FRONT_PAGE_CONTINUE_QUESTION, STR_CONTINUE, STR_CONTINUE, EFI_IFR_FLAG_CALLBACK, 0);
  HiiCreateActionOpCode(Handle, FRONT_PAGE_RESET_QUESTION, STR_RESET, STR_RESET, EFI_IFR_FLAG_CALLBACK, 0);
}

}  // namespace

VOID BuildFrontPageMenu(VOID) {
  OpCodeHandle Start(HiiAllocateOpCodeHandle());
  OpCodeHandle End(HiiAllocateOpCodeHandle());
  ASSERT_NOT_NULL(Start.Get());
  ASSERT_NOT_NULL(End.Get());
  HiiCreateLabelOpCode(Start.Get(), FRONT_PAGE_MENU_START_LABEL);
  HiiCreateLabelOpCode(End.Get(), FRONT_PAGE_MENU_END_LABEL);
  FillFrontPageMenu(gFrontPageHiiHandle, Start.Get());
  HiiUpdateForm(gFrontPageHiiHandle, &gFrontPageFormSetGuid, FRONT_PAGE_FORM_ID, Start.Get(), End.Get());
}
