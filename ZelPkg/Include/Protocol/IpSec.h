// IPsec protocols (UEFI specification, section 28.7): the IP layers hand
// every packet to ProcessExt, which by its security policy lets it pass
// unchanged, drops it, or returns a new fragment table for it.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiIpSec2ProtocolGuid = {0xa3979e64, 0xace8, 0x4ddc, {0xbc, 0x07, 0x4d, 0x66, 0xb8, 0xfd, 0x09, 0x77}};

enum EFI_IPSEC_TRAFFIC_DIR { EfiIPsecInBound, EfiIPsecOutBound };

struct EFI_IPSEC_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
};

struct EFI_IPSEC2_PROTOCOL;

// IpHead is the packet's header (network order), LastHead its protocol
// byte. A processed packet comes back as a new *FragmentTable and
// *FragmentCount owned by IPsec until *RecycleSignal is signalled; the
// header and options may be rewritten in place.
typedef EFI_STATUS(EFIAPI *EFI_IPSEC_PROCESSEXT)(
    IN EFI_IPSEC2_PROTOCOL *This, IN EFI_HANDLE NicHandle, IN UINT8 IpVer, IN OUT VOID *IpHead, IN OUT UINT8 *LastHead,
    IN OUT VOID **OptionsBuffer, IN OUT UINT32 *OptionsLength, IN OUT EFI_IPSEC_FRAGMENT_DATA **FragmentTable,
    IN OUT UINT32 *FragmentCount, IN EFI_IPSEC_TRAFFIC_DIR TrafficDirection, OUT EFI_EVENT *RecycleSignal);

struct EFI_IPSEC2_PROTOCOL {
  EFI_IPSEC_PROCESSEXT ProcessExt;
  EFI_IPSEC_PROCESSEXT Process;  // the whole-packet form; not called by the IP layers here
  EFI_EVENT DisabledEvent;
  BOOLEAN DisabledFlag;
};
