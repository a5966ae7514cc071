// Protocol dumps on protocol instances installed on the test machine.
#include <Library/BaseMemoryLib.h>
#include <Library/HandleParsingLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/AdapterInformation.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/DriverSupportedEfiVersion.h>
#include <Protocol/FirmwareManagement.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/PciRootBridgeIo.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleTextOut.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <HostPkg/FirmwareTestMachine.h>

#include "HandleParsingTestHelpers.h"

namespace {

using HandleParsingTest::Install;
using HandleParsingTest::Take;

// A device path of one file-path node whose text is Name, then the end.
std::vector<UINT8> FilePath(const std::u16string &Name) {
  // The length covers the 4-byte node header and the UTF-16 text with its NUL. Thirty characters
  // give 4 + 31 * 2 = 66 bytes, stored low byte first as 0x42, 0x00.
  UINT16 NodeLength = (UINT16)(4 + (Name.size() + 1) * 2);
  std::vector<UINT8> Path = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, (UINT8)NodeLength, (UINT8)(NodeLength >> 8)};
  const UINT8 *Text = (const UINT8 *)Name.c_str();
  // One character more than size() is copied, so the NUL that c_str() guarantees ends up in the
  // node as the length promises.
  Path.insert(Path.end(), Text, Text + (Name.size() + 1) * 2);
  // The end node is a bare 4-byte header. Without it a walk along the path would run off the
  // vector.
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return Path;
}

// The two paths sit on either side of the limit: 30 characters are shown whole in the short form,
// 31 are cut. The long form shows the 31 uncut.
TEST(Dumps, DevicePathTextIsCutToItsLastCharactersOnlyWhenShortAndLong) {
  FirmwareTestMachine Machine;
  std::u16string Thirty = u"\\abcdefghijklmnopqrstuvwxyz012";
  std::u16string ThirtyOne = Thirty + u"3";
  ASSERT_EQ(Thirty.size(), 30u);
  std::vector<UINT8> Short = FilePath(Thirty);
  std::vector<UINT8> Long = FilePath(ThirtyOne);
  // Each handle carries just one of the two device path protocols, so the lookups below for the
  // other one come back empty.
  EFI_HANDLE ShortHandle = Install(&gEfiDevicePathProtocolGuid, Short.data());
  EFI_HANDLE LongHandle = Install(&gEfiLoadedImageDevicePathProtocolGuid, Long.data());

  EXPECT_EQ(Take(HandleParsingDumpDevicePath(ShortHandle, FALSE)), Thirty);
  // Two dots and the 28 characters from index 3 on make 30 again, so a cut text is as long as the
  // longest uncut one.
  EXPECT_EQ(Take(HandleParsingDumpImageDevicePath(LongHandle, FALSE)), u".." + ThirtyOne.substr(3));
  EXPECT_EQ(Take(HandleParsingDumpImageDevicePath(LongHandle, TRUE)), ThirtyOne);
  // Dispatch by GUID reaches the same dumps; a protocol that is missing
  // or has no dump gives nothing.
  EXPECT_EQ(Take(HandleParsingDumpProtocolInfo(LongHandle, &gEfiLoadedImageDevicePathProtocolGuid, FALSE))->size(),
            30u);
  EXPECT_EQ(Take(HandleParsingDumpProtocolInfo(ShortHandle, &gEfiLoadedImageDevicePathProtocolGuid, TRUE)),
            std::nullopt);
  EXPECT_EQ(Take(HandleParsingDumpProtocolInfo(ShortHandle, &gEfiDriverBindingProtocolGuid, TRUE)), std::nullopt);
}

// A text output whose mode 1 cannot be queried.
EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Mode, UINTN *Columns, UINTN *Rows) {
  // The refusal comes before the outputs are written, so the -1 values the test expects for this
  // mode cannot come from here. They have to be supplied by the dump.
  if (Mode == 1) {
    return EFI_UNSUPPORTED;
  }
  *Columns = Mode == 0 ? 80 : 100;
  *Rows = Mode == 0 ? 25 : 31;
  return EFI_SUCCESS;
}

// MaxMode 3 makes the dump ask for modes 0 to 2. Mode 1 fails in the middle, which shows that a
// failure neither ends the list nor hides the current mode 2 behind it.
TEST(Dumps, TextOutputListsModesMarksTheCurrentAndShowsFailuresAsMinusOne) {
  FirmwareTestMachine Machine;
  EFI_SIMPLE_TEXT_OUTPUT_MODE Mode = {};
  Mode.MaxMode = 3;
  Mode.Mode = 2;
  Mode.Attribute = 0x1F;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Out = {};
  Out.QueryMode = QueryMode;
  Out.Mode = &Mode;
  EFI_HANDLE Handle = Install(&gEfiSimpleTextOutProtocolGuid, &Out);

  // Text output has no short form: without the verbose flag the dump returns nothing, where others
  // return a single word.
  EXPECT_EQ(Take(HandleParsingDumpTextOut(Handle, FALSE)), std::nullopt);
  char Address[32];
  // The address of Out differs from run to run, so the expected first line is put together here,
  // in upper-case hex without leading zeros.
  snprintf(Address, sizeof(Address), "%X", (unsigned)(uintptr_t)&Out);
  std::string A(Address);
  // Widening the address character by character works because it holds nothing but ASCII hex
  // digits. The %H and %N marks are expected as literal text in the dump's result.
  std::u16string Expected = u"  Address: %H" + std::u16string(A.begin(), A.end()) +
                            u"%N Attrib 1F\r\n"
                            u"     mode 0: Col 80 Row 25\r\n"
                            u"     mode 1: Col -1 Row -1\r\n"
                            u"  *  mode 2: Col 100 Row 31\r\n";
  EXPECT_EQ(Take(HandleParsingDumpTextOut(Handle, TRUE)), Expected);
}

TEST(Dumps, SupportedVersionIsTheSameInBothForms) {
  FirmwareTestMachine Machine;
  // The first member is the structure's own length. The dump prints the second, padded to eight
  // hex digits whichever form is asked for.
  EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL Version = {sizeof(Version), 0x0002005A};
  EFI_HANDLE Handle = Install(&gEfiDriverSupportedEfiVersionProtocolGuid, &Version);
  EXPECT_EQ(Take(HandleParsingDumpSpecVersion(Handle, FALSE)), u"0x0002005A");
  EXPECT_EQ(Take(HandleParsingDumpSpecVersion(Handle, TRUE)), u"0x0002005A");
}

// The size, not a NUL, ends the load options. The test places further text directly behind the
// counted characters, so reading too far would show up in the dump.
TEST(Dumps, LoadedImageShowsLoadOptionsOnlyWithinTheirSize) {
  FirmwareTestMachine Machine;
  // The machine's own image handle already carries a loaded image, so the short form can be
  // checked before anything is installed.
  EXPECT_EQ(Take(HandleParsingDumpLoadedImage(Machine.ImageHandle(), FALSE)), u"LoadedImage");

  // Options without a terminating NUL, followed by more text in memory.
  char16_t Options[] = u"-nostartup trailing";
  EFI_LOADED_IMAGE_PROTOCOL Image = {};
  Image.Revision = 0x1000;
  Image.LoadOptions = Options;
  // Ten characters of two bytes each are 20 bytes, exactly "-nostartup". The dump shows this size
  // in hex, hence the 14 expected on the OptionsSize line.
  Image.LoadOptionsSize = 10 * sizeof(char16_t);
  Image.ImageSize = 0x12345;
  Image.ImageCodeType = EfiLoaderCode;
  Image.ImageDataType = EfiBootServicesData;
  EFI_HANDLE Handle = Install(&gEfiLoadedImageProtocolGuid, &Image);
  std::optional<std::u16string> Text = Take(HandleParsingDumpLoadedImage(Handle, TRUE));
  ASSERT_TRUE(Text.has_value());
  EXPECT_NE(Text->find(u"     Revision......: %H0x00001000%N\r\n"), std::u16string::npos);
  EXPECT_NE(Text->find(u"     OptionsSize...: %H14%N\r\n"), std::u16string::npos);
  EXPECT_NE(Text->find(u"     LoadOptions...: %H-nostartup%N\r\n"), std::u16string::npos);
  EXPECT_NE(Text->find(u"     ImageSize.....: %H12345%N\r\n"), std::u16string::npos);
  EXPECT_NE(Text->find(u"     CodeType......: %HEfiLoaderCode%N\r\n"), std::u16string::npos);
  EXPECT_NE(Text->find(u"     DataType......: %HEfiBootServicesData%N\r\n"), std::u16string::npos);
  // The word lies in the same array just past the counted 20 bytes. Finding it would mean the dump
  // had read up to the array's NUL.
  EXPECT_EQ(Text->find(u"trailing"), std::u16string::npos);

  // A type without a name shows as a missing string, not a stop.
  Image.ImageCodeType = (EFI_MEMORY_TYPE)0x80000001;
  // Only the presence of a text is checked here, not how the nameless type is printed.
  EXPECT_TRUE(Take(HandleParsingDumpLoadedImage(Handle, TRUE)).has_value());
  // Only the address of this variable is used, as an interface under a different GUID. The dump
  // must find no loaded image on that handle and return nothing.
  int NoImage;
  EXPECT_EQ(Take(HandleParsingDumpLoadedImage(Install(&gEfiDriverSupportedEfiVersionProtocolGuid, &NoImage), TRUE)),
            std::nullopt);
}

}  // namespace

namespace {

// A firmware-management provider with padded descriptors: they lie a
// reported DescriptorSize apart, more than the structure.
struct FmpFixture {
  // The member whose address is installed on the handle. The values below it are read by
  // GetImageInfo through gFmp.
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL Protocol;
  // The descriptor version that GetImageInfo reports. The test changes it between dumps to move
  // through the layouts 3, 1 and 4.
  UINT32 Version = 3;
  // The first image has the fixed id 0x11, so the ids differ until the test sets this one to 0x11
  // as well.
  UINT64 SecondImageId = 0x22;
};
// The expected DescriptorSize of 0x98 is 152 bytes: 112 for the structure and 40 of padding.
constexpr UINTN kPaddedSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR) + 40;
// GetImageInfo takes its values from here and not from its protocol argument, so a test has to set
// this pointer before it asks for a verbose dump.
FmpFixture *gFmp;

// Follows the usual two-call pattern: a call with too little room learns the size, the next one
// gets the data. A successful call also hands out a new pool copy of the package name, which then
// belongs to the caller.
EFI_STATUS EFIAPI GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINTN *Size, EFI_FIRMWARE_IMAGE_DESCRIPTOR *Info,
                               UINT32 *Version, UINT8 *Count, UINTN *DescriptorSize, UINT32 *PackageVersion,
                               CHAR16 **PackageName) {
  // Two padded descriptors need 2 * 152 = 304 bytes. On this path only the size is written, so the
  // caller may not use the other outputs.
  if (*Size < 2 * kPaddedSize) {
    *Size = 2 * kPaddedSize;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Version = gFmp->Version;
  *Count = 2;
  *DescriptorSize = kPaddedSize;
  *PackageVersion = 0x10;
  *PackageName = (CHAR16 *)AllocateCopyPool(sizeof(u"Pkg"), u"Pkg");
  for (int Index = 0; Index < 2; Index++) {
    // The second descriptor starts at byte 152. A reader that stepped by the structure's 112 bytes
    // would land in the padding behind the first one.
    EFI_FIRMWARE_IMAGE_DESCRIPTOR *D = (EFI_FIRMWARE_IMAGE_DESCRIPTOR *)((UINT8 *)Info + Index * kPaddedSize);
    D->ImageIndex = (UINT8)(Index + 1);
    D->ImageId = Index == 0 ? 0x11 : gFmp->SecondImageId;
    D->Version = 0x100 + Index;
    D->AttributesSupported = 0x1F;
    // The first image sets two attributes and the second none, so the dump has to print both a
    // filled list and the empty "( )".
    D->AttributesSetting = Index == 0 ? (IMAGE_ATTRIBUTE_IMAGE_UPDATABLE | IMAGE_ATTRIBUTE_IN_USE) : 0;
    D->LowestSupportedImageVersion = 0x55;
    // The upper half is filled on purpose: the expected 0x00000009 shows that the dump prints just
    // the low 32 bits.
    D->HardwareInstance = 0x1234567800000009ULL;
  }
  return EFI_SUCCESS;
}

// One fixture goes through the short form, two images with different ids, two with equal ids, and
// two other descriptor versions. Each change takes effect at the next dump because GetImageInfo
// reads the fixture afresh.
TEST(Dumps, FirmwareManagementStepsByTheReportedDescriptorSize) {
  FirmwareTestMachine Machine;
  FmpFixture Fmp;
  gFmp = &Fmp;
  Fmp.Protocol.GetImageInfo = GetImageInfo;
  EFI_HANDLE Handle = Install(&gEfiFirmwareManagementProtocolGuid, &Fmp.Protocol);
  EXPECT_EQ(Take(HandleParsingDumpFirmwareManagement(Handle, FALSE)), u"FirmwareManagement");

  std::optional<std::u16string> Text = Take(HandleParsingDumpFirmwareManagement(Handle, TRUE));
  ASSERT_TRUE(Text.has_value());
  // The ImageInfo[1] lines decide the test. Id 0x22 and version 0x101 belong to the second
  // descriptor and come out right only if the dump steps by the reported 0x98 bytes.
  const char16_t *Expected[] = {
      u"  DescriptorCount : %H2%N\r\n",
      u"  DescriptorSize : %H0x98%N\r\n",
      u"  PackageVersionName : %HPkg%N\r\n",
      u"  ImageInfo[%H1%N]:\r\n  =============\r\n    ImageIndex                  : %H2%N\r\n",
      u"    ImageId                     : %H0000000000000022%N\r\n",
      u"    Version                     : %H0x00000101%N\r\n",
      u"    AttributesSetting           : %H( IMAGE_ATTRIBUTE_IMAGE_UPDATABLE IMAGE_ATTRIBUTE_IN_USE )%N\r\n",
      u"    AttributesSetting           : %H( )%N\r\n",
      u"    LowestSupportedImageVersion : %H0x00000055%N\r\n",
      u"    HardwareInstance            : %H0x00000009%N\r\n",
  };
  // Each line is searched for on its own, so neither the order of the lines nor the text between
  // them is checked. A missing line is printed as narrow text, which works because it is pure
  // ASCII.
  for (const char16_t *Line : Expected) {
    EXPECT_NE(Text->find(Line), std::u16string::npos)
        << std::string(Line, Line + std::char_traits<char16_t>::length(Line));
  }
  // This must run while the ids are still 0x11 and 0x22, before the fixture is changed below.
  EXPECT_EQ(Text->find(u"not unique"), std::u16string::npos);

  // Two images with one ImageId are pointed out once.
  Fmp.SecondImageId = 0x11;
  Text = Take(HandleParsingDumpFirmwareManagement(Handle, TRUE));
  ASSERT_TRUE(Text.has_value());
  EXPECT_TRUE(Text->ends_with(u"  The ImageId value for each Firmware Image is not unique.\r\n"));

  // Version 1 stops after Compatibilities; version 4 is not understood.
  Fmp.Version = 1;
  Text = Take(HandleParsingDumpFirmwareManagement(Handle, TRUE));
  ASSERT_TRUE(Text.has_value());
  // LowestSupportedImageVersion is filled in by the provider even now. It has to be left out
  // because of the reported version alone.
  EXPECT_EQ(Text->find(u"LowestSupportedImageVersion"), std::u16string::npos);
  EXPECT_NE(Text->find(u"    Compatibilities             : %H0x0000000000000000%N\r\n"), std::u16string::npos);
  Fmp.Version = 4;
  // An unknown version gives no text at all, not the part that could be read, since its layout
  // cannot be relied on.
  EXPECT_EQ(Take(HandleParsingDumpFirmwareManagement(Handle, TRUE)), std::nullopt);
}

}  // namespace

namespace {

// A GUID that the dump is expected to call UnknownInfoType. It stands third in the list, so a
// known type still follows it.
EFI_GUID kUnknownInfo = {0x0badf00d, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
// Records the types asked of GetInformation, so the test can tell a type that was skipped from one
// that was asked for and refused.
std::vector<EFI_GUID> gAskedTypes;

// The four types cover the dump's cases: two whose data it decodes, one without a name, and one
// with a protocol's name for which the adapter has no data. The list is a pool copy, so the caller
// can free it.
EFI_STATUS EFIAPI GetSupportedTypes(EFI_ADAPTER_INFORMATION_PROTOCOL *, EFI_GUID **Types, UINTN *Count) {
  EFI_GUID List[] = {gEfiAdapterInfoMediaStateGuid, gEfiAdapterInfoSanMacAddressGuid, kUnknownInfo,
                     gEfiLoadedImageProtocolGuid};
  *Types = (EFI_GUID *)AllocateCopyPool(sizeof(List), List);
  *Count = 4;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL *, EFI_GUID *Type, VOID **Block, UINTN *Size) {
  // The type is recorded before it is looked at, so refused requests count too.
  gAskedTypes.push_back(*Type);
  if (CompareGuid(Type, &gEfiAdapterInfoMediaStateGuid)) {
    // EFI_NO_MEDIA is error code 12 with the top bit set. The expected text holds only the low
    // part, 0x0000000C, followed by the status text.
    EFI_ADAPTER_INFO_MEDIA_STATE State = {EFI_NO_MEDIA};
    *Block = AllocateCopyPool(sizeof(State), &State);
    *Size = sizeof(State);
    return EFI_SUCCESS;
  }
  if (CompareGuid(Type, &gEfiAdapterInfoSanMacAddressGuid)) {
    // The address field is longer than the six bytes copied into it, and the rest stays zero. The
    // dump is expected to print exactly those six.
    EFI_ADAPTER_INFO_SAN_MAC_ADDRESS Mac = {};
    const UINT8 Bytes[] = {0x02, 0x00, 0x5e, 0x10, 0xab, 0xcd};
    std::memcpy(Mac.SanMacAddress.Addr, Bytes, sizeof(Bytes));
    *Block = AllocateCopyPool(sizeof(Mac), &Mac);
    *Size = sizeof(Mac);
    return EFI_SUCCESS;
  }
  // Reached for the loaded image GUID. The dump must still print that entry's name and then report
  // the failure on a line of its own.
  return EFI_UNSUPPORTED;
}

TEST(Dumps, AdapterInfoNamesEachTypeAndSkipsUnknownOnes) {
  FirmwareTestMachine Machine;
  // The middle member, which would set information, stays null: a dump only reads, and calling it
  // would crash the test.
  EFI_ADAPTER_INFORMATION_PROTOCOL Adapter = {GetInformation, nullptr, GetSupportedTypes};
  EFI_HANDLE Handle = Install(&gEfiAdapterInformationProtocolGuid, &Adapter);
  EXPECT_EQ(Take(HandleParsingDumpProtocolInfo(Handle, &gEfiAdapterInformationProtocolGuid, FALSE)), u"AdapterInfo");
  // Emptied after the short form, so that the count below covers the verbose dump alone.
  gAskedTypes.clear();
  std::optional<std::u16string> Text = Take(HandleParsingDumpAdapterInfo(Handle, TRUE));
  ASSERT_TRUE(Text.has_value());
  std::u16string Expected =
      u"  Supported Information Types: \r\n"
      u"    Guid[%H1%N] : D7C74207-A831-4A26-B1F5-D193065CE8B6 - %BgEfiAdapterInfoMediaStateGuid%N\r\n"
      u"    MediaState: %H0x0000000C - No Media%N\r\n"
      u"    Guid[%H2%N] : 114DA5EF-2CF1-4E12-9BBB-C470B55205D9 - %BgEfiAdapterInfoSanMacAddressGuid%N\r\n"
      u"    SanMacAddress: %H02-00-5E-10-AB-CD%N \r\n"
      u"    Guid[%H3%N] : 0BADF00D-0001-0002-0304-05060708090A - %BUnknownInfoType%N\r\n"
      u"    Guid[%H4%N] : 5B1B31A1-9562-11D2-8E3F-00A0C969723B - %BLoadedImage%N\r\n"
      u"      Unable to get information - %HUnsupported%N\r\n";
  EXPECT_EQ(*Text, Expected);
  // Four types are listed and three asked for: media state, SAN MAC address and the loaded image
  // GUID. The third entry gets its name line but no request.
  EXPECT_EQ(gAskedTypes.size(), 3u) << "the unknown type is not asked for";
}

}  // namespace

namespace {

// The two masks differ, so the expected text would not match if the dump swapped supported and
// current attributes.
EFI_STATUS EFIAPI BridgeAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINT64 *Supports, UINT64 *Attributes) {
  *Supports = 0x3F;
  *Attributes = 0x11;
  return EFI_SUCCESS;
}
// Two address spaces and an end tag. BridgeConfiguration hands out this array itself and not a
// copy, so its reader must not free it.
EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR gResources[3];
EFI_STATUS EFIAPI BridgeConfiguration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, VOID **Resources) {
  *Resources = gResources;
  return EFI_SUCCESS;
}

TEST(Dumps, PciRootBridgeShowsAttributesAndEachAddressSpace) {
  FirmwareTestMachine Machine;
  // Clearing the array first gives defined zeros to the fields not set below, such as the bus
  // entry's base, flag and granularity, which the expected rows show as 0.
  std::memset(gResources, 0, sizeof(gResources));
  gResources[0].Desc = ACPI_ADDRESS_SPACE_DESCRIPTOR;
  gResources[0].ResType = ACPI_ADDRESS_SPACE_TYPE_MEM;
  gResources[0].SpecificFlag = 0x6;
  gResources[0].AddrRangeMin = 0x10000000;
  gResources[0].AddrRangeMax = 0x3EFEFFFF;
  // Granularity is printed in hex, so 32 appears as 20 in the expected row.
  gResources[0].AddrSpaceGranularity = 32;
  gResources[1].Desc = ACPI_ADDRESS_SPACE_DESCRIPTOR;
  gResources[1].ResType = ACPI_ADDRESS_SPACE_TYPE_BUS;
  gResources[1].AddrRangeMax = 0xFF;
  // The end tag stops the walk. Nothing else tells the dump how many descriptors there are, as
  // BridgeConfiguration returns only a pointer.
  gResources[2].Desc = ACPI_END_TAG_DESCRIPTOR;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Bridge = {};
  // Not a real handle: the dump is expected to print the value, not to use it.
  Bridge.ParentHandle = (EFI_HANDLE)0x1234;
  Bridge.SegmentNumber = 0;
  Bridge.GetAttributes = BridgeAttributes;
  Bridge.Configuration = BridgeConfiguration;
  EFI_HANDLE Handle = Install(&gEfiPciRootBridgeIoProtocolGuid, &Bridge);
  EXPECT_EQ(Take(HandleParsingDumpPciRootBridgeIo(Handle, FALSE)), u"PciRootBridgeIo");
  EXPECT_EQ(Take(HandleParsingDumpPciRootBridgeIo(Handle, TRUE)),
            u"\r\n"
            u"     ParentHandle..: %H1234%N\r\n"
            u"     Segment #.....: %H0%N\r\n"
            u"     Attributes....: %H11%N\r\n"
            u"     Supports......: %H3F%N\r\n"
            u"      Type  Flag  Base              Limit             Gran\r\n"
            u"      ====  ====  ================  ================  ====\r\n"
            u"      MEM : %H06    0000000010000000  000000003EFEFFFF  20%N\r\n"
            u"      BUS : %H00    0000000000000000  00000000000000FF  00%N\r\n");
}

// Only the middle mode uses PixelBitMask and has colour masks. As it is also the current mode, the
// dump has to print the mask lines for it.
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION gModes[3] = {
    {0, 640, 480, PixelBlueGreenRedReserved8BitPerColor, {}, 640},
    {0, 800, 600, PixelBitMask, {0xFF0000, 0xFF00, 0xFF, 0}, 800},
    {0, 1024, 768, PixelBlueGreenRedReserved8BitPerColor, {}, 1024},
};
EFI_STATUS EFIAPI GopQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 Mode, UINTN *Size,
                               EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  // Mode 2 is below MaxMode and still fails. The check comes before the copy is allocated, so a
  // failed query leaves its caller nothing to free.
  if (Mode == 2) {
    return EFI_DEVICE_ERROR;
  }
  *Size = sizeof(gModes[Mode]);
  *Info = (EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *)AllocateCopyPool(sizeof(gModes[Mode]), &gModes[Mode]);
  return EFI_SUCCESS;
}

TEST(Dumps, GraphicsOutputShowsTheCurrentModeAndEveryQueryableOne) {
  FirmwareTestMachine Machine;
  // Three modes with number 1 current, described by gModes[1]. The last value, the frame buffer
  // size, is 800 * 600 * 4 = 1920000 bytes.
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE Mode = {3, 1, &gModes[1], sizeof(gModes[1]), 0x80000000, 0x1D4C00};
  EFI_GRAPHICS_OUTPUT_PROTOCOL Gop = {};
  Gop.QueryMode = GopQueryMode;
  Gop.Mode = &Mode;
  EFI_HANDLE Handle = Install(&gEfiGraphicsOutputProtocolGuid, &Gop);
  EXPECT_EQ(Take(HandleParsingDumpGraphicsOutput(Handle, FALSE)), u"GraphicsOutput");
  std::optional<std::u16string> Text = Take(HandleParsingDumpGraphicsOutput(Handle, TRUE));
  ASSERT_TRUE(Text.has_value());
  // The opening lines are checked as a prefix, which fixes their order and place. The later ones
  // are only searched for.
  EXPECT_TRUE(
      Text->starts_with(u"     Max Mode............: %H0x00000003%N\r\n"
                        u"     Current Mode........: %H0x00000001%N\r\n"
                        u"     Frame Buffer Base...: %H0x0000000080000000%N\r\n"))
      << std::string(Text->begin(), Text->end());
  // Widths and heights appear in hex: 0x320 is the current mode's 800, while 0x280 and 0x1E0 are
  // the 640 and 480 of mode 0 in the resolution list.
  const char16_t *Expected[] = {
      u"       Res Hor...........: %H0x00000320%N\r\n",
      u"       Pixel Format......: %HPixelBitMask%N\r\n",
      u"         RedMask.........: %H0x00FF0000%N\r\n",
      u"     Supported Resolution List\r\n"
      u"       Resolution[%H0%N]:\r\n         Res Hor.........: %H0x00000280%N\r\n"
      u"         Res Ver.........: %H0x000001E0%N\r\n"
      u"       Resolution[%H1%N]:\r\n",
  };
  for (const char16_t *Line : Expected) {
    EXPECT_NE(Text->find(Line), std::u16string::npos)
        << std::string(Line, Line + std::char_traits<char16_t>::length(Line));
  }
  EXPECT_EQ(Text->find(u"Resolution[%H2%N]"), std::u16string::npos) << "a mode that fails is left out";
}

}  // namespace
