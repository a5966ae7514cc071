// The editor's text commands: Go To Line, Search, Search/Replace, Cut Line
// and Paste Line.
#include "TextEditor.h"

namespace {

// Carries out the commands that move through or change the text, asking for input through the
// prompt functions and leaving the work on lines to the file buffer. Searches run as a loop of
// backup, search and question, each round starting past the previous match or its replacement. ESC
// at a prompt ends the command as a success. A cut line is held in gMainEditor until another
// replaces it.
constexpr UINTN kTextAnswer = 40;
constexpr UINTN kLineAnswer = 6;

// The answer to a text prompt in a pool copy of its own; Given is FALSE
// when the user pressed ESC.
EFI_STATUS AskText(CONST CHAR16 *Prompt, Zel::PoolPtr<CHAR16> &Text, BOOLEAN *Given) {
  *Given = FALSE;
  CONST CHAR16 *Answer = NULL;
  EFI_STATUS Status = MainEditorAsk(Prompt, kTextAnswer, &Answer);
  if (Status == EFI_NOT_READY) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Later questions go through the same input bar, so the answer is copied before the next prompt
  // can overwrite it.
  Text.Reset(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Answer), Answer)));
  if (!Text) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Given = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS NotFound() {
  StatusBarSetStatusString(u"Search String Not Found");
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS MainEditorGoToLine(VOID) {
  CONST CHAR16 *Answer = NULL;
  EFI_STATUS Status = MainEditorAsk(u"Go To Line: ", kLineAnswer, &Answer);
  if (Status == EFI_NOT_READY) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status) || *Answer == CHAR_NULL) {
    return Status;
  }
  // Not a number parses as all ones, which is no line either.
  CONST UINTN Line = ShellParseUintn(Answer);
  // Valid lines are 1 to NumLines: with 100 lines, both 0 and 101 are refused and the cursor
  // stays.
  if (Line == 0 || Line > FileBuffer.NumLines) {
    StatusBarSetStatusString(u"No Such Line");
    return EFI_SUCCESS;
  }
  FileBufferMovePosition(Line, 1);
  return EFI_SUCCESS;
}

EFI_STATUS MainEditorSearch(VOID) {
  Zel::PoolPtr<CHAR16> Search;
  BOOLEAN Given = FALSE;
  EFI_STATUS Status = AskText(u"Enter Search String: ", Search, &Given);
  if (EFI_ERROR(Status) || !Given || *Search.Get() == CHAR_NULL) {
    return Status;
  }
  UINTN Offset = 0;
  for (;;) {
    MainEditorBackup();
    if (FileBufferSearch(Search.Get(), Offset) == EFI_NOT_FOUND) {
      return NotFound();
    }
    CHAR16 Choice;
    Status = MainEditorChoose(u"Find Next (Yes/No) ?", u"YN", &Choice);
    if (EFI_ERROR(Status) || Choice != u'Y') {
      return Status;
    }
    Offset = StrLen(Search.Get());
  }
}

EFI_STATUS MainEditorSearchReplace(VOID) {
  Zel::PoolPtr<CHAR16> Search;
  Zel::PoolPtr<CHAR16> Replace;
  BOOLEAN Given = FALSE;
  EFI_STATUS Status = AskText(u"Enter Search String: ", Search, &Given);
  if (EFI_ERROR(Status) || !Given || *Search.Get() == CHAR_NULL) {
    return Status;
  }
  Status = AskText(u"Replace With: ", Replace, &Given);
  if (EFI_ERROR(Status) || !Given) {
    return Status;
  }
  CONST UINTN SearchLen = StrLen(Search.Get());
  // After a replacement the search goes on right after the new text; an
  // empty one leaves nothing to skip, so an adjacent match is still found.
  CONST UINTN ReplaceLen = StrLen(Replace.Get());
  UINTN Offset = 0;
  for (;;) {
    MainEditorBackup();
    if (FileBufferSearch(Search.Get(), Offset) == EFI_NOT_FOUND) {
      return NotFound();
    }
    CHAR16 Choice;
    Status = MainEditorChoose(u"Replace (Yes/No/All/Cancel) ?", u"YNAC", &Choice);
    if (EFI_ERROR(Status) || Choice == u'C' || Choice == CHAR_NULL) {
      return Status;
    }
    // Checked only after the answer, so N can still step through the matches of a read-only file.
    if ((Choice == u'Y' || Choice == u'A') && FileBuffer.ReadOnly) {
      StatusBarSetStatusString(u"Read Only File Can Not Be Modified");
      return EFI_SUCCESS;
    }
    if (Choice == u'A') {
      // Offset 0, as the match just found has not been replaced yet.
      return FileBufferReplaceAll(Search.Get(), Replace.Get(), 0);
    }
    // N skips the old text, Y the new: with "cat" to become "horse", the search goes on 3 or 5
    // characters further.
    Offset = SearchLen;
    if (Choice == u'Y') {
      Status = FileBufferReplace(Replace.Get(), SearchLen);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      Offset = ReplaceLen;
      MainEditorRefresh();
    }
    Status = MainEditorChoose(u"Find Next (Yes/No) ?", u"YN", &Choice);
    if (EFI_ERROR(Status) || Choice != u'Y') {
      return Status;
    }
  }
}

EFI_STATUS MainEditorCutLine(VOID) {
  EDITOR_LINE *Line = NULL;
  EFI_STATUS Status = FileBufferCutLine(&Line);
  // Nothing to cut counts as success; an error returned from a function key could make the key
  // loop report a disk error.
  if (Status == EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }
  if (!EFI_ERROR(Status) && Line != NULL) {
    // The former cut line is freed only once a new one is in hand, so a failed cut leaves it ready
    // to paste.
    EditorLineFree(gMainEditor.CutLine);
    gMainEditor.CutLine = Line;
  }
  return Status;
}

EFI_STATUS MainEditorPasteLine(VOID) {
  if (gMainEditor.CutLine == NULL) {
    StatusBarSetStatusString(u"No Line to Paste");
    return EFI_SUCCESS;
  }
  return FileBufferPasteLine();
}
