// Assembly of the emulated machine: the tables, then the core services, then
// the devices, in the order a firmware brings them up.
#include <HostPkg/Machine.h>

#include <HostPkg/Clock.h>
#include <HostPkg/Collation.h>
#include <HostPkg/Decompress.h>
#include <HostPkg/AcpiTables.h>
#include <HostPkg/Rng.h>
#include <HostPkg/SmbiosTables.h>
#include <HostPkg/CpuIo.h>
#include <HostPkg/Console.h>
#include <HostPkg/Events.h>
#include <HostPkg/Fat.h>
#include <HostPkg/Handles.h>
#include <HostPkg/Hii.h>
#include <HostPkg/Images.h>
#include <HostPkg/Memory.h>
#include <HostPkg/Misc.h>
#include <HostPkg/Network.h>
#include <HostPkg/AdapterInformation.h>
#include <HostPkg/DisplayDriver.h>
#include <HostPkg/DriverSamples.h>
#include <HostPkg/DxeServices.h>
#include <HostPkg/HobList.h>
#include <HostPkg/StatusCode.h>
#include <HostPkg/FirmwareManagement.h>
#include <HostPkg/FirmwareVolume.h>
#include <HostPkg/Graphics.h>
#include <HostPkg/PciRootBridge.h>
#include <HostPkg/Partition.h>
#include <HostPkg/PreloadedFiles.h>
#include <HostPkg/Serial.h>
#include <HostPkg/Storage.h>
#include <HostPkg/Time.h>
#include <HostPkg/Usb.h>
#include <HostPkg/LoadFileDevice.h>
#include <HostPkg/RamDisk.h>
#include <HostPkg/ReadyToBoot.h>
#include <HostPkg/Variables.h>

#include <cstdio>
#include <cstdlib>

namespace Host {

namespace {
// Builds the one emulated machine of the process, polls it, and takes it apart again. The
// constructor registers the machine in a process-wide pointer, then assembles it: system tables,
// the core services that fill them, devices, a connect pass over the handles, and finally the
// table checksums. Code that gets no context argument, such as ResetSystem, finds the machine
// through that pointer. Teardown runs the shutdown hooks and then releases devices before the
// services under them; the destructor and a failed constructor share it. A run can also end in
// Terminate, which throws or exits the process.
Machine *gCurrentMachine = nullptr;
CHAR16 gFirmwareVendor[] = u"Zel HostPkg";
constexpr UINT32 kFirmwareRevision = 0x00010000;
}  // namespace

// Aborts instead of returning null, so callers use the reference unchecked; code that may run
// without a machine asks Exists() first.
Machine &Machine::Current() {
  if (gCurrentMachine == nullptr) {
    std::fprintf(stderr, "zelhost: no machine is running\n");
    std::abort();
  }
  return *gCurrentMachine;
}

bool Machine::Exists() {
  return gCurrentMachine != nullptr;
}

Machine::Machine(MachineConfig Config) : Config_(std::move(Config)) {
  // The check comes before the registration, so a second machine cannot overwrite the pointer to
  // the running one.
  if (gCurrentMachine != nullptr) {
    std::fprintf(stderr, "zelhost: only one machine may run in a process\n");
    std::abort();
  }
  // Registered before Assemble, so that code running during assembly can already call Current().
  gCurrentMachine = this;
  // C++ does not run the destructor of an object whose constructor throws, so the teardown is
  // called by hand here. Without it gCurrentMachine would keep pointing at a dead object.
  try {
    Assemble();
  } catch (...) {
    // A machine that could not be built is no machine: tear down what was
    // made, so that a later machine in this process can start.
    TearDown();
    throw;
  }
}

void Machine::Assemble() {
  // The fourth header field is the CRC; it stays 0 until UpdateSystemTableCrc at the end of
  // Assemble.
  BootServices_.Hdr = {EFI_BOOT_SERVICES_SIGNATURE, EFI_SYSTEM_TABLE_REVISION, sizeof(EFI_BOOT_SERVICES), 0, 0};
  RuntimeServices_.Hdr = {EFI_RUNTIME_SERVICES_SIGNATURE, EFI_SYSTEM_TABLE_REVISION, sizeof(EFI_RUNTIME_SERVICES), 0,
                          0};
  SystemTable_.Hdr = {EFI_SYSTEM_TABLE_SIGNATURE, EFI_SYSTEM_TABLE_REVISION, sizeof(EFI_SYSTEM_TABLE), 0, 0};
  SystemTable_.FirmwareVendor = gFirmwareVendor;
  SystemTable_.FirmwareRevision = kFirmwareRevision;
  SystemTable_.BootServices = &BootServices_;
  SystemTable_.RuntimeServices = &RuntimeServices_;

  // TearDown releases these core services in exactly the reverse of this order; keep the two lists
  // in step.
  Memory_ = std::make_unique<MemoryServices>(*this);
  Clock_ = std::make_unique<Clock>(*this);
  Events_ = std::make_unique<EventServices>(*this);
  Misc_ = std::make_unique<MiscServices>(*this);
  Handles_ = std::make_unique<HandleDatabase>(*this);
  Images_ = std::make_unique<ImageServices>(*this);
  Variables_ = std::make_unique<VariableStore>(*this);
  // Its constructor reads the saved clock setting through Variables(), so the variable store must
  // exist by now.
  TimeServices_ = std::make_unique<TimeServices>(*this);
  // Each service writes its own functions into the tables. ConnectAll calls through BootServices_,
  // so it can only come after this block.
  Memory_->InstallServices(BootServices_, RuntimeServices_);
  Events_->InstallServices(BootServices_, RuntimeServices_);
  Misc_->InstallServices(BootServices_, RuntimeServices_);
  Handles_->InstallServices(BootServices_, RuntimeServices_);
  Images_->InstallServices(BootServices_, RuntimeServices_);
  Variables_->InstallServices(BootServices_, RuntimeServices_);
  TimeServices_->InstallServices(BootServices_, RuntimeServices_);

  Serial_ = std::make_unique<SerialDevice>(*this);
  Console_ = std::make_unique<ConsoleDevice>(*this);
  Storage_ = std::make_unique<StorageDevices>(*this);
  Hii_ = std::make_unique<HiiServices>(*this);
  Collation_ = std::make_unique<CollationDevice>(*this);
  Partitions_ = std::make_unique<PartitionDevices>(*this);
  Fat_ = std::make_unique<FatDevices>(*this);
  // An empty list becomes one card on the link "none", so Networks_ has at least one entry and the
  // front() further down is valid.
  const std::vector<std::string> Nics = Config_.Nics.empty() ? std::vector<std::string>{"none"} : Config_.Nics;
  if (Nics.size() > NetworkDevice::kMaxCards) {
    throw std::runtime_error("network: at most " + std::to_string(NetworkDevice::kMaxCards) + " cards");
  }
  for (const std::string &Nic : Nics) {
    // The card number is the count of cards before the push: 0 for the first, 1 for the second.
    Networks_.push_back(
        std::make_unique<NetworkDevice>(*this, static_cast<UINT8>(Networks_.size()), MakeNetworkLink(Nic)));
  }
  Serial_->Start();
  Console_->Start();
  Storage_->Start();
  Partitions_->Start();
  Fat_->Start();
  for (const std::unique_ptr<NetworkDevice> &Card : Networks_) {
    Card->Start();
  }
  Collation_->Start();
  Hii_->Start();

  // The devices the driver and platform dumps read.
  Graphics_ = std::make_unique<GraphicsDevice>(*this);
  RootBridge_ = std::make_unique<PciRootBridge>(*this);
  Firmware_ = std::make_unique<FirmwareManagementDevice>(*this);
  AdapterInfo_ = std::make_unique<AdapterInformationDevice>(*this);
  Display_ = std::make_unique<DisplayDriver>(*this);
  Graphics_->Start();
  RootBridge_->Start();
  for (const std::string &Capture : Config_.PciCaptures) {
    // The count is read before the push, so two captures get the numbers 1 and 2.
    CapturedBridges_.push_back(
        std::make_unique<PciRootBridge>(*this, static_cast<UINT32>(CapturedBridges_.size() + 1)));
    CapturedBridges_.back()->Start();
    CapturedBridges_.back()->AddFunctions(ReadPciDumpFile(Capture));
  }
  // Without dumps Smbios_ stays null, which the protocol step further down tests for. One object
  // publishes all the dumps.
  if (!Config_.SmbiosDumps.empty()) {
    Smbios_ = std::make_unique<SmbiosTables>(*this);
    for (const std::string &Dump : Config_.SmbiosDumps) {
      Smbios_->PublishFile(Dump);
    }
  }
  // This and the display driver take the graphics device's handle, so the graphics device has to
  // start before them.
  Firmware_->Start(Graphics_->Handle());
  AdapterInfo_->Start(Networks_.front()->Handle());
  Display_->Start(Graphics_->Handle());
  if (Config_.DriverSamples) {
    Samples_ = std::make_unique<DriverSamples>(*this);
    Samples_->Start();
  }

  // What an earlier boot phase and the DXE core hand over.
  HobList_ = std::make_unique<HobListTable>(*this);
  DxeServices_ = std::make_unique<DxeServicesTable>(*this);
  StatusCode_ = std::make_unique<StatusCodeDevice>(*this);
  Volumes_ = std::make_unique<FirmwareVolumes>(*this);
  HobList_->Start();
  ReadyToBoot_ = std::make_unique<ReadyToBootListener>(*this);
  ReadyToBoot_->Start();
  DxeServices_->Start();
  StatusCode_->Start();
  Decompress_ = std::make_unique<DecompressDevice>(*this);
  // A service, not a device: it joins the collation service's handle, so
  // that the handle numbers the machine hands out stay as they were.
  Decompress_->Start(Collation_->Handle());
  CpuIo_ = std::make_unique<CpuIoDevice>(*this);
  CpuIo_->Start(Collation_->Handle());
  // Needs both published tables and the protocol left switched on; --smbios-tables-only clears the
  // second condition.
  if (Smbios_ && Config_.SmbiosProtocol) {
    Smbios_->StartProtocol(Collation_->Handle());
  }
  Rng_ = std::make_unique<RngDevice>(*this);
  Rng_->Start(Collation_->Handle());
  if (Config_.Acpi) {
    Acpi_ = std::make_unique<AcpiTables>(*this);
  }
  PreloadFiles(*this);
  if (!Config_.LoadFileImages.empty()) {
    RamDisks_ = std::make_unique<RamDiskService>(*this);
    RamDisks_->Start();
    for (const std::string &Image : Config_.LoadFileImages) {
      LoadFiles_.push_back(std::make_unique<LoadFileDevice>(*this, static_cast<UINT32>(LoadFiles_.size()), Image));
      LoadFiles_.back()->Start();
    }
  }

  ConnectAll();
  // The USB controller joins after the start's connect-all, as a fast boot
  // leaves it: its devices appear when a boot or a connect asks for them.
  if (!Config_.UsbDevices.empty()) {
    Usb_ = std::make_unique<UsbDevices>(*this);
    Usb_->Start(Config_.UsbDevices);
  }
  // Stays last, because the checksums cover the table contents filled in above. A later change to
  // a table needs another call.
  UpdateSystemTableCrc();
}

void Machine::ConnectAll() {
  UINTN Count = 0;
  EFI_HANDLE *Buffer = nullptr;
  // A failed lookup leaves the machine unconnected without reporting an error.
  if (BootServices_.LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Buffer) != EFI_SUCCESS) {
    return;
  }
  // Connecting can add and remove handles, so the loop walks a copy. Handles that appear meanwhile
  // are not in it; the recursive connect (TRUE) is what reaches new children.
  std::vector<EFI_HANDLE> Snapshot(Buffer, Buffer + Count);
  BootServices_.FreePool(Buffer);
  for (EFI_HANDLE Handle : Snapshot) {
    // A handle may be gone once an earlier driver started.
    if (Handles_->IsHandle(Handle)) {
      // The status is ignored on purpose of the loop: a handle that no driver manages gives an
      // error, and the remaining handles must still get their turn.
      BootServices_.ConnectController(Handle, nullptr, nullptr, TRUE);
    }
  }
}

Machine::~Machine() {
  TearDown();
}

// Also runs on a half-built machine: resetting an empty pointer or clearing an empty list does
// nothing.
void Machine::TearDown() {
  // The hooks run while the parts still exist. Those that Terminate has already run are gone from
  // the list and do not run twice.
  RunShutdownHooks();
  // Devices go first: their handles live in the handle database.
  Usb_.reset();
  LoadFiles_.clear();
  RamDisks_.reset();
  Volumes_.reset();
  Acpi_.reset();
  Rng_.reset();
  CpuIo_.reset();
  Decompress_.reset();
  StatusCode_.reset();
  DxeServices_.reset();
  ReadyToBoot_.reset();
  HobList_.reset();
  Samples_.reset();
  Display_.reset();
  AdapterInfo_.reset();
  Firmware_.reset();
  Smbios_.reset();
  CapturedBridges_.clear();
  RootBridge_.reset();
  Graphics_.reset();
  // Cards before HII: the drivers on them (configuration pages) remove
  // their packages as they stop.
  Networks_.clear();
  Hii_.reset();
  Collation_.reset();
  Fat_.reset();
  Partitions_.reset();
  Storage_.reset();
  Console_.reset();
  Serial_.reset();
  TimeServices_.reset();
  Variables_.reset();
  Images_.reset();
  Handles_.reset();
  Misc_.reset();
  Events_.reset();
  Clock_.reset();
  Memory_.reset();
  // Cleared last, so that Current() still works in the destructors of the parts above.
  gCurrentMachine = nullptr;
}

void Machine::UpdateSystemTableCrc() {
  for (EFI_TABLE_HEADER *Header : {&BootServices_.Hdr, &RuntimeServices_.Hdr, &SystemTable_.Hdr}) {
    // The CRC field lies inside the range it covers, so it must be zero while the sum is taken.
    // HeaderSize was set to the size of the whole table, not just of the header.
    Header->CRC32 = 0;
    Header->CRC32 = Crc32(Header, Header->HeaderSize);
  }
}

bool Machine::NetworkInFlight() const {
  for (const std::unique_ptr<NetworkDevice> &Card : Networks_) {
    if (Card->InFlight()) {
      return true;
    }
  }
  return false;
}

bool Machine::Poll(UINT64 MaxWaitNanoseconds) {
  bool Progress = false;
  for (Poller &Function : Pollers_) {
    // Only the first poller may block; the others just look.
    Progress |= Function(Progress ? 0 : MaxWaitNanoseconds);
  }
  return Progress;
}

void Machine::RunShutdownHooks() {
  while (!ShutdownHooks_.empty()) {
    // Last registered, first run. The hook leaves the list before it is called, so one that throws
    // or ends up in Terminate is not run again, and one that registers another hook has it run
    // next.
    std::function<void()> Hook = std::move(ShutdownHooks_.back());
    ShutdownHooks_.pop_back();
    Hook();
  }
}

void Machine::Terminate(int ExitCode, const std::string &Message) {
  // std::exit does not destroy local objects such as the machine that main holds, so work that
  // must be done before the process ends belongs in a hook.
  RunShutdownHooks();
  if (ThrowOnTerminate) {
    // The exception unwinds to the caller. Thrown during assembly, it passes through the
    // constructor's catch block, which tears the machine down.
    throw MachineTerminated(ExitCode, Message);
  }
  if (!Message.empty()) {
    std::fprintf(stderr, "zelhost: %s\n", Message.c_str());
  }
  std::fflush(nullptr);
  std::exit(ExitCode);
}

}  // namespace Host
