// One PCI function's 4 KiB configuration space as a device presents it:
// the bytes, and per bit whether software may change it. Writes keep the
// read-only bits, so writing all ones to a BAR reads back its size mask.
#pragma once

#include <Uefi.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace Host {

class PciFunction {
 public:
  static constexpr UINTN kSize = 4096;

  UINT8 Read(UINTN Offset) const { return Bytes_[Offset]; }
  void Write(UINTN Offset, UINT8 Value) {
    Bytes_[Offset] = static_cast<UINT8>((Bytes_[Offset] & ~Writable_[Offset]) | (Value & Writable_[Offset]));
  }
  // Sets bytes as the device holds them, writable or not.
  void Set(UINTN Offset, const UINT8 *Data, UINTN Size);
  // Makes the bits of Mask in the Width bytes at Offset writable.
  void Allow(UINTN Offset, UINTN Width, UINT64 Mask);
  // The writable bits of a header of this function's type: the command
  // register, cache line, latency and interrupt line, each BAR of a size in
  // BarSizes (index 0-5, 6 for the expansion ROM; I/O, 32-bit, 64-bit and
  // prefetchable as the BAR's type bits say), and for a bridge its bus
  // numbers and windows.
  void AllowHeader(const std::map<UINTN, UINT64> &BarSizes);

  const std::array<UINT8, kSize> &Bytes() const { return Bytes_; }
  // The size AllowHeader gave BAR Index (0-5), 0 for one it did not size.
  UINT64 BarSize(UINTN Index) const {
    auto It = BarSizes_.find(Index);
    return It == BarSizes_.end() ? 0 : It->second;
  }

  // The byte a memory (Io false) or I/O cycle at Address reaches when one
  // of the sized BARs decodes it: its type matches, its decoding is on in
  // the command register and the address lies inside it; nullptr when none
  // does. BAR contents start as zeros.
  UINT8 *Decode(bool Io, UINT64 Address);

 private:
  std::array<UINT8, kSize> Bytes_{};
  std::array<UINT8, kSize> Writable_{};
  std::map<UINTN, UINT64> BarSizes_;
  std::map<UINTN, std::map<UINT64, UINT8>> BarBytes_;  // sparse: BARs may be large
};

// A function found in a dump, at the bus, device and function the dump
// gives it.
struct PciDumpedFunction {
  UINT8 Bus, Device, Function;
  PciFunction Space;
};

// Reads the text form `lspci -x` writes and `lspci -F` reads: a line
// "BB:DD.F ..." (optionally with a domain) opens a function, lines "OFF:
// xx xx ..." give its bytes; lines "# bar N SIZE" before a function give
// the sizes of its BARs (N 6: the expansion ROM). Throws
// std::runtime_error on a malformed line.
std::vector<PciDumpedFunction> ReadPciDump(const std::string &Text);
std::vector<PciDumpedFunction> ReadPciDumpFile(const std::string &Path);

}  // namespace Host
