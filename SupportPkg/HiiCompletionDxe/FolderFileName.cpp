// The names of a folder volume's firmware files (see FolderVolume.h). The
// names come from a file system, so nothing past the terminator is read.
#include "FolderVolume.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>

BOOLEAN FolderVolumeGuidFromName(IN CONST CHAR16 *Name, OUT EFI_GUID *Guid) {
  if (StrnLenS(Name, FOLDER_VOLUME_GUID_TEXT_LENGTH + 1) != FOLDER_VOLUME_GUID_TEXT_LENGTH) {
    return FALSE;
  }
  UINT8 Bytes[sizeof(EFI_GUID)];
  UINTN Count = 0;
  for (UINTN Index = 0; Index < FOLDER_VOLUME_GUID_TEXT_LENGTH;) {
    if (Index == 8 || Index == 13 || Index == 18 || Index == 23) {
      if (Name[Index] != u'-') {
        return FALSE;
      }
      Index++;
      continue;
    }
    const INTN High = HexCharValue(Name[Index]);
    const INTN Low = HexCharValue(Name[Index + 1]);
    if (High < 0 || Low < 0) {
      return FALSE;
    }
    Bytes[Count++] = (UINT8)((High << 4) | Low);
    Index += 2;
  }
  // The first three groups are numbers, written most significant first.
  Guid->Data1 = ((UINT32)Bytes[0] << 24) | ((UINT32)Bytes[1] << 16) | ((UINT32)Bytes[2] << 8) | Bytes[3];
  Guid->Data2 = (UINT16)((Bytes[4] << 8) | Bytes[5]);
  Guid->Data3 = (UINT16)((Bytes[6] << 8) | Bytes[7]);
  CopyMem(Guid->Data4, Bytes + 8, sizeof(Guid->Data4));
  return TRUE;
}
