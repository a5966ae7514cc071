// One configuration out of a response that holds several: the current
// values of a varstore, or one of its alternative (default) sets that an
// "&ALTCFG=" element after the header marks.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

#include "RoutingInternal.h"

namespace {

// TRUE when the header names this GUID, name and path; a NULL one matches
// any.
BOOLEAN Names(CONST HII_CONFIG_HEADER *Header, CONST EFI_GUID *Guid, CONST CHAR16 *Name,
              CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (Guid != NULL && !CompareGuid(&Header->Guid, Guid)) {
    return FALSE;
  }
  if (Name != NULL) {
    Zel::PoolPtr<CHAR16> Decoded((CHAR16 *)AllocatePool((Header->NameLength + 1) * sizeof(CHAR16)));
    if (!Decoded) {
      // Running out of memory counts as no match, here and for the path below, so the search moves
      // on to the next part.
      return FALSE;
    }
    HiiConfigStringHeaderName(Header, Decoded.Get());
    if (StrCmp(Decoded.Get(), Name) != 0) {
      return FALSE;
    }
  }
  if (DevicePath != NULL) {
    UINTN Size = GetDevicePathSize(DevicePath);
    // Comparing sizes first means the decoded path fits the buffer and the byte comparison stays
    // within both paths.
    if (Size != Header->PathSize) {
      return FALSE;
    }
    Zel::PoolPtr<UINT8> Path((UINT8 *)AllocatePool(Size == 0 ? 1 : Size));
    if (!Path) {
      return FALSE;
    }
    HiiConfigStringHeaderPath(Header, Path.Get());
    if (CompareMem(Path.Get(), DevicePath, Size) != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

// Walks the parts in order and returns the first match as a new pool string. NULL for Guid, Name
// or DevicePath widens the match, whereas NULL for AltCfgId narrows it to current values.
// *AltCfgResp stays NULL on every failure past the argument check.
EFI_STATUS EFIAPI RoutingGetAltConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING ConfigResp,
                                      IN CONST EFI_GUID *Guid, IN CONST EFI_STRING Name,
                                      IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN CONST UINT16 *AltCfgId,
                                      OUT EFI_STRING *AltCfgResp) {
  if (This == NULL || ConfigResp == NULL || AltCfgResp == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *AltCfgResp = NULL;
  CONST CHAR16 *Fault = NULL;
  // The whole string is checked up front, which is why the walk below ignores the status of
  // opening it and of reading each header.
  if (EFI_ERROR(HiiConfigStringCheck(ConfigResp, &Fault))) {
    return EFI_INVALID_PARAMETER;
  }
  HII_CONFIG_TEXT Text;
  HiiConfigStringOpen(ConfigResp, &Text, &Fault);
  while (Text.Cursor != Text.End) {
    HII_CONFIG_HEADER Header;
    HiiConfigStringReadHeader(&Text, &Header, &Fault);
    CONST CHAR16 *PartEnd = HiiConfigStringPartEnd(&Text);
    BOOLEAN Alternative = HiiConfigStringAt(&Text, u"ALTCFG=");
    UINT64 Id = 0;
    // Reading the number also moves the cursor past the mark, so the body copied below starts at
    // the first element after it.
    if (Alternative && EFI_ERROR(HiiConfigStringReadNumber(&Text, u"ALTCFG=", &Id, &Fault))) {
      return EFI_INVALID_PARAMETER;
    }
    // With a current part followed by sets 1 and 2 under one header, NULL picks the current part
    // and an id of 2 picks the last; an id never matches a part without a mark.
    BOOLEAN IdMatches = AltCfgId == NULL ? !Alternative : (Alternative && Id == *AltCfgId);
    if (IdMatches && Names(&Header, Guid, Name, DevicePath)) {
      // The header, then the elements without the ALTCFG mark.
      UINTN HeaderLength = (UINTN)(Header.End - Header.Start);
      UINTN BodyLength = (UINTN)(PartEnd - Text.Cursor);
      // The extra character is the terminator: a header of 60 and a body of 40 take 101
      // characters, 202 bytes.
      CHAR16 *Result = (CHAR16 *)AllocatePool((HeaderLength + BodyLength + 1) * sizeof(CHAR16));
      if (Result == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }
      CopyMem(Result, Header.Start, HeaderLength * sizeof(CHAR16));
      CopyMem(Result + HeaderLength, Text.Cursor, BodyLength * sizeof(CHAR16));
      Result[HeaderLength + BodyLength] = 0;
      *AltCfgResp = Result;
      return EFI_SUCCESS;
    }
    // Steps over the "&" so that the next header read starts at its "GUID="; after the last part
    // the cursor rests on End, which stops the loop.
    Text.Cursor = PartEnd == Text.End ? PartEnd : PartEnd + 1;
  }
  return EFI_NOT_FOUND;
}
