// Configuration spaces with write masks, and the dump reader that fills
// them from captures of real device models.
#include <HostPkg/PciFunction.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace Host {

namespace {

// Keeps a PCI configuration space as bytes with a mask of the bits software may write, and builds
// such spaces from a text dump. ReadPciDump puts each function's bytes down with Set, then calls
// AllowHeader once its lines are over, because the masks depend on header and BAR type bits
// already stored. Decode reads the same command register and BARs to find the backing byte behind
// a bus address.
constexpr UINTN kHeaderType = 0x0E;
constexpr UINT8 kBarIo = 0x01, kBarTypeMask = 0x06, kBar64 = 0x04;

// The bits of a BAR of Size that software may set: the address bits above
// the size, never the type bits below it.
UINT64 BarMask(UINT64 Size, UINT64 LowBits) {
  // Holds for a power-of-two Size: 0x1000 with LowBits 0xF leaves bits 12 and up writable. Writing
  // all ones and reading back then reveals the size.
  return ~(Size - 1) & ~LowBits;
}

}  // namespace

void PciFunction::Set(UINTN Offset, const UINT8 *Data, UINTN Size) {
  // Compared in two steps so that Offset + Size cannot wrap.
  if (Offset > kSize || Size > kSize - Offset) {
    throw std::out_of_range("PCI function: bytes past the configuration space");
  }
  std::memcpy(Bytes_.data() + Offset, Data, Size);
}

void PciFunction::Allow(UINTN Offset, UINTN Width, UINT64 Mask) {
  for (UINTN I = 0; I < Width && Offset + I < kSize; ++I) {
    Writable_[Offset + I] |= static_cast<UINT8>(Mask >> (8 * I));
  }
}

void PciFunction::AllowHeader(const std::map<UINTN, UINT64> &BarSizes) {
  // Bit 7 is the multi-function flag, not part of the header type.
  const UINT8 Type = Bytes_[kHeaderType] & 0x7F;
  BarSizes_ = BarSizes;
  // Index 6 is the option ROM. Decode computes 0x10 + 4 * Index, which for 6 would give 0x28, past
  // the BARs.
  BarSizes_.erase(6);
  // I/O, memory, bus master, parity and SERR# responses, INTx disable.
  Allow(0x04, 2, 0x0547);
  Allow(0x0C, 2, 0xFFFF);  // cache line size, latency timer
  Allow(0x3C, 1, 0xFF);    // interrupt line
  const UINTN BarCount = Type == 0 ? 6 : Type == 1 ? 2 : 0;
  for (UINTN Index = 0; Index < BarCount; ++Index) {
    auto Found = BarSizes.find(Index);
    if (Found == BarSizes.end() || Found->second == 0) {
      continue;
    }
    const UINTN Offset = 0x10 + 4 * Index;
    const UINT8 Low = Bytes_[Offset];
    if ((Low & kBarIo) != 0) {
      Allow(Offset, 4, BarMask(Found->second, 0x3) & 0xFFFFFFFF);
    } else if ((Low & kBarTypeMask) == kBar64 && Index + 1 < BarCount) {
      // A 64-bit BAR fills two slots, so the mask spans both and the next index is skipped.
      Allow(Offset, 8, BarMask(Found->second, 0xF));
      ++Index;
    } else {
      Allow(Offset, 4, BarMask(Found->second, 0xF) & 0xFFFFFFFF);
    }
  }
  auto Rom = BarSizes.find(6);
  if (Rom != BarSizes.end() && Rom->second != 0 && Type <= 1) {
    // Bit 0 is the ROM enable and the address starts at bit 11; bridges keep this register at
    // 0x38.
    Allow(Type == 0 ? 0x30 : 0x38, 4, (BarMask(Rom->second, 0x7FF) | 1) & 0xFFFFFFFF);
  }
  if (Type == 1) {
    Allow(0x18, 4, 0xFFFFFFFF);  // bus numbers, secondary latency
    Allow(0x1C, 2, 0xF0F0);      // I/O base and limit
    Allow(0x20, 8, 0xFFF0FFF0FFF0FFF0);
    // The upper prefetchable halves are writable only if the base register declares 64-bit
    // addressing; the I/O halves below follow the same rule for 32-bit I/O.
    Allow(0x28, 8, (Bytes_[0x24] & 0x0F) == 1 ? ~UINT64{0} : 0);
    Allow(0x30, 4, (Bytes_[0x1C] & 0x0F) == 1 ? 0xFFFFFFFF : 0);
    Allow(0x3E, 2, 0x0FFF);  // bridge control
  }
}

UINT8 *PciFunction::Decode(bool Io, UINT64 Address) {
  const UINT8 Command = Bytes_[0x04];
  // A BAR answers only while its kind of decoding is enabled.
  if ((Command & (Io ? 0x01 : 0x02)) == 0) {
    return nullptr;
  }
  for (const auto &[Index, Size] : BarSizes_) {
    const UINTN Offset = 0x10 + 4 * Index;
    UINT32 Low;
    std::memcpy(&Low, Bytes_.data() + Offset, 4);
    if (Size == 0 || ((Low & kBarIo) != 0) != Io) {
      continue;
    }
    UINT64 Base = Io ? Low & ~UINT64{0x3} : Low & ~UINT64{0xF};
    if (!Io && (Low & kBarTypeMask) == kBar64 && Offset + 8 <= 0x28) {
      UINT32 High;
      std::memcpy(&High, Bytes_.data() + Offset + 4, 4);
      Base |= UINT64{High} << 32;
    }
    // A base of 0 counts as unassigned. The difference is compared with Size so that a BAR near
    // the top of the address space does not wrap.
    if (Base != 0 && Address >= Base && Address - Base < Size) {
      return &BarBytes_[Index][Address - Base];
    }
  }
  return nullptr;
}

std::vector<PciDumpedFunction> ReadPciDump(const std::string &Text) {
  static const std::regex Header(R"(^(?:[0-9a-fA-F]{4}:)?([0-9a-fA-F]{2}):([0-9a-fA-F]{2})\.([0-7])\b.*)");
  static const std::regex Bytes(R"(^([0-9a-fA-F]{2,3}):((?: [0-9a-fA-F]{2}){1,16})\s*$)");
  static const std::regex Bar(R"(^# bar ([0-6]) (0x[0-9a-fA-F]+)\s*$)");
  std::vector<PciDumpedFunction> Functions;
  std::map<UINTN, UINT64> Sizes;
  std::istringstream Lines(Text);
  std::string Line;
  // Gives the collected sizes to the newest function, then clears them so they do not carry over
  // to the next.
  auto Close = [&] {
    if (!Functions.empty()) {
      Functions.back().Space.AllowHeader(Sizes);
      Sizes.clear();
    }
  };
  bool Open = false;
  while (std::getline(Lines, Line)) {
    std::smatch M;
    // Tested before the general '#' case, which would swallow it. BAR lines come before their
    // function's header line, so one met while a function is open ends that function.
    if (std::regex_match(Line, M, Bar)) {
      if (Open) {
        Close();
        Open = false;
      }
      Sizes[std::stoul(M[1])] = std::stoull(M[2], nullptr, 16);
    } else if (Line.empty() || Line[0] == '#') {
      continue;
    } else if (std::regex_match(Line, M, Bytes)) {
      // Also refuses bytes that follow a BAR line without a new header line.
      if (!Open) {
        throw std::runtime_error("PCI dump: bytes before a function: " + Line);
      }
      const UINTN Offset = std::stoul(M[1], nullptr, 16);
      std::istringstream Values(M[2]);
      std::vector<UINT8> Data;
      for (std::string Byte; Values >> Byte;) {
        Data.push_back(static_cast<UINT8>(std::stoul(Byte, nullptr, 16)));
      }
      Functions.back().Space.Set(Offset, Data.data(), Data.size());
    } else if (std::regex_match(Line, M, Header)) {
      if (Open) {
        Close();
      }
      Functions.push_back({static_cast<UINT8>(std::stoul(M[1], nullptr, 16)),
                           static_cast<UINT8>(std::stoul(M[2], nullptr, 16)), static_cast<UINT8>(std::stoul(M[3])),
                           PciFunction{}});
      Open = true;
    } else {
      throw std::runtime_error("PCI dump: unexpected line: " + Line);
    }
  }
  if (Open) {
    Close();
  }
  return Functions;
}

std::vector<PciDumpedFunction> ReadPciDumpFile(const std::string &Path) {
  std::ifstream File(Path);
  if (!File) {
    throw std::runtime_error("PCI dump: cannot read " + Path);
  }
  std::stringstream Text;
  Text << File.rdbuf();
  return ReadPciDump(Text.str());
}

}  // namespace Host
