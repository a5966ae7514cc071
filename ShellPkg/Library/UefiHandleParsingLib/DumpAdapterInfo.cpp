// The adapter-information dump: every information type and its block.
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/AdapterInformation.h>

#include "UefiHandleParsingLibInternal.h"
#include "UefiHandleParsingLibStrDefs.h"

namespace {

// Builds the text that describes a handle's adapter information, either one short name or a list
// with an entry for each type the driver reports. The list comes from GetSupportedTypes, and each
// GUID is named from the table here first and through HandleParsingGetGuidName only when the table
// has no row. A type that gets a name then has its block fetched with GetInformation and formatted
// by AppendBlock. One flag, Good, carries the result of the appends and ends the loop, so the type
// list is still freed on the way out.
struct InfoTypeName {
  const EFI_GUID *Guid;
  const CHAR16 *Name;
};

// Each row has a matching branch in AppendBlock. A type added here alone would be named but get
// only the fallback line for its block.
const InfoTypeName kInfoTypeNames[] = {
    {&gEfiAdapterInfoMediaStateGuid, u"gEfiAdapterInfoMediaStateGuid"},
    {&gEfiAdapterInfoNetworkBootGuid, u"gEfiAdapterInfoNetworkBootGuid"},
    {&gEfiAdapterInfoSanMacAddressGuid, u"gEfiAdapterInfoSanMacAddressGuid"},
    {&gEfiAdapterInfoUndiIpv6SupportGuid, u"gEfiAdapterInfoUndiIpv6SupportGuid"},
};

// The block of one known type; FALSE when a template is missing.
BOOLEAN AppendBlock(CHAR16 **Text, const EFI_GUID *Type, const VOID *Block) {
  if (CompareGuid(Type, &gEfiAdapterInfoMediaStateGuid)) {
    EFI_STATUS State = ((const EFI_ADAPTER_INFO_MEDIA_STATE *)Block)->MediaState;
    // The state is itself an EFI_STATUS and is passed twice, first cut to 32 bits and then whole.
    // On a 64-bit build EFI_NO_MEDIA, 12 with the top bit set, goes in as 12 and then as the full
    // value.
    return InternalAppend(Text, STR_TEMPLATE_283, (UINT32)State, State);
  }
  if (CompareGuid(Type, &gEfiAdapterInfoNetworkBootGuid)) {
    const EFI_ADAPTER_INFO_NETWORK_BOOT *Boot = (const EFI_ADAPTER_INFO_NETWORK_BOOT *)Block;
    return InternalAppend(Text, STR_TEMPLATE_284, (UINT32)Boot->iScsiIpv4BootCapablity,
                          (UINT32)Boot->iScsiIpv6BootCapablity, (UINT32)Boot->FCoeBootCapablity,
                          (UINT32)Boot->OffloadCapability, (UINT32)Boot->iScsiMpioCapability,
                          (UINT32)Boot->iScsiIpv4Boot, (UINT32)Boot->iScsiIpv6Boot, (UINT32)Boot->FCoeBoot);
  }
  if (CompareGuid(Type, &gEfiAdapterInfoSanMacAddressGuid)) {
    // An EFI_MAC_ADDRESS holds 32 bytes; the line shows the first six.
    const UINT8 *Mac = ((const EFI_ADAPTER_INFO_SAN_MAC_ADDRESS *)Block)->SanMacAddress.Addr;
    return InternalAppend(Text, STR_TEMPLATE_285, (UINT32)Mac[0], (UINT32)Mac[1], (UINT32)Mac[2], (UINT32)Mac[3],
                          (UINT32)Mac[4], (UINT32)Mac[5]);
  }
  if (CompareGuid(Type, &gEfiAdapterInfoUndiIpv6SupportGuid)) {
    return InternalAppend(Text, STR_TEMPLATE_286,
                          (UINT32)((const EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT *)Block)->Ipv6Support);
  }
  // Reached by a type that HandleParsingGetGuidName can name but that has no layout above, so only
  // its GUID is given.
  return InternalAppend(Text, STR_TEMPLATE_287, Type);
}

}  // namespace

CHAR16 *EFIAPI HandleParsingDumpAdapterInfo(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose) {
  if (!Verbose) {
    return CatSPrint(NULL, u"AdapterInfo");
  }
  EFI_ADAPTER_INFORMATION_PROTOCOL *Adapter = NULL;
  if (EFI_ERROR(gBS->OpenProtocol(TheHandle, &gEfiAdapterInformationProtocolGuid, (VOID **)&Adapter, NULL, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  EFI_GUID *Types = NULL;
  UINTN TypeCount = 0;
  EFI_STATUS Status = Adapter->GetSupportedTypes(Adapter, &Types, &TypeCount);
  CHAR16 *Text = CatSPrint(NULL, u"");
  // The text exists before this test, so a failed query still returns a line with the status
  // instead of NULL.
  if (EFI_ERROR(Status)) {
    InternalAppend(&Text, STR_TEMPLATE_278, Status);
    return Text;
  }
  BOOLEAN Good = InternalAppend(&Text, STR_TEMPLATE_279);
  for (UINTN Index = 0; Good && Index < TypeCount; Index++) {
    EFI_GUID *Type = &Types[Index];
    Good = InternalAppend(&Text, STR_TEMPLATE_280, (UINT32)(Index + 1), (CONST EFI_GUID *)Type);
    const CHAR16 *Known = NULL;
    for (const InfoTypeName &Row : kInfoTypeNames) {
      if (CompareGuid(Row.Guid, Type)) {
        Known = Row.Name;
      }
    }
    CHAR16 *Name = Known != NULL ? NULL : HandleParsingGetGuidName(Type, NULL);
    // A failed lookup and the literal "UnknownDevice" count alike as unknown. This is settled
    // while Name is still allocated, because Name is freed before the result is used again.
    BOOLEAN Unknown = Known == NULL && (Name == NULL || StrCmp(Name, u"UnknownDevice") == 0);
    const CHAR16 *Shown = Known != NULL ? Known : (Unknown ? u"UnknownInfoType" : Name);
    Good = Good && InternalAppend(&Text, STR_TEMPLATE_281, Shown);
    if (Name != NULL) {
      FreePool(Name);
    }
    // An unknown type is passed over without asking for its block; a failed append leaves through
    // the loop condition.
    if (!Good || Unknown) {
      continue;
    }
    VOID *Block = NULL;
    UINTN BlockSize = 0;
    Status = Adapter->GetInformation(Adapter, Type, &Block, &BlockSize);
    if (EFI_ERROR(Status)) {
      Good = InternalAppend(&Text, STR_TEMPLATE_282, Status);
    } else {
      Good = AppendBlock(&Text, Type, Block);
    }
    if (Block != NULL) {
      FreePool(Block);
    }
  }
  if (Types != NULL) {
    FreePool(Types);
  }
  return Text;
}
