// The questions the editor's commands ask on the input bar.
#include "TextEditor.h"

// Runs questions through the shared input bar: one function sets it up and returns the typed text,
// and the other repeats that with a one-character answer until the key matches a choice.
EFI_STATUS MainEditorAsk(IN CONST CHAR16 *Prompt, IN UINTN Size, OUT CONST CHAR16 **Answer) {
  *Answer = NULL;
  EFI_STATUS Status = InputBarSetPrompt(Prompt);
  if (!EFI_ERROR(Status)) {
    Status = InputBarSetStringSize(Size);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = InputBarRefresh(gMainEditor.ScreenSize.Row, gMainEditor.ScreenSize.Column);
  // The input bar draws on the last row, the status bar's own, so even after ESC that bar must be
  // redrawn.
  StatusBarSetRefresh();
  if (!EFI_ERROR(Status)) {
    *Answer = InputBarGetString();
  }
  return Status;
}

EFI_STATUS MainEditorChoose(IN CONST CHAR16 *Prompt, IN CONST CHAR16 *Choices, OUT CHAR16 *Choice) {
  *Choice = CHAR_NULL;
  for (;;) {
    CONST CHAR16 *Answer = NULL;
    EFI_STATUS Status = MainEditorAsk(Prompt, 1, &Answer);
    if (Status == EFI_NOT_READY) {
      return EFI_SUCCESS;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    CONST CHAR16 Typed = ShellDebug1CharToUpper(Answer[0]);
    for (CONST CHAR16 *Walk = Choices; *Walk != CHAR_NULL; ++Walk) {
      if (Typed == *Walk) {
        *Choice = Typed;
        return EFI_SUCCESS;
      }
    }
  }
}
