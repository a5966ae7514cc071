// The emulated UEFI machine: one per process at a time.
//
// A Machine owns the system table, the boot- and runtime-services tables and
// every platform component behind them. Components reach each other through
// the UEFI tables (as drivers of a real firmware would) or through the small
// C++ interfaces of their own headers; images reach the machine only through
// the tables and the exported HostMmio* and system-register hooks.
#pragma once

#include <Uefi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Host {

class MemoryServices;
class EventServices;
class Clock;
class MiscServices;
class HandleDatabase;
class ImageServices;
class VariableStore;
class TimeServices;
class SerialDevice;
class ConsoleDevice;
class StorageDevices;
class HiiServices;
class CollationDevice;
class DecompressDevice;
class CpuIoDevice;
class RngDevice;
class AcpiTables;
class PartitionDevices;
class FatDevices;
class NetworkDevice;
class GraphicsDevice;
class PciRootBridge;
class FirmwareManagementDevice;
class AdapterInformationDevice;
class DisplayDriver;
class DriverSamples;
class HobListTable;
class DxeServicesTable;
class StatusCodeDevice;
class SmbiosTables;
class FirmwareVolumes;
class UsbDevices;
class ReadyToBootListener;
class RamDiskService;
class LoadFileDevice;

// How a machine is put together; zelhost's command line fills one in.
struct MachineConfig {
  std::vector<std::string> Volumes;        // host folders as file-system volumes; the first is the boot volume
  std::vector<std::string> Disks;          // image files as block devices
  std::string VariableFile;                // persistent variable store; empty keeps variables in memory
  std::vector<std::string> Drivers;        // driver images loaded and started in order before the boot application
  std::vector<std::string> VolumeDrivers;  // "GUID:IMAGE:RAW-FILE": drivers from firmware volumes, before Drivers
  std::vector<std::string> Preloads;       // "FILE@ADDRESS": files in reserved RAM at a physical address
  // The completion driver image, loaded from memory and started before
  // every other driver, so that it adds what the machine lacks (the HII
  // configuration routing) as it would on any firmware; empty for none.
  std::string CompletionDriver;
  std::string BootFile;  // boot application: host path, or path on the boot volume
  // Boot as firmware does (BootNext, then BootOrder) through the boot
  // manager application beside zelhost, instead of BootFile.
  bool BootManager = false;
  std::vector<std::string> BootArguments;  // load options of the boot application
  bool Headless = false;                   // keys from KeysFile, output into the screen model
  std::string KeysFile;
  std::string ScreenFile;      // headless screen model, written at the end of the run
  std::string TranscriptFile;  // "-" for standard output
  std::string SerialFile;      // "stdio" for standard output; empty discards
  UINT32 SerialPorts = 0;      // UARTs with the serial I/O protocol, each on a host pseudo-terminal
  bool VirtualClock = false;   // stalls and timer waits advance instantly
  UINTN TextModeColumns = 0;   // headless: a text mode 2 of this size (both set), e.g. 100 x 31
  UINTN TextModeRows = 0;
  // One network card per value, by back end (HostPkg/NetworkLink.h); none
  // makes one card without a cable.
  std::vector<std::string> Nics;
  // More UARTs like SerialPorts', each with the UID given.
  std::vector<UINT32> SerialUids;
  // HII configuration routing whose members answer unsupported, for test
  // programs that link no routing of their own; off leaves the protocol to
  // firmware that brings it (zelhost: the completion driver).
  bool StandInConfigRouting = true;
  // The sample bus and its driver for the shell's driver commands.
  bool DriverSamples = false;
  // Captured PCI functions (HostPkg/PciFunction.h dumps), each file on a
  // root bridge of its own segment, from 1 upward.
  std::vector<std::string> PciCaptures;
  // SMBIOS dump files (HostPkg/SmbiosTables.h) published as the tables.
  std::vector<std::string> SmbiosDumps;
  bool SmbiosProtocol = true;  // the SMBIOS protocol over the published tables
  // An RSDP and XSDT with the ACPI table protocol (HostPkg/AcpiTables.h).
  bool Acpi = false;
  // USB devices behind a USB host controller, one per port from 1:
  // "keyboard" or "disk:IMAGE" (HostPkg/Usb.h).
  std::vector<std::string> UsbDevices;
  // Disk images, each answered by a load-file device of its own and
  // registered as a RAM disk (HostPkg/LoadFileDevice.h, HostPkg/RamDisk.h).
  std::vector<std::string> LoadFileImages;
};

// Thrown by Terminate when a test asked for it instead of process exit.
struct MachineTerminated : std::runtime_error {
  MachineTerminated(int Code, const std::string &Message) : std::runtime_error(Message), ExitCode(Code) {}
  int ExitCode;
};

class Machine {
 public:
  explicit Machine(MachineConfig Config);
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  // The machine of this process; only valid while one exists.
  static Machine &Current();
  static bool Exists();

  const MachineConfig &Config() const { return Config_; }
  EFI_SYSTEM_TABLE *SystemTable() { return &SystemTable_; }
  EFI_BOOT_SERVICES *BootServices() { return &BootServices_; }
  EFI_RUNTIME_SERVICES *RuntimeServices() { return &RuntimeServices_; }

  // Recomputes the CRC32 of the system table header after a field changed.
  void UpdateSystemTableCrc();

  MemoryServices &Memory() { return *Memory_; }
  EventServices &Events() { return *Events_; }
  Clock &Time() { return *Clock_; }
  MiscServices &Misc() { return *Misc_; }
  HandleDatabase &Handles() { return *Handles_; }
  ImageServices &Images() { return *Images_; }
  VariableStore &Variables() { return *Variables_; }
  SerialDevice &Serial() { return *Serial_; }
  ConsoleDevice &Console() { return *Console_; }
  StorageDevices &Storage() { return *Storage_; }
  HiiServices &Hii() { return *Hii_; }
  CollationDevice &Collation() { return *Collation_; }
  RngDevice &Rng() { return *Rng_; }
  AcpiTables *Acpi() { return Acpi_.get(); }  // null unless MachineConfig::Acpi
  PartitionDevices &Partitions() { return *Partitions_; }
  FatDevices &Fat() { return *Fat_; }
  NetworkDevice &Network(std::size_t Card = 0) { return *Networks_.at(Card); }
  std::size_t NetworkCount() const { return Networks_.size(); }
  // True while a card has a frame in flight: the virtual clock waits for it.
  bool NetworkInFlight() const;
  GraphicsDevice &Graphics() { return *Graphics_; }
  PciRootBridge &RootBridge() { return *RootBridge_; }
  FirmwareManagementDevice &Firmware() { return *Firmware_; }
  AdapterInformationDevice &AdapterInfo() { return *AdapterInfo_; }
  DisplayDriver &Display() { return *Display_; }
  // nullptr unless the configuration asked for them.
  DriverSamples *Samples() { return Samples_.get(); }
  HobListTable &HobList() { return *HobList_; }
  DxeServicesTable &DxeServices() { return *DxeServices_; }
  StatusCodeDevice &StatusCode() { return *StatusCode_; }
  FirmwareVolumes &Volumes() { return *Volumes_; }
  ReadyToBootListener &ReadyToBoot() { return *ReadyToBoot_; }
  // nullptr unless the configuration has USB devices.
  UsbDevices *Usb() { return Usb_.get(); }
  // nullptr unless the configuration has load-file images.
  RamDiskService *RamDisks() { return RamDisks_.get(); }
  LoadFileDevice &LoadFile(std::size_t Index) { return *LoadFiles_.at(Index); }

  // Offers every handle to the drivers, children included, as a boot
  // device selection that connects all controllers does. The machine does
  // it once its devices are up.
  void ConnectAll();

  // Loads and starts the configured drivers, then the boot application;
  // returns the process exit status (0 success, 1 any error).
  int Boot();

  // Ends the run: restores the terminal, writes the screen and transcript
  // files and exits the process, or throws MachineTerminated when
  // ThrowOnTerminate is set (tests).
  [[noreturn]] void Terminate(int ExitCode, const std::string &Message);
  bool ThrowOnTerminate = false;

  // Work the machine does while firmware code waits: each poller gets the
  // longest time it may block (0: just look) and returns true when it made
  // progress (a key arrived, a packet came in). The event services call
  // them from WaitForEvent, CheckEvent and Stall.
  using Poller = std::function<bool(UINT64 MaxWaitNanoseconds)>;
  void AddPoller(Poller Function) { Pollers_.push_back(std::move(Function)); }
  bool Poll(UINT64 MaxWaitNanoseconds);

  // Runs at Terminate and in the destructor, newest first (terminal restore,
  // flushing the screen model and transcript).
  void AddShutdownHook(std::function<void()> Hook) { ShutdownHooks_.push_back(std::move(Hook)); }

 private:
  void Assemble();
  void TearDown();
  void RunShutdownHooks();

  MachineConfig Config_;
  EFI_SYSTEM_TABLE SystemTable_{};
  EFI_BOOT_SERVICES BootServices_{};
  EFI_RUNTIME_SERVICES RuntimeServices_{};
  std::vector<Poller> Pollers_;
  std::vector<std::function<void()>> ShutdownHooks_;

  std::unique_ptr<MemoryServices> Memory_;
  std::unique_ptr<Clock> Clock_;
  std::unique_ptr<EventServices> Events_;
  std::unique_ptr<MiscServices> Misc_;
  std::unique_ptr<HandleDatabase> Handles_;
  std::unique_ptr<ImageServices> Images_;
  std::unique_ptr<VariableStore> Variables_;
  std::unique_ptr<TimeServices> TimeServices_;
  std::unique_ptr<SerialDevice> Serial_;
  std::unique_ptr<ConsoleDevice> Console_;
  std::unique_ptr<StorageDevices> Storage_;
  std::unique_ptr<HiiServices> Hii_;
  std::unique_ptr<CollationDevice> Collation_;
  std::unique_ptr<DecompressDevice> Decompress_;
  std::unique_ptr<CpuIoDevice> CpuIo_;
  std::unique_ptr<RngDevice> Rng_;
  std::unique_ptr<AcpiTables> Acpi_;
  std::unique_ptr<PartitionDevices> Partitions_;
  std::unique_ptr<FatDevices> Fat_;
  std::vector<std::unique_ptr<NetworkDevice>> Networks_;
  std::unique_ptr<GraphicsDevice> Graphics_;
  std::unique_ptr<PciRootBridge> RootBridge_;
  std::vector<std::unique_ptr<PciRootBridge>> CapturedBridges_;
  std::unique_ptr<SmbiosTables> Smbios_;
  std::unique_ptr<FirmwareManagementDevice> Firmware_;
  std::unique_ptr<AdapterInformationDevice> AdapterInfo_;
  std::unique_ptr<DisplayDriver> Display_;
  std::unique_ptr<DriverSamples> Samples_;
  std::unique_ptr<HobListTable> HobList_;
  std::unique_ptr<DxeServicesTable> DxeServices_;
  std::unique_ptr<StatusCodeDevice> StatusCode_;
  std::unique_ptr<FirmwareVolumes> Volumes_;
  std::unique_ptr<UsbDevices> Usb_;
  std::unique_ptr<ReadyToBootListener> ReadyToBoot_;
  std::unique_ptr<RamDiskService> RamDisks_;
  std::vector<std::unique_ptr<LoadFileDevice>> LoadFiles_;
};

}  // namespace Host
