// The reserved memory of the boot performance record.
#include <HostPkg/PerformanceRecord.h>

#include <HostPkg/Variables.h>

#include <stdexcept>

namespace Host {

namespace {

// Sets aside reserved memory for the boot performance record and announces its address in a
// variable that boot and runtime code can read. Allocation comes first, because the variable's
// content is the address it yields.
constexpr EFI_GUID kPerformanceProtocolGuid = {
    0x76b6bdfa, 0x2acd, 0x4462, {0x9e, 0x3f, 0xcb, 0x58, 0xc9, 0x69, 0xd9, 0x37}};

}  // namespace

EFI_PHYSICAL_ADDRESS ReservePerformanceRecord(Machine &Owner) {
  EFI_PHYSICAL_ADDRESS Address = 0;
  // The reserved type keeps an operating system from reusing these pages, whose address stays
  // readable at runtime.
  if (EFI_ERROR(Owner.BootServices()->AllocatePages(AllocateAnyPages, EfiReservedMemoryType,
                                                    kPerformanceRecordSize / EFI_PAGE_SIZE, &Address))) {
    throw std::runtime_error("cannot reserve the boot performance record");
  }
  const UINT64 Value = Address;
  Owner.Variables().SetVariable(u"PerfDataMemAddr", &kPerformanceProtocolGuid,
                                EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof(Value), &Value);
  return Address;
}

}  // namespace Host
