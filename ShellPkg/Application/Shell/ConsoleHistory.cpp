// F7 in the line editor: the command history, numbered, one screen at a
// time.
#include "FileHandleWrappers.h"

#include <Library/BaseLib.h>
#include <Library/ShellLib.h>

VOID PrintCommandHistory(IN CONST UINTN ScreenColumns, IN CONST UINTN ScreenRows, IN CONST UINTN Indent) {
  ShellPrintFormat(-1, -1, u"\n");
  if (ScreenColumns == 0) {
    return;
  }
  LIST_ENTRY *Head = &ShellInfoObject.CommandHistory.Link;
  UINTN RowsPrinted = 0;
  UINT32 Counter = 0;
  for (LIST_ENTRY *Link = GetFirstNode(Head); !IsListHead(Head, Link); Link = GetNextNode(Head, Link)) {
    CONST CHAR16 *Line = (CONST CHAR16 *)((BUFFER_LIST_ENTRY *)Link)->Buffer;
    if (Line == NULL) {
      Line = u"";
    }
    Counter++;
    UINTN LineCount = (StrLen(Line) + Indent + 1) / ScreenColumns + 1;
    // Pause before the entry would push the first rows off the screen.
    if (RowsPrinted + LineCount >= ScreenRows) {
      ShellAskUserHii(PromptEnterContinue, STR_SHELL_ENTER_TO_CONT, ShellInfoObject.HiiHandle, NULL);
      RowsPrinted = 0;
    }
    ShellPrintFormat(-1, -1, u"%2d. %s\n", Counter, Line);
    RowsPrinted += LineCount;
  }
}
