// Facts read from a loaded PE/COFF or TE image.
#pragma once

#include <Uefi.h>

// The file name the image's CodeView debug entry names ("NB10", "RSDS" or
// "MTOC"), inside the image; NULL when there is none. Every header,
// directory and name is read only within the ImageSize bytes at Pe32Data,
// and the name must end inside them.
CHAR8 *EFIAPI PeCoffGetDebugFileName(IN VOID *Pe32Data, IN UINTN ImageSize);
