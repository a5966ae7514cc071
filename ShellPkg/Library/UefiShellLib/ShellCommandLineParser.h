// The parse itself, on a given argument vector: ShellParamParse feeds it the
// running image's Argv, the fuzz target feeds it arbitrary ones.
#pragma once

#include <Library/ShellLib.h>

EFI_STATUS EFIAPI InternalShellParamParseArgs(IN CONST SHELL_OPTION_ROW *CheckList, OUT LIST_ENTRY **CheckPackage,
                                              OUT CHAR16 **ProblemParam OPTIONAL, IN BOOLEAN AutoPageBreak,
                                              IN CONST CHAR16 **Argv, IN UINTN Argc, IN BOOLEAN AlwaysAllowNumbers);
