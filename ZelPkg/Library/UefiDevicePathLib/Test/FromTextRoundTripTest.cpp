// Device path to text and back: for random well-formed paths of every node
// kind the two directions share, the text reads back to the same bytes.
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <string>

#include "FromTextPathGenerator.h"

extern "C++" {
#include <Library/DevicePathLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
}

namespace {

using DevicePathTest::Bytes;

// Converts generated paths to text and back and compares the bytes, first with full forms, then
// with shortcuts. The library constructors run on the test machine before the first conversion. A
// mismatch is reported through Describe, which prints bytes as hex and narrows the text for the
// log.
std::string Describe(const Bytes &Path, const CHAR16 *Text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string Result = "bytes ";
  for (UINT8 Byte : Path) {
    Result += kDigits[Byte >> 4];
    Result += kDigits[Byte & 0xF];
  }
  Result += "\ntext  ";
  for (; Text != nullptr && *Text != 0; Text++) {
    Result += char(*Text);
  }
  return Result;
}

struct SwitchRow {
  const char *Name;
  BOOLEAN AllowShortcuts;
  uint64_t Seed;
};

TEST(DevicePathRoundTrip, TextReadsBackToTheSameBytes) {
  Host::TestMachine Machine;
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  for (const SwitchRow &Row : {SwitchRow{"full forms", FALSE, 0x5eed0001}, SwitchRow{"shortcuts", TRUE, 0x5eed0002}}) {
    DevicePathTest::PathGenerator Generator(Row.Seed, Row.AllowShortcuts);
    int Failures = 0;
    // Five mismatches end a row early, which keeps the log short when one kind fails often. To
    // repeat a late round, the rounds before it must run too.
    for (int Round = 0; Round < 3000 && Failures < 5; Round++) {
      Bytes Path = Generator.Path();
      CHAR16 *Text = ConvertDevicePathToText(DevicePathTest::AsPath(Path), FALSE, Row.AllowShortcuts);
      ASSERT_NE(Text, nullptr) << Row.Name;
      EFI_DEVICE_PATH_PROTOCOL *Back = ConvertTextToDevicePath(Text);
      // A refused text counts as an empty path, which never equals a generated one.
      Bytes Read = Back != nullptr ? DevicePathTest::OfPath(Back) : Bytes{};
      if (Read != Path) {
        ADD_FAILURE() << Row.Name << "\n" << Describe(Path, Text) << "\n" << Describe(Read, nullptr);
        Failures++;
      }
      if (Back != nullptr) {
        FreePool(Back);
      }
      FreePool(Text);
    }
  }
}

}  // namespace
