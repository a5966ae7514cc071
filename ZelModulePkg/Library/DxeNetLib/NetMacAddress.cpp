// An interface's VLAN id, hardware address and MAC text.
#include <Library/NetLib.h>

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>

UINT16 EFIAPI NetLibGetVlanId(IN EFI_HANDLE ServiceHandle) {
  EFI_DEVICE_PATH_PROTOCOL *Node = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(ServiceHandle, &gEfiDevicePathProtocolGuid, (VOID **)&Node)) || Node == NULL) {
    return 0;
  }
  // Each node's length is checked before the node is read or stepped over.
  for (;;) {
    UINT16 Length = (UINT16)(Node->Length[0] | (Node->Length[1] << 8));
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) ||
        (Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE)) {
      return 0;
    }
    if (Node->Type == MESSAGING_DEVICE_PATH && Node->SubType == MSG_VLAN_DP) {
      if (Length < sizeof(VLAN_DEVICE_PATH)) {
        return 0;
      }
      // A node may sit at any address: the id is read byte by byte.
      const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Node) + OFFSET_OF(VLAN_DEVICE_PATH, VlanId);
      return (UINT16)(Bytes[0] | (Bytes[1] << 8));
    }
    Node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(Node) + Length);
  }
}

namespace {

// The simple-network mode through a managed-network child, for an interface
// whose simple network is not reachable from its handle.
EFI_STATUS ReadModeThroughMnp(EFI_HANDLE ServiceHandle, EFI_SIMPLE_NETWORK_MODE *Mode) {
  EFI_SERVICE_BINDING_PROTOCOL *Service = NULL;
  EFI_STATUS Status =
      gBS->HandleProtocol(ServiceHandle, &gEfiManagedNetworkServiceBindingProtocolGuid, (VOID **)&Service);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Child = NULL;
  Status = Service->CreateChild(Service, &Child);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = NULL;
  Status = gBS->HandleProtocol(Child, &gEfiManagedNetworkProtocolGuid, (VOID **)&Mnp);
  if (!EFI_ERROR(Status)) {
    // An unconfigured child still reports the interface's mode.
    Status = Mnp->GetModeData(Mnp, NULL, Mode);
    if (Status == EFI_NOT_STARTED) {
      Status = EFI_SUCCESS;
    }
  }
  Service->DestroyChild(Service, Child);
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI NetLibGetMacAddress(IN EFI_HANDLE ServiceHandle, OUT EFI_MAC_ADDRESS *MacAddress,
                                      OUT UINTN *AddressSize) {
  ASSERT_NOT_NULL(MacAddress);
  ASSERT_NOT_NULL(AddressSize);
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = NULL;
  EFI_SIMPLE_NETWORK_MODE Mode;
  if (NetLibGetSnpHandle(ServiceHandle, &Snp) != NULL) {
    CopyMem(&Mode, Snp->Mode, sizeof(Mode));
  } else {
    EFI_STATUS Status = ReadModeThroughMnp(ServiceHandle, &Mode);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // A size beyond the address field is a broken mode, not an address.
  if (Mode.HwAddressSize > sizeof(EFI_MAC_ADDRESS)) {
    return EFI_DEVICE_ERROR;
  }
  CopyMem(MacAddress, &Mode.CurrentAddress, Mode.HwAddressSize);
  *AddressSize = Mode.HwAddressSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NetLibGetMacString(IN EFI_HANDLE ServiceHandle, IN EFI_HANDLE ImageHandle OPTIONAL,
                                     OUT CHAR16 **MacString) {
  ASSERT_NOT_NULL(MacString);
  EFI_MAC_ADDRESS Mac;
  UINTN Size = 0;
  EFI_STATUS Status = NetLibGetMacAddress(ServiceHandle, &Mac, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Two digits a byte, then "\", four digits of the VLAN id and the end.
  auto *Text = static_cast<CHAR16 *>(AllocateZeroPool((2 * Size + 6) * sizeof(CHAR16)));
  if (Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *At = Text;
  for (UINTN Index = 0; Index < Size; Index++) {
    At += UnicodeValueToString(At, PREFIX_ZERO | RADIX_HEX, Mac.Addr[Index], 2);
  }
  UINT16 VlanId = NetLibGetVlanId(ServiceHandle);
  if (VlanId != 0) {
    *At++ = L'\\';
    UnicodeValueToString(At, PREFIX_ZERO | RADIX_HEX, VlanId, 4);
  }
  *MacString = Text;
  return EFI_SUCCESS;
}
