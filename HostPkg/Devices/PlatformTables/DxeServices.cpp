// The machine's DXE services table.
#include <HostPkg/DxeServices.h>

#include <HostPkg/Misc.h>

#include <stdexcept>

namespace Host {

namespace {

// Every member the machine cannot back has this one answer.
template <typename... Arguments>
EFI_STATUS EFIAPI Unsupported(Arguments...) {
  return EFI_UNSUPPORTED;
}

// No firmware volume ever brings drivers to the machine.
EFI_STATUS EFIAPI Dispatch() {
  return EFI_NOT_FOUND;
}

}  // namespace

DxeServicesTable::DxeServicesTable(Machine &Owner) : Machine_(Owner) {
  // The CRC field, the first of the two zeros, has to stay zero until the sum at the end is taken.
  Table_.Hdr = {DXE_SERVICES_SIGNATURE, DXE_SERVICES_REVISION, sizeof(EFI_DXE_SERVICES), 0, 0};
  // The parameter types are deduced from the member being assigned, so the one template fits each
  // of these signatures.
  Table_.AddMemorySpace = Unsupported;
  Table_.AllocateMemorySpace = Unsupported;
  Table_.FreeMemorySpace = Unsupported;
  Table_.RemoveMemorySpace = Unsupported;
  Table_.GetMemorySpaceDescriptor = Unsupported;
  Table_.SetMemorySpaceAttributes = Unsupported;
  Table_.GetMemorySpaceMap = Unsupported;
  Table_.AddIoSpace = Unsupported;
  Table_.AllocateIoSpace = Unsupported;
  Table_.FreeIoSpace = Unsupported;
  Table_.RemoveIoSpace = Unsupported;
  Table_.GetIoSpaceDescriptor = Unsupported;
  Table_.GetIoSpaceMap = Unsupported;
  Table_.Dispatch = Dispatch;
  Table_.Schedule = Unsupported;
  Table_.Trust = Unsupported;
  Table_.ProcessFirmwareVolume = Unsupported;
  Table_.SetMemorySpaceCapabilities = Unsupported;
  // This must follow the last assignment: a member changed afterwards would leave the CRC stale.
  Table_.Hdr.CRC32 = Crc32(&Table_, sizeof(Table_));
}

DxeServicesTable::~DxeServicesTable() {
  // A table that Start never managed to install has no entry to withdraw.
  if (Installed_) {
    Machine_.BootServices()->InstallConfigurationTable(&gEfiDxeServicesTableGuid, nullptr);
  }
}

void DxeServicesTable::Start() {
  // The entry holds the address of Table_ itself, so this object must stay in place until its
  // destructor removes the entry with a null table.
  if (Machine_.BootServices()->InstallConfigurationTable(&gEfiDxeServicesTableGuid, &Table_) != EFI_SUCCESS) {
    throw std::runtime_error("DXE services: cannot install the configuration table");
  }
  Installed_ = true;
}

}  // namespace Host
