// Extended SCSI pass-thru adapters over SCSI disk models: physical targets
// addressed by byte 0 of the target id, LUN 0 only, blocking requests.
#include <HostPkg/DevicePathBytes.h>
#include <HostPkg/ScsiPassThru.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Host {

// Exposes groups of SCSI disk models as pass-thru adapters that firmware drivers can scan and send
// commands to. AddAdapter builds a record and installs its protocol and device path; the protocol
// functions get back to the record from the protocol pointer and pick a unit by target id. An
// entry in Units may be null: its id is valid and gets enumerated, but commands to it time out.
// Records stay on the heap until the destructor has uninstalled their protocols, since firmware
// holds pointers into them.
struct ScsiPassThruDevice::Adapter {
  EFI_EXT_SCSI_PASS_THRU_PROTOCOL Protocol{};  // first: the record is found from it
  EFI_EXT_SCSI_PASS_THRU_MODE Mode{};
  std::vector<std::shared_ptr<ScsiDiskModel>> Units;
  std::vector<UINT8> Path;
  EFI_HANDLE Handle = nullptr;
};

namespace {

using Adapter = ScsiPassThruDevice::Adapter;

Adapter *AdapterOf(EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This) {
  return reinterpret_cast<Adapter *>(This);
}

// An id of all 0xFF bytes asks an enumeration to begin.
bool IsStart(const UINT8 *Target) {
  return std::all_of(Target, Target + TARGET_MAX_BYTES, [](UINT8 Byte) { return Byte == 0xFF; });
}

// Whether a target id and LUN name one of the adapter's ids.
bool IsId(Adapter *Owner, const UINT8 *Target, UINT64 Lun) {
  return Target != nullptr && Lun == 0 && Target[0] < Owner->Units.size() &&
         std::all_of(Target + 1, Target + TARGET_MAX_BYTES, [](UINT8 Byte) { return Byte == 0; });
}

// The unit at an id, or null where none answers.
ScsiDiskModel *UnitOf(Adapter *Owner, const UINT8 *Target, UINT64 Lun) {
  return IsId(Owner, Target, Lun) ? Owner->Units[Target[0]].get() : nullptr;
}

EFI_STATUS EFIAPI PassThru(EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 *Target, UINT64 Lun,
                           EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, EFI_EVENT Event) {
  ScsiDiskModel *Unit = UnitOf(AdapterOf(This), Target, Lun);
  // UnitOf gives null both for a bad id and for an empty one, so the id is checked again here to
  // tell an invalid parameter from a timeout.
  if (Packet == nullptr || Packet->Cdb == nullptr || Packet->CdbLength == 0 || !IsId(AdapterOf(This), Target, Lun)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Unit == nullptr) {
    return EFI_TIMEOUT;  // no device answers at that id
  }
  const UINT8 *Cdb = static_cast<const UINT8 *>(Packet->Cdb);
  std::vector<UINT8> DataOut;
  if (Packet->DataDirection == EFI_EXT_SCSI_DATA_DIRECTION_WRITE) {
    const UINT8 *Out = static_cast<const UINT8 *>(Packet->OutDataBuffer);
    // The data is copied out first, so the model works on its own buffer; for other directions it
    // receives an empty one.
    DataOut.assign(Out, Out + Packet->OutTransferLength);
  }
  ScsiCommandResult Result = Unit->Execute(Cdb, Packet->CdbLength, DataOut);
  Packet->HostAdapterStatus = EFI_EXT_SCSI_STATUS_HOST_ADAPTER_OK;
  // A command the model rejects still returns EFI_SUCCESS from here; the caller learns of the
  // failure from the target status and the sense data.
  Packet->TargetStatus = Result.Status;
  if (Packet->DataDirection == EFI_EXT_SCSI_DATA_DIRECTION_READ) {
    // The smaller of data and buffer is copied, and the length is then set to what was delivered:
    // a 36-byte reply to a 96-byte buffer reports 36.
    UINT32 Length = static_cast<UINT32>(std::min<size_t>(Result.DataIn.size(), Packet->InTransferLength));
    if (Length > 0) {
      std::memcpy(Packet->InDataBuffer, Result.DataIn.data(), Length);
    }
    Packet->InTransferLength = Length;
  }
  UINT8 SenseLength = static_cast<UINT8>(std::min<size_t>(Result.Sense.size(), Packet->SenseDataLength));
  if (SenseLength > 0 && Packet->SenseData != nullptr) {
    std::memcpy(Packet->SenseData, Result.Sense.data(), SenseLength);
  }
  Packet->SenseDataLength = SenseLength;
  return EFI_SUCCESS;
}

// Steps through the ids in order, including those without a device. With three units, the start id
// leads to 0, 1 and 2, and the call after that returns EFI_NOT_FOUND with the id unchanged.
EFI_STATUS EFIAPI GetNextTargetLun(EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 **Target, UINT64 *Lun) {
  Adapter *Owner = AdapterOf(This);
  if (Target == nullptr || *Target == nullptr || Lun == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Id = *Target;
  size_t Next = 0;
  if (!IsStart(Id)) {
    if (!IsId(Owner, Id, *Lun)) {
      return EFI_INVALID_PARAMETER;
    }
    // Held in a wider type, so that 255 is followed by 256 and ends the enumeration instead of
    // wrapping to 0.
    Next = Id[0] + 1u;
  }
  if (Next >= Owner->Units.size()) {
    return EFI_NOT_FOUND;
  }
  std::memset(Id, 0, TARGET_MAX_BYTES);
  Id[0] = static_cast<UINT8>(Next);
  *Lun = 0;
  return EFI_SUCCESS;
}

// Makes a single SCSI node in pool memory for the id and hands it to the caller. No end node is
// added, so the result is a piece to append to the adapter's path.
EFI_STATUS EFIAPI BuildDevicePath(EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 *Target, UINT64 Lun,
                                  EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!IsId(AdapterOf(This), Target, Lun)) {
    return EFI_NOT_FOUND;
  }
  SCSI_DEVICE_PATH *Node = nullptr;
  if (This == nullptr || Machine::Current().BootServices()->AllocatePool(EfiBootServicesData, sizeof(*Node),
                                                                         reinterpret_cast<VOID **>(&Node)) != 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memset(Node, 0, sizeof(*Node));
  Node->Header.Type = MESSAGING_DEVICE_PATH;
  Node->Header.SubType = MSG_SCSI_DP;
  // The node is small enough for the low length byte; the high byte stays zero from the memset.
  Node->Header.Length[0] = sizeof(*Node);
  Node->Pun = Target[0];
  Node->Lun = 0;
  *DevicePath = &Node->Header;
  return EFI_SUCCESS;
}

// Reverse of BuildDevicePath: reads the target number back from a SCSI node.
EFI_STATUS EFIAPI GetTargetLun(EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                               UINT8 **Target, UINT64 *Lun) {
  if (DevicePath == nullptr || Target == nullptr || *Target == nullptr || Lun == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Type and length are checked before the copy, so a shorter or different node is never read as a
  // SCSI node.
  if (DevicePath->Type != MESSAGING_DEVICE_PATH || DevicePath->SubType != MSG_SCSI_DP ||
      DevicePath->Length[0] != sizeof(SCSI_DEVICE_PATH) || DevicePath->Length[1] != 0) {
    return EFI_UNSUPPORTED;
  }
  SCSI_DEVICE_PATH Node;
  std::memcpy(&Node, DevicePath, sizeof(Node));
  if (Node.Pun >= AdapterOf(This)->Units.size() || Node.Lun != 0) {
    return EFI_NOT_FOUND;
  }
  std::memset(*Target, 0, TARGET_MAX_BYTES);
  (*Target)[0] = static_cast<UINT8>(Node.Pun);
  *Lun = 0;
  return EFI_SUCCESS;
}

// The adapter queues no requests, as commands finish within PassThru, so a reset has nothing to
// cancel.
EFI_STATUS EFIAPI ResetChannel(EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ResetTargetLun(EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 *Target, UINT64 Lun) {
  return IsId(AdapterOf(This), Target, Lun) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// With LUN 0 as the only unit number, stepping over targets is the same as stepping over target
// and LUN pairs.
EFI_STATUS EFIAPI GetNextTarget(EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 **Target) {
  UINT64 Lun = 0;
  return GetNextTargetLun(This, Target, &Lun);
}

}  // namespace

ScsiPassThruDevice::ScsiPassThruDevice(Machine &Owner) : Machine_(Owner) {}

ScsiPassThruDevice::~ScsiPassThruDevice() {
  for (auto &Each : Adapters_) {
    // Drivers must let go of the adapter before its protocols are removed and the record is freed.
    Machine_.BootServices()->DisconnectController(Each->Handle, nullptr, nullptr);
    Machine_.BootServices()->UninstallMultipleProtocolInterfaces(Each->Handle, &gEfiDevicePathProtocolGuid,
                                                                 Each->Path.data(), &gEfiExtScsiPassThruProtocolGuid,
                                                                 &Each->Protocol, nullptr);
  }
}

EFI_HANDLE ScsiPassThruDevice::AddAdapter(std::vector<std::shared_ptr<ScsiDiskModel>> Units) {
  auto Made = std::make_unique<Adapter>();
  // Mode is referenced by address, which holds when the record moves into Adapters_, because only
  // the owning pointer moves.
  Made->Protocol = {&Made->Mode,  PassThru,     GetNextTargetLun, BuildDevicePath,
                    GetTargetLun, ResetChannel, ResetTargetLun,   GetNextTarget};
  Made->Mode = {7, EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_PHYSICAL | EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_LOGICAL, 0};
  Made->Units = std::move(Units);
  // The number of adapters made so far goes into the path to tell them apart: 0 for the first, 1
  // for the second.
  AppendPciFunction(Made->Path, 0x10, static_cast<UINT8>(Adapters_.size()));
  AppendEnd(Made->Path);
  if (EFI_ERROR(Machine_.BootServices()->InstallMultipleProtocolInterfaces(
          &Made->Handle, &gEfiDevicePathProtocolGuid, Made->Path.data(), &gEfiExtScsiPassThruProtocolGuid,
          &Made->Protocol, nullptr))) {
    // The record has not joined Adapters_ yet, so it is freed on the way out and the destructor
    // will not try to uninstall it.
    throw std::runtime_error("SCSI pass-thru: cannot install its protocols");
  }
  Adapters_.push_back(std::move(Made));
  return Adapters_.back()->Handle;
}

}  // namespace Host
