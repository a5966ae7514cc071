// The password dialogue the engine holds with the browser: each text the
// operator typed goes to the question's driver as a string of the formset's
// package list, which is emptied again as soon as the driver has answered.
#include "FormBrowser.h"

#include <Library/HiiLib.h>

EFI_STRING_ID SetScratchString(IN BROWSER_SESSION *Session, IN CONST CHAR16 *Text) {
  if (Session == NULL) {
    return 0;
  }
  EFI_STRING_ID Id = HiiSetString(Session->FormSet.HiiHandle, Session->Scratch, const_cast<CHAR16 *>(Text), NULL);
  if (Id != 0) {
    Session->Scratch = Id;
  }
  return Id;
}

EFI_STATUS EFIAPI BrowserPasswordCheck(IN FORM_DISPLAY_FORM *Form, IN FORM_DISPLAY_STATEMENT *Statement,
                                       IN CHAR16 *Password) {
  BROWSER_SESSION *Session = gBrowserSession;
  if (Session == NULL || Statement == NULL) {
    return EFI_UNSUPPORTED;
  }
  BROWSER_STATEMENT *Question = STATEMENT_FROM_DISPLAY(Statement);
  BROWSER_FORMSET *FormSet = &Session->FormSet;
  // Only the driver knows its password.
  if (FormSet->ConfigAccess == NULL || (Question->QuestionFlags & EFI_IFR_FLAG_CALLBACK) == 0) {
    return EFI_UNSUPPORTED;
  }
  // NULL resets the driver's dialogue state: the string id 0.
  EFI_IFR_TYPE_VALUE Value = {};
  if (Password != NULL) {
    Value.string = SetScratchString(Session, Password);
    if (Value.string == 0) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS Status = FormSet->ConfigAccess->Callback(FormSet->ConfigAccess, EFI_BROWSER_ACTION_CHANGING,
                                                      Question->QuestionId, EFI_IFR_TYPE_STRING, &Value, &Request);
  if (Password != NULL) {
    SetScratchString(Session, u"");
  }
  return Status;
}
