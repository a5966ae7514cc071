// Each of the eleven protocol dumps, reached by GUID, on the devices and
// images of the emulated machine, found as a command finds them.
#include <Library/DevicePathLib.h>
#include <Library/HandleParsingLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/AdapterInformation.h>
#include <Protocol/DriverSupportedEfiVersion.h>
#include <Protocol/EdidActive.h>
#include <Protocol/EdidDiscovered.h>
#include <Protocol/FirmwareManagement.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/PciRootBridgeIo.h>
#include <Protocol/SimpleTextOut.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <HostPkg/FirmwareManagement.h>
#include <HostPkg/Graphics.h>
#include <HostPkg/PciRootBridge.h>
#include <HostPkg/Storage.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>

namespace {

namespace fs = std::filesystem;

// Widens one char at a time, which is right for ASCII text such as the numbers and labels built
// here.
std::u16string Wide(const std::string &Text) {
  return std::u16string(Text.begin(), Text.end());
}

// Format must hold exactly one conversion with the ll length, because Value is passed as unsigned
// long long. Narrower values are widened by the call.
std::string Hex(const char *Format, unsigned long long Value) {
  char Buffer[40];
  std::snprintf(Buffer, sizeof(Buffer), Format, Value);
  return Buffer;
}

// A volume folder holding one loadable application.
struct AppFolder {
  // Path is a member, so it is constructed before this body runs and the copy has a folder to go
  // to. A missing HostTestApp.efi makes copy_file throw.
  AppFolder() { fs::copy_file(fs::path(ZEL_BUILD_DIR) / "test-images" / "HostTestApp.efi", Path / "HostTestApp.efi"); }
  Host::TestFolder Path{"zel-dumps"};
};

class MachineDumps : public ::testing::Test {
 protected:
  MachineDumps() : Machine(Host::MachineConfig{.Volumes = {Folder.Path.String()}}) {}
  // The library constructors need the image handle and system table, so they run once the
  // fixture's Machine exists. TearDown runs before the fixture's members are destroyed, so the
  // destructors still have both.
  void SetUp() override { RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable()); }
  void TearDown() override { RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable()); }

  static std::vector<EFI_HANDLE> HandlesWith(EFI_GUID *Guid) {
    UINTN Count = 0;
    EFI_HANDLE *Buffer = nullptr;
    std::vector<EFI_HANDLE> Handles;
    // When no handle carries Guid the call fails and the list stays empty, with no buffer to free.
    if (gBS->LocateHandleBuffer(ByProtocol, Guid, nullptr, &Count, &Buffer) == EFI_SUCCESS) {
      Handles.assign(Buffer, Buffer + Count);
      FreePool(Buffer);
    }
    return Handles;
  }
  // The only handle with Guid.
  static EFI_HANDLE OnlyHandleWith(EFI_GUID *Guid) {
    std::vector<EFI_HANDLE> Handles = HandlesWith(Guid);
    EXPECT_EQ(Handles.size(), 1u);
    // The size check above does not stop the test, so an empty list has to be handled here; with
    // several handles the first is returned after the failure is recorded.
    return Handles.empty() ? nullptr : Handles[0];
  }
  // The dump of Guid on Handle as the handle listings reach it.
  static std::u16string Dump(EFI_HANDLE Handle, EFI_GUID *Guid, BOOLEAN Verbose = TRUE) {
    CHAR16 *Text = HandleParsingDumpProtocolInfo(Handle, Guid, Verbose);
    if (Text == nullptr) {
      // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
      // and an empty text lets the caller go on to its own checks.
      ADD_FAILURE() << "no dump";
      return u"";
    }
    std::u16string Result(Text);
    FreePool(Text);
    return Result;
  }
  static void ExpectHas(const std::u16string &Text, const std::u16string &Part) {
    EXPECT_NE(Text.find(Part), std::u16string::npos) << std::string(Part.begin(), Part.end()) << "\nnot in\n"
                                                     << std::string(Text.begin(), Text.end());
  }

  // Folder must stay declared before Machine: members are built in this order, and the machine's
  // configuration takes the folder's path. Destruction runs the other way, so the machine goes
  // before its volume folder.
  AppFolder Folder;
  Host::TestMachine Machine;
};

TEST_F(MachineDumps, GraphicsOutputShowsEveryModeOfTheDisplay) {
  EFI_HANDLE Display = OnlyHandleWith(&gEfiGraphicsOutputProtocolGuid);
  EXPECT_EQ(Dump(Display, &gEfiGraphicsOutputProtocolGuid, FALSE), u"GraphicsOutput");
  std::u16string Text = Dump(Display, &gEfiGraphicsOutputProtocolGuid);
  // %H and %N are the shell's highlight markers, which stay in the text until it is printed, so
  // the expected strings contain them.
  ExpectHas(Text, u"     Max Mode............: %H0x00000003%N\r\n     Current Mode........: %H0x00000000%N\r\n");
  const auto &Modes = Host::GraphicsDevice::kModes;
  // The current mode is 0, so the details of the current mode must match the first entry of
  // kModes.
  ExpectHas(Text, Wide("       Res Hor...........: %H" + Hex("0x%08llX", Modes[0].Width) +
                       "%N\r\n       Res Ver...........: %H" + Hex("0x%08llX", Modes[0].Height) + "%N\r\n"));
  for (size_t Mode = 0; Mode < Modes.size(); ++Mode) {
    ExpectHas(Text, Wide("       Resolution[%H" + std::to_string(Mode) + "%N]:\r\n         Res Hor.........: %H" +
                         Hex("0x%08llX", Modes[Mode].Width) + "%N\r\n         Res Ver.........: %H" +
                         Hex("0x%08llX", Modes[Mode].Height) + "%N\r\n"));
  }
  // Max Mode is a count: 3 means modes 0 to 2, so a resolution numbered 3 must not appear.
  EXPECT_EQ(Text.find(u"Resolution[%H3%N]"), std::u16string::npos);
}

// The hex bytes of a dump's rows, in order, with each row's offset checked.
std::vector<UINT8> BytesOfRows(const std::u16string &Rows) {
  std::vector<UINT8> Bytes;
  size_t Start = 0;
  for (size_t Row = 0; Start < Rows.size(); ++Row) {
    // Rows must end in \r\n, the last one too, because the end found here also sets where the next
    // row starts.
    size_t End = Rows.find(u"\r\n", Start);
    std::string Line(Rows.begin() + Start, Rows.begin() + End);
    Start = End + 2;
    // The prefix is 17 characters: 7 spaces, 8 hex digits and a colon with a space. The third row,
    // Row 2, must read 00000020.
    EXPECT_EQ(Line.substr(0, 17), "       " + Hex("%08llX", Row * 16) + ": ");
    // Each byte takes three places, two digits and a separator, so column 7 starts at 17 + 21 =
    // 38. The separator is skipped unread, which lets the dash after the eighth byte pass.
    for (size_t Column = 0; Column < 16 && 17 + Column * 3 + 2 <= Line.size(); ++Column) {
      std::string Byte = Line.substr(17 + Column * 3, 2);
      // A blank pair marks the end of a short last row; what follows on the line is not byte data.
      if (Byte == "  ") {
        break;
      }
      Bytes.push_back((UINT8)std::stoul(Byte, nullptr, 16));
    }
  }
  return Bytes;
}

TEST_F(MachineDumps, EdidDumpsShowTheMonitorsEdidBytes) {
  EFI_HANDLE Display = OnlyHandleWith(&gEfiGraphicsOutputProtocolGuid);
  // Both EDID protocols must sit on the display's own handle, as the dumps below are asked for on
  // Display.
  ASSERT_EQ(HandlesWith(&gEfiEdidDiscoveredProtocolGuid), std::vector<EFI_HANDLE>{Display});
  ASSERT_EQ(HandlesWith(&gEfiEdidActiveProtocolGuid), std::vector<EFI_HANDLE>{Display});
  const UINT8 *Edid = Machine.Machine().Graphics().Edid();
  const std::vector<UINT8> Expected(Edid, Edid + Host::GraphicsDevice::kEdidSize);
  struct Case {
    EFI_GUID *Guid;
    std::u16string Word, Head;
  };
  // The stated size 0x80 is 128 bytes, which makes eight full rows of sixteen.
  const Case Cases[] = {
      {&gEfiEdidDiscoveredProtocolGuid, u"EDIDDiscovered",
       u"     EDID Discovered Size : %H0x00000080%N\r\n     EDID Discovered Data :\r\n"},
      {&gEfiEdidActiveProtocolGuid, u"EDIDActive",
       u"     EDID Active Size : %H0x00000080%N\r\n     EDID Active Data :\r\n"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Word.begin(), C.Word.end()));
    EXPECT_EQ(Dump(Display, C.Guid, FALSE), C.Word);
    std::u16string Text = Dump(Display, C.Guid);
    // Has to be an ASSERT: the rows are cut off by the length of Head, so a different heading
    // would leave BytesOfRows with text it cannot parse.
    ASSERT_EQ(Text.substr(0, C.Head.size()), C.Head);
    std::u16string Rows = Text.substr(C.Head.size());
    EXPECT_EQ(BytesOfRows(Rows), Expected);
    // The header row as it reads on the screen.
    ExpectHas(Rows, u"       00000000: 00 FF FF FF FF FF FF 00-");
  }
}

TEST_F(MachineDumps, PciRootBridgeShowsTheApertures) {
  EFI_HANDLE Bridge = OnlyHandleWith(&gEfiPciRootBridgeIoProtocolGuid);
  EXPECT_EQ(Dump(Bridge, &gEfiPciRootBridgeIoProtocolGuid, FALSE), u"PciRootBridgeIo");
  std::u16string Text = Dump(Bridge, &gEfiPciRootBridgeIoProtocolGuid);
  ExpectHas(Text, u"     Segment #.....: %H0%N\r\n");
  ExpectHas(Text, u"      Type  Flag  Base              Limit             Gran\r\n");
  using Host::PciRootBridge;
  // Base and limit come from the emulated bridge's own constants, padded to 16 digits, so the
  // expectation follows the device if its windows are moved.
  ExpectHas(Text, Wide("      MEM : %H00    " + Hex("%016llX", PciRootBridge::kMemoryBase) + "  " +
                       Hex("%016llX", PciRootBridge::kMemoryLimit) + "  00%N\r\n"));
  ExpectHas(Text, Wide("      IO  : %H00    " + Hex("%016llX", PciRootBridge::kIoBase) + "  " +
                       Hex("%016llX", PciRootBridge::kIoLimit) + "  00%N\r\n"));
  EXPECT_EQ(Dump(Bridge, &gEfiDevicePathProtocolGuid), u"PciRoot(0x0)");
}

TEST_F(MachineDumps, AdapterInformationShowsTheNetworkMediaState) {
  EFI_HANDLE Adapter = OnlyHandleWith(&gEfiAdapterInformationProtocolGuid);
  EXPECT_EQ(Dump(Adapter, &gEfiAdapterInformationProtocolGuid, FALSE), u"AdapterInfo");
  std::u16string Text = Dump(Adapter, &gEfiAdapterInformationProtocolGuid);
  // The information type must appear both as its GUID digits and under the name the library knows
  // for it.
  ExpectHas(Text,
            u"  Supported Information Types: \r\n    Guid[%H1%N] : D7C74207-A831-4A26-B1F5-D193065CE8B6 - "
            u"%BgEfiAdapterInfoMediaStateGuid%N\r\n");
  // The interface has no link until a test gives it one.
  ExpectHas(Text, u"    MediaState: %H0x0000000C - No Media%N\r\n");
}

TEST_F(MachineDumps, FirmwareManagementShowsBothImagesOfTheDisplay) {
  EFI_HANDLE Device = OnlyHandleWith(&gEfiFirmwareManagementProtocolGuid);
  EXPECT_EQ(Dump(Device, &gEfiFirmwareManagementProtocolGuid, FALSE), u"FirmwareManagement");
  std::u16string Text = Dump(Device, &gEfiFirmwareManagementProtocolGuid);
  ExpectHas(Text, u"  DescriptorVersion: %H3%N\r\n  DescriptorCount : %H2%N\r\n");
  // Descriptor size and package version are taken from the emulated device, while the version 3
  // and the count 2 above are fixed in the expected text.
  ExpectHas(Text,
            Wide("  DescriptorSize : %H" + Hex("0x%llX", Host::FirmwareManagementDevice::kDescriptorSize) + "%N\r\n"));
  ExpectHas(Text, Wide("  PackageVersion : %H" + Hex("0x%08llX", Host::FirmwareManagementDevice::kPackageVersion) +
                       "%N\r\n"));
  ExpectHas(Text, u"  ImageInfo[%H0%N]:");
  ExpectHas(Text, u"    ImageIdName                 : %HDisplay option ROM%N\r\n");
  ExpectHas(Text, u"  ImageInfo[%H1%N]:");
  ExpectHas(Text, u"    ImageIdName                 : %HDisplay EDID%N\r\n");
  ExpectHas(Text, u"    AttributesSetting           : %H( IMAGE_ATTRIBUTE_IN_USE )%N\r\n");
  EXPECT_EQ(Text.find(u"not unique"), std::u16string::npos);
}

TEST_F(MachineDumps, DisplayDriverReportsItsUefiRevision) {
  EFI_HANDLE Driver = OnlyHandleWith(&gEfiDriverSupportedEfiVersionProtocolGuid);
  // Unlike the other dumps, this one gives the bare revision without a protocol name, and the same
  // text whether verbose or not.
  std::u16string Expected = Wide(Hex("0x%08llX", EFI_SYSTEM_TABLE_REVISION));
  EXPECT_EQ(Dump(Driver, &gEfiDriverSupportedEfiVersionProtocolGuid, FALSE), Expected);
  EXPECT_EQ(Dump(Driver, &gEfiDriverSupportedEfiVersionProtocolGuid), Expected);
}

TEST_F(MachineDumps, EveryTextOutputListsItsModesWithTheCurrentMarked) {
  std::vector<EFI_HANDLE> Outputs = HandlesWith(&gEfiSimpleTextOutProtocolGuid);
  // Without this check an empty list would skip the loop and the test would pass having looked at
  // nothing.
  ASSERT_FALSE(Outputs.empty());
  for (EFI_HANDLE Output : Outputs) {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(Output, &gEfiSimpleTextOutProtocolGuid, (VOID **)&Out), EFI_SUCCESS);
    std::u16string Text = Dump(Output, &gEfiSimpleTextOutProtocolGuid);
    // The dump shows just the low 32 bits of the address, hence the double cast: 0x123456789 would
    // be expected as 23456789.
    ExpectHas(Text, Wide("  Address: %H" + Hex("%llX", (UINT32)(UINTN)Out) + "%N Attrib " +
                         Hex("%02llX", (unsigned long long)Out->Mode->Attribute) + "\r\n"));
    for (INT32 Mode = 0; Mode < Out->Mode->MaxMode; ++Mode) {
      UINTN Columns = 0, Rows = 0;
      ASSERT_EQ(Out->QueryMode(Out, Mode, &Columns, &Rows), EFI_SUCCESS);
      // The star takes the place of a blank, so the columns stay aligned. A current mode 0 of 80
      // by 25 reads "  *  mode 0: Col 80 Row 25".
      ExpectHas(Text,
                Wide(std::string("  ") + (Mode == Out->Mode->Mode ? "*" : " ") + "  mode " + std::to_string(Mode) +
                     ": Col " + std::to_string(Columns) + " Row " + std::to_string(Rows) + "\r\n"));
    }
  }
}

TEST_F(MachineDumps, LoadedApplicationShowsItsImageAndPaths) {
  std::u16string InVolume;
  EFI_HANDLE Volume = Machine.Machine().Storage().FindVolume((Folder.Path / "HostTestApp.efi").string(), &InVolume);
  ASSERT_NE(Volume, nullptr);
  EFI_DEVICE_PATH_PROTOCOL *File = FileDevicePath(Volume, u"\\HostTestApp.efi");
  ASSERT_NE(File, nullptr);
  EFI_HANDLE App = nullptr;
  // With a null buffer and size 0 the firmware reads the image through the device path. The
  // application is loaded but never started, which is enough for its protocols to be dumped.
  ASSERT_EQ(gBS->LoadImage(FALSE, Machine.ImageHandle(), File, nullptr, 0, &App), EFI_SUCCESS);
  FreePool(File);
  std::vector<EFI_HANDLE> Images = HandlesWith(&gEfiLoadedImageProtocolGuid);
  ASSERT_NE(std::find(Images.begin(), Images.end(), App), Images.end());

  EXPECT_EQ(Dump(App, &gEfiLoadedImageProtocolGuid, FALSE), u"LoadedImage");
  std::u16string Text = Dump(App, &gEfiLoadedImageProtocolGuid);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(App, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded), EFI_SUCCESS);
  ExpectHas(Text, u"     Revision......: %H0x00001000%N\r\n");
  // Handles are cut to their low 32 bits like the text output address, while ImageSize below is
  // compared in full.
  ExpectHas(Text, Wide("     ParentHandle..: %H" + Hex("%llX", (UINT32)(UINTN)Machine.ImageHandle()) + "%N\r\n"));
  ExpectHas(Text, Wide("     DeviceHandle..: %H" + Hex("%llX", (UINT32)(UINTN)Volume) + "%N\r\n"));
  ExpectHas(Text, Wide("     ImageSize.....: %H" + Hex("%llX", Loaded->ImageSize) + "%N\r\n"));
  ExpectHas(Text, u"     CodeType......: %HEfiLoaderCode%N\r\n     DataType......: %HEfiLoaderData%N\r\n");

  // The image's whole path: the volume's path, then the file.
  std::u16string VolumePath = Dump(Volume, &gEfiDevicePathProtocolGuid);
  std::u16string Full = Dump(App, &gEfiLoadedImageDevicePathProtocolGuid);
  EXPECT_EQ(Full, VolumePath + u"/\\HostTestApp.efi");
  std::u16string Short = Dump(App, &gEfiLoadedImageDevicePathProtocolGuid, FALSE);
  // The short form holds at most 30 characters: a 50-character path loses its first 22 and becomes
  // two dots plus the last 28. A path of exactly 30 is shown whole.
  EXPECT_EQ(Short, Full.size() > 30 ? u".." + Full.substr(Full.size() - 28) : Full);
  EXPECT_EQ(gBS->UnloadImage(App), EFI_SUCCESS);
}

}  // namespace
