// Structure and string walks inside one SMBIOS table's extent.
#include <Library/SmbiosWalkLib.h>

SmbiosWalk SmbiosStructureAt(IN CONST SMBIOS_TABLE_VIEW &Table, IN CONST UINT8 *At,
                             OUT SMBIOS_STRUCTURE_VIEW *Structure) {
  if (At >= Table.End) {
    return SmbiosWalk::End;
  }
  const UINTN Left = static_cast<UINTN>(Table.End - At);
  if (Left < sizeof(SMBIOS_STRUCTURE) || At[1] < sizeof(SMBIOS_STRUCTURE) || At[1] > Left) {
    return SmbiosWalk::Damaged;
  }
  // The string set ends at the first double NUL after the formatted area.
  for (UINTN End = At[1]; End + 1 < Left; End++) {
    if (At[End] == 0 && At[End + 1] == 0) {
      *Structure = {At, End + 2};
      return SmbiosWalk::Found;
    }
  }
  return SmbiosWalk::Damaged;
}

CONST CHAR8 *SmbiosStringByNumber(IN CONST SMBIOS_STRUCTURE_VIEW &Structure, IN UINT8 Number) {
  if (Number == 0) {
    return NULL;
  }
  const UINTN Last = Structure.WholeSize - 2;  // the closing NUL pair
  UINTN At = Structure.Length();
  for (UINT8 Index = 1; At <= Last; Index++) {
    CONST CHAR8 *Text = reinterpret_cast<CONST CHAR8 *>(Structure.Bytes + At);
    if (Index == Number) {
      return Text;
    }
    while (At < Last && Structure.Bytes[At] != 0) {
      At++;
    }
    At++;
    if (At > Last || Structure.Bytes[At] == 0) {
      return NULL;
    }
  }
  return NULL;
}
