// A driver record with a configured session and a scripted target behind
// the fake sockets, on a fresh machine.
#pragma once

#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/Rng.h>
#include <Library/UefiBootServicesTableLib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../IScsiDriver.h"
#include "ScriptedTarget.h"

// Gives each test a zeroed driver record, set up by hand, whose session points at a scripted
// target serving a patterned disk. A test adjusts Target or calls UseChap first, then Login, then
// Transfer, and compares the result with DiskBytes, which reads the disk model without going
// through iSCSI. The destructor aborts the session before it frees the record.
constexpr UINT32 kTestBlockSize = 512;
// 2048 blocks of 512 bytes make a 1 MiB disk.
constexpr UINT32 kTestBlocks = 2048;

inline std::vector<UINT8> PatternImage(size_t Size) {
  std::vector<UINT8> Image(Size);
  for (size_t Index = 0; Index < Size; Index++) {
    // Index * 13 alone would repeat in every block, since 512 * 13 is a multiple of 256. Adding
    // the block number shifts each one: block 0 starts with 0 and block 1 with 1, so a read from a
    // neighboring block shows up. The pattern repeats after 256 blocks.
    Image[Index] = static_cast<UINT8>(Index * 13 + Index / 512);
  }
  return Image;
}

class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() : Target(PatternImage(size_t(kTestBlocks) * kTestBlockSize)) {
    // calloc leaves fields not set below at zero; the destructor releases the record with the
    // matching free.
    Private = static_cast<ISCSI_DRIVER_DATA *>(std::calloc(1, sizeof(ISCSI_DRIVER_DATA)));
    Private->Signature = ISCSI_DRIVER_DATA_SIGNATURE;
    Private->Image = Machine.ImageHandle();
    Private->Controller = Machine.ImageHandle();
    Private->ExtScsiPassThru = mIScsiExtScsiPassThruTemplate;
    Private->ExtScsiPassThruMode = {
        ISCSI_PASS_THRU_ADAPTER_ID,
        EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_PHYSICAL | EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_LOGICAL,
        ISCSI_PASS_THRU_IO_ALIGN};
    // The template is copied by value, so Mode must be pointed at this record's own mode
    // structure.
    Private->ExtScsiPassThru.Mode = &Private->ExtScsiPassThruMode;
    ISCSI_SESSION *Session = &Private->Session;
    IScsiSessionInit(Session, FALSE);
    Session->Image = Machine.ImageHandle();
    Session->Controller = Machine.ImageHandle();
    std::strcpy(Session->InitiatorName, "iqn.2026-01.org.zel:initiator");
    // The length counts the closing NUL, 30 for this name.
    Session->InitiatorNameLength = std::strlen(Session->InitiatorName) + 1;
    ISCSI_SESSION_CONFIG_NVDATA *NvData = &Session->ConfigData.NvData;
    NvData->Enabled = TRUE;
    // Copied once, here: a test that later changes Target.TargetName makes the two differ, and the
    // target answers the login with a not-found status.
    std::strcpy(NvData->TargetName, Target.TargetName.c_str());
    NvData->TargetIp = {{127, 0, 0, 1}};
    NvData->TargetPort = ISCSI_WELL_KNOWN_PORT;
    const UINT8 Isid[6] = {0x80, 0x12, 0x34, 0x56, 0x00, 0x01};
    std::memcpy(NvData->IsId, Isid, sizeof(Isid));
  }

  ~SessionFixture() override {
    // Runs while Target and Machine still exist, because members are destroyed only after this
    // body.
    IScsiSessionAbort(&Private->Session);
    std::free(Private);
  }

  // Initiator-side CHAP settings that match the target's accounts.
  void UseChap(ScriptedTarget::Chap Mode) {
    // Sets the target's side too, so both ends agree on the mode. The names and secrets below are
    // copied as they are now; changing one in Target afterwards creates a mismatch.
    Target.Auth = Mode;
    ISCSI_CHAP_AUTH_CONFIG_NVDATA *Auth = &Private->Session.AuthData.AuthConfig;
    Auth->CHAPType = Mode == ScriptedTarget::Chap::None     ? ISCSI_CHAP_NONE
                     : Mode == ScriptedTarget::Chap::OneWay ? ISCSI_CHAP_UNI
                                                            : ISCSI_CHAP_MUTUAL;
    std::strcpy(Auth->CHAPName, Target.InitiatorUser.c_str());
    std::strcpy(Auth->CHAPSecret, Target.InitiatorSecret.c_str());
    std::strcpy(Auth->ReverseCHAPName, Target.TargetUser.c_str());
    std::strcpy(Auth->ReverseCHAPSecret, Target.TargetSecret.c_str());
  }

  EFI_STATUS Login() { return IScsiSessionLogin(&Private->Session); }

  // Target 0 in the first byte and 0xFF in the rest. The array belongs to the fixture and is
  // refilled on each call.
  UINT8 *TargetId() {
    std::memset(TargetBytes, 0xFF, sizeof(TargetBytes));
    TargetBytes[0] = 0;
    return TargetBytes;
  }

  // READ (10) or WRITE (10) of Blocks blocks at Lba through the pass-thru.
  EFI_STATUS Transfer(bool Write, UINT32 Lba, UINT16 Blocks, std::vector<UINT8> &Data,
                      EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Out = nullptr) {
    // Address and count are big-endian: Lba 0x01020304 fills bytes 2 to 5 with 01 02 03 04, and
    // Blocks goes in bytes 7 and 8.
    UINT8 Cdb[10] = {static_cast<UINT8>(Write ? 0x2A : 0x28),
                     0,
                     static_cast<UINT8>(Lba >> 24),
                     static_cast<UINT8>(Lba >> 16),
                     static_cast<UINT8>(Lba >> 8),
                     static_cast<UINT8>(Lba),
                     0,
                     static_cast<UINT8>(Blocks >> 8),
                     static_cast<UINT8>(Blocks),
                     0};
    // Makes room for a read; for a write it cuts longer data and pads shorter data with zeros.
    Data.resize(size_t(Blocks) * kTestBlockSize);
    EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Packet{};
    // In units of 100 ns, so this is one second.
    Packet.Timeout = 10000000;
    Packet.Cdb = Cdb;
    Packet.CdbLength = sizeof(Cdb);
    // Sense is a fixture member, so a test can still read it after Transfer returns.
    Packet.SenseData = Sense;
    Packet.SenseDataLength = sizeof(Sense);
    if (Write) {
      Packet.OutDataBuffer = Data.data();
      Packet.OutTransferLength = static_cast<UINT32>(Data.size());
      Packet.DataDirection = EFI_EXT_SCSI_DATA_DIRECTION_WRITE;
    } else {
      Packet.InDataBuffer = Data.data();
      Packet.InTransferLength = static_cast<UINT32>(Data.size());
      Packet.DataDirection = EFI_EXT_SCSI_DATA_DIRECTION_READ;
    }
    EFI_STATUS Status = Private->ExtScsiPassThru.PassThru(&Private->ExtScsiPassThru, TargetId(), 0, &Packet, nullptr);
    // The copy lets a test check the statuses and lengths. Its Cdb pointer refers to the local
    // array above and must not be followed after the return.
    if (Out != nullptr) {
      *Out = Packet;
    }
    return Status;
  }

  std::vector<UINT8> DiskBytes(UINT32 Lba, UINT32 Blocks) {
    // Lba 2 with one block covers bytes 1024 to 1535; the range must end within kTestBlocks.
    auto Begin = Target.Disk.Image().begin() + static_cast<std::ptrdiff_t>(size_t(Lba) * kTestBlockSize);
    return std::vector<UINT8>(Begin, Begin + static_cast<std::ptrdiff_t>(size_t(Blocks) * kTestBlockSize));
  }

  // Members are built in this order, so Machine exists before Target and is destroyed after it.
  FirmwareTestMachine Machine;
  ScriptedTarget Target;
  ISCSI_DRIVER_DATA *Private = nullptr;
  UINT8 TargetBytes[TARGET_MAX_BYTES];
  UINT8 Sense[32] = {};
};
