// The shell's own shell-parameters protocol instance, the arguments swapped
// into it for each command, and the splitting of a command line into an
// argument vector (blanks, double quotes and '^' escapes).
//
//   ShellParametersProtocol.cpp  instance, installation, argument swaps
//   ShellArgumentSplit.cpp       splitting a line into arguments
#pragma once

#include "Shell.h"
#include "ShellExecute.h"

// Creates the shell's instance on its image handle, with the arguments of
// the image's load options and of "ShellOpt". *RootShellInstance becomes
// TRUE when no parent shell had put an instance there.
EFI_STATUS InstallParametersInterface(OUT EFI_SHELL_PARAMETERS_PROTOCOL **NewShellParameters,
                                      OUT BOOLEAN *RootShellInstance);

// Puts the parent's instance back (or uninstalls this one) and frees Params
// with its argument strings.
EFI_STATUS RemoveParametersInterface(IN OUT EFI_SHELL_PARAMETERS_PROTOCOL *Params);

// Splits CommandLine into a new vector of pool strings. On an unclosed
// quote the arguments before it stay in *Argv and *Argc.
EFI_STATUS SplitIntoArguments(IN CONST CHAR16 *CommandLine, IN BOOLEAN StripQuotes, OUT CHAR16 ***Argv,
                              OUT UINTN *Argc);

// Reads the argument at *Walker into *Buffer (BufferSize in bytes) and
// moves *Walker past it; *Walker becomes NULL when nothing could be read.
EFI_STATUS TakeNextArgument(IN OUT CHAR16 **Walker, IN OUT CHAR16 **Buffer, IN UINTN BufferSize,
                            IN BOOLEAN StripQuotes);

// The blank or terminator that ends the argument at String; NULL when a
// quote in it is never closed.
CHAR16 *FindArgumentEnd(IN CONST CHAR16 *String);

// The first character of String in Set that does not follow
// EscapeCharacter (0: no escaping), or String's terminator.
CHAR16 *FindFirstOfSet(IN CONST CHAR16 *String, IN CONST CHAR16 *Set, IN CHAR16 EscapeCharacter);

// Splits CommandLine into Params' vector (scripts keep their quotes). The
// old vector goes to *OldArgv and *OldArgc when they are given (both or
// neither) and is not freed.
EFI_STATUS ReplaceArguments(IN OUT EFI_SHELL_PARAMETERS_PROTOCOL *Params, IN CONST CHAR16 *CommandLine,
                            IN COMMAND_KIND Kind, OUT CHAR16 ***OldArgv OPTIONAL, OUT UINTN *OldArgc OPTIONAL);

// Frees Params' vector and puts the saved one back; the saved pair becomes
// NULL and 0.
VOID PutBackArguments(IN OUT EFI_SHELL_PARAMETERS_PROTOCOL *Params, IN OUT CHAR16 ***OldArgv, IN OUT UINTN *OldArgc);
