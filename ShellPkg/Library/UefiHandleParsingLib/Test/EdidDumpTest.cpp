// The EDID dumps on EDID protocol instances installed on the test machine.
#include <Library/HandleParsingLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/EdidActive.h>
#include <Protocol/EdidDiscovered.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <HostPkg/FirmwareTestMachine.h>

#include "HandleParsingTestHelpers.h"

namespace {

using HandleParsingTest::Install;
using HandleParsingTest::Take;

// Both EDID protocols are run through the same cases on separate handles, so a dump that looked up
// the wrong GUID would find nothing.
TEST(EdidDumps, SizeThenTheReportedBytesOnly) {
  FirmwareTestMachine Machine;
  // 20 bytes reported of a longer buffer: the bytes past them never show.
  std::vector<UINT8> Bytes = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 'Z',  'e',  'l',  0x7B,
                              0x20, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0xEE, 0xEE, 0xEE, 0xEE};
  EFI_EDID_DISCOVERED_PROTOCOL Discovered = {20, Bytes.data()};
  // Both protocols share one buffer, so their hex rows must be identical and only the headings
  // differ.
  EFI_EDID_ACTIVE_PROTOCOL Active = {20, Bytes.data()};
  EFI_HANDLE DiscoveredHandle = Install(&gEfiEdidDiscoveredProtocolGuid, &Discovered);
  EFI_HANDLE ActiveHandle = Install(&gEfiEdidActiveProtocolGuid, &Active);
  // Sixteen bytes fill the first row and four are left for the second, at offset 0x10. Byte 0x7B,
  // just past 'z', is expected as a dot like the unprintable ones, which fixes the upper end of
  // the range shown as text.
  const std::u16string Rows =
      u"       00000000: 00 FF FF FF FF FF FF 00-5A 65 6C 7B 20 41 42 43  *........Zel. ABC*\r\n"
      u"       00000010: 44 45 46 47                                      *DEFG*\r\n";

  struct Case {
    EFI_HANDLE Handle;
    EFI_GUID *Guid;
    // The dump called directly. The same text must also come back when
    // HandleParsingDumpProtocolInfo picks the dump by Guid.
    CHAR16 *(*Dump)(EFI_HANDLE, BOOLEAN);
    std::u16string Word;
    // The verbose heading, with the 20 bytes shown as 0x00000014. The shared Rows follow it.
    std::u16string Head;
  };
  const Case Cases[] = {
      {DiscoveredHandle, &gEfiEdidDiscoveredProtocolGuid, HandleParsingDumpEdidDiscovered, u"EDIDDiscovered",
       u"     EDID Discovered Size : %H0x00000014%N\r\n     EDID Discovered Data :\r\n"},
      {ActiveHandle, &gEfiEdidActiveProtocolGuid, HandleParsingDumpEdidActive, u"EDIDActive",
       u"     EDID Active Size : %H0x00000014%N\r\n     EDID Active Data :\r\n"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Word.begin(), C.Word.end()));
    EXPECT_EQ(Take(C.Dump(C.Handle, FALSE)), C.Word);
    EXPECT_EQ(Take(C.Dump(C.Handle, TRUE)), C.Head + Rows);
    EXPECT_EQ(Take(HandleParsingDumpProtocolInfo(C.Handle, C.Guid, TRUE)), C.Head + Rows);
  }
  // Each dump reads its own protocol only.
  EXPECT_EQ(Take(HandleParsingDumpEdidActive(DiscoveredHandle, TRUE)), std::nullopt);
  EXPECT_EQ(Take(HandleParsingDumpEdidDiscovered(ActiveHandle, TRUE)), std::nullopt);
}

// With size 0 the data pointer is null and must not be read. The Data heading is dropped along
// with the rows.
TEST(EdidDumps, NoEdidGivesOnlyTheSizeLine) {
  FirmwareTestMachine Machine;
  EFI_EDID_DISCOVERED_PROTOCOL Discovered = {0, nullptr};
  EFI_EDID_ACTIVE_PROTOCOL Active = {0, nullptr};
  EXPECT_EQ(Take(HandleParsingDumpEdidDiscovered(Install(&gEfiEdidDiscoveredProtocolGuid, &Discovered), TRUE)),
            u"     EDID Discovered Size : %H0x00000000%N\r\n");
  EXPECT_EQ(Take(HandleParsingDumpEdidActive(Install(&gEfiEdidActiveProtocolGuid, &Active), TRUE)),
            u"     EDID Active Size : %H0x00000000%N\r\n");
}

}  // namespace
