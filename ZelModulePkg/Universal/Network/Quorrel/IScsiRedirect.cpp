// Target redirection: the TargetAddress values of a redirect answer, the
// first usable one taken into the session's settings.
#include "IScsiProto.h"

#include "IScsiMisc.h"

namespace {

// A redirection value "a.b.c.d[:port][,tag]" into a temporary; the
// configured target changes only when the whole value is good.
EFI_STATUS ParseTargetAddress(CHAR8 *Value, EFI_IPv4_ADDRESS *Ip, UINT16 *Port, BOOLEAN *Parsed) {
  *Parsed = FALSE;
  if (!(Value[0] >= '0' && Value[0] <= '9')) {
    return EFI_NOT_FOUND;  // host names are not resolved
  }
  CHAR8 *End = Value;
  while (*End != '\0' && *End != ':' && *End != ',') {
    End++;
  }
  if (*End == ',') {
    return EFI_NOT_FOUND;  // a portal group tag without a port
  }
  *Port = ISCSI_WELL_KNOWN_PORT;
  if (*End == ':') {
    CHAR8 *PortText = End + 1;
    CHAR8 *PortEnd = PortText;
    while (*PortEnd >= '0' && *PortEnd <= '9') {
      PortEnd++;
    }
    if (*PortEnd != '\0' && *PortEnd != ',') {
      return EFI_NOT_FOUND;
    }
    CHAR8 Saved = *PortEnd;
    *PortEnd = '\0';
    UINT64 Number;
    EFI_STATUS Status = IScsiAsciiStrToBoundedDecimal(PortText, MAX_UINT16, &Number);
    *PortEnd = Saved;
    if (EFI_ERROR(Status)) {
      return EFI_NOT_FOUND;
    }
    *Port = (UINT16)Number;
  }
  CHAR8 Saved = *End;
  *End = '\0';
  *Parsed = TRUE;
  EFI_STATUS Status = IScsiAsciiStrToIp(Value, Ip);
  *End = Saved;
  return Status;
}

}  // namespace

EFI_STATUS IScsiUpdateTargetAddress(IN OUT ISCSI_SESSION *Session, IN CHAR8 *Data, IN UINT32 Len) {
  LIST_ENTRY *List = IScsiBuildKeyValueList(Data, Len);
  if (List == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = EFI_NOT_FOUND;
  for (CHAR8 *Value = IScsiGetValueByKeyFromList(List, "TargetAddress"); Value != NULL;
       Value = IScsiGetValueByKeyFromList(List, "TargetAddress")) {
    EFI_IPv4_ADDRESS Ip;
    UINT16 Port;
    BOOLEAN Parsed;
    EFI_STATUS ValueStatus = ParseTargetAddress(Value, &Ip, &Port, &Parsed);
    if (Parsed) {
      Status = ValueStatus;
    }
    if (Parsed && !EFI_ERROR(ValueStatus)) {
      Session->ConfigData.NvData.TargetIp = Ip;
      Session->ConfigData.NvData.TargetPort = Port;
      break;
    }
  }
  IScsiFreeKeyValueList(List);
  return Status;
}
