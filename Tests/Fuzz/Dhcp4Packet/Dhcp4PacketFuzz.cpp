// Any bytes as a received DHCP message: Parse lists only options that lie
// inside the packet, Build from it gives a packet that parses with the
// kept and appended options, and the lease reader reads nothing outside.
#include <HostPkg/FuzzMachine.h>

#include "Dhcp4Internal.h"

#include <Library/MemoryAllocationLib.h>

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  if (Size > 4096) {
    return 0;
  }
  // The message alone, in a buffer of exactly its size, so that the
  // sanitizer sees any read past it.
  std::vector<UINT8> Buffer(DHCP4_PACKET_PREFIX + Size);
  auto *Packet = reinterpret_cast<EFI_DHCP4_PACKET *>(Buffer.data());
  Packet->Size = static_cast<UINT32>(Buffer.size());
  Packet->Length = static_cast<UINT32>(Size);
  std::memcpy(Buffer.data() + DHCP4_PACKET_PREFIX, Data, Size);

  UINT32 Count = 0;
  EFI_STATUS Status = Dhcp4ParsePacket(Packet, &Count, nullptr);
  Host::FuzzCheck(Status == EFI_SUCCESS || Status == EFI_BUFFER_TOO_SMALL || Status == EFI_INVALID_PARAMETER);
  if (Status == EFI_INVALID_PARAMETER) {
    return 0;
  }
  std::vector<EFI_DHCP4_PACKET_OPTION *> List(Count + 1);
  UINT32 Room = Count;
  Host::FuzzCheck(Dhcp4ParsePacket(Packet, &Room, List.data()) == EFI_SUCCESS && Room == Count);
  UINT32 Deleted = 0;
  const UINT8 DeleteTag = Size > 240 ? Data[240] : 1;
  for (UINT32 Index = 0; Index < Count; Index++) {
    const UINT8 *At = reinterpret_cast<UINT8 *>(List[Index]);
    Host::FuzzCheck(At >= Buffer.data() && At + 2 + List[Index]->Length <= Buffer.data() + Buffer.size());
    const UINT8 Tag = List[Index]->OpCode;
    Deleted += Tag == DeleteTag || Tag == DHCP4_TAG_OVERLOAD || Tag == 60;
  }

  UINT8 Vendor[] = {60, 2, 'z', 'l'};
  EFI_DHCP4_PACKET_OPTION *Append[] = {reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(Vendor)};
  UINT8 Delete[] = {DeleteTag};
  EFI_DHCP4_PACKET *Built = nullptr;
  Host::FuzzCheck(Dhcp4BuildPacket(Packet, 1, Delete, 1, Append, &Built) == EFI_SUCCESS);
  UINT32 BuiltCount = 0;
  Host::FuzzCheck(Dhcp4ParsePacket(Built, &BuiltCount, nullptr) != EFI_INVALID_PARAMETER);
  Host::FuzzCheck(BuiltCount == Count - Deleted + 1);
  FreePool(Built);

  DHCP4_LEASE Lease;
  if (Dhcp4ReadLease(Packet, 0x0A000001, &Lease) == EFI_SUCCESS) {
    Host::FuzzCheck(Lease.Mask != 0 && NetGetMaskLength(Lease.Mask) != IP4_MASK_NUM);
    Host::FuzzCheck(Lease.Router == 0 || (Lease.Router & Lease.Mask) == (Lease.Client & Lease.Mask));
    Host::FuzzCheck(Lease.T1 <= Lease.T2 && Lease.T2 <= Lease.LeaseTime);
  }
  return 0;
}
