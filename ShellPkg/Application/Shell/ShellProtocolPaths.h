// Path text helpers shared by the shell protocol's file members and its
// wildcard searches.
#pragma once

#include <Uefi.h>

// Appends Count characters of Source (0: all) to the pool string *Text whose
// buffer holds *Size bytes, growing it. On allocation failure the string is
// freed, *Text becomes NULL and the result is FALSE.
BOOLEAN AppendPathText(IN OUT CHAR16 **Text, IN OUT UINTN *Size, IN CONST CHAR16 *Source, IN UINTN Count);

// A new pool copy of a path that has a mapping name, with a relative rest
// ("fs0:a") placed in that mapping's current directory ("fs0:\dir\a").
// NULL for a path without ":" or when memory runs out.
CHAR16 *ResolveOnMapping(IN CONST CHAR16 *Path);

// A new pool path of the current directory joined with the relative Path;
// a leading "\" joins it to the current mapping's root instead. NULL when
// there is no current directory or memory runs out.
CHAR16 *JoinWithCurrentDirectory(IN CONST CHAR16 *Path);
