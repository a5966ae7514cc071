// Questions on the console: one key for yes/no kinds, a line of text for
// free answers. Ctrl-C (the shell's break event) ends any question that
// waits for more than one key.
#include <Uefi.h>
#include <Protocol/SimpleTextIn.h>

#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Asks a question, waits for keys through the firmware's console input and returns the answer in
// pool memory. ShellAskUser prints the prompt, then loops over ReadKey for the kinds that need a
// particular key or a whole line, and takes a single key for the others. AnswerFor maps keys to
// answers for the yes/no and Enter kinds. The result passes to the caller through Response or is
// freed when there is none, and ShellAskUserHii adds only the lookup of the prompt string.
EFI_STATUS ReadKey(EFI_INPUT_KEY *Key) {
  UINTN Index = 0;
  EFI_STATUS Status = gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gST->ConIn->ReadKeyStroke(gST->ConIn, Key);
}

// The answer a key gives to a question of this kind, AnswerNone when the
// key is not one of its keys.
UINT32 AnswerFor(SHELL_PROMPT_KIND Type, CHAR16 Char) {
  // For this kind only Enter counts, so the letters below are not looked at.
  if (Type == PromptEnterContinue) {
    return Char == u'\r' ? AnswerContinue : AnswerNone;
  }
  switch (Char) {
    case u'y':
    case u'Y':
      return AnswerYes;
    case u'n':
    case u'N':
      return AnswerNo;
    case u'c':
    case u'C':
      // A plain yes/no question has no cancel answer, so the key is ignored and the caller keeps
      // waiting.
      return Type == PromptYesNo ? AnswerNone : AnswerCancel;
    case u'a':
    case u'A':
      return Type == PromptYesNoAllCancel ? AnswerAll : AnswerNone;
    default:
      return AnswerNone;
  }
}

}  // namespace

EFI_STATUS EFIAPI ShellAskUser(IN SHELL_PROMPT_KIND Type, IN CHAR16 *Prompt OPTIONAL, IN OUT VOID **Response OPTIONAL) {
  // PromptAnyKeyContinue has to stay the highest kind. The unsigned cast makes a negative value
  // fail the check too.
  ASSERT(UINT32(Type) <= PromptAnyKeyContinue);
  EFI_STATUS Status = EFI_UNSUPPORTED;
  UINT32 *Answer = nullptr;
  CHAR16 *Text = nullptr;
  UINTN TextSize = 0;
  // Free text grows its own string in Text. Every other kind answers with one UINT32, so the
  // caller must read *Response according to Type.
  if (Type != PromptFreeText) {
    Answer = static_cast<UINT32 *>(AllocateZeroPool(sizeof(UINT32)));
    if (Answer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (Prompt != nullptr) {
    ShellPrintFormat(-1, -1, u"%s", Prompt);
  }
  EFI_INPUT_KEY Key = {};
  switch (Type) {
    case PromptYesNo:
    case PromptYesNoCancel:
    case PromptYesNoAllCancel:
    case PromptEnterContinue:
      *Answer = AnswerNone;
      while (*Answer == AnswerNone) {
        // Tested before each wait, so a break also ends a question that has been given only wrong
        // keys.
        if (ShellCheckExecutionBreak()) {
          Status = EFI_ABORTED;
          break;
        }
        Status = ReadKey(&Key);
        if (EFI_ERROR(Status)) {
          break;
        }
        // The kind with "all" echoes only codes 32 to 127. The other kinds in this group echo
        // whatever arrives, so Enter is echoed as well.
        if (Type != PromptYesNoAllCancel || (Key.UnicodeChar >= 32 && Key.UnicodeChar <= 127)) {
          ShellPrintFormat(-1, -1, u"%c", Key.UnicodeChar);
        }
        *Answer = AnswerFor(Type, Key.UnicodeChar);
      }
      break;
    case PromptFreeText:
      while (TRUE) {
        if (ShellCheckExecutionBreak()) {
          Status = EFI_ABORTED;
          break;
        }
        Status = ReadKey(&Key);
        if (EFI_ERROR(Status)) {
          break;
        }
        ShellPrintFormat(-1, -1, u"%c", Key.UnicodeChar);
        // Enter ends the text and is not stored in it.
        if (Key.UnicodeChar == u'\r') {
          // Enter on an empty line still answers, with an empty text.
          if (Text == nullptr && ShellStrAppendGrow(&Text, &TextSize, u"", 0) == nullptr) {
            Status = EFI_OUT_OF_RESOURCES;
          }
          break;
        }
        // The append takes a string, so the key is wrapped in one with a terminator.
        CHAR16 Char[2] = {Key.UnicodeChar, 0};
        if (ShellStrAppendGrow(&Text, &TextSize, Char, 1) == nullptr) {
          Status = EFI_OUT_OF_RESOURCES;
          break;
        }
      }
      break;
    case PromptQuitContinue:
      Status = ReadKey(&Key);
      if (!EFI_ERROR(Status)) {
        ShellPrintFormat(-1, -1, u"%c", Key.UnicodeChar);
        *Answer = (Key.UnicodeChar == u'q' || Key.UnicodeChar == u'Q') ? AnswerQuit : AnswerContinue;
      }
      break;
    case PromptAnyKeyContinue:
      *Answer = AnswerNone;
      if (ShellCheckExecutionBreak()) {
        Status = EFI_ABORTED;
        break;
      }
      Status = ReadKey(&Key);
      ASSERT_EFI_ERROR(Status);
      *Answer = AnswerContinue;
      break;
  }
  // This also runs after a break or an error, so *Response can hold an allocated answer despite a
  // failing status, and the caller has to free it. Free text that failed before its first
  // character leaves *Response as it was.
  if (Response != nullptr) {
    if (Answer != nullptr) {
      *Response = Answer;
    } else if (Text != nullptr) {
      *Response = Text;
    }
  } else {
    if (Answer != nullptr) {
      FreePool(Answer);
    }
    if (Text != nullptr) {
      FreePool(Text);
    }
  }
  ShellPrintFormat(-1, -1, u"\r\n");
  return Status;
}

EFI_STATUS EFIAPI ShellAskUserHii(IN SHELL_PROMPT_KIND Type, IN EFI_STRING_ID HiiFormatStringId,
                                  IN EFI_HII_HANDLE HiiFormatHandle, IN OUT VOID **Response OPTIONAL) {
  CHAR16 *Prompt = HiiGetString(HiiFormatHandle, HiiFormatStringId, nullptr);
  // HiiGetString returns NULL for an unknown string. The question is then asked without a prompt.
  EFI_STATUS Status = ShellAskUser(Type, Prompt, Response);
  if (Prompt != nullptr) {
    FreePool(Prompt);
  }
  return Status;
}
