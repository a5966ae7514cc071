// Everything a UEFI image sees of the platform at its entry.
#pragma once

#include <Uefi/DataTypes.h>
#include <Uefi/SystemTable.h>
