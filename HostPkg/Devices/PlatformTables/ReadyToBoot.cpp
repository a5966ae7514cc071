// The machine's ready-to-boot listener and the memory usage it publishes.
#include <HostPkg/ReadyToBoot.h>

#include <HostPkg/HobList.h>

#include <Guid/EventGroup.h>

#include <stdexcept>

namespace Host {

// Joins the ready-to-boot event group and, at each signal, publishes how many pages of selected
// memory types are in use. Start registers the object as the event's context; Notify counts the
// signal and calls Publish, which totals the memory map and installs the result out of Usage_. The
// object must therefore stay in place from Start until its destructor withdraws the table and
// closes the event.
ReadyToBootListener::ReadyToBootListener(Machine &Owner) : Machine_(Owner) {}

ReadyToBootListener::~ReadyToBootListener() {
  EFI_BOOT_SERVICES *Services = Machine_.BootServices();
  // Usage_ stays empty until a Publish gets through, so without one there is no entry to remove.
  if (!Usage_.empty()) {
    Services->InstallConfigurationTable(&gEfiMemoryTypeInformationGuid, nullptr);
  }
  if (Event_ != nullptr) {
    Services->CloseEvent(Event_);
  }
}

void ReadyToBootListener::Start() {
  if (Machine_.BootServices()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, this, &gEfiEventReadyToBootGuid,
                                             &Event_) != EFI_SUCCESS) {
    throw std::runtime_error("ready to boot: cannot join the event group");
  }
}

VOID EFIAPI ReadyToBootListener::Notify(EFI_EVENT, VOID *Context) {
  auto *Self = static_cast<ReadyToBootListener *>(Context);
  Self->Signals_++;
  Self->Publish();
}

void ReadyToBootListener::Publish() {
  EFI_BOOT_SERVICES *Services = Machine_.BootServices();
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  std::vector<UINT8> Map;
  EFI_STATUS Status = EFI_BUFFER_TOO_SMALL;
  // The first call, with Size 0, only learns the size needed. Growing the buffer can itself
  // enlarge the map, so the call repeats until the map fits.
  while (Status == EFI_BUFFER_TOO_SMALL) {
    Map.resize(Size);
    Status = Services->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()), &Key, &DescriptorSize,
                                    &Version);
  }
  if (Status != EFI_SUCCESS || DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) {
    return;
  }
  std::vector<EFI_MEMORY_TYPE_INFORMATION> Usage;
  for (auto [Type, Pages] : HobListTable::MemoryTypeInformation()) {
    UINT64 InUse = 0;
    // The stride is the reported DescriptorSize, which may exceed the structure's own size. The
    // closing EfiMaxMemoryType entry skips the walk and keeps a count of 0.
    for (UINTN At = 0; Type != EfiMaxMemoryType && At + DescriptorSize <= Size; At += DescriptorSize) {
      const auto *Descriptor = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(Map.data() + At);
      if (Descriptor->Type == Type) {
        InUse += Descriptor->NumberOfPages;
      }
    }
    // The published count has 32 bits, so a larger total is capped instead of wrapping.
    Usage.push_back({Type, static_cast<UINT32>(InUse > 0xFFFFFFFFu ? 0xFFFFFFFFu : InUse)});
  }
  // The table stays where it is while it is published: its storage is
  // replaced only together with the table entry.
  Usage_ = std::move(Usage);
  Services->InstallConfigurationTable(&gEfiMemoryTypeInformationGuid, Usage_.data());
}

}  // namespace Host
