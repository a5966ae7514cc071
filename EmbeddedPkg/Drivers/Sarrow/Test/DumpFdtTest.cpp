// dumpfdt's printing of blobs dtc makes from small sources, and of blobs
// damaged so that a walk would leave the structure or strings block.
#include <HostPkg/Console.h>
#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/TestFolder.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <iterator>

// Checks the printer from outside: dtc compiles a small source, Dump runs DumpFdt on a simulated
// machine, and the console transcript is held against the expected text. The first two tests use
// intact trees and compare the whole output. The last one overwrites single header or structure
// fields of a compiled blob through Put32 and looks for the error line, and for whether the walk
// got as far as node n.
VOID DumpFdt(IN CONST VOID *Blob);

using ::testing::HasSubstr;

namespace {

// The blob dtc makes of Source, at an 8-byte aligned address.
std::vector<uint64_t> Compile(const std::string &Source) {
  Host::TestFolder Folder("dumpfdt");
  std::ofstream(Folder / "in.dts") << "/dts-v1/;\n" << Source;
  std::string Command = "dtc -q -I dts -O dtb -o " + (Folder / "out.dtb").string() + " " + (Folder / "in.dts").string();
  // A non-fatal check, since the fatal ones cannot be used in a function that returns a value.
  EXPECT_EQ(std::system(Command.c_str()), 0) << Source;
  std::ifstream File(Folder / "out.dtb", std::ios::binary);
  std::vector<char> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  // Rounds up to whole 8-byte words: 41 bytes take 6 words, and the 7 bytes left over stay zero.
  std::vector<uint64_t> Blob((Bytes.size() + 7) / 8);
  memcpy(Blob.data(), Bytes.data(), Bytes.size());
  return Blob;
}

// Device-tree fields are big-endian, so the bytes 00 00 00 38 read as 56 on any host. At counts
// bytes, not vector elements.
uint32_t Get32(const std::vector<uint64_t> &Blob, size_t At) {
  const uint8_t *B = (const uint8_t *)Blob.data() + At;
  return (uint32_t)B[0] << 24 | (uint32_t)B[1] << 16 | (uint32_t)B[2] << 8 | B[3];
}

void Put32(std::vector<uint64_t> &Blob, size_t At, uint32_t Value) {
  uint8_t *B = (uint8_t *)Blob.data() + At;
  B[0] = uint8_t(Value >> 24), B[1] = uint8_t(Value >> 16), B[2] = uint8_t(Value >> 8), B[3] = uint8_t(Value);
}

std::string Dump(const std::vector<uint64_t> &Blob) {
  // A new machine for each call keeps earlier output out of the transcript.
  FirmwareTestMachine Machine;
  DumpFdt(Blob.data());
  std::string Text = Machine.Machine().Console().Transcript();
  std::string Plain;
  for (char C : Text) {
    // Carriage returns are dropped so that the expected texts can end their lines with a plain
    // newline.
    if (C != '\r') {
      Plain += C;
    }
  }
  return Plain;
}

struct ValueCase {
  const char *Property;
  const char *Printed;
};

// One terminated printable text prints as a string, other values of a multiple of four bytes as
// cells, the rest as bytes. "a", "b" is 61 00 62 00, which has a zero inside but fills one cell;
// "a", "bc" has five bytes and so prints bytewise. 24000000 ends in a zero byte like a text does,
// but its 01 is not printable.
TEST(DumpFdt, ValuesPrintAsStringCellsOrBytes) {
  const ValueCase Cases[] = {
      {"p = \"text\";", "    p = \"text\";\n"},
      {"p = <1 2>;", "    p = <0x00000001 0x00000002>;\n"},
      {"p = [01 02 03 04 05 06];", "    p = [01 02 03 04 05 06];\n"},
      {"p = \"a\", \"b\";", "    p = <0x61006200>;\n"},
      {"p;", "    p;\n"},
      {"p = <24000000>;", "    p = <0x016E3600>;\n"},
      {"p = \"a\", \"bc\";", "    p = [61 00 62 63 00];\n"},
  };
  for (const ValueCase &Case : Cases) {
    EXPECT_EQ(Dump(Compile(std::string("/ { ") + Case.Property + " };")),
              std::string(" / {\n") + Case.Printed + " };\n")
        << Case.Property;
  }
}

TEST(DumpFdt, NodesIndentByFourAndReservationsComeFirst) {
  EXPECT_EQ(Dump(Compile("/memreserve/ 0x1000 0x2000;\n/ { a { b { c = <1>; }; }; };")),
            // The console model shows no tab characters.
            "/memreserve/ 0x1000 0x2000;\n"
            " / {\n"
            "    a {\n"
            "        b {\n"
            "            c = <0x00000001>;\n"
            "        };\n"
            "    };\n"
            " };\n");
}

struct DamageCase {
  const char *Name;
  void (*Apply)(std::vector<uint64_t> &Blob);
  const char *Reported;
  // True only where the damage lies behind node n, so that its line is printed before the error.
  bool ReachesNodeN;
};

// Offsets in the blob of "/ { model = "m"; n { }; };" as dtc lays it out:
// the root's token and name, then the property's token, length and name
// offset and value, then node n's token and name.
constexpr size_t kPropToken = 8, kPropLength = 12, kPropName = 16, kNodeNName = 28;

TEST(DumpFdt, AWalkOutOfItsBlocksEndsWithAnErrorLine) {
  // Header offset 8 holds the start of the structure block, 32 the size of the strings block and
  // 36 the size of the structure block. Taking 1 from the strings size cuts off the terminator of
  // "model"; taking 4 from the structure size removes just the FDT_END token.
  const DamageCase Cases[] = {
      {"name offset past the strings",
       [](std::vector<uint64_t> &B) { Put32(B, Get32(B, 8) + kPropName, Get32(B, 32)); },
       "a property name lies outside the strings block", false},
      {"name running past the strings", [](std::vector<uint64_t> &B) { Put32(B, 32, Get32(B, 32) - 1); },
       "a name runs past the strings block", false},
      {"length past the structure", [](std::vector<uint64_t> &B) { Put32(B, Get32(B, 8) + kPropLength, 0x7FFFFFF0); },
       "runs past the structure block", false},
      {"structure cut inside a node's name", [](std::vector<uint64_t> &B) { Put32(B, 36, kNodeNName + 1); },
       "a node name or property runs past the structure block", false},
      {"structure ends before FDT_END", [](std::vector<uint64_t> &B) { Put32(B, 36, Get32(B, 36) - 4); },
       "the structure block ends inside a token", true},
      {"unknown token", [](std::vector<uint64_t> &B) { Put32(B, Get32(B, 8) + kPropToken, 7); },
       " ** Unknown tag 0x00000007\n", false},
  };
  for (const DamageCase &Case : Cases) {
    std::vector<uint64_t> Blob = Compile("/ { model = \"m\"; n { }; };");
    ASSERT_EQ(Get32(Blob, Get32(Blob, 8) + kPropToken), 3u) << "the property sits where the cases expect";
    // The value "m" takes 2 bytes at offset 20 and is padded to 24, where the token of node n
    // follows; its name is at 28.
    ASSERT_EQ(Get32(Blob, Get32(Blob, 8) + kNodeNName - 4), 1u) << "node n sits where the cases expect";
    Case.Apply(Blob);
    std::string Printed = Dump(Blob);
    EXPECT_THAT(Printed, HasSubstr(Case.Reported)) << Case.Name << "\n" << Printed;
    EXPECT_EQ(Printed.find("n {") != std::string::npos, Case.ReachesNodeN) << Case.Name << "\n" << Printed;
  }
}

}  // namespace
