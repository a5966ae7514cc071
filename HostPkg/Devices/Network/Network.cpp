// The network interface's handle, device path and mode.
#include <HostPkg/Network.h>

#include <HostPkg/BuiltinDriver.h>
#include <HostPkg/DevicePathBytes.h>

#include <Protocol/DevicePath.h>

#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// RFC 1700 hardware type of Ethernet, the IfType of the mode and MAC node.
constexpr UINT8 kIfTypeEthernet = 1;

}  // namespace

// The network function's driver: its child is the interface.
class NetworkDevice::Driver : public BuiltinDriver {
 public:
  static constexpr UINT32 kVersion = 0x10;
  explicit Driver(NetworkDevice &Owner)
      : BuiltinDriver(Owner.Machine_, "NetworkDriver", u"Zel Network Driver", kVersion, &gEfiDevicePathProtocolGuid),
        Network_(Owner) {}
  // Remove has to run here, while the Driver part still exists: from the base class's destructor
  // the overrides below can no longer be reached.
  ~Driver() override { Remove(); }

 protected:
  // Limits the driver to this card's own controller handle, so the drivers of several cards do not
  // take each other's.
  bool Claims(EFI_HANDLE Controller) override { return Controller == Network_.ControllerHandle_; }

  EFI_STATUS AddChildren(EFI_HANDLE, VOID *) override { return Network_.CreateChild(ImageHandle()); }

  EFI_STATUS RemoveChild(EFI_HANDLE, EFI_HANDLE Child) override {
    // The card has a single child, so a handle other than Handle_ is refused before anything is
    // torn down.
    return Child != Network_.Handle_ ? EFI_INVALID_PARAMETER : Network_.DestroyChild(ImageHandle());
  }

  const CHAR16 *NameOf(EFI_HANDLE Controller, EFI_HANDLE Child) const override {
    // Names are given only while the driver manages the controller. A null Child asks for the
    // controller's own name, and an unknown child gets null.
    if (Controller != Network_.ControllerHandle_ || !Manages(Controller)) {
      return nullptr;
    }
    if (Child == nullptr) {
      return u"Zel Ethernet Controller";
    }
    return Child == Network_.Handle_ ? u"Zel Ethernet Interface" : nullptr;
  }

 private:
  NetworkDevice &Network_;
};

// Link_ is read from Wire_ because Link has been moved from by then, which requires Wire_ to be
// declared before Link_ in the class.
NetworkDevice::NetworkDevice(Machine &Owner, UINT8 Index, std::unique_ptr<NetworkLink> Link)
    : Machine_(Owner), Index_(Index), Wire_(std::move(Link)), Link_(Wire_->HasMedia()) {
  Interface_.Self = this;
  EFI_SIMPLE_NETWORK_PROTOCOL &Snp = Interface_.Protocol;
  Snp.Revision = EFI_SIMPLE_NETWORK_PROTOCOL_REVISION;
  Snp.Start = SnpStart;
  Snp.Stop = SnpStop;
  Snp.Initialize = SnpInitialize;
  Snp.Reset = SnpReset;
  Snp.Shutdown = SnpShutdown;
  Snp.ReceiveFilters = SnpReceiveFilters;
  Snp.StationAddress = SnpStationAddress;
  Snp.Statistics = SnpStatistics;
  Snp.MCastIpToMac = SnpMCastIpToMac;
  Snp.NvData = SnpNvData;
  Snp.GetStatus = SnpGetStatus;
  Snp.Transmit = SnpTransmit;
  Snp.Receive = SnpReceive;
  Snp.Mode = &Mode_;

  Mode_.State = EfiSimpleNetworkStopped;
  Mode_.HwAddressSize = kPermanentAddress.size();
  Mode_.MediaHeaderSize = 14;  // Ethernet: two addresses and the type
  Mode_.MaxPacketSize = 1500;
  Mode_.ReceiveFilterMask = EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST |
                            EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST | EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS |
                            EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
  Mode_.MaxMCastFilterCount = MAX_MCAST_FILTER_CNT;
  std::memcpy(Mode_.PermanentAddress.Addr, kPermanentAddress.data(), kPermanentAddress.size());
  // The last byte makes the address unique per card: index 0 ends in 01 and index 2 in 03.
  Mode_.PermanentAddress.Addr[kPermanentAddress.size() - 1] = static_cast<UINT8>(Index + 1);
  Mode_.CurrentAddress = Mode_.PermanentAddress;
  std::memset(Mode_.BroadcastAddress.Addr, 0xFF, kPermanentAddress.size());
  Mode_.IfType = kIfTypeEthernet;
  Mode_.MacAddressChangeable = TRUE;
  Mode_.MultipleTxSupported = FALSE;
  Mode_.MediaPresentSupported = TRUE;
  // Stays FALSE until SnpInitialize or SnpGetStatus copies the state of Link_ here.
  Mode_.MediaPresent = FALSE;
  // A card has a boot client only if its link names a boot file; CreateChild and DestroyChild test
  // BootRom_ for this.
  if (!Wire_->BootFile().empty()) {
    BootRom_ = std::make_unique<NetworkBootRom>(Owner, Wire_->BootFile());
  }
}

NetworkDevice::~NetworkDevice() {
  // The driver's Stop takes the interface away; it needs Driver_.
  if (Driver_) {
    // Called before reset(), which nulls Driver_ before it destroys the driver; DriverHandle()
    // would then already return null during the removal.
    Driver_->Remove();
  }
  Driver_.reset();
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  if (ControllerHandle_ != nullptr) {
    BootServices->UninstallMultipleProtocolInterfaces(ControllerHandle_, &gEfiDevicePathProtocolGuid,
                                                      ControllerPath_.data(), nullptr);
  }
  if (Interface_.Protocol.WaitForPacket != nullptr) {
    BootServices->CloseEvent(Interface_.Protocol.WaitForPacket);
  }
}

EFI_HANDLE NetworkDevice::DriverHandle() const {
  return Driver_ ? Driver_->ImageHandle() : nullptr;
}

void NetworkDevice::Start() {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  // The event must exist before the interface is published, since callers find it in the protocol
  // table. With EVT_NOTIFY_WAIT the notify function runs when someone checks or waits on the
  // event, and it decides whether to signal.
  if (BootServices->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForPacketNotify, this,
                                &Interface_.Protocol.WaitForPacket) != EFI_SUCCESS) {
    throw std::runtime_error("network: cannot create the packet event");
  }

  // The same PCI root the storage controller sits under.
  AppendPciFunction(Path_, kPciDevice, static_cast<UINT8>(kPciFunction + Index_));
  // The path is copied at this point so that the controller ends at the PCI function, while Path_
  // goes on with the MAC node. That makes the interface's path a child of the controller's.
  ControllerPath_ = Path_;
  AppendEnd(ControllerPath_);
  MAC_ADDR_DEVICE_PATH Mac{};
  Mac.MacAddress = Mode_.PermanentAddress;
  Mac.IfType = kIfTypeEthernet;
  AppendNode(Path_, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Mac);
  // Both paths are complete before their data() is installed: the firmware keeps the pointer, and
  // a later append could move the bytes.
  AppendEnd(Path_);

  Machine_.AddPoller([this](UINT64 MaxWaitNanoseconds) { return PollLink(MaxWaitNanoseconds); });
  if (BootServices->InstallMultipleProtocolInterfaces(&ControllerHandle_, &gEfiDevicePathProtocolGuid,
                                                      ControllerPath_.data(), nullptr) != EFI_SUCCESS) {
    ControllerHandle_ = nullptr;
    throw std::runtime_error("network: cannot create the controller handle");
  }
  // The driver comes after the controller handle because Claims compares against
  // ControllerHandle_.
  Driver_ = std::make_unique<Driver>(*this);
  Driver_->Install();
  // Connect leads to CreateChild, which sets Handle_; a null Handle_ means that no interface was
  // made, whatever Connect returned.
  if (Driver_->Connect(ControllerHandle_) != EFI_SUCCESS || Handle_ == nullptr) {
    throw std::runtime_error("network: cannot create the interface handle");
  }
}

// Publishes the interface in three steps: the protocols on a new handle, the parent link, then the
// boot client. A failure in a later step undoes the earlier ones and leaves Handle_ null.
EFI_STATUS NetworkDevice::CreateChild(EFI_HANDLE Agent) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  EFI_STATUS Status =
      BootServices->InstallMultipleProtocolInterfaces(&Handle_, &gEfiDevicePathProtocolGuid, Path_.data(),
                                                      &gEfiSimpleNetworkProtocolGuid, &Interface_.Protocol, nullptr);
  if (EFI_ERROR(Status)) {
    Handle_ = nullptr;
    return Status;
  }
  VOID *Opened = nullptr;
  // This open records the interface as a child of the controller in the handle database; it is not
  // made to use the path it returns.
  Status = BootServices->OpenProtocol(ControllerHandle_, &gEfiDevicePathProtocolGuid, &Opened, Agent, Handle_,
                                      EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (!EFI_ERROR(Status) && BootRom_) {
    // The boot client shares the interface's handle, so its protocols are found next to the simple
    // network protocol.
    Status = BootRom_->Install(Handle_);
    if (EFI_ERROR(Status)) {
      BootServices->CloseProtocol(ControllerHandle_, &gEfiDevicePathProtocolGuid, Agent, Handle_);
    }
  }
  if (EFI_ERROR(Status)) {
    BootServices->UninstallMultipleProtocolInterfaces(Handle_, &gEfiDevicePathProtocolGuid, Path_.data(),
                                                      &gEfiSimpleNetworkProtocolGuid, &Interface_.Protocol, nullptr);
    Handle_ = nullptr;
  }
  return Status;
}

// Takes the child down in the reverse order of CreateChild. The boot client goes first, and if it
// cannot be removed the rest stays as it was.
EFI_STATUS NetworkDevice::DestroyChild(EFI_HANDLE Agent) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  if (BootRom_ && EFI_ERROR(BootRom_->Uninstall())) {
    return EFI_DEVICE_ERROR;
  }
  BootServices->CloseProtocol(ControllerHandle_, &gEfiDevicePathProtocolGuid, Agent, Handle_);
  if (EFI_ERROR(BootServices->UninstallMultipleProtocolInterfaces(Handle_, &gEfiDevicePathProtocolGuid, Path_.data(),
                                                                  &gEfiSimpleNetworkProtocolGuid, &Interface_.Protocol,
                                                                  nullptr))) {
    VOID *Opened = nullptr;
    // The interface is still installed, so its link to the controller is recorded again.
    BootServices->OpenProtocol(ControllerHandle_, &gEfiDevicePathProtocolGuid, &Opened, Agent, Handle_,
                               EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    return EFI_DEVICE_ERROR;
  }
  // A null handle makes the next CreateChild ask for a new one instead of adding to a handle that
  // is gone.
  Handle_ = nullptr;
  return EFI_SUCCESS;
}

// With the setting at 0, Accepts refuses every frame until SnpReceiveFilters enables something.
void NetworkDevice::ClearFilters() {
  Mode_.ReceiveFilterSetting = 0;
  Mode_.MCastFilterCount = 0;
  std::memset(Mode_.MCastFilter, 0, sizeof(Mode_.MCastFilter));
}

}  // namespace Host
