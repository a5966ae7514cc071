// The checks of outside data: console-variable paths and drvcfg import
// files, on tables of well-formed and broken bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataChecks.h"

namespace {

using Bytes = std::vector<UINT8>;

// Builds device paths and HII package lists byte by byte and asks two validators,
// Driver1DevicePathIsWellFormed and DrvCfgPackageFileIsValid, for a yes or no on each. Node makes
// one path node and Join chains nodes into a path; Package wraps such bytes with a length and
// type, and List puts packages behind a list header. The declared lengths are set apart from the
// real sizes, so a row can hold a header that lies about the bytes after it.
Bytes Node(UINT8 Type, UINT8 SubType, UINT16 Length) {
  // Four bytes are written even for a shorter claim: Node(0x01, 0x04, 2) gives 01 04 02 00, a
  // whole header whose length is too small.
  Bytes Out(Length < 4 ? 4 : Length, 0);
  Out[0] = Type;
  Out[1] = SubType;
  Out[2] = Length & 0xFF;
  Out[3] = Length >> 8;
  return Out;
}

Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) {
    Out.insert(Out.end(), Part.begin(), Part.end());
  }
  return Out;
}

const Bytes kVendor = Node(0x01, 0x04, 20);
const Bytes kEndInstance = Node(0x7F, 0x01, 4);
const Bytes kEnd = Node(0x7F, 0xFF, 4);
// The table keeps 24 of these 40 bytes, as many as kVendor and kEnd have together, so the total
// looks plausible and just the node's own length gives it away.
const Bytes kLongVendor = Node(0x01, 0x04, 40);

TEST(Driver1ChecksTest, DevicePathsMustEndExactlyWithTheirEndNode) {
  const struct {
    const char *Name;
    Bytes Path;
    bool Valid;
  } Cases[] = {
      {"one node", Join({kVendor, kEnd}), true},
      {"two instances", Join({kVendor, kEndInstance, kVendor, kEnd}), true},
      {"end only", kEnd, true},
      {"empty", {}, false},
      {"no end", kVendor, false},
      {"bytes after the end", Join({kVendor, kEnd, Bytes{0}}), false},
      {"node shorter than its header", Join({Node(0x01, 0x04, 2), kEnd}), false},
      {"node of length zero", Join({Node(0x01, 0x04, 0), kEnd}), false},
      {"node past the end", Bytes(kLongVendor.begin(), kLongVendor.begin() + 24), false},
      {"header cut off", Join({kVendor, Bytes{0x7F, 0xFF}}), false},
      {"end node longer than its header", Join({kVendor, Node(0x7F, 0xFF, 5)}), false},
      {"instance end longer than its header", Join({kVendor, Node(0x7F, 0x01, 8), kEnd}), false},
  };
  for (const auto &Case : Cases) {
    // Exactly the bytes, so that a read past them is caught.
    Bytes Copy = Case.Path;
    EXPECT_EQ(Driver1DevicePathIsWellFormed(Copy.data(), Copy.size()), Case.Valid) << Case.Name;
  }
}

Bytes Package(UINT8 Type, const Bytes &Body) {
  // The length covers the 4-byte header too and is stored low byte first in three bytes: the 24
  // bytes of kVendor and kEnd make 28, written 1C 00 00 08.
  UINT32 Length = (UINT32)(4 + Body.size());
  Bytes Out = {(UINT8)Length, (UINT8)(Length >> 8), (UINT8)(Length >> 16), Type};
  Out.insert(Out.end(), Body.begin(), Body.end());
  return Out;
}

Bytes List(std::initializer_list<Bytes> Packages, int LengthDelta = 0) {
  Bytes Out(20, 0xA5);
  for (const Bytes &Each : Packages) {
    Out.insert(Out.end(), Each.begin(), Each.end());
  }
  // LengthDelta alters the stored length alone, never the bytes. List({End}) has 24 bytes, so a
  // delta of -24 + 19 stores 19, one less than the header's 20.
  UINT32 Length = (UINT32)((int)Out.size() + LengthDelta);
  for (int Index = 0; Index < 4; Index++) {
    Out[16 + Index] = (UINT8)(Length >> (8 * Index));
  }
  return Out;
}

TEST(Driver1ChecksTest, ImportFilesAreCheckedAsAWhole) {
  const Bytes Path = Package(0x08, Join({kVendor, kEnd}));
  const Bytes Strings = Package(0x04, Bytes(12, 0));
  const Bytes End = Package(0xDF, {});
  const struct {
    const char *Name;
    Bytes File;
    bool Valid;
  } Cases[] = {
      {"one list", List({Strings, Path, End}), true},
      {"two lists", Join({List({Path, End}), List({Strings, End})}), true},
      {"list without a path", List({Strings, End}), true},
      {"list without an end package", List({Path}), true},
      {"empty file", {}, false},
      {"header only, shorter than a list", Bytes(19, 0), false},
      {"list length below its header", List({End}, -(int)List({End}).size() + 19), false},
      {"list length past the file", List({Path, End}, 1), false},
      {"bytes after the last list", Join({List({End}), Bytes{1, 2, 3}}), false},
      {"package length below its header", List({Bytes{2, 0, 0, 0x04}, End}), false},
      {"package past its list", List({Bytes{0x40, 0, 0, 0x04}, End}), false},
      {"device path without an end node", List({Package(0x08, kVendor), End}), false},
      {"device path cut inside a node", List({Package(0x08, Bytes(kVendor.begin(), kVendor.begin() + 8)), End}), false},
      {"second list broken", Join({List({Path, End}), List({Path, End}, 5)}), false},
  };
  for (const auto &Case : Cases) {
    Bytes Copy = Case.File;
    EXPECT_EQ(DrvCfgPackageFileIsValid(Copy.data(), Copy.size()), Case.Valid) << Case.Name;
  }
}

}  // namespace
