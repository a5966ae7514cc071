// The network interface's media state as adapter information.
#include <HostPkg/AdapterInformation.h>

#include <Protocol/SimpleNetwork.h>

#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// Neither pointer is checked, so the protocol functions test for null before calling it.
bool SameGuid(const EFI_GUID *A, const EFI_GUID *B) {
  return std::memcmp(A, B, sizeof(EFI_GUID)) == 0;
}

// A pool copy the caller frees.
EFI_STATUS PoolCopy(const VOID *Data, UINTN Size, VOID **Copy) {
  // Any allocation failure is reported as a lack of resources, and the caller's pointer is then
  // not filled by the copy.
  if (Machine::Current().BootServices()->AllocatePool(EfiBootServicesData, Size, Copy) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(*Copy, Data, Size);
  return EFI_SUCCESS;
}

}  // namespace

// The protocol functions are static, so Self is what leads them from the protocol pointer back to
// this object.
AdapterInformationDevice::AdapterInformationDevice(Machine &Owner) : Machine_(Owner) {
  Interface_.Protocol.GetInformation = GetInformation;
  Interface_.Protocol.SetInformation = SetInformation;
  Interface_.Protocol.GetSupportedTypes = GetSupportedTypes;
  Interface_.Self = this;
}

// The installed interface lives inside this object, so it must be withdrawn before the memory
// goes. Handle_ is set only by a successful Start; without one there is nothing to withdraw.
AdapterInformationDevice::~AdapterInformationDevice() {
  if (Handle_ != nullptr) {
    Machine_.BootServices()->UninstallProtocolInterface(Handle_, &gEfiAdapterInformationProtocolGuid,
                                                        &Interface_.Protocol);
  }
}

// Installs the protocol on the network interface's own handle, because GetInformation looks for
// the simple network protocol on that same handle.
void AdapterInformationDevice::Start(EFI_HANDLE NetworkInterface) {
  // The install call takes the handle by address and creates a new one when it is null, so it
  // works on a local copy.
  EFI_HANDLE Handle = NetworkInterface;
  if (Machine_.BootServices()->InstallProtocolInterface(&Handle, &gEfiAdapterInformationProtocolGuid,
                                                        EFI_NATIVE_INTERFACE, &Interface_.Protocol) != EFI_SUCCESS) {
    throw std::runtime_error("adapter information: cannot install the protocol");
  }
  Handle_ = Handle;
}

EFI_STATUS EFIAPI AdapterInformationDevice::GetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                           EFI_GUID *InformationType, VOID **InformationBlock,
                                                           UINTN *InformationBlockSize) {
  if (This == nullptr || InformationType == nullptr || InformationBlock == nullptr || InformationBlockSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!SameGuid(InformationType, &gEfiAdapterInfoMediaStateGuid)) {
    return EFI_UNSUPPORTED;
  }
  // Relies on Protocol being the first member of Interface, so the protocol pointer is also the
  // address of the whole.
  AdapterInformationDevice *Self = reinterpret_cast<Interface *>(This)->Self;
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = nullptr;
  // The network protocol is looked up on each call rather than kept, so a handle that no longer
  // carries it gives a device error.
  if (Self->Machine_.BootServices()->HandleProtocol(Self->Handle_, &gEfiSimpleNetworkProtocolGuid,
                                                    reinterpret_cast<VOID **>(&Snp)) != EFI_SUCCESS) {
    return EFI_DEVICE_ERROR;
  }
  // A missing cable is not a failed call: the function returns success and the block carries
  // EFI_NO_MEDIA.
  EFI_ADAPTER_INFO_MEDIA_STATE State{Snp->Mode->MediaPresent ? EFI_SUCCESS : EFI_NO_MEDIA};
  EFI_STATUS Status = PoolCopy(&State, sizeof(State), InformationBlock);
  // The size is written only together with a valid block, which the caller must then free.
  if (Status == EFI_SUCCESS) {
    *InformationBlockSize = sizeof(State);
  }
  return Status;
}

// No type can be set, but the answers differ: the known media state type is write protected, any
// other is unsupported. The size argument is ignored.
EFI_STATUS EFIAPI AdapterInformationDevice::SetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                           EFI_GUID *InformationType, VOID *InformationBlock, UINTN) {
  if (This == nullptr || InformationType == nullptr || InformationBlock == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The media state is what the wire says, not something to set.
  return SameGuid(InformationType, &gEfiAdapterInfoMediaStateGuid) ? EFI_WRITE_PROTECTED : EFI_UNSUPPORTED;
}

// Hands out a pool copy of the list, which the caller frees. Its single entry is the one type
// GetInformation accepts, so a new type has to be added in both places and the count raised.
EFI_STATUS EFIAPI AdapterInformationDevice::GetSupportedTypes(EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                              EFI_GUID **InfoTypesBuffer, UINTN *InfoTypesBufferCount) {
  if (This == nullptr || InfoTypesBuffer == nullptr || InfoTypesBufferCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status =
      PoolCopy(&gEfiAdapterInfoMediaStateGuid, sizeof(EFI_GUID), reinterpret_cast<VOID **>(InfoTypesBuffer));
  if (Status == EFI_SUCCESS) {
    *InfoTypesBufferCount = 1;
  }
  return Status;
}

}  // namespace Host
