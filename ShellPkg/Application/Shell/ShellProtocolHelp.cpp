// A command's help text through the shell protocol.
#include "ShellProtocol.h"

#include "ShellManParser.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// Fetches help text from manual pages: a command for which ShellCommandGetManFileName gives a file
// is looked up there, and any other name serves as its own man file name. A name ending in ".efi",
// in any letter case, is first cut to a temporary copy without the ending, which then stands for
// both file and command.
BOOLEAN EndsWithEfi(IN CONST CHAR16 *Name) {
  UINTN Length = StrLen(Name);
  // Below five characters nothing would stand before the ending: ".efi" alone gives FALSE, "a.efi"
  // passes.
  if (Length < 5) {
    return FALSE;
  }
  CONST CHAR16 *Tail = Name + Length - 4;
  return Tail[0] == u'.' && (Tail[1] | 0x20) == u'e' && (Tail[2] | 0x20) == u'f' && (Tail[3] | 0x20) == u'i';
}

}  // namespace

EFI_STATUS EFIAPI EfiShellGetHelpText(IN CONST CHAR16 *Command, IN CONST CHAR16 *Sections OPTIONAL,
                                      OUT CHAR16 **HelpText) {
  if (Command == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CONST CHAR16 *ManFileName = ShellCommandGetManFileName(Command);
  if (ManFileName != NULL) {
    return GetManPageText(ManFileName, Command, Sections, HelpText);
  }
  if (!EndsWithEfi(Command)) {
    return GetManPageText(Command, Command, Sections, HelpText);
  }
  // An application's help lives under its name without ".efi".
  UINTN Length = StrLen(Command) - 4;
  CHAR16 *Short = (CHAR16 *)AllocateZeroPool((Length + 1) * sizeof(CHAR16));
  if (Short == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Short, Command, Length * sizeof(CHAR16));
  EFI_STATUS Status = GetManPageText(Short, Short, Sections, HelpText);
  FreePool(Short);
  return Status;
}
