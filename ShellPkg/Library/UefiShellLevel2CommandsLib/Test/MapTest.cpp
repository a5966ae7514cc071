// map on a machine with two volumes and a bare disk: the listings, their
// filters, deleting and adding names, rebuilding and updating, and the
// statuses a transcript does not show.
#include <Library/DevicePathLib.h>
#include <Library/HandleParsingLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "MapLoadFixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace MapLoadTest {
namespace {

// Only the pointer type changes; nothing is copied, so the result is valid just as long as Text.
const CHAR16 *C(const char16_t *Text) {
  return reinterpret_cast<const CHAR16 *>(Text);
}

// Drops every carriage return, so expected texts can be written with a bare line feed.
std::string Lf(std::string Text) {
  std::string Out;
  for (char Char : Text) {
    if (Char != '\r') {
      Out += Char;
    }
  }
  return Out;
}

class MapTest : public MapLoadShellTest {
 protected:
  // Expected is the command's SHELL_STATUS; the line reports it as a status.
  std::string Run(const std::u16string &Line, UINTN Expected) {
    // Starts as a status that no caller expects, so a line that never stores a command status
    // fails the second check.
    EFI_STATUS Status = EFI_ABORTED;
    // The return value tells whether the shell ran the line; what the command itself reported
    // arrives in Status. A refused command still gives EFI_SUCCESS here.
    EXPECT_EQ(MapLoadShellTest::Run(Line, &Status), EFI_SUCCESS) << Narrow(Line.c_str());
    // ENCODE_ERROR sets the high bit, turning SHELL_INVALID_PARAMETER (2) into
    // EFI_INVALID_PARAMETER. Success is zero and has to stay without that bit, hence the separate
    // case.
    EXPECT_EQ(Status, Expected == 0 ? EFI_SUCCESS : ENCODE_ERROR(Expected)) << Narrow(Line.c_str());
    return Lf(Output());
  }

  // The path belongs to the shell and must not be freed or changed. NULL means that no such name
  // is mapped, which the tests use to prove that a name is gone.
  const EFI_DEVICE_PATH_PROTOCOL *PathOf(const char16_t *Map) { return gShellProtocol->GetDevicePathFromMap(C(Map)); }

  // A missing mapping is recorded as a failure but yields an empty string, so the test goes on to
  // its comparison instead of converting a null path. The converted text is a pool allocation,
  // freed once it has been copied into Result.
  std::string TextOf(const char16_t *Map) {
    const EFI_DEVICE_PATH_PROTOCOL *Path = PathOf(Map);
    EXPECT_NE(Path, nullptr) << Narrow(Map);
    CHAR16 *Text = Path == nullptr ? nullptr : ConvertDevicePathToText(Path, TRUE, FALSE);
    std::string Result = Narrow(reinterpret_cast<const char16_t *>(Text));
    if (Text != nullptr) {
      FreePool(Text);
    }
    return Result;
  }

  EFI_HANDLE HandleOf(const char16_t *Map) {
    // LocateDevicePath moves the pointer it is given to the unmatched rest of the path. Only this
    // local pointer moves; the shell's path stays as it was.
    EFI_DEVICE_PATH_PROTOCOL *Path = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(PathOf(Map));
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Path, &Handle), EFI_SUCCESS);
    return Handle;
  }

  // One entry as the listing shows it.
  std::string Entry(const std::string &Name, const std::string &Aliases, const char16_t *Map) {
    char Head[64];
    // Right-aligns short names in ten columns: "FS0:" gets six leading spaces, while the twelve
    // characters of "HD0a65535a1:" are printed in full.
    std::snprintf(Head, sizeof(Head), "%10s", Name.c_str());
    return std::string(Head) + " Alias(s):" + Aliases + "\n          " + TextOf(Map) + "\n";
  }

  // These rows describe the names the machine starts with. The path is looked up at call time
  // through the given name, so a row must be built while that name exists; after a deletion, Entry
  // is called with a surviving name instead.
  std::string Fs0() { return Entry("FS0:", "HD0a65535a1:;BLK0:", u"fs0:"); }
  std::string Fs1() { return Entry("FS1:", "HD0b65535a1:;BLK1:", u"fs1:"); }
  std::string Blk2() { return Entry("BLK2:", "", u"blk2:"); }
};

TEST_F(MapTest, ListsFileSystemsThenBareBlockDevicesUnderEachFilter) {
  const std::string Header = "Mapping table\n";
  // Under -c the HD name heads the row and the FS name moves to the aliases. The bare disk has no
  // such name, so it drops out of that listing.
  const std::string Consist0 = Entry("HD0a65535a1:", "FS0:;BLK0:", u"fs0:");
  const std::string Consist1 = Entry("HD0b65535a1:", "FS1:;BLK1:", u"fs1:");
  struct Case {
    const char16_t *Line;
    std::string Expected;
  };
  // A filter matches aliases too: BLK* finds both volumes through BLK0: and BLK1:, yet each row is
  // still headed by its FS name. The types after -t are taken in turn, so "hd,cd" prints two rows
  // for hd and then the message for cd.
  const Case Cases[] = {
      {u"map", Header + Fs0() + Fs1() + Blk2()},
      {u"map -c", Header + Consist0 + Consist1},
      {u"map -f", Header + Fs0() + Fs1() + Blk2()},
      {u"map -t hd", Header + Fs0() + Fs1()},
      {u"map -t hd,cd", Header + Fs0() + Fs1() + "map: No mapping found.\n"},
      {u"map -t cd", Header + "map: No mapping found.\n"},
      {u"map fs1", Header + Fs1()},
      {u"map BLK*", Header + Fs0() + Fs1() + Blk2()},
      {u"map HD0b65535a1:", Header + Fs1()},
      {u"map nosuch", Header + "map: Cannot find mapped device - 'nosuch'\n"},
  };
  for (const Case &Row : Cases) {
    // Rows that find nothing expect success as well; only the text tells them apart.
    EXPECT_EQ(Run(Row.Line, SHELL_SUCCESS), Row.Expected) << Narrow(Row.Line);
  }
}

TEST_F(MapTest, VerboseAddsTheDeviceLinesUnlessATypeFilterIsGiven) {
  char Lines[256];
  // Handle numbers are given out at run time, so the expected number is looked up rather than
  // written down. It is printed in hexadecimal with at least two digits.
  std::snprintf(Lines, sizeof(Lines),
                "         Handle:      [%02X]\n         Media Type:  HardDisk\n         Removable:   No\n"
                "         Current Dir: %s\n",
                static_cast<unsigned>(HandleParsingHandleToIndex(HandleOf(u"fs0:"))),
                Narrow(reinterpret_cast<const char16_t *>(ShellGetCwd(C(u"FS0:")))).c_str());
  std::string Shown = Run(u"map -v", SHELL_SUCCESS);
  // Joining the three pieces into one substring also checks that the device lines stand directly
  // between the two volumes' rows.
  EXPECT_THAT(Shown, HasSubstr(Fs0() + Lines + Fs1()));
  EXPECT_THAT(Shown, HasSubstr(Blk2() + "         Handle:"));
  EXPECT_THAT(Shown, HasSubstr("Media Type:  Unknown\n"));
  // Comparing the whole output, not a part of it, proves that no device line is left once -t is
  // present.
  EXPECT_EQ(Run(u"map -v -t hd", SHELL_SUCCESS), "Mapping table\n" + Fs0() + Fs1());
}

TEST_F(MapTest, StandardFormatListsEveryDeviceAndTakesTheNextWordAsItsValue) {
  const std::string Expected = "ShellCommand,\"map\"\nMappings,\"FS0:\",\"" + TextOf(u"fs0:") +
                               "\",\"\"\nMappings,\"FS1:\",\"" + TextOf(u"fs1:") + "\",\"\"\nMappings,\"BLK2:\",\"" +
                               TextOf(u"blk2:") + "\",\"\"\n";
  EXPECT_EQ(Run(u"map -sfo", SHELL_SUCCESS), Expected);
  // Were fs0: taken as a name to list, only one row would appear. The same three rows show that
  // -sfo consumed it.
  EXPECT_EQ(Run(u"map -sfo fs0:", SHELL_SUCCESS), Expected);
}

TEST_F(MapTest, ArgumentErrorsNameTheWordAndChangeNothing) {
  struct Case {
    const char16_t *Line;
    const char *Message;
  };
  // The colon matters differently per form: a listing accepts fs1, but -d needs the full name and
  // does not find fs0. As a target for a new name, fs9 is refused because it is neither a mapping
  // nor a hexadecimal number.
  const Case Cases[] = {
      {u"map a b c", "map: Too many arguments.\n"},
      {u"map -q", "map: Unknown flag - '-q'\n"},
      {u"map -d", "map: Too few arguments.\n"},
      {u"map -d fs0: -v", "map: Parameters conflict.\n"},
      {u"map -d fs0: -t hd", "map: Parameters conflict.\n"},
      {u"map -t xy", "Mapping table\n"},
      {u"map data fs9", "map: Invalid argument - 'fs9'\n"},
      {u"map da_ta fs0:", "map: Invalid argument - 'da_ta'\n"},
      {u"map : fs0:", "map: Invalid argument - ':'\n"},
      {u"map data nosuch:", "map: Invalid argument - 'nosuch:'\n"},
      {u"map -d fs0", "map: Cannot find mapped device - 'fs0'\n"},
      {u"map -d nosuch:", "map: Cannot find mapped device - 'nosuch:'\n"},
  };
  for (const Case &Row : Cases) {
    std::string Shown = Run(Row.Line, SHELL_INVALID_PARAMETER);
    if (std::u16string(Row.Line) == u"map -t xy") {
      EXPECT_EQ(Shown, "map: Invalid argument - 'xy'\n");
    } else {
      EXPECT_EQ(Shown, Row.Message) << Narrow(Row.Line);
    }
  }
  // Run after all the refused lines, this catches a name that was added or deleted before its
  // error was reported.
  EXPECT_EQ(Run(u"map", SHELL_SUCCESS), "Mapping table\n" + Fs0() + Fs1() + Blk2());
}

TEST_F(MapTest, DeleteRemovesTheFirstMatchingNameOnEveryDevice) {
  EXPECT_EQ(Run(u"map -d fs1:", SHELL_SUCCESS), "");
  EXPECT_EQ(PathOf(u"fs1:"), nullptr);
  // Only the name goes; the device is still reached through its other names.
  EXPECT_NE(PathOf(u"blk1:"), nullptr);
  // One pattern removes BLK0:, BLK1: and BLK2:, a single name on each of the three devices.
  EXPECT_EQ(Run(u"map -d blk*", SHELL_SUCCESS), "");
  for (const char16_t *Gone : {u"blk0:", u"blk1:", u"blk2:"}) {
    EXPECT_EQ(PathOf(Gone), nullptr) << Narrow(Gone);
  }
  EXPECT_NE(PathOf(u"fs0:"), nullptr);
  // The second volume has lost FS1: and BLK1:, so its last name now heads the row. The bare disk
  // had no name but BLK2: and disappears from the listing.
  EXPECT_EQ(Run(u"map", SHELL_SUCCESS),
            "Mapping table\n" + Entry("FS0:", "HD0a65535a1:", u"fs0:") + Entry("HD0b65535a1:", "", u"HD0b65535a1:"));
}

TEST_F(MapTest, AddsANameFromAMappingOrAHexadecimalHandleNumber) {
  // The word is given without a colon and mapped as "data:". It joins the end of the aliases, and
  // only the changed device is listed.
  EXPECT_EQ(Run(u"map data fs0:", SHELL_SUCCESS),
            "Mapping table\n" + Entry("FS0:", "HD0a65535a1:;BLK0:;data:", u"fs0:"));
  EXPECT_EQ(TextOf(u"data:"), TextOf(u"fs0:"));

  // The number is read in hexadecimal, as the handle commands print it.
  UINTN Index = HandleParsingHandleToIndex(HandleOf(u"blk2:"));
  // Below ten, decimal and hexadecimal digits look the same and the test could not tell the two
  // readings apart.
  ASSERT_GE(Index, 10u);
  char Hex[16];
  std::snprintf(Hex, sizeof(Hex), "%X", static_cast<unsigned>(Index));
  std::u16string Line = u"map disk ";
  for (const char *Digit = Hex; *Digit != 0; Digit++) {
    Line += static_cast<char16_t>(*Digit);
  }
  EXPECT_EQ(Run(Line, SHELL_SUCCESS), "Mapping table\n" + Entry("BLK2:", "disk:", u"blk2:"));
  EXPECT_EQ(TextOf(u"disk:"), TextOf(u"blk2:"));

  // The same number written in decimal names another handle: on this
  // machine one without a device path, so no name is added.
  const std::string Digits = std::to_string(Index);
  // An index of 26, for example, is 1A in hexadecimal; its decimal digits "26" read as hexadecimal
  // name handle 38. The two assertions below check that this other handle exists and has no path,
  // so a changed machine layout stops the test here and not with a misleading message later.
  EFI_HANDLE Named = HandleParsingIndexToHandle(std::stoul(Digits, nullptr, 16));
  ASSERT_NE(Named, nullptr);
  ASSERT_EQ(DevicePathFromHandle(Named), nullptr);
  std::u16string Decimal = u"map other ";
  for (char Digit : Digits) {
    Decimal += static_cast<char16_t>(Digit);
  }
  EXPECT_EQ(Run(Decimal, SHELL_DEVICE_ERROR), "map: No mappable target found - '" + Digits + "'\n");
  EXPECT_EQ(PathOf(u"other:"), nullptr);
}

TEST_F(MapTest, AHandleWithoutADevicePathIsNoTarget) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  // Checks the premise first: the image handle is a real handle that carries no device path.
  ASSERT_NE(gBS->HandleProtocol(Machine.ImageHandle(), &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)),
            EFI_SUCCESS);
  char Hex[16];
  std::snprintf(Hex, sizeof(Hex), "%X", static_cast<unsigned>(HandleParsingHandleToIndex(Machine.ImageHandle())));
  std::u16string Line = u"map img ";
  for (const char *Digit = Hex; *Digit != 0; Digit++) {
    Line += static_cast<char16_t>(*Digit);
  }
  // The number does name a handle, so the result is a device error and not the invalid parameter
  // given for a word that names nothing.
  EXPECT_EQ(Run(Line, SHELL_DEVICE_ERROR), "map: No mappable target found - '" + std::string(Hex) + "'\n");
  EXPECT_EQ(PathOf(u"img:"), nullptr);
}

TEST_F(MapTest, RebuildKeepsTheCurrentDirectoryAndRestoresDeletedNames) {
  // The folder has to exist on the volume before it can become the current directory.
  std::filesystem::create_directories(Volume1 / "sub");
  // The second volume is chosen so that falling back to FS0: during the rebuild would show.
  ASSERT_EQ(gShellProtocol->SetCurDir(nullptr, C(u"fs1:\\sub")), EFI_SUCCESS);
  EXPECT_EQ(Run(u"map -d fs0:", SHELL_SUCCESS), "");
  std::string Shown = Run(u"map -r", SHELL_SUCCESS);
  EXPECT_EQ(Shown, "Mapping table\n" + Fs0() + Fs1() + Blk2());
  EXPECT_EQ(Narrow(reinterpret_cast<const char16_t *>(gShellProtocol->GetCurDir(nullptr))), "FS1:\\sub");
  EXPECT_NE(PathOf(u"fs0:"), nullptr);
}

TEST_F(MapTest, UpdateGivesAFileSystemWithoutNamesTheNextNameAgain) {
  // Taken while fs1: still exists; after the deletions no name leads to this handle.
  EFI_HANDLE Volume = HandleOf(u"fs1:");
  // All three names must go, since the update is to meet a volume with no mapping at all. The NULL
  // expected below confirms that state.
  for (const char16_t *Line : {u"map -d fs1:", u"map -d hd0b*", u"map -d blk1:"}) {
    EXPECT_EQ(Run(Line, SHELL_SUCCESS), "") << Narrow(Line);
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Volume);
  EXPECT_EQ(gShellProtocol->GetMapFromDevicePath(&Path), nullptr);
  std::string Shown = Run(u"map -u", SHELL_SUCCESS);
  EXPECT_EQ(HandleOf(u"fs2:"), Volume);
  EXPECT_EQ(HandleOf(u"HD0b65535a1:"), Volume);
  // The number of the deleted FS1: is not used again, so the volume becomes FS2:, while its HD
  // name comes back unchanged. No BLK alias returns with it.
  EXPECT_EQ(Shown, "Mapping table\n" + Fs0() + Entry("FS2:", "HD0b65535a1:", u"fs2:") + Blk2());
}

TEST_F(MapTest, ABreakDuringTheListingEndsItAborted) {
  // Signalled before the line starts, so the outcome does not depend on timing.
  ASSERT_EQ(gBS->SignalEvent(gShellProtocol->ExecutionBreak), EFI_SUCCESS);
  // Starts as success, so a status that is never stored fails the check.
  EFI_STATUS Status = EFI_SUCCESS;
  MapLoadShellTest::Run(u"map", &Status);
  EXPECT_EQ(Status, ENCODE_ERROR(SHELL_ABORTED));
  // The listing must stop before the second volume; whether the first one was printed is left
  // open.
  EXPECT_THAT(Lf(Output()), Not(HasSubstr("FS1:")));
}

}  // namespace
}  // namespace MapLoadTest
