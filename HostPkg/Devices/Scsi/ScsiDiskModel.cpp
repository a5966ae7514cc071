// A SCSI direct-access logical unit over a memory image (SPC-4, SBC-3).
#include <HostPkg/ScsiDiskModel.h>

#include <algorithm>
#include <cstring>

namespace Host {

namespace {

// Interprets SCSI command blocks against a disk image in memory and returns status, data and
// sense. Execute sends reads and writes to Transfer and answers the remaining supported opcodes
// itself. Failures go through CheckCondition, which also stores the sense in LastSense_ for a
// later REQUEST SENSE. Setting PendingSenseKey and PendingAsc makes an upcoming command fail once.
constexpr UINT8 kSenseIllegalRequest = 0x5;
constexpr UINT8 kAscInvalidOpcode = 0x20;
constexpr UINT8 kAscLbaOutOfRange = 0x21;
constexpr UINT8 kAscInvalidField = 0x24;

// The first byte is the most significant: 00 00 01 00 gives 256.
UINT64 BigEndian(const UINT8 *Bytes, size_t Length) {
  UINT64 Value = 0;
  for (size_t Index = 0; Index < Length; Index++) {
    Value = (Value << 8) | Bytes[Index];
  }
  return Value;
}

void PutBigEndian(UINT8 *Bytes, size_t Length, UINT64 Value) {
  for (size_t Index = 0; Index < Length; Index++) {
    Bytes[Length - 1 - Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

// Applies the allocation length of a command: longer data is truncated, shorter data is not
// padded.
std::vector<UINT8> Cut(std::vector<UINT8> Data, size_t Allocation) {
  if (Data.size() > Allocation) {
    Data.resize(Allocation);
  }
  return Data;
}

// The block range of a READ or WRITE CDB; false for other opcodes.
bool BlockRange(const UINT8 *Cdb, size_t CdbLength, UINT64 *Lba, UINT64 *Count) {
  // Ten-byte commands carry a 32-bit address and a 16-bit count. A block too short for its opcode
  // yields false and ends up as an invalid opcode in Execute.
  if ((Cdb[0] == 0x28 || Cdb[0] == 0x2A) && CdbLength >= 10) {
    *Lba = BigEndian(Cdb + 2, 4);
    *Count = BigEndian(Cdb + 7, 2);
    return true;
  }
  if ((Cdb[0] == 0x88 || Cdb[0] == 0x8A) && CdbLength >= 16) {
    *Lba = BigEndian(Cdb + 2, 8);
    *Count = BigEndian(Cdb + 10, 4);
    return true;
  }
  return false;
}

}  // namespace

ScsiDiskModel::ScsiDiskModel(std::vector<UINT8> Image, UINT32 BlockSize)
    : Image_(std::move(Image)), BlockSize_(BlockSize) {}

// Tells how many bytes a write command expects from the host: a count of 8 with 512-byte blocks
// gives 4096. Other commands give 0.
size_t ScsiDiskModel::DataOutLength(const UINT8 *Cdb, size_t CdbLength) const {
  UINT64 Lba, Count;
  if ((Cdb[0] == 0x2A || Cdb[0] == 0x8A) && BlockRange(Cdb, CdbLength, &Lba, &Count)) {
    return static_cast<size_t>(Count * BlockSize_);
  }
  return 0;
}

ScsiCommandResult ScsiDiskModel::CheckCondition(UINT8 SenseKey, UINT8 Asc) {
  ScsiCommandResult Result;
  Result.Status = 0x02;
  Result.Sense.assign(18, 0);
  Result.Sense[0] = 0x70;
  Result.Sense[2] = SenseKey;
  // Fixed-format sense: byte 7 counts the bytes that follow it, so 10 makes 18 in total.
  Result.Sense[7] = 10;
  Result.Sense[12] = Asc;
  LastSense_ = Result.Sense;
  return Result;
}

ScsiCommandResult ScsiDiskModel::Transfer(UINT64 Lba, UINT64 Count, bool Write, const std::vector<UINT8> &DataOut) {
  // Subtracting instead of adding avoids overflow with huge addresses. On 100 blocks, address 98
  // allows a count of 2 but not 3, and address 100 passes only with a count of 0.
  if (Lba > Blocks() || Count > Blocks() - Lba) {
    return CheckCondition(kSenseIllegalRequest, kAscLbaOutOfRange);
  }
  size_t Offset = static_cast<size_t>(Lba * BlockSize_);
  size_t Length = static_cast<size_t>(Count * BlockSize_);
  ScsiCommandResult Result;
  if (Write) {
    if (DataOut.size() < Length) {
      return CheckCondition(kSenseIllegalRequest, kAscInvalidField);
    }
    std::memcpy(Image_.data() + Offset, DataOut.data(), Length);
  } else {
    Result.DataIn.assign(Image_.begin() + static_cast<std::ptrdiff_t>(Offset),
                         Image_.begin() + static_cast<std::ptrdiff_t>(Offset + Length));
  }
  return Result;
}

ScsiCommandResult ScsiDiskModel::Execute(const UINT8 *Cdb, size_t CdbLength, const std::vector<UINT8> &DataOut) {
  Opcodes.push_back(Cdb[0]);
  // The pending condition replaces the command, which is not carried out, and is cleared so that a
  // retry gets through. REQUEST SENSE is exempt and leaves it pending.
  if (Cdb[0] != 0x03 && PendingSenseKey != 0) {
    UINT8 Key = PendingSenseKey;
    PendingSenseKey = 0;
    return CheckCondition(Key, PendingAsc);
  }
  UINT64 Lba, Count;
  if (BlockRange(Cdb, CdbLength, &Lba, &Count)) {
    return Transfer(Lba, Count, Cdb[0] == 0x2A || Cdb[0] == 0x8A, DataOut);
  }
  ScsiCommandResult Result;
  switch (Cdb[0]) {
    case 0x00:  // TEST UNIT READY
      return Result;
    case 0x03: {  // REQUEST SENSE
      // With no stored sense the reply has sense key 0, meaning no error. Reading the sense clears
      // it, so a second request reports none.
      std::vector<UINT8> Sense = LastSense_.empty() ? std::vector<UINT8>(18, 0) : LastSense_;
      Sense[0] = 0x70;
      Sense[7] = 10;
      LastSense_.clear();
      Result.DataIn = Cut(Sense, Cdb[4]);
      return Result;
    }
    case 0x12: {  // INQUIRY, standard data only
      // This bit asks for vital product data pages, which the model does not offer.
      if ((Cdb[1] & 1) != 0) {
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField);
      }
      std::vector<UINT8> Data(36, ' ');
      Data[0] = NotConnected ? 0x60 : 0x00;  // direct-access device, connected or not
      Data[1] = 0x00;
      Data[2] = 0x05;
      Data[3] = 0x02;
      // Additional length: 36 bytes in all, less the 5 up to and including this one.
      Data[4] = 31;
      Data[5] = Data[6] = Data[7] = 0;
      std::memcpy(&Data[8], "ZEL     ", 8);
      std::memcpy(&Data[16], "SCSI DISK       ", 16);
      std::memcpy(&Data[32], "1.0 ", 4);
      Result.DataIn = Cut(Data, BigEndian(Cdb + 3, 2));
      return Result;
    }
    case 0x25: {  // READ CAPACITY (10)
      std::vector<UINT8> Data(8);
      UINT64 Last = Blocks() - 1;
      // The reply holds the last block address, not the count. All ones tells the host that the
      // disk needs READ CAPACITY (16).
      PutBigEndian(&Data[0], 4, (ReportTooLargeFor10 || Last > 0xFFFFFFFFull) ? 0xFFFFFFFFull : Last);
      PutBigEndian(&Data[4], 4, BlockSize_);
      Result.DataIn = Data;
      return Result;
    }
    case 0x9E:  // READ CAPACITY (16)
      // The opcode is shared by several service actions; those other than 0x10 are refused as an
      // invalid opcode.
      if ((Cdb[1] & 0x1F) == 0x10 && CdbLength >= 16) {
        std::vector<UINT8> Data(32);
        PutBigEndian(&Data[0], 8, Blocks() - 1);
        PutBigEndian(&Data[8], 4, BlockSize_);
        Result.DataIn = Cut(Data, BigEndian(Cdb + 10, 4));
        return Result;
      }
      break;
    default:
      break;
  }
  return CheckCondition(kSenseIllegalRequest, kAscInvalidOpcode);
}

}  // namespace Host
