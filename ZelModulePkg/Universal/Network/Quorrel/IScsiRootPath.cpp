// The iSCSI root path of a DHCP offer (RFC 4173): five fields after
// "iscsi:", the last of which, the target name, may itself hold ":".
#include <Library/BaseMemoryLib.h>
#include <Library/BaseLib.h>

#include "IScsiDhcp.h"
#include "IScsiMisc.h"
#include "IScsiProto.h"

namespace {

constexpr CHAR8 kPrefix[] = "iscsi:";
constexpr UINTN kPrefixLength = sizeof(kPrefix) - 1;
constexpr UINTN kFields = 5;
enum { kServer, kProtocol, kPort, kLun, kName };

// Splits Text in place; empty fields are NULL. FALSE when fewer than five
// fields are present.
BOOLEAN SplitFields(CHAR8 *Text, CHAR8 **Fields) {
  CHAR8 *At = Text;
  for (UINTN Field = 0; Field < kFields; Field++) {
    Fields[Field] = NULL;
    if (Field == kName) {
      Fields[Field] = *At != '\0' ? At : NULL;
      return TRUE;
    }
    if (*At != ':' && *At != '\0') {
      Fields[Field] = At;
    }
    while (*At != ':' && *At != '\0') {
      At++;
    }
    if (*At == '\0') {
      return FALSE;
    }
    *At++ = '\0';
  }
  return TRUE;
}

}  // namespace

EFI_STATUS IScsiDhcpExtractRootPath(IN CONST CHAR8 *RootPath, IN UINT8 Length,
                                    IN OUT ISCSI_SESSION_CONFIG_DATA *ConfigData) {
  if (Length <= kPrefixLength || CompareMem(RootPath, kPrefix, kPrefixLength) != 0) {
    return EFI_NOT_FOUND;
  }
  // At most 255 bytes of option data, terminated here.
  CHAR8 Text[256];
  const UINTN TextLength = Length - kPrefixLength;
  CopyMem(Text, RootPath + kPrefixLength, TextLength);
  Text[TextLength] = '\0';
  if (AsciiStrLen(Text) != TextLength) {
    return EFI_INVALID_PARAMETER;  // a NUL inside the option
  }
  CHAR8 *Fields[kFields];
  if (!SplitFields(Text, Fields) || Fields[kServer] == NULL || Fields[kName] == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Parsed into a copy: a refused text leaves the settings as they were.
  ISCSI_SESSION_CONFIG_NVDATA Target = ConfigData->NvData;
  EFI_STATUS Status = IScsiAsciiStrToIp(Fields[kServer], &Target.TargetIp);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Fields[kProtocol] != NULL && AsciiStrCmp(Fields[kProtocol], "6") != 0) {
    return EFI_INVALID_PARAMETER;  // only TCP
  }
  Target.TargetPort = ISCSI_WELL_KNOWN_PORT;
  if (Fields[kPort] != NULL) {
    UINT64 Port = 0;
    Status = IScsiAsciiStrToBoundedDecimal(Fields[kPort], MAX_UINT16, &Port);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Target.TargetPort = (UINT16)Port;
  }
  ZeroMem(Target.BootLun, sizeof(Target.BootLun));
  if (Fields[kLun] != NULL) {
    Status = IScsiAsciiStrToLun(Fields[kLun], Target.BootLun);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  const UINTN NameLength = AsciiStrLen(Fields[kName]);
  if (NameLength >= ISCSI_NAME_MAX_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  Status = IScsiNormalizeName(Fields[kName], NameLength);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ZeroMem(Target.TargetName, sizeof(Target.TargetName));
  CopyMem(Target.TargetName, Fields[kName], NameLength);
  ConfigData->NvData = Target;
  return EFI_SUCCESS;
}
