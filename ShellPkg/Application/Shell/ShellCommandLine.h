// The prompt loop's single pass, the per-line list of buffers to free, the
// command history, and the preparation every command line goes through
// before it is classified and run: trimming, the leading alias, variable
// references and the "-?" help request.
#pragma once

#include "Shell.h"

// One prompt pass: shows the prompt, reads a line from standard input and
// runs it; then frees what the line left on the buffer-to-free list.
EFI_STATUS PromptAndRunOneLine(VOID);

// Puts Buffer on the buffer-to-free list and returns it; NULL for NULL or
// when the list entry cannot be allocated (Buffer is then not kept).
VOID *KeepUntilCommandEnd(IN VOID *Buffer);

// Saves the buffer-to-free list into Saved and starts an empty one;
// ReleaseCommandBuffers frees what the current level collected and puts the
// saved list back.
VOID SetAsideFreeList(OUT LIST_ENTRY *Saved);
VOID ReleaseCommandBuffers(IN LIST_ENTRY *Saved);

// Appends a copy of Line to the command history, dropping the oldest line
// once the history is full.
VOID RememberHistoryLine(IN CONST CHAR16 *Line);

// Removes blanks and tabs at both ends of *Line, in place.
EFI_STATUS StripOuterBlanks(IN OUT CHAR16 **Line);

// The first occurrence of Find in Source; with CheckForEscape an occurrence
// right after '^' does not count.
CHAR16 *FindUnescapedText(IN CONST CHAR16 *Source, IN CONST CHAR16 *Find, IN BOOLEAN CheckForEscape);

// TRUE when the text strictly between the two '%' is a variable name.
BOOLEAN IsVariableNameBetweenPercents(IN CONST CHAR16 *BeginPercent, IN CONST CHAR16 *EndPercent);

// Replaces *Word by a pool copy of its alias value when it has one.
EFI_STATUS LookUpAliasWord(IN OUT CHAR16 **Word);

// Replaces the line's first word by its alias, once.
EFI_STATUS ExpandLeadingAlias(IN OUT CHAR16 **CmdLine);

// A new pool line with every variable and loop-variable reference replaced.
CHAR16 *ExpandVariableRefs(IN CONST CHAR16 *CmdLine);

// Removes the references to undefined variables from CmdLine, in place.
EFI_STATUS DropUnknownVariableRefs(IN OUT CHAR16 *CmdLine);

// Replaces *CmdLine by its expansion; NULL and EFI_OUT_OF_RESOURCES when
// memory runs out.
EFI_STATUS ExpandVariablesInPlace(IN OUT CHAR16 **CmdLine);

// Turns a line with a "-?" argument into "help " followed by the line.
EFI_STATUS RewriteHelpRequest(IN OUT CHAR16 **CmdLine);

// The whole preparation of a command line, in its fixed order.
EFI_STATUS PrepareCommandLine(IN OUT CHAR16 **CmdLine);
