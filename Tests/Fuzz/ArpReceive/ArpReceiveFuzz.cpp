// The ARP driver's receive path on arbitrary messages: the cache stays
// within its bound, a request for the child's address is answered with a
// well-formed reply to its sender, and nothing else is ever sent.
#include "ArpInternal.h"

#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>
#include <Library/UefiBootServicesTableLib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

Host::TestMachine *gMachine = nullptr;
ARP_SERVICE *gService = nullptr;
ARP_INSTANCE *gChild = nullptr;
constexpr UINT8 kStation[4] = {10, 0, 2, 15};
constexpr UINT8 kCard[6] = {0x02, 0x5A, 0x45, 0x4C, 0x00, 0x01};

void Check(bool Condition) {
  if (!Condition) {
    std::abort();
  }
}

// The managed network below, backed by a list of the frames it was given.
std::vector<std::vector<UINT8>> gSent;

EFI_STATUS EFIAPI RecordTransmit(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  Check(TxData->FragmentCount == 1 && TxData->DataLength == TxData->FragmentTable[0].FragmentLength);
  std::vector<UINT8> Frame(TxData->DestinationAddress->Addr, TxData->DestinationAddress->Addr + 6);
  const auto *Payload = static_cast<const UINT8 *>(TxData->FragmentTable[0].FragmentBuffer);
  Frame.insert(Frame.end(), Payload, Payload + TxData->DataLength);
  gSent.push_back(Frame);
  Token->Status = EFI_SUCCESS;
  gBS->SignalEvent(Token->Event);
  return EFI_SUCCESS;
}

EFI_MANAGED_NETWORK_PROTOCOL gRecordingMnp = {nullptr,        nullptr, nullptr, nullptr,
                                              RecordTransmit, nullptr, nullptr, nullptr};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gMachine = new Host::TestMachine();
  RunLibraryConstructors(gMachine->ImageHandle(), gMachine->SystemTable());
  gService = static_cast<ARP_SERVICE *>(calloc(1, sizeof(ARP_SERVICE)));
  gService->Signature = ARP_SERVICE_SIGNATURE;
  gService->Mnp = &gRecordingMnp;
  std::memcpy(gService->StationMac, kCard, 6);
  InitializeListHead(&gService->Children);
  InitializeListHead(&gService->Cache);
  Check(gBS->CreateEvent(0, TPL_CALLBACK, nullptr, nullptr, &gService->TxEvent) == EFI_SUCCESS);
  gChild = static_cast<ARP_INSTANCE *>(calloc(1, sizeof(ARP_INSTANCE)));
  gChild->Signature = ARP_INSTANCE_SIGNATURE;
  gChild->Service = gService;
  InsertNodeAtTail(&gService->Children, &gChild->Link);
  EFI_ARP_CONFIG_DATA Config{0x0800, 4, const_cast<UINT8 *>(kStation), 0, 0, 0};
  Check(ArpConfigure(&gChild->Protocol, &Config) == EFI_SUCCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  auto *Message = static_cast<UINT8 *>(malloc(Size == 0 ? 1 : Size));
  std::memcpy(Message, Data, Size);
  gSent.clear();
  ArpOnMessage(gService, Message, static_cast<UINT32>(Size));
  Check(gService->EntryCount <= ARP_MAX_ENTRIES);
  const bool Answerable =
      Size >= 28 && Message[6] == 0 && Message[7] == 1 && std::memcmp(Message + 24, kStation, 4) == 0;
  Check(gSent.size() <= (Answerable ? 1u : 0u));
  for (const std::vector<UINT8> &Sent : gSent) {
    Check(Sent.size() == 6 + 28);
    Check(std::memcmp(Sent.data(), Message + 8, 6) == 0);     // to the sender's hardware address
    Check(Sent[6 + 7] == 2);                                  // a reply
    Check(std::memcmp(&Sent[6 + 8], kCard, 6) == 0);          // from the card
    Check(std::memcmp(&Sent[6 + 14], kStation, 4) == 0);      // for the station address
    Check(std::memcmp(&Sent[6 + 24], Message + 14, 4) == 0);  // to the sender's address
  }
  // Start each input from an empty cache, so inputs do not depend on order.
  while (!IsListEmpty(&gService->Cache)) {
    ArpRemoveEntry(gService, BASE_CR(gService->Cache.ForwardLink, ARP_ENTRY, Link));
  }
  free(Message);
  return 0;
}
