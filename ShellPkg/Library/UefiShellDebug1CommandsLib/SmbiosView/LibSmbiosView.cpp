// Version gates of the published SMBIOS tables.
#include "SmbiosView.h"

BOOLEAN SmbiosVersionAbove(IN CONST SMBIOS_TABLE_VIEW &Table, IN UINT8 Major, IN UINT8 Minor) {
  return Table.Major > Major || (Table.Major == Major && Table.Minor > Minor);
}
