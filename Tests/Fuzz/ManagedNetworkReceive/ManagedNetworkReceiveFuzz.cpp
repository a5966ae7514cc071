// The managed network driver's receive path on arbitrary frames: children
// with different filters, on the untagged service and on VLAN 5, take what
// their filters let in, and every receive data they get describes exactly
// a copy of the frame (for the VLAN, the frame with its tag taken out).
#include "MnpInternal.h"

#include <HostPkg/Network.h>
#include <HostPkg/TestMachine.h>
#include <Library/DpcServiceLib.h>
#include <Library/ImageEntryLists.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

Host::TestMachine *gMachine = nullptr;
MNP_DEVICE *gDevice = nullptr;
constexpr UINT16 kVlan = 5;
constexpr int kChildren = 4;
EFI_MANAGED_NETWORK_PROTOCOL *gChild[kChildren] = {};
EFI_MANAGED_NETWORK_COMPLETION_TOKEN gToken[kChildren] = {};

void Check(bool Condition) {
  if (!Condition) {
    std::abort();
  }
}

EFI_MANAGED_NETWORK_PROTOCOL *MakeChild(UINT16 VlanId, UINT16 Type, BOOLEAN Multicast, BOOLEAN Promiscuous) {
  EFI_HANDLE Handle = nullptr;
  Check(MnpCreateChild(&MnpFindService(gDevice, VlanId)->ServiceBinding, &Handle) == EFI_SUCCESS);
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = nullptr;
  Check(gMachine->BootServices()->HandleProtocol(Handle, &gEfiManagedNetworkProtocolGuid,
                                                 reinterpret_cast<VOID **>(&Mnp)) == EFI_SUCCESS);
  EFI_MANAGED_NETWORK_CONFIG_DATA Config{};
  Config.ProtocolTypeFilter = Type;
  Config.EnableUnicastReceive = TRUE;
  Config.EnableBroadcastReceive = TRUE;
  Config.EnableMulticastReceive = Multicast;
  Config.EnablePromiscuousReceive = Promiscuous;
  Check(Mnp->Configure(Mnp, &Config) == EFI_SUCCESS);
  return Mnp;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gMachine = new Host::TestMachine();
  // The DPC library's constructor looks for the protocol: it comes first.
  EFI_HANDLE Dpc = nullptr;
  Check(gMachine->BootServices()->InstallMultipleProtocolInterfaces(&Dpc, &gEfiDpcProtocolGuid, &gZelDpcService,
                                                                    nullptr) == EFI_SUCCESS);
  RunLibraryConstructors(gMachine->ImageHandle(), gMachine->SystemTable());
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = gMachine->Machine().Network().Protocol();
  Snp->Start(Snp);
  Snp->Initialize(Snp, 0, 0);
  gDevice = static_cast<MNP_DEVICE *>(calloc(1, sizeof(MNP_DEVICE)));
  gDevice->Signature = MNP_DEVICE_SIGNATURE;
  gDevice->Controller = gMachine->Machine().Network().Handle();
  gDevice->ImageHandle = gMachine->ImageHandle();
  gDevice->Snp = Snp;
  InitializeListHead(&gDevice->Services);
  Check(MnpAddService(gDevice, 0, 0, nullptr) == EFI_SUCCESS);
  Check(MnpAddService(gDevice, kVlan, 3, nullptr) == EFI_SUCCESS);
  gChild[0] = MakeChild(0, 0x0806, FALSE, FALSE);
  gChild[1] = MakeChild(0, 0x0800, TRUE, FALSE);
  gChild[2] = MakeChild(0, 0, TRUE, TRUE);
  gChild[3] = MakeChild(kVlan, 0, TRUE, TRUE);
  EFI_MAC_ADDRESS Group{{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}};
  Check(gChild[1]->Groups(gChild[1], TRUE, &Group) == EFI_SUCCESS);
  for (int Index = 0; Index < kChildren; Index++) {
    Check(gMachine->BootServices()->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &gToken[Index].Event) ==
          EFI_SUCCESS);
    Check(gChild[Index]->Receive(gChild[Index], &gToken[Index]) == EFI_SUCCESS);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // A copy of exactly Size bytes, so a read past the frame is caught.
  auto *Frame = static_cast<UINT8 *>(malloc(Size == 0 ? 1 : Size));
  std::memcpy(Frame, Data, Size);
  MnpDeliverFrame(gDevice, Frame, static_cast<UINT32>(Size));
  // What a child of each service should see: the frame, or for a frame
  // tagged with the VLAN, the frame without its tag.
  const bool Tagged = Size >= 18 && Frame[12] == 0x81 && Frame[13] == 0x00;
  const UINT16 VlanId = Tagged ? static_cast<UINT16>((Frame[14] << 8 | Frame[15]) & 0x0FFF) : 0;
  std::vector<UINT8> Expected(Frame, Frame + Size);
  if (Tagged) {
    Expected.erase(Expected.begin() + 12, Expected.begin() + 16);
  }
  EFI_BOOT_SERVICES *Bs = gMachine->BootServices();
  for (int Index = 0; Index < kChildren; Index++) {
    if (Bs->CheckEvent(gToken[Index].Event) != EFI_SUCCESS) {
      continue;
    }
    Check(gToken[Index].Status == EFI_SUCCESS);
    EFI_MANAGED_NETWORK_RECEIVE_DATA *RxData = gToken[Index].Packet.RxData;
    Check((VlanId == kVlan) == (Index == 3));  // a VLAN's frames reach its children only
    Check(RxData->PacketLength == Expected.size() && RxData->HeaderLength + RxData->DataLength == Expected.size());
    Check(std::memcmp(RxData->MediaHeader, Expected.data(), Expected.size()) == 0);
    Check(static_cast<UINT8 *>(RxData->PacketData) == static_cast<UINT8 *>(RxData->MediaHeader) + 14);
    Check(RxData->ProtocolType == (Expected[12] << 8 | Expected[13]));
    Bs->SignalEvent(RxData->RecycleEvent);
    Check(gChild[Index]->Receive(gChild[Index], &gToken[Index]) == EFI_SUCCESS);
  }
  free(Frame);
  return 0;
}
