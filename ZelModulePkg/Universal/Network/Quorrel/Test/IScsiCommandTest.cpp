// SCSI commands of a logged-in session: reads and writes through every data
// path, sense data, reinstatement, the pass-thru's addressing, and the
// PDUs a hostile target sends during a command.
#include "SessionFixture.h"

namespace {

class IScsiCommand : public SessionFixture {
 protected:
  void SetUp() override { ASSERT_EQ(Login(), EFI_SUCCESS); }

  // The Data-Out and command PDUs the initiator sent since Mark.
  std::vector<std::vector<UINT8>> SentSince(size_t Mark, UINT8 OpCode) {
    std::vector<std::vector<UINT8>> Found;
    for (size_t Index = Mark; Index < Target.Received.size(); Index++) {
      // The mask drops the top two bits, among them the immediate-delivery flag, so 0x41 also
      // counts as opcode 0x01.
      if ((Target.Received[Index][0] & 0x3F) == OpCode) {
        Found.push_back(Target.Received[Index]);
      }
    }
    return Found;
  }

  // Changes the target's next PDU of OpCode once.
  void MutateNext(UINT8 OpCode, std::function<void(std::vector<UINT8> &)> Change) {
    // std::function copies the lambda, and the shared flag makes all copies agree that the change
    // is spent. A retry after the refused PDU therefore sees an unaltered one.
    auto Done = std::make_shared<bool>(false);
    Target.Mutate = [=](std::vector<UINT8> &Pdu) {
      if (!*Done && (Pdu[0] & 0x3F) == OpCode) {
        *Done = true;
        Change(Pdu);
      }
    };
  }
};

TEST_F(IScsiCommand, ReadsWhatTheDiskHolds) {
  std::vector<UINT8> Data;
  // 40 KiB arrive in five Data-In PDUs of 8 KiB.
  ASSERT_EQ(Transfer(false, 3, 80, Data), EFI_SUCCESS);
  EXPECT_EQ(Data, DiskBytes(3, 80));
}

TEST_F(IScsiCommand, WritesThroughImmediateUnsolicitedAndSolicitedData) {
  // The target accepts 8 KiB per PDU: the first 8 KiB go as immediate data,
  // the first burst's remaining 56 KiB unsolicited in seven PDUs, the rest
  // on the target's R2Ts.
  std::vector<UINT8> Data(200 * kTestBlockSize);
  for (size_t Index = 0; Index < Data.size(); Index++) {
    Data[Index] = static_cast<UINT8>(Index * 7 + 3);
  }
  size_t Mark = Target.Received.size();
  std::vector<UINT8> Written = Data;
  // 200 blocks are 102400 bytes: 8192 immediate, 57344 unsolicited and 36864 left for the R2Ts.
  ASSERT_EQ(Transfer(true, 100, 200, Written), EFI_SUCCESS);
  EXPECT_EQ(DiskBytes(100, 200), Data);
  std::vector<std::vector<UINT8>> Commands = SentSince(Mark, 0x01);
  ASSERT_EQ(Commands.size(), 1u);
  EXPECT_EQ(GetBe24(Commands[0], 5), 8192u);
  EXPECT_EQ(Commands[0][1] & 0x80, 0);  // more unsolicited data follows
  std::vector<std::vector<UINT8>> DataOut = SentSince(Mark, 0x05);
  ASSERT_GE(DataOut.size(), 7u);
  // Offset 20 is the target transfer tag, all ones for unsolicited data; 36 is the DataSN, counted
  // from 0; 40 is the buffer offset. Immediate data takes bytes 0 to 8191, so PDU 0 starts at 8192
  // and PDU 6 at 57344, which ends the burst at 65536 and alone has the final bit.
  for (UINT32 Index = 0; Index < 7; Index++) {
    EXPECT_EQ(GetBe32(DataOut[Index], 20), 0xFFFFFFFFu);
    EXPECT_EQ(GetBe32(DataOut[Index], 36), Index);
    EXPECT_EQ(GetBe32(DataOut[Index], 40), 8192u * (Index + 1));
    EXPECT_EQ((DataOut[Index][1] & 0x80) != 0, Index == 6);
  }
  EXPECT_NE(GetBe32(DataOut[7], 20), 0xFFFFFFFFu);  // solicited from here on
}

// 16 blocks are 8192 bytes, just what the immediate data can carry, so the command itself must be
// final and the target has nothing left to ask for.
TEST_F(IScsiCommand, AWriteOfExactlyTheImmediateLengthSendsNoDataOut) {
  std::vector<UINT8> Data(16 * kTestBlockSize, 0x5C);
  size_t Mark = Target.Received.size();
  ASSERT_EQ(Transfer(true, 0, 16, Data), EFI_SUCCESS);
  std::vector<std::vector<UINT8>> Commands = SentSince(Mark, 0x01);
  ASSERT_EQ(Commands.size(), 1u);
  EXPECT_NE(Commands[0][1] & 0x80, 0);
  EXPECT_TRUE(SentSince(Mark, 0x05).empty());
  EXPECT_EQ(DiskBytes(0, 16), std::vector<UINT8>(16 * kTestBlockSize, 0x5C));
}

// Block kTestBlocks is the first past the disk's end. The call itself succeeds and the SCSI
// failure is reported through the packet: status 0x02 is CHECK CONDITION, with 18 bytes of sense
// data.
TEST_F(IScsiCommand, SenseDataIsCutToTheCallersRoom) {
  std::vector<UINT8> Data;
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Packet;
  ASSERT_EQ(Transfer(false, kTestBlocks, 1, Data, &Packet), EFI_SUCCESS);
  EXPECT_EQ(Packet.TargetStatus, 0x02);
  EXPECT_EQ(Packet.SenseDataLength, 18);
  EXPECT_EQ(Sense[2], 0x05);   // illegal request
  EXPECT_EQ(Sense[12], 0x21);  // LBA out of range
}

TEST_F(IScsiCommand, ACommandAfterTheTargetDroppedUsReinstatesTheSession) {
  Target.DropConnections();
  std::vector<UINT8> Data;
  ASSERT_EQ(Transfer(false, 0, 4, Data), EFI_SUCCESS);
  EXPECT_EQ(Data, DiskBytes(0, 4));
  EXPECT_EQ(Target.Logins, 2);
  EXPECT_EQ(Private->Session.State, ISCSI_SESSION_LOGGED_IN);
  // A target away for a moment is waited for; one away for every try fails
  // the call, and a later one gets through.
  Target.DropConnections();
  // One refusal fewer than the attempts leaves the last attempt to succeed. Refused connects do
  // not reach a login, so the count rises by just one.
  Target.RefuseConnects = ISCSI_REINSTATEMENT_ATTEMPTS - 1;
  ASSERT_EQ(Transfer(false, 0, 4, Data), EFI_SUCCESS);
  EXPECT_EQ(Target.Logins, 3);
  Target.DropConnections();
  // Now every attempt is refused. That uses up the refusals, so the next call finds a failed
  // session, gets through when it reinstates it and brings Logins to 4.
  Target.RefuseConnects = ISCSI_REINSTATEMENT_ATTEMPTS;
  EXPECT_EQ(Transfer(false, 0, 4, Data), EFI_DEVICE_ERROR);
  ASSERT_EQ(Transfer(false, 0, 4, Data), EFI_SUCCESS);
  EXPECT_EQ(Target.Logins, 4);
}

TEST_F(IScsiCommand, TheOneTargetAndLunAreAllThereIs) {
  EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru = &Private->ExtScsiPassThru;
  UINT8 Start[TARGET_MAX_BYTES];
  // An id of all 0xFF bytes asks for the first target. The answer is written into the same array,
  // as 0 followed by 0xFF, and handing it back asks for the next target, which does not exist.
  std::memset(Start, 0xFF, sizeof(Start));
  UINT8 *Target16 = Start;
  UINT64 Lun = 0;
  ASSERT_EQ(PassThru->GetNextTargetLun(PassThru, &Target16, &Lun), EFI_SUCCESS);
  EXPECT_EQ(Start[0], 0);
  EXPECT_EQ(Start[1], 0xFF);
  EXPECT_EQ(PassThru->GetNextTargetLun(PassThru, &Target16, &Lun), EFI_NOT_FOUND);
  std::memset(Start, 0xFF, sizeof(Start));
  ASSERT_EQ(PassThru->GetNextTarget(PassThru, &Target16), EFI_SUCCESS);
  EXPECT_EQ(PassThru->GetNextTarget(PassThru, &Target16), EFI_NOT_FOUND);
  Start[0] = 3;
  EXPECT_EQ(PassThru->GetNextTarget(PassThru, &Target16), EFI_INVALID_PARAMETER);

  // LUN 1 is refused before the session is touched.
  size_t Mark = Target.Received.size();
  UINT8 Cdb[6] = {0};
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Packet{};
  Packet.Cdb = Cdb;
  Packet.CdbLength = 6;
  UINT64 LunOne = 0;
  // A LUN is eight bytes rather than an integer, and the number of a single-level LUN sits in byte
  // 1.
  reinterpret_cast<UINT8 *>(&LunOne)[1] = 1;
  EXPECT_EQ(PassThru->PassThru(PassThru, TargetId(), LunOne, &Packet, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Target.Received.size(), Mark);

  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  std::strcpy(Private->Session.ConfigData.NvData.TargetName, "iqn.2026-01.x:y");  // 15 characters
  ASSERT_EQ(PassThru->BuildDevicePath(PassThru, TargetId(), 0, &Path), EFI_SUCCESS);
  EXPECT_EQ(Path->Type, MESSAGING_DEVICE_PATH);
  EXPECT_EQ(Path->SubType, MSG_ISCSI_DP);
  // The node is the 18-byte ISCSI_DEVICE_PATH plus 15 characters and a NUL, 34 in all, stored low
  // byte first.
  EXPECT_EQ(Path->Length[0] | (Path->Length[1] << 8), 34);
  UINT8 Found[TARGET_MAX_BYTES] = {};
  UINT8 *FoundTarget = Found;
  UINT64 FoundLun = 99;
  EXPECT_EQ(PassThru->GetTargetLun(PassThru, Path, &FoundTarget, &FoundLun), EFI_SUCCESS);
  EXPECT_EQ(FoundLun, 0u);
  // Another name in the node is not ours, though the target id is still set.
  reinterpret_cast<CHAR8 *>(Path)[sizeof(ISCSI_DEVICE_PATH) + 14] = 'z';
  std::memset(Found, 0x11, sizeof(Found));
  EXPECT_EQ(PassThru->GetTargetLun(PassThru, Path, &FoundTarget, &FoundLun), EFI_UNSUPPORTED);
  EXPECT_EQ(Found[0], 0);
  EXPECT_EQ(Found[15], 0xFF);
  // A name that runs to the node's end without its NUL is read inside it.
  Path->Length[0] = static_cast<UINT8>(sizeof(ISCSI_DEVICE_PATH) + 15);
  // The node now ends after the fifteenth character, at 33 bytes. Restoring that character makes
  // the name match again, so the lookup has to accept a name bounded by the node's length.
  reinterpret_cast<CHAR8 *>(Path)[sizeof(ISCSI_DEVICE_PATH) + 14] = 'y';
  EXPECT_EQ(PassThru->GetTargetLun(PassThru, Path, &FoundTarget, &FoundLun), EFI_SUCCESS);
  gBS->FreePool(Path);
}

// Each case breaks one PDU of a READ of 16 blocks; the command fails, the
// session is reinstated once and the retry (unbroken) succeeds, so the
// caller sees success only where the case says so.
TEST_F(IScsiCommand, HostilePduDuringACommandIsRefused) {
  struct Case {
    const char *What;
    UINT8 OpCode;
    std::function<void(std::vector<UINT8> &)> Change;
  };
  // A 16-block read moves 8192 bytes, which sets the limits here: an offset of 8193 lies past the
  // buffer, and 0xFFFFF000 plus a segment of 8192 bytes wraps in 32 bits to 0x1000, which would
  // look small.
  const Case Cases[] = {
      {"Data-In past the buffer", 0x25, [](std::vector<UINT8> &Pdu) { PutBe32(Pdu, 40, 8 * 1024 + 1); }},
      {"Data-In offset that wraps", 0x25, [](std::vector<UINT8> &Pdu) { PutBe32(Pdu, 40, 0xFFFFF000); }},
      {"Data-In with status but not final", 0x25, [](std::vector<UINT8> &Pdu) { Pdu[1] = 0x01; }},
      {"Data-In for another task", 0x25, [](std::vector<UINT8> &Pdu) { Pdu[19] ^= 0x40; }},
      {"Data-In with an additional header", 0x25, [](std::vector<UINT8> &Pdu) { Pdu[4] = 2; }},
      {"Data-In segment above our limit", 0x25,
       [](std::vector<UINT8> &Pdu) {
         // 65537 is one above 65536, and padding to four bytes makes it 65540. The PDU is resized
         // to match, so the header's length agrees with the bytes sent.
         PutBe24(Pdu, 5, 65537);
         Pdu.resize(48 + 65540);
       }},
      {"response residual above the transfer", 0x21,
       [](std::vector<UINT8> &Pdu) {
         // Bit 0x02 marks an underflow, whose count at offset 44 is made 8193 for a transfer of
         // 8192. The next case sets 0x04 too, claiming an overflow at the same time.
         Pdu[1] |= 0x02;
         PutBe32(Pdu, 44, 16 * 512 + 1);
       }},
      {"response with overflow and underflow", 0x21, [](std::vector<UINT8> &Pdu) { Pdu[1] |= 0x06; }},
      {"an unknown opcode", 0x21, [](std::vector<UINT8> &Pdu) { Pdu[0] = 0x3B; }},
  };
  for (const Case &Each : Cases) {
    MutateNext(Each.OpCode, Each.Change);
    int LoginsBefore = Target.Logins;
    std::vector<UINT8> Data;
    EXPECT_EQ(Transfer(false, 8, 16, Data), EFI_SUCCESS) << Each.What;
    // Success alone would not show that the bad PDU was noticed; the extra login shows that it was
    // refused and the command sent again.
    EXPECT_EQ(Target.Logins, LoginsBefore + 1) << Each.What << ": the session was reinstated";
    EXPECT_EQ(Data, DiskBytes(8, 16)) << Each.What;
  }
}

TEST_F(IScsiCommand, StaleSequenceNumbersAreLeftForTheCallerToRetry) {
  struct Case {
    const char *What;
    UINT8 OpCode;
    size_t Offset;
  };
  // Offset 36 is the DataSN of a Data-In and 24 the StatSN of a response. Taking 1 from the first
  // DataSN, 0, wraps it to 0xFFFFFFFF, which serial arithmetic places just before 0.
  const Case Cases[] = {{"a repeated DataSN", 0x25, 36}, {"an old StatSN", 0x21, 24}};
  for (const Case &Each : Cases) {
    size_t Offset = Each.Offset;
    MutateNext(Each.OpCode, [Offset](std::vector<UINT8> &Pdu) { PutBe32(Pdu, Offset, GetBe32(Pdu, Offset) - 1); });
    std::vector<UINT8> Data;
    EXPECT_EQ(Transfer(false, 0, 32, Data), EFI_NOT_READY) << Each.What;
    EXPECT_EQ(Target.Logins, 1) << Each.What << ": no reinstatement";
    // The command did not reinstate the session, so the test does, giving the next case a fresh
    // connection; Logins then goes back to 1 for that case's check.
    IScsiSessionReinstatement(&Private->Session);
    Target.Logins = 1;
  }
}

TEST_F(IScsiCommand, ResponseWithTargetFailureReportsOnlyTheHostAdapterStatus) {
  MutateNext(0x21, [](std::vector<UINT8> &Pdu) { Pdu[2] = 1; });
  std::vector<UINT8> Data;
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Packet;
  ASSERT_EQ(Transfer(false, 0, 1, Data, &Packet), EFI_SUCCESS);
  EXPECT_EQ(Packet.HostAdapterStatus, 1);
}

TEST_F(IScsiCommand, SenseLengthBeyondTheSegmentCopiesOnlyWhatArrived) {
  // The sense data opens with a two-byte big-endian length. 0x0012 becomes 0x0112, or 274, while
  // the segment still has only 18 bytes after it.
  MutateNext(0x21, [](std::vector<UINT8> &Pdu) {
    Pdu[48] = 0x01;  // claims 256 + 18 bytes
  });
  std::vector<UINT8> Data;
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Packet;
  ASSERT_EQ(Transfer(false, kTestBlocks, 1, Data, &Packet), EFI_SUCCESS);
  EXPECT_EQ(Packet.SenseDataLength, 18);  // what the segment held, within the caller's 32
}

TEST_F(IScsiCommand, R2TsForNothingOrPastTheBufferAreRefused) {
  struct Case {
    const char *What;
    std::function<void(std::vector<UINT8> &)> Change;
  };
  // Offset 40 of an R2T is its buffer offset and 44 the length it asks for; 262145 is one byte
  // above a burst of 262144.
  const Case Cases[] = {
      {"zero bytes", [](std::vector<UINT8> &Pdu) { PutBe32(Pdu, 44, 0); }},
      {"past the buffer", [](std::vector<UINT8> &Pdu) { PutBe32(Pdu, 40, 0xFFFFFF00); }},
      {"above a burst", [](std::vector<UINT8> &Pdu) { PutBe32(Pdu, 44, 262145); }},
  };
  // With these keys no write data may leave before an R2T, so each write makes the target send the
  // PDU to be altered. They take effect only through the new login below.
  Target.OpKeys["InitialR2T"] = "Yes";
  Target.OpKeys["ImmediateData"] = "No";
  IScsiSessionReinstatement(&Private->Session);
  for (const Case &Each : Cases) {
    MutateNext(0x31, Each.Change);
    int LoginsBefore = Target.Logins;
    std::vector<UINT8> Data(8 * kTestBlockSize, 0xA5);
    EXPECT_EQ(Transfer(true, 40, 8, Data), EFI_SUCCESS) << Each.What;
    EXPECT_EQ(Target.Logins, LoginsBefore + 1) << Each.What;
    EXPECT_EQ(DiskBytes(40, 8), std::vector<UINT8>(8 * kTestBlockSize, 0xA5));
  }
}

TEST_F(IScsiCommand, ExtendedAndBidirectionalCdbsCarryTheirHeaderSegments) {
  ISCSI_CONNECTION *Conn = IScsiFirstConnection(&Private->Session);
  ISCSI_TCB *Tcb;
  ASSERT_EQ(IScsiNewTcb(Conn, &Tcb), EFI_SUCCESS);
  UINT8 Cdb[32];
  for (UINT8 Index = 0; Index < 32; Index++) {
    Cdb[Index] = Index;
  }
  struct Case {
    UINT8 CdbLength;
    UINT8 Direction;
    UINT8 TotalAhs;
  };
  // TotalAhs counts four-byte words. A 32-byte CDB has 16 bytes beyond the header's field, and 4
  // bytes of segment header make that 20, or 5 words. A bidirectional command adds 4 + 4 bytes, or
  // 2 words.
  const Case Cases[] = {{6, 0, 0}, {32, 0, 5}, {16, 2, 2}};
  for (const Case &Each : Cases) {
    EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Packet{};
    Packet.Cdb = Cdb;
    Packet.CdbLength = Each.CdbLength;
    Packet.DataDirection = Each.Direction;
    Packet.InTransferLength = 512;
    NET_BUF *Pdu = IScsiNewScsiCmdPdu(&Packet, 0, Tcb);
    ASSERT_NE(Pdu, nullptr);
    std::vector<UINT8> Bytes(Pdu->TotalSize);
    NetbufCopy(Pdu, 0, Pdu->TotalSize, Bytes.data());
    NetbufFree(Pdu);
    EXPECT_EQ(Bytes[4], Each.TotalAhs);
    EXPECT_EQ(Bytes.size(), 48u + 4 * Each.TotalAhs);
    for (UINT8 Index = 0; Index < 16; Index++) {
      EXPECT_EQ(Bytes[32 + Index], Index < Each.CdbLength ? Index : 0);
    }
    if (Each.CdbLength == 32) {
      // The segment's length covers one reserved byte and the 16 remaining CDB bytes, hence 17.
      // Type 1 is the extended CDB, whose bytes 16 to 31 follow from offset 52.
      EXPECT_EQ((Bytes[48] << 8) | Bytes[49], 17);
      EXPECT_EQ(Bytes[50], 1);
      EXPECT_EQ(Bytes[52], 16);
      EXPECT_EQ(Bytes[52 + 15], 31);
    }
    if (Each.Direction == 2) {
      // Length 5 is the reserved byte plus the four-byte read length, and type 2 marks that
      // segment. Mask 0x60 requires the read and write flags together.
      EXPECT_EQ((Bytes[48] << 8) | Bytes[49], 5);
      EXPECT_EQ(Bytes[50], 2);
      EXPECT_EQ(GetBe32(Bytes, 52), 512u);
      EXPECT_EQ(Bytes[1] & 0x60, 0x60);
    }
  }
  IScsiDelTcb(Tcb);
}

}  // namespace
