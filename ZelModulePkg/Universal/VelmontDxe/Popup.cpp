// The browser's status popup before a form is drawn, the countdown of a
// timed warning, the plain popup box of the string editor, and the wait for
// a key, the form's refresh event or a time-out.
#include "FormDisplay.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Shows the browser's status, draws popup boxes and waits for events. ShowBrowserStatusPopup takes
// a text from StatusText, then asks for one of two keys, runs a countdown or waits for Enter.
// During a countdown this struct links the key loop in ShowCountdownPopup with the timer callback
// CountdownTick, which signals WaitEvent at the end and sets TimerClosed so that the timer is not
// closed twice. It lives on the stack of ShowCountdownPopup, so the timer must be closed before
// that returns.
struct COUNTDOWN_CONTEXT {
  EFI_EVENT WaitEvent;
  EFI_EVENT TimerEvent;
  UINT8 *Remaining;
  CONST CHAR16 *Message;
  BOOLEAN TimerClosed;
};

// CreateEvent demands a notify function for EVT_NOTIFY_WAIT, even when there is nothing to do.
VOID EFIAPI IgnoreWaitEvent(IN EFI_EVENT Event, IN VOID *Context) {}

// Draws the number before lowering it: 3 shows 3, 2 and 1, and the fourth tick ends the countdown.
VOID EFIAPI CountdownTick(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Countdown = static_cast<COUNTDOWN_CONTEXT *>(Context);
  if (*Countdown->Remaining != 0) {
    CHAR16 Number[8];
    UnicodeSPrint(Number, sizeof(Number), u"%d", static_cast<INT32>(*Countdown->Remaining));
    ShowPopupDialog(NULL, gEngineStrings.EmptyString, Countdown->Message, gEngineStrings.PressEnter,
                    gEngineStrings.EmptyString, Number, NULL);
    --*Countdown->Remaining;
    return;
  }
  gBS->CloseEvent(Event);
  // Set before the signal, so the woken loop finds it TRUE and leaves the timer alone.
  Countdown->TimerClosed = TRUE;
  gBS->SignalEvent(Countdown->WaitEvent);
}

VOID ShowCountdownPopup(CONST CHAR16 *Message, UINT8 Seconds) {
  COUNTDOWN_CONTEXT Countdown = {NULL, NULL, &Seconds, Message, FALSE};
  // WaitForEvent rejects EVT_NOTIFY_SIGNAL events, and the timer is one, so the end is reported
  // through this second event.
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_CALLBACK, IgnoreWaitEvent, NULL, &Countdown.WaitEvent);
  ASSERT_EFI_ERROR(Status);
  Status =
      gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountdownTick, &Countdown, &Countdown.TimerEvent);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return;
  }
  // Runs the first tick at once, without waiting a full period. SetTimer counts in 100 ns units,
  // so the period is one second.
  gBS->SignalEvent(Countdown.TimerEvent);
  Status = gBS->SetTimer(Countdown.TimerEvent, TimerPeriodic, 10000000);
  ASSERT_EFI_ERROR(Status);
  for (;;) {
    EFI_INPUT_KEY Key;
    Status = gST->ConIn->ReadKeyStroke(gST->ConIn, &Key);
    // Pending keys are read until none is left before the loop blocks; those other than Enter are
    // dropped.
    if (!EFI_ERROR(Status)) {
      if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
        break;
      }
      continue;
    }
    if (Status != EFI_NOT_READY) {
      continue;
    }
    EFI_EVENT Events[2] = {Countdown.WaitEvent, gST->ConIn->WaitForKey};
    UINTN Index = 0;
    gBS->WaitForEvent(2, Events, &Index);
    if (Index == 0) {
      break;
    }
  }
  gBS->CloseEvent(Countdown.WaitEvent);
  if (!Countdown.TimerClosed) {
    gBS->CloseEvent(Countdown.TimerEvent);
  }
}

// The text of a status: the rule's own string, the browser's text, or the
// engine's default; FromId tells whether the caller frees it.
CHAR16 *StatusText(UINT32 Status, UINT8 *TimeOut, BOOLEAN *FromId) {
  *TimeOut = 0;
  *FromId = FALSE;
  FORM_DISPLAY_STATEMENT *Highlighted = gFormData->HighLightedStatement;
  CONST EFI_IFR_OP_HEADER *OpCode = Highlighted != NULL ? Highlighted->OpCode : NULL;
  EFI_STRING_ID Id = 0;
  if (Status == BROWSER_WARNING_IF && OpCode != NULL) {
    ASSERT(OpCode->OpCode == EFI_IFR_WARNING_IF_OP);
    // The time-out is byte 4, hence the length of 5. It holds even if the id is 0 and the text
    // comes from further down.
    if (OpCode->OpCode == EFI_IFR_WARNING_IF_OP && OpCode->Length >= 5) {
      Id = GetPromptStringId(OpCode);
      *TimeOut = reinterpret_cast<CONST UINT8 *>(OpCode)[4];
    }
  } else if (OpCode != NULL && OpCode->Length >= 4 &&
             ((Status == BROWSER_NO_SUBMIT_IF && OpCode->OpCode == EFI_IFR_NO_SUBMIT_IF_OP) ||
              (Status == BROWSER_INCONSISTENT_IF && OpCode->OpCode == EFI_IFR_INCONSISTENT_IF_OP))) {
    // These rules keep their message id right after the header, where other opcodes keep the
    // prompt, so the same reader serves.
    Id = GetPromptStringId(OpCode);
  }
  if (Id != 0) {
    *FromId = TRUE;
    return GetDisplayString(Id, gFormData->HiiHandle);
  }
  // This text stays with the form data, so FromId remains FALSE.
  if (gFormData->ErrorString != NULL) {
    return gFormData->ErrorString;
  }
  switch (Status) {
    case BROWSER_SUBMIT_FAIL:
      return gEngineStrings.SaveFailed;
    case BROWSER_FORM_NOT_FOUND:
      return gEngineStrings.FormNotFound;
    case BROWSER_FORM_SUPPRESS:
      return gEngineStrings.FormSuppress;
    case BROWSER_PROTOCOL_NOT_FOUND:
      return gEngineStrings.ProtocolNotFound;
    case BROWSER_SUBMIT_FAIL_NO_SUBMIT_IF:
      return gEngineStrings.NoSubmitIfFailed;
    case BROWSER_RECONNECT_REQUIRED:
      return gEngineStrings.ReconnectRequired;
    case BROWSER_RECONNECT_FAIL:
      return gEngineStrings.ReconnectFailed;
    case BROWSER_RECONNECT_SAVE_CHANGES:
      return gEngineStrings.ReconnectConfirmChanges;
    default:
      return gEngineStrings.BrowserError;
  }
}

}  // namespace

// Redraws the box after each key that doesn't match. A caller that allows Esc has to tell it apart
// by ScanCode.
EFI_INPUT_KEY PopupUntil(IN CONST CHAR16 *Chars, IN BOOLEAN AllowEsc, IN CONST CHAR16 *Line1, IN CONST CHAR16 *Line2) {
  EFI_INPUT_KEY Key;
  for (;;) {
    ShowPopupDialog(&Key, gEngineStrings.EmptyString, Line1, Line2, gEngineStrings.EmptyString, NULL);
    if (AllowEsc && Key.ScanCode == SCAN_ESC_KEY) {
      return Key;
    }
    for (CONST CHAR16 *Char = Chars; *Char != CHAR_NULL; ++Char) {
      // Setting bit 0x20 makes letters match in either case: Y is 0x59 and y is 0x79, and both
      // give 0x79. Keys without a character are ruled out first, since 0 | 0x20 would match a
      // space.
      if (Key.UnicodeChar != CHAR_NULL && (Key.UnicodeChar | 0x20) == (*Char | 0x20)) {
        return Key;
      }
    }
  }
}

VOID ShowMessageUntilEnter(IN CONST CHAR16 *Message) {
  CONST CHAR16 Enter[2] = {CHAR_CARRIAGE_RETURN, CHAR_NULL};
  EFI_INPUT_KEY Key;
  do {
    ShowPopupDialog(&Key, gEngineStrings.EmptyString, Message, gEngineStrings.PressEnter, gEngineStrings.EmptyString,
                    NULL);
  } while (Key.UnicodeChar != Enter[0]);
}

VOID ShowBrowserStatusPopup(VOID) {
  UINT32 Status = gFormData->BrowserStatus;
  if (Status == BROWSER_SUCCESS) {
    return;
  }
  UINT8 TimeOut;
  BOOLEAN FromId;
  CHAR16 *Text = StatusText(Status, &TimeOut, &FromId);
  CONST CHAR16 *Prompt = NULL;
  CONST CHAR16 *DiscardKey = NULL;
  CONST CHAR16 *OtherKey = NULL;
  if (Status == BROWSER_SUBMIT_FAIL) {
    Prompt = gEngineStrings.DiscardOrGoTo;
    DiscardKey = gEngineStrings.DiscardKey;
    OtherKey = gEngineStrings.GoToKey;
  } else if (Status == BROWSER_SUBMIT_FAIL_NO_SUBMIT_IF) {
    Prompt = gEngineStrings.DiscardOrCheck;
    DiscardKey = gEngineStrings.DiscardKey;
    OtherKey = gEngineStrings.CheckKey;
  } else if (Status == BROWSER_RECONNECT_SAVE_CHANGES) {
    Prompt = gEngineStrings.SaveOrDiscard;
    DiscardKey = gEngineStrings.NoKey;
    OtherKey = gEngineStrings.YesKey;
  }
  if (Prompt != NULL) {
    ASSERT_NOT_NULL(gUserInput);
    CHAR16 Chars[3] = {DiscardKey[0], OtherKey[0], CHAR_NULL};
    EFI_INPUT_KEY Key = PopupUntil(Chars, FALSE, Text, Prompt);
    if (gUserInput != NULL) {
      // PopupUntil returns one of the two keys here, so anything but the discard key is the other
      // one. For the save question, No gives DISCARD and Yes gives GOTO.
      gUserInput->Action =
          (Key.UnicodeChar | 0x20) == (DiscardKey[0] | 0x20) ? BROWSER_ACTION_DISCARD : BROWSER_ACTION_GOTO;
    }
  } else if (TimeOut > 0) {
    ShowCountdownPopup(Text, TimeOut);
  } else {
    ShowMessageUntilEnter(Text);
  }
  // The other texts belong to the engine or the form data and must not be freed here.
  if (FromId) {
    FreePool(Text);
  }
}

// Returns 1 for a key, 2 for the time-out and 3 for the form's refresh event.
UINTN WaitForUserEvent(IN EFI_EVENT KeyEvent) {
  EFI_EVENT Events[3];
  UINTN Count = 0;
  Events[Count++] = KeyEvent;
  BOOLEAN HasRefresh = gFormData->FormRefreshEvent != NULL;
  if (HasRefresh) {
    Events[Count++] = gFormData->FormRefreshEvent;
  }
  EFI_EVENT Timer = NULL;
  UINT64 TimeOut = FormTimeoutSeconds(gFormData);
  if (TimeOut != 0) {
    gBS->CreateEvent(EVT_TIMER, 0, NULL, NULL, &Timer);
    gBS->SetTimer(Timer, TimerRelative, TimeOut);
    Events[Count++] = Timer;
  }
  UINTN Index = 0;
  EFI_STATUS Status = gBS->WaitForEvent(Count, Events, &Index);
  ASSERT_EFI_ERROR(Status);
  if (Timer != NULL) {
    gBS->CloseEvent(Timer);
  }
  if (Index == 0) {
    return 1;
  }
  // The timer's index shifts: it is 2 behind a refresh event and 1 without one, so Index alone
  // can't tell the two apart.
  return Index == 1 && HasRefresh ? 3 : 2;
}

UINTN PopupBoxTop(IN UINTN NumberOfLines) {
  UINTN Height = gStatementDimensions.BottomRow - gStatementDimensions.TopRow;
  // A box taller than the area starts at its top row, never above it.
  if (Height < NumberOfLines + 4) {
    return gStatementDimensions.TopRow;
  }
  // With TopRow 3, BottomRow 23 and 4 lines this gives (20 - 4 - 2) / 2 + 3 - 1 = 9, and the box
  // with its borders covers rows 9 to 14. The test above also keeps the unsigned subtraction from
  // wrapping.
  return (Height - NumberOfLines - 2) / 2 + gStatementDimensions.TopRow - 1;
}

// NumberOfLines must match the count of strings passed, none of them null. An empty string makes a
// blank row, and one that starts with a space gets an inverse bar.
VOID DrawMultiLinePopup(IN UINTN RequestedWidth, IN UINTN NumberOfLines, ...) {
  UINTN Width = gStatementDimensions.RightColumn - gStatementDimensions.LeftColumn;
  gST->ConOut->SetAttribute(gST->ConOut, PopupTextAttr());
  if (Width < RequestedWidth + 2) {
    RequestedWidth = Width - 2;
  }
  // For columns 0 to 80 and a requested width of 40, Start is 20 and End 61, with the right bar at
  // 60.
  UINTN Start = (Width - RequestedWidth - 2) / 2 + gStatementDimensions.LeftColumn + 1;
  UINTN End = Start + RequestedWidth + 1;
  UINTN Top = PopupBoxTop(NumberOfLines);
  // The corners stand above and below the side bars at Start and
  // Start + RequestedWidth.
  auto Border = [&](UINTN Row, CHAR16 Left, CHAR16 Right) {
    PrintCharAtPos(Start, Row, Left);
    for (UINTN Column = Start + 1; Column + 1 < End; ++Column) {
      PrintCharAtPos(static_cast<UINTN>(-1), static_cast<UINTN>(-1), BOXDRAW_HORIZONTAL);
    }
    PrintCharAtPos(static_cast<UINTN>(-1), static_cast<UINTN>(-1), Right);
  };
  Border(Top, BOXDRAW_DOWN_RIGHT, BOXDRAW_DOWN_LEFT);
  VA_LIST Lines;
  VA_START(Lines, NumberOfLines);
  for (UINTN Index = 0; Index < NumberOfLines; ++Index) {
    CONST CHAR16 *Line = VA_ARG(Lines, CONST CHAR16 *);
    UINTN Row = Top + 1 + Index;
    BlankLines(Start, End, Row, Row, PopupTextAttr());
    if (Line[0] == u' ') {
      BlankLines(Start + 1, Start + RequestedWidth, Row, Row, PopupInverseAttr());
    }
    if (Line[0] != CHAR_NULL) {
      UINTN LineWidth = GetStringWidth(Line) / 2;
      // A text as wide as the area or wider starts just inside the left bar, as the subtraction
      // could wrap.
      UINTN Column = Width > LineWidth ? (Width - LineWidth) / 2 + gStatementDimensions.LeftColumn + 1 : Start + 1;
      PrintTextAt(Column, Row, Line);
    }
    // Ends the inverse colour before the bars. They are drawn last because the blanking and a long
    // text would cover them.
    gST->ConOut->SetAttribute(gST->ConOut, PopupTextAttr());
    PrintCharAtPos(Start, Row, BOXDRAW_VERTICAL);
    PrintCharAtPos(Start + RequestedWidth, Row, BOXDRAW_VERTICAL);
  }
  VA_END(Lines);
  Border(Top + NumberOfLines + 1, BOXDRAW_UP_RIGHT, BOXDRAW_UP_LEFT);
}
