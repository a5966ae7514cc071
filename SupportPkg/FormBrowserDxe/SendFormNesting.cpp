// SendForm called again from a driver's callback while a formset is shown
// (a file chooser opened from a page, say): the inner call runs a session
// of its own on the same screen and display form, so what the outer call
// keeps outside its session record is put aside here and given back when
// the inner call ends. The outer session's own record (formset, form,
// highlight, pending answers, history) is untouched meanwhile, and its
// next turn of the ShowForm loop builds and draws its form afresh.
#include "FormBrowser.h"

#include <Library/DebugLib.h>

namespace {

EFI_SCREEN_DESCRIPTOR mScreen = {};
UINTN mSendFormDepth = 0;
BOOLEAN mEngineShowing = FALSE;

}  // namespace

EFI_STATUS EnterSendForm(IN CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions OPTIONAL, OUT BROWSER_OUTER_STATE *Outer) {
  // While the engine is inside ShowForm (a password check calling the
  // driver) its menu is built over the outer form; an inner form would tear
  // it down under it.
  if (mSendFormDepth == BROWSER_MAX_SENDFORM_DEPTH || mEngineShowing) {
    return EFI_ACCESS_DENIED;
  }
  Outer->Session = gBrowserSession;
  Outer->Screen = mScreen;
  Outer->ScreenDimensions = mDisplayForm.ScreenDimensions;
  ++mSendFormDepth;
  gBrowserSession = NULL;
  if (ScreenDimensions != NULL) {
    mScreen = *ScreenDimensions;
  }
  mDisplayForm.ScreenDimensions = ScreenDimensions != NULL ? &mScreen : NULL;
  return EFI_SUCCESS;
}

VOID LeaveSendForm(IN CONST BROWSER_OUTER_STATE *Outer) {
  ASSERT(mSendFormDepth > 0);
  --mSendFormDepth;
  mScreen = Outer->Screen;
  mDisplayForm.ScreenDimensions = Outer->ScreenDimensions;
  gBrowserSession = Outer->Session;
}

EFI_STATUS ShowDisplayForm(IN FORM_DISPLAY_PROTOCOL *Display, OUT FORM_DISPLAY_USER_INPUT *Input) {
  mEngineShowing = TRUE;
  EFI_STATUS Status = Display->ShowForm(&mDisplayForm, Input);
  mEngineShowing = FALSE;
  return Status;
}
