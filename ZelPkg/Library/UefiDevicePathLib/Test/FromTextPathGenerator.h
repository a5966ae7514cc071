// Random well-formed device paths of every node kind that both text
// directions handle, in the forms the text keeps whole: fields that the
// text does not carry (reserved fields, ports) stay zero, and fields the text
// narrows (ATA channel, IPv4 mode, UART defaults) take only the values that
// survive. Shared by the round-trip test and the round-trip benchmark.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <HostPkg/DevicePathTestBytes.h>

namespace DevicePathTest {

// Builds random device paths as raw bytes, with every field drawn from one seeded engine, so the
// content of a path depends on the seed and on the draws made before it. Path chooses a node count
// and calls AnyNode for each; AnyNode chooses a kind and puts its fields together with Le, Raw,
// Zero and Cat; MakeNode adds the four-byte header. Topology, AcpiEx, HardDrive and Generic hold
// the limits for kinds where not every value comes back from text. Adding or removing a draw
// changes all that follows for the same seed.
class PathGenerator {
 public:
  // Shortcuts: the AllowShortcuts text drops the fields of a full expanded
  // ACPI node, so that run gets only the form that keeps them.
  explicit PathGenerator(uint64_t Seed, bool ForShortcuts = false) : Random(Seed), ForShortcuts(ForShortcuts) {}

  // One to six nodes, some instances apart.
  Bytes Path() {
    Bytes Result;
    size_t Count = 1 + Below(6);
    for (size_t Index = 0; Index < Count; Index++) {
      // An instance end goes in only ahead of a further node, so a path cannot start or finish
      // with one or hold two in a row. With Count 3 and a hit at Index 2 the result is node, node,
      // instance end, node, end.
      if (Index > 0 && Below(5) == 0) {
        Append(Result, EndInstance());
      }
      Append(Result, AnyNode());
    }
    Append(Result, End());
    return Result;
  }

  // Below(46) gives 0 to 45, and 45 alone reaches the default and Generic. A new case needs the
  // bound raised with it, or Generic is no longer drawn.
  Bytes AnyNode() {
    switch (Below(46)) {
      case 0:
        return MakeNode(1, 1, {U8(), U8()});
      case 1:
        return MakeNode(1, 2, {U8()});
      case 2:
        return MakeNode(1, 3, Cat({Le(U32(), 4), Le(U64(), 8), Le(U64(), 8)}));
      case 3:
        return Vendor(1, 4);
      case 4:
        return MakeNode(1, 5, Le(U32(), 4));
      case 5:
        return MakeNode(1, 6, Cat({{U8()}, Le(U64(), 8)}));
      case 6: {
        // Half the ids get the low half 0x41D0, which the text prints as PNP; a free 32-bit draw
        // would hit it about once in 65536.
        uint32_t Hid = Below(2) == 0 ? (0x41D0u | (U32() & 0xFFFF0000u)) : U32();
        return MakeNode(2, 1, Cat({Le(Hid, 4), Le(U32(), 4)}));
      }
      case 7:
        return AcpiEx();
      case 8: {
        Bytes Body;
        // One to four addresses of four bytes each; a body without an address would take the
        // generic form instead of the keyword.
        for (size_t Count = 1 + Below(4); Count > 0; Count--) {
          Append(Body, Le(U32(), 4));
        }
        return MakeNode(2, 3, Body);
      }
      case 9:
        return MakeNode(3, 1, Cat({{U8(Below(2)), U8(Below(2))}, Le(U16(), 2)}));
      case 10:
        return MakeNode(3, 2, Cat({Le(U16(), 2), Le(U16(), 2)}));
      case 11:
        return MakeNode(3, 3, Cat({Zero(4), Le(U64(), 8), Le(U64(), 8)}));
      case 12:
        return MakeNode(3, 21, Cat({Zero(4), Raw(8), Raw(8)}));
      case 13:
        return MakeNode(3, 22, Cat({Raw(8), Raw(8), Le(Topology(), 2), Le(U16(), 2)}));
      case 14:
        return MakeNode(3, 23, Cat({Le(U32(), 4), Raw(8)}));
      case 15:
        return MakeNode(3, 25, {U8(), U8()});
      case 16:
        return MakeNode(3, Below(2) == 0 ? 26 : 29, {U8()});
      case 17:
        return MakeNode(3, 4, Cat({Zero(4), Le(U64(), 8)}));
      case 18:
        return MakeNode(3, 5, {U8(), U8()});
      case 19: {
        Bytes Body = Cat({Le(U16(), 2), Le(U16(), 2), Le(U16(), 2)});
        // No terminator follows the serial number, because the text looks the same with or without
        // one and only one form can come back.
        for (char C : Name(Below(7))) {
          Append(Body, {UINT8(C), 0});
        }
        return MakeNode(3, 16, Body);
      }
      case 20:
        return MakeNode(3, 17, {U8()});
      case 21: {
        // Now and then a class that has a keyword of its own.
        UINT8 Class = Below(2) == 0 ? U8() : UINT8(Below(2) == 0 ? 0xFE : 0x08);
        // Subclass 0 to 4 covers the three subclasses of class 0xFE that have keywords (1, 2 and
        // 3) and two that do not.
        return MakeNode(3, 15, Cat({Le(U16(), 2), Le(U16(), 2), {Class, U8(Below(5)), U8()}}));
      }
      case 22:
        return MakeNode(3, 18, Cat({Le(U16(), 2), Le(U16(), 2), Le(U16(), 2)}));
      case 23:
        return MakeNode(3, 6, Le(U32(), 4));
      case 24: {
        UINT8 IfType = U8(Below(4));
        // For types 0 and 1 the text shows six address bytes, so the other 26 must be zero to
        // survive. Type 2 or 3 prints all 32 and may hold anything.
        Bytes Address = IfType <= 1 ? Cat({Raw(6), Zero(26)}) : Raw(32);
        return MakeNode(3, 11, Cat({Address, {IfType}}));
      }
      case 25:
        return MakeNode(3, 12, Cat({Raw(4), Raw(4), Zero(4), Le(U16(), 2), {U8(Below(2))}, Raw(4), Raw(4)}));
      case 26:
        // Origin stays in 0 to 2, since a larger value such as 7 prints with the same word as 2
        // and would not come back.
        return MakeNode(3, 13, Cat({Raw(16), Raw(16), Zero(4), Le(U16(), 2), {U8(Below(3)), U8()}, Raw(16)}));
      case 27:
        return MakeNode(3, 9, Cat({Le(U32(), 4), Raw(16), Le(U64(), 8), Le(U64(), 8), Le(U64(), 8)}));
      case 28: {
        // The shift leaves at most 2^63 - 1, so adding one cannot overflow, and Baud is never 0,
        // which prints as DEFAULT. Data bits avoid 0 in the same way; parity 6 and stop bits 4
        // would print as x.
        uint64_t Baud = 1 + (U64() >> 1);
        return MakeNode(3, 14, Cat({Zero(4), Le(Baud, 8), {U8(1 + Below(255)), U8(Below(6)), U8(Below(4))}}));
      }
      case 29:
        return Vendor(3, 10);
      case 30:
        return MessagingVendorWithKeyword();
      case 31: {
        // Two independent digest bits join one of three authentication values, twelve combinations
        // in all: both digests with 0x0800 give 0x080A. The protocol field before them stays zero,
        // the value that prints as TCP.
        uint16_t Options = (Below(2) ? 0x0002 : 0) | (Below(2) ? 0x0008 : 0);
        Options |= std::vector<uint16_t>{0, 0x0800, 0x1000}[Below(3)];
        Bytes Body = Cat({Zero(2), Le(Options, 2), Le(U64(), 8), Le(U16(), 2)});
        for (char C : Name(1 + Below(8))) {
          Body.push_back(UINT8(C));
        }
        Body.push_back(0);
        return MakeNode(3, 19, Body);
      }
      case 32:
        return MakeNode(3, 20, Le(U16(), 2));
      case 33: {
        Bytes Body;
        for (char C : Name(Below(11))) {
          Body.push_back(UINT8(C));
        }
        return MakeNode(3, 24, Body);
      }
      case 34:
        return MakeNode(3, 27, Raw(6));
      case 35: {
        Bytes Body;
        for (char C : Name(Below(33))) {
          Body.push_back(UINT8(C));
        }
        // Zeros fill the name up to the fixed 32 bytes. Name yields no zero byte, so the padding
        // marks its end, and a name of 32 characters has no padding at all.
        Body.resize(32, 0);
        return MakeNode(3, 28, Body);
      }
      case 36:
        return HardDrive();
      case 37:
        return MakeNode(4, 2, Cat({Le(U32(), 4), Le(U64(), 8), Le(U64(), 8)}));
      case 38:
        return Vendor(4, 3);
      case 39:
        return MakeNode(4, std::vector<UINT8>{5, 6, 7}[Below(3)], Raw(16));
      case 40:
        return FilePath();
      case 41:
        return MakeNode(4, 8, Cat({Zero(4), Le(U64(), 8), Le(U64(), 8)}));
      case 42:
        return RamDisk();
      case 43: {
        Bytes Body = Cat({Le(U16(), 2), Le(U16(), 2)});
        for (char C : Name(Below(9))) {
          Body.push_back(UINT8(C));
        }
        Body.push_back(0);
        return MakeNode(5, 1, Body);
      }
      case 44:
        return MakeNode(3, 18, Cat({Le(U16(), 2), Le(U16(), 2), Le(U16(), 2)}));
      default:
        return Generic();
    }
  }

 private:
  // Element by element: the optimiser's bounds check misreads range inserts
  // into small vectors.
  static void Append(Bytes &To, const Bytes &From) {
    for (UINT8 Byte : From) {
      To.push_back(Byte);
    }
  }
  static Bytes Cat(std::initializer_list<Bytes> Parts) {
    Bytes Result;
    for (const Bytes &Part : Parts) {
      Append(Result, Part);
    }
    return Result;
  }
  // The length counts the header and is stored low byte first: a 16-byte body gives 20, stored as
  // 0x14, 0x00. Bodies must stay below 65532 bytes to fit the field.
  static Bytes MakeNode(UINT8 Type, UINT8 SubType, const Bytes &Body) {
    Bytes Result = {Type, SubType, UINT8((4 + Body.size()) & 0xFF), UINT8((4 + Body.size()) >> 8)};
    Append(Result, Body);
    return Result;
  }
  static Bytes Zero(size_t Count) { return Bytes(Count, 0); }
  // Writes the low Size bytes of Value, lowest first, and drops the rest: Le(0x1234, 2) gives
  // 0x34, 0x12. Size may be at most 8, as a longer shift is undefined.
  static Bytes Le(uint64_t Value, size_t Size) {
    Bytes Result;
    for (size_t Index = 0; Index < Size; Index++) {
      Result.push_back(UINT8(Value >> (8 * Index)));
    }
    return Result;
  }

  uint64_t U64() { return Random(); }
  uint32_t U32() { return uint32_t(Random()); }
  uint16_t U16() { return uint16_t(Random()); }
  UINT8 U8() { return UINT8(Random()); }
  // Unlike U8() without an argument, this only narrows the value and draws nothing from the
  // engine.
  UINT8 U8(uint64_t Value) { return UINT8(Value); }
  // Gives 0 to Bound - 1; Bound must not be 0, which would divide by zero.
  uint64_t Below(uint64_t Bound) { return Random() % Bound; }
  Bytes Raw(size_t Count) {
    Bytes Result;
    for (size_t Index = 0; Index < Count; Index++) {
      Result.push_back(U8());
    }
    return Result;
  }

  // Letters and digits only: nothing the text uses as a separator.
  std::string Name(size_t Length) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_";
    std::string Result;
    for (size_t Index = 0; Index < Length; Index++) {
      // The size less one leaves out the array's closing zero, which would otherwise end a name
      // early.
      Result.push_back(kChars[Below(sizeof(kChars) - 1)]);
    }
    return Result;
  }

  Bytes Vendor(UINT8 Type, UINT8 SubType) { return MakeNode(Type, SubType, Cat({Raw(16), Raw(Below(9))})); }

  // A 16-bit EISA id keeps only 15 bits of its low half in text.
  uint32_t EisaId() { return U32() & 0xFFFF7FFFu; }

  Bytes AcpiEx() {
    // The expanded text carries only the two ids and the UID string, so the numeric UID and the
    // other two strings must be empty in that form. Shortcut runs use it each time, without the
    // draw; other runs use it one time in three.
    bool Expanded = ForShortcuts || Below(3) == 0;
    Bytes Body = Cat({Le(EisaId(), 4), Le(Expanded ? 0 : U32(), 4), Le(EisaId(), 4)});
    std::string HidStr = Expanded ? "" : Name(Below(5));
    std::string UidStr = Name(Below(5));
    std::string CidStr = Expanded ? "" : Name(Below(5));
    // The strings lie in the node as HID, UID, CID, each with its own zero, so three empty strings
    // still take three bytes.
    for (const std::string *Each : {&HidStr, &UidStr, &CidStr}) {
      Body.insert(Body.end(), Each->begin(), Each->end());
      Body.push_back(0);
    }
    return MakeNode(2, 2, Body);
  }

  // The drive-bay forms the text can say: none, a plain value, or SAS/SATA
  // with its location, connection and bay.
  uint16_t Topology() {
    switch (Below(4)) {
      case 0:
        return 0;
      case 1:
        // Kinds above 2, or the reserved bit: the text is the whole value.
        return Below(2) ? uint16_t((U16() & 0xFFF0u) | (3 + Below(13)))
                        : uint16_t((U16() & 0xFF70u) | 0x80u | Below(3));
      case 2:
        // The high byte stays zero because this kind prints its bay as 0 whatever that byte holds;
        // 0x0371 would lose its 3.
        return uint16_t(0x01 | (U8() & 0x70));
      default:
        // Here the high byte is the bay and does appear in the text, one higher than stored:
        // 0x0502 prints bay 0x6.
        return uint16_t(0x02 | (U8() & 0x70) | (U16() & 0xFF00u));
    }
  }

  Bytes MessagingVendorWithKeyword() {
    static const Bytes kPcAnsi = {0x53, 0x47, 0xC1, 0xE0, 0xBE, 0xF9, 0xD2, 0x11,
                                  0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D};
    static const Bytes kVt100 = {0x65, 0x60, 0xA6, 0xDF, 0x19, 0xB4, 0xD3, 0x11,
                                 0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D};
    static const Bytes kVt100Plus = {0x0B, 0xC7, 0xAE, 0x7B, 0xE0, 0x57, 0x76, 0x4C,
                                     0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43};
    static const Bytes kUtf8 = {0xD6, 0xA0, 0x15, 0xAD, 0xEC, 0x8B, 0xCF, 0x4A,
                                0xA0, 0x73, 0xD0, 0x1D, 0xE7, 0x7E, 0x2D, 0x88};
    static const Bytes kFlowControl = {0x9D, 0x9A, 0x49, 0x37, 0x2F, 0x54, 0x89, 0x4C,
                                       0xA0, 0x26, 0x35, 0xDA, 0x14, 0x20, 0x94, 0xE4};
    static const Bytes kSas = {0xB4, 0xDD, 0x87, 0xD4, 0x8B, 0x00, 0xD9, 0x11,
                               0xAF, 0xDC, 0x00, 0x10, 0x83, 0xFF, 0xCA, 0x4D};
    static const Bytes kDebugPort = {0xD2, 0xE8, 0xA4, 0xEB, 0x58, 0x38, 0xEC, 0x41,
                                     0xA2, 0x81, 0x26, 0x47, 0xBA, 0x96, 0x60, 0xD0};
    switch (Below(7)) {
      case 0:
        return MakeNode(3, 10, kPcAnsi);
      case 1:
        return MakeNode(3, 10, kVt100);
      case 2:
        return MakeNode(3, 10, kVt100Plus);
      case 3:
        return MakeNode(3, 10, kUtf8);
      case 4:
        // Only maps 0 to 2 have a word of their own; 3 prints nothing at all.
        return MakeNode(3, 10, Cat({kFlowControl, Le(Below(3), 4)}));
      case 5:
        // The leading 32-bit field can be random here, as the SAS text prints it as its last
        // argument.
        return MakeNode(3, 10, Cat({kSas, Le(U32(), 4), Le(U64(), 8), Le(U64(), 8), Le(Topology(), 2), Le(U16(), 2)}));
      default:
        return MakeNode(3, 10, kDebugPort);
    }
  }

  Bytes HardDrive() {
    // The partition number, which the text writes in decimal, stays within 0 to 0x7FFFFFFF.
    Bytes Head = Cat({Le(U32() & 0x7FFFFFFFu, 4), Le(U64(), 8), Le(U64(), 8)});
    switch (Below(3)) {
      case 0:
        // An MBR signature is four bytes and the text shows no more, so the other twelve are zero.
        // The GPT form below prints all sixteen.
        return MakeNode(4, 1, Cat({Head, Raw(4), Zero(12), {1, 1}}));
      case 1:
        return MakeNode(4, 1, Cat({Head, Raw(16), {2, 2}}));
      default:
        return MakeNode(4, 1, Cat({Head, Zero(16), {0, UINT8(3 + Below(253))}}));
    }
  }

  Bytes RamDisk() {
    static const std::vector<Bytes> kTypes = {
        {0x5A, 0x53, 0xAB, 0x77, 0xFC, 0x45, 0x4B, 0x62, 0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E},
        {0x30, 0xBD, 0x5A, 0x3D, 0x75, 0x41, 0xCE, 0x87, 0x6D, 0x64, 0xD2, 0xAD, 0xE5, 0x23, 0xC4, 0xBB},
        {0xC9, 0x02, 0xEA, 0x5C, 0x07, 0x4D, 0xD3, 0x69, 0x26, 0x9F, 0x44, 0x96, 0xFB, 0xE0, 0x96, 0xF9},
        {0x88, 0x81, 0x01, 0x08, 0xCD, 0x42, 0x48, 0xBB, 0x10, 0x0F, 0x53, 0x87, 0xD5, 0x3D, 0xED, 0x3D},
    };
    Bytes Type = Below(2) == 0 ? kTypes[Below(4)] : Raw(16);
    return MakeNode(4, 9, Cat({Le(U64(), 8), Le(U64(), 8), Type, Le(U16(), 2)}));
  }

  Bytes FilePath() {
    std::string Text;
    // One to three parts, each a backslash and at least one character, so the path is never empty
    // and never ends in a backslash.
    for (size_t Count = 1 + Below(3); Count > 0; Count--) {
      Text += "\\" + Name(1 + Below(8));
    }
    Bytes Body;
    for (char C : Text) {
      Append(Body, {UINT8(C), 0});
    }
    Append(Body, {0, 0});
    return MakeNode(4, 4, Body);
  }

  // Kinds without a keyword of their own take the generic form.
  Bytes Generic() {
    // The ranges below leave out the subtypes that AnyNode builds elsewhere. A kind that gains a
    // keyword must leave its range, or random bodies would be read as that kind's fields.
    UINT8 Type = UINT8(Below(6));
    UINT8 SubType;
    switch (Type) {
      case 1:
        SubType = UINT8(7 + Below(249));
        break;
      case 2:
        SubType = UINT8(4 + Below(252));
        break;
      case 3:
        // Subtypes 7 and 8 are gaps between named kinds; each is taken a third of the time, and 30
        // to 255 share the rest.
        SubType = UINT8(std::vector<uint64_t>{7, 8, 30 + Below(226)}[Below(3)]);
        break;
      case 4:
        SubType = UINT8(10 + Below(246));
        break;
      case 5:
        SubType = UINT8(2 + Below(254));
        break;
      default:
        // A type without a name; never an end node.
        do {
          Type = U8();
        } while ((Type >= 1 && Type <= 5) || Type == 0x7F);
        SubType = U8();
        break;
    }
    return MakeNode(Type, SubType, Raw(Below(9)));
  }

  std::mt19937_64 Random;
  bool ForShortcuts;
};

}  // namespace DevicePathTest
