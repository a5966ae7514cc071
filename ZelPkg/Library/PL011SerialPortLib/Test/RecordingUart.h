// A PL011 register file on the machine's bus that records every access, for
// what the machine's own UART model cannot show: which registers a routine
// wrote and in what order, a FIFO that drains or fills slowly, and both FIFO
// depths (the revision in peripheral identification 2).
#pragma once

#include <HostPkg/Mmio.h>

#include <map>
#include <memory>
#include <vector>

class RecordingUart final : public Host::MmioDevice {
 public:
  static constexpr UINTN kBase = 0x7FF60000;

  struct Write {
    UINT64 Offset;
    UINT64 Value;
    unsigned FlagReadsBefore;  // flag-register reads so far
  };

  explicit RecordingUart(UINT32 Revision) : Region_(kBase, 0x1000, *this) {
    Registers_[0xFE8] = 0x04 | (Revision << 4);
  }

  // The first Reads reads of the flags register show Flags; later ones an
  // idle UART (transmit FIFO empty, not full).
  void FlagsFor(unsigned Reads, UINT32 Flags) {
    BusyReads_ = Reads;
    BusyFlags_ = Flags;
  }
  void Set(UINT64 Offset, UINT32 Value) { Registers_[Offset] = Value; }
  UINT32 Get(UINT64 Offset) { return Registers_[Offset]; }

  std::vector<Write> Writes;
  unsigned FlagReads = 0;

  bool MmioRead(UINT64 Offset, unsigned Width, UINT64 &Value) override {
    if (Offset == 0x18) {
      Value = FlagReads++ < BusyReads_ ? BusyFlags_ : 0x90;
      return true;
    }
    Value = Registers_[Offset];
    return true;
  }
  bool MmioWrite(UINT64 Offset, unsigned Width, UINT64 Value) override {
    Writes.push_back({Offset, Value, FlagReads});
    Registers_[Offset] = static_cast<UINT32>(Value);
    return true;
  }

 private:
  Host::MmioRegion Region_;
  std::map<UINT64, UINT32> Registers_;
  unsigned BusyReads_ = 0;
  UINT32 BusyFlags_ = 0;
};
