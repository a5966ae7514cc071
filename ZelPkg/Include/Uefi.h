// Everything a UEFI image sees of the platform at its entry.
#pragma once

#include <Uefi/UefiBaseType.h>
#include <Uefi/UefiSpec.h>
