// What the comparators share.
#pragma once

#include <Uefi.h>
#include <Protocol/UnicodeCollation.h>

// The Unicode collation 2 protocol, located on each use; a failed locate
// is a status assertion.
EFI_UNICODE_COLLATION_PROTOCOL *InternalSortLibCollation();
