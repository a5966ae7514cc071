// A SCSI direct-access logical unit over a disk image in memory: the CDBs a
// firmware's SCSI disk driver sends (TEST UNIT READY, REQUEST SENSE,
// INQUIRY, READ CAPACITY 10 and 16, READ and WRITE 10 and 16), with sense
// data for everything else. The iSCSI test target and the machine's SCSI
// pass-thru device both execute their commands here.
#pragma once

#include <Uefi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Host {

struct ScsiCommandResult {
  UINT8 Status = 0;           // SCSI status: 0 good, 2 check condition
  std::vector<UINT8> DataIn;  // at most what the CDB allows
  std::vector<UINT8> Sense;   // fixed-format sense data with check condition
};

class ScsiDiskModel {
 public:
  explicit ScsiDiskModel(std::vector<UINT8> Image, UINT32 BlockSize = 512);

  // The bytes the initiator sends for this CDB (writes), 0 for the others.
  size_t DataOutLength(const UINT8 *Cdb, size_t CdbLength) const;
  ScsiCommandResult Execute(const UINT8 *Cdb, size_t CdbLength, const std::vector<UINT8> &DataOut);

  std::vector<UINT8> &Image() { return Image_; }
  UINT32 BlockSize() const { return BlockSize_; }
  UINT64 Blocks() const { return Image_.size() / BlockSize_; }

  // READ CAPACITY (10) answers "too large" (last LBA 0xFFFFFFFF), as a disk
  // of more than 2^32 blocks does, so initiators must use the 16-byte forms.
  bool ReportTooLargeFor10 = false;
  // INQUIRY answers "no device connected here" (peripheral qualifier 3).
  bool NotConnected = false;
  // The next command fails with this sense key and code (a unit attention
  // after a reset, a medium not ready), once.
  UINT8 PendingSenseKey = 0;
  UINT8 PendingAsc = 0;
  // Commands executed, by opcode, for tests.
  std::vector<UINT8> Opcodes;

 private:
  ScsiCommandResult CheckCondition(UINT8 SenseKey, UINT8 Asc);
  ScsiCommandResult Transfer(UINT64 Lba, UINT64 Count, bool Write, const std::vector<UINT8> &DataOut);

  std::vector<UINT8> Image_;
  UINT32 BlockSize_;
  std::vector<UINT8> LastSense_;
};

}  // namespace Host
