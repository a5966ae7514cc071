// What tells the boot option menu from the driver option menu: the
// variables' names, the load option type and whether hidden and inactive
// options are left out.
#pragma once

#include <Library/UefiBootManagerLib.h>

#include "BootMaintenance.h"

struct BMM_OPTION_KIND {
  CONST CHAR16 *Prefix;
  CONST CHAR16 *OrderName;
  EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type;
  BMM_MENU_OPTION *Menu;
  BOOLEAN ShownOnly;
};

inline constexpr BMM_OPTION_KIND kBootOptionKind = {u"Boot", u"BootOrder", LoadOptionTypeBoot, &BootOptionMenu, TRUE};
inline constexpr BMM_OPTION_KIND kDriverOptionKind = {u"Driver", u"DriverOrder", LoadOptionTypeDriver,
                                                      &DriverOptionMenu, FALSE};
