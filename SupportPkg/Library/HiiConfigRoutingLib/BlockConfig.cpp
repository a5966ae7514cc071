// Conversions between configuration strings and varstore bytes: a request
// of OFFSET/WIDTH pairs becomes a response with a VALUE for each, and a
// response's values are written back into a block. Both read their string
// in full before they write anything.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

#include "RoutingInternal.h"

namespace {

// One OFFSET/WIDTH element of a request, and the text it spans.
struct BLOCK_ELEMENT {
  CONST CHAR16 *Start;
  CONST CHAR16 *End;
  UINT64 Offset;
  UINT64 Width;
};

// Reads "&OFFSET=..&WIDTH=.." at the cursor; a zero width or a range past
// Limit is refused (the latter with EFI_DEVICE_ERROR).
EFI_STATUS ReadElement(HII_CONFIG_TEXT *Text, UINT64 Limit, BLOCK_ELEMENT *Element, CONST CHAR16 **Fault) {
  Element->Start = Text->Cursor;
  EFI_STATUS Status = HiiConfigStringReadNumber(Text, u"OFFSET=", &Element->Offset, Fault);
  if (!EFI_ERROR(Status)) {
    Status = HiiConfigStringReadNumber(Text, u"WIDTH=", &Element->Width, Fault);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Element->End = Text->Cursor;
  if (Element->Width == 0) {
    *Fault = Element->Start;
    return EFI_INVALID_PARAMETER;
  }
  if (Element->Offset > Limit || Element->Width > Limit - Element->Offset) {
    *Fault = Element->Start;
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI RoutingBlockToConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                       IN CONST EFI_STRING ConfigRequest, IN CONST UINT8 *Block,
                                       IN CONST UINTN BlockSize, OUT EFI_STRING *Config, OUT EFI_STRING *Progress) {
  if (This == NULL || Progress == NULL || Config == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = ConfigRequest;
  if (ConfigRequest == NULL || Block == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CONST CHAR16 *Fault = NULL;
  HII_CONFIG_TEXT Text = {};
  HII_CONFIG_HEADER Header = {};
  EFI_STATUS Status = HiiConfigStringOpen(ConfigRequest, &Text, &Fault);
  if (!EFI_ERROR(Status)) {
    Status = HiiConfigStringReadHeader(&Text, &Header, &Fault);
  }
  // First pass: check every element and size the response.
  UINTN Length = (UINTN)(Header.End - Header.Start);
  CONST CHAR16 *Elements = Text.Cursor;
  while (!EFI_ERROR(Status) && Text.Cursor != Text.End) {
    BLOCK_ELEMENT Element;
    Status = ReadElement(&Text, BlockSize, &Element, &Fault);
    if (!EFI_ERROR(Status)) {
      Length += (UINTN)(Element.End - Element.Start) + StrLen(u"&VALUE=") + 2 * (UINTN)Element.Width;
    }
  }
  if (EFI_ERROR(Status)) {
    *Progress = (EFI_STRING)Fault;
    return Status;
  }

  CHAR16 *Response = (CHAR16 *)AllocatePool((Length + 1) * sizeof(CHAR16));
  if (Response == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Response, Header.Start, (UINTN)(Header.End - Header.Start) * sizeof(CHAR16));
  CHAR16 *Out = Response + (Header.End - Header.Start);
  Text.Cursor = Elements;
  while (Text.Cursor != Text.End) {
    BLOCK_ELEMENT Element;
    ReadElement(&Text, BlockSize, &Element, &Fault);
    UINTN ElementLength = (UINTN)(Element.End - Element.Start);
    CopyMem(Out, Element.Start, ElementLength * sizeof(CHAR16));
    Out += ElementLength;
    CopyMem(Out, u"&VALUE=", StrLen(u"&VALUE=") * sizeof(CHAR16));
    Out += StrLen(u"&VALUE=");
    Out = HiiConfigStringWriteHex(Out, Block + Element.Offset, (UINTN)Element.Width, TRUE);
  }
  *Out = 0;
  *Config = Response;
  *Progress = (EFI_STRING)Text.End;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RoutingConfigToBlock(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING ConfigResp,
                                       IN OUT UINT8 *Block, IN OUT UINTN *BlockSize, OUT EFI_STRING *Progress) {
  if (This == NULL || Progress == NULL || BlockSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = ConfigResp;
  if (ConfigResp == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Available = Block == NULL ? 0 : *BlockSize;
  CONST CHAR16 *Fault = NULL;
  HII_CONFIG_TEXT Text = {};
  HII_CONFIG_HEADER Header = {};
  EFI_STATUS Status = HiiConfigStringOpen(ConfigResp, &Text, &Fault);
  if (!EFI_ERROR(Status)) {
    Status = HiiConfigStringReadHeader(&Text, &Header, &Fault);
  }
  // A response for the next varstore ends this one.
  HII_CONFIG_TEXT Part = {Text.Cursor, HiiConfigStringPartEnd(&Text)};
  UINT64 Needed = 0;
  for (UINTN Pass = 0; Pass < 2 && !EFI_ERROR(Status); Pass++) {
    Text = Part;
    while (!EFI_ERROR(Status) && Text.Cursor != Text.End) {
      UINT64 Offset = 0;
      UINT64 Width = 0;
      Status = HiiConfigStringReadNumber(&Text, u"OFFSET=", &Offset, &Fault);
      if (!EFI_ERROR(Status)) {
        Status = HiiConfigStringReadNumber(&Text, u"WIDTH=", &Width, &Fault);
      }
      if (!EFI_ERROR(Status) && (Width == 0 || Width > MAX_UINTN - Offset)) {
        Fault = Text.Cursor;
        Status = EFI_INVALID_PARAMETER;
      }
      if (EFI_ERROR(Status)) {
        break;
      }
      // The second pass writes only what the first found to fit.
      BOOLEAN Fits = Offset + Width <= Available;
      Status =
          HiiConfigStringReadBytes(&Text, u"VALUE=", Pass == 1 && Fits ? Block + Offset : NULL, (UINTN)Width, &Fault);
      if (Offset + Width > Needed) {
        Needed = Offset + Width;
      }
    }
    if (!EFI_ERROR(Status) && Needed > Available) {
      *BlockSize = (UINTN)Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
  }
  if (EFI_ERROR(Status)) {
    *Progress = (EFI_STRING)Fault;
    return Status;
  }
  // The largest index written, as the caller's size is told.
  *BlockSize = Needed == 0 ? 0 : (UINTN)Needed - 1;
  *Progress = (EFI_STRING)Part.End;
  return EFI_SUCCESS;
}
