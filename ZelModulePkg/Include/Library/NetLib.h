// Network library: address text, IPv6 address tests, service-binding
// children, the simple network behind a handle, media detection and the
// ones'-complement add.
#pragma once

#include <Uefi.h>
#include <Protocol/SimpleNetwork.h>

// TRUE when all 16 bytes are 0 (::).
BOOLEAN EFIAPI NetIp6IsUnspecifiedAddr(IN EFI_IPv6_ADDRESS *Ip6);

// TRUE for the link-local prefix FE80::/64.
BOOLEAN EFIAPI NetIp6IsLinkLocalAddr(IN EFI_IPv6_ADDRESS *Ip6);

// Opens the service binding named by ServiceBindingGuid on Controller and
// asks it for a child (*ChildHandle NULL: a new handle).
EFI_STATUS EFIAPI NetLibCreateServiceChild(IN EFI_HANDLE Controller, IN EFI_HANDLE Image,
                                           IN EFI_GUID *ServiceBindingGuid, IN OUT EFI_HANDLE *ChildHandle);

// The same binding's DestroyChild.
EFI_STATUS EFIAPI NetLibDestroyServiceChild(IN EFI_HANDLE Controller, IN EFI_HANDLE Image,
                                            IN EFI_GUID *ServiceBindingGuid, IN EFI_HANDLE ChildHandle);

// The handle that carries the simple network protocol: ServiceHandle itself,
// or the nearest one along its device path; NULL when there is none.
EFI_HANDLE EFIAPI NetLibGetSnpHandle(IN EFI_HANDLE ServiceHandle, OUT EFI_SIMPLE_NETWORK_PROTOCOL **Snp OPTIONAL);

// Reads the interface's link state afresh into *MediaPresent. When the
// interface cannot tell (EFI_UNSUPPORTED) *MediaPresent keeps its value.
EFI_STATUS EFIAPI NetLibDetectMedia(IN EFI_HANDLE ServiceHandle, OUT BOOLEAN *MediaPresent);

// Dotted IPv4 and colon-separated IPv6 text; EFI_INVALID_PARAMETER for any
// malformed text (bytes already stored stay).
EFI_STATUS EFIAPI NetLibAsciiStrToIp4(IN CONST CHAR8 *String, OUT EFI_IPv4_ADDRESS *Ip4Address);
EFI_STATUS EFIAPI NetLibAsciiStrToIp6(IN CONST CHAR8 *String, OUT EFI_IPv6_ADDRESS *Ip6Address);
EFI_STATUS EFIAPI NetLibStrToIp4(IN CONST CHAR16 *String, OUT EFI_IPv4_ADDRESS *Ip4Address);
EFI_STATUS EFIAPI NetLibStrToIp6(IN CONST CHAR16 *String, OUT EFI_IPv6_ADDRESS *Ip6Address);

// Ones'-complement sum of two 16-bit checksums.
UINT16 EFIAPI NetAddChecksum(IN UINT16 Checksum1, IN UINT16 Checksum2);
