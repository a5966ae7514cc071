// An HII database and string protocol as firmware code, for a firmware
// whose own database cannot hold what the images register (forms, for
// one). Package lists are checked before they are stored and kept as
// bytes; string packages are read in place and rebuilt when a string
// changes.
#pragma once

#include <Uefi.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>

// Installs the database and string protocols on *Handle (a new handle when
// it is NULL). Where the firmware has protocols of its own, they are
// replaced on their handles instead, so that every lookup finds these; the
// firmware's package lists are not carried over.
EFI_STATUS EFIAPI HiiDatabaseInstall(IN OUT EFI_HANDLE *Handle);

// The instances that HiiDatabaseInstall installs.
extern EFI_HII_DATABASE_PROTOCOL gZelHiiDatabase;
extern EFI_HII_STRING_PROTOCOL gZelHiiString;
