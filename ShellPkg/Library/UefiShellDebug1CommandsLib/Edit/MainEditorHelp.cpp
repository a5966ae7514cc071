// The help screen of Ctrl-E: the keys and their commands, until Ctrl-W.
#include "TextEditor.h"

namespace {

// Draws a fixed table of key names over the text rows, then holds the keyboard until Ctrl-W
// arrives. Other keys are read and dropped, so no editor command runs while the help is up. On
// leaving, the text area is marked for redrawing and drawn again, since the help changed the
// screen but not the buffer.
constexpr CHAR16 kHelpEnd = 0x17;  // Ctrl-W

// 23 rows of 60 columns from screen row 2 on.
constexpr CONST CHAR16 *kHelpLines[] = {
    u"Help                                                        ",
    u"                                                            ",
    u"Control Key   Function Key   Command                        ",
    u"-----------   ------------   -----------------              ",
    u"Ctrl-G        F1             Go To Line                     ",
    u"Ctrl-S        F2             Save File                      ",
    u"Ctrl-Q        F3             Exit                           ",
    u"Ctrl-F        F4             Search                         ",
    u"Ctrl-R        F5             Search/Replace                 ",
    u"Ctrl-K        F6             Cut Line                       ",
    u"Ctrl-U        F7             Paste Line                     ",
    u"Ctrl-O        F8             Open File                      ",
    u"Ctrl-T        F9             File Type                      ",
    u"                                                            ",
    u"Use Ctrl-W to exit this help                                ",
    u"                                                            ",
    u"                                                            ",
    u"                                                            ",
    u"                                                            ",
    u"                                                            ",
    u"                                                            ",
    u"                                                            ",
    u"------------------------------------------------------------",
};

}  // namespace

EFI_STATUS MainEditorHelp(VOID) {
  // MainEditorInit refuses screens of fewer than 3 rows, so this cannot wrap below zero. On 25
  // rows it gives 23, the whole table; a smaller screen loses the last lines but keeps the status
  // bar's row clear.
  CONST UINTN TextRows = gMainEditor.ScreenSize.Row - 2;
  for (UINTN Index = 0; Index < ARRAY_SIZE(kHelpLines) && Index < TextRows; ++Index) {
    // Console rows count from 0, so index 0 lands on screen row 2, below the title bar.
    ShellPrintFormat(0, static_cast<INT32>(Index + 1), u"%E%s%N", kHelpLines[Index]);
  }
  for (;;) {
    EFI_INPUT_KEY Key = {};
    // ReadKeyStroke fails at once when no key is waiting; the loop then blocks on the key event
    // instead of spinning.
    if (EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
      UINTN Index = 0;
      gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
      continue;
    }
    if (Key.UnicodeChar == kHelpEnd) {
      break;
    }
  }
  FileBufferNeedRefresh = TRUE;
  FileBufferRefresh();
  return EFI_SUCCESS;
}
