// Protocol display names both ways, run-time registrations, and the names
// of memory types, pixel formats and drivers.
#include <Library/BaseMemoryLib.h>
#include <Library/HandleParsingLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <HostPkg/FirmwareTestMachine.h>

#include "HandleParsingTestHelpers.h"

namespace {

using HandleParsingTest::Take;

// A null result becomes the text "<null>", so a failed comparison shows it plainly and cannot be
// taken for a real name.
std::u16string NameOf(const EFI_GUID &Guid) {
  return Take(HandleParsingGetGuidName(&Guid, nullptr)).value_or(u"<null>");
}

// Copies the GUID out of the found pointer. Any status but success counts as not found.
std::optional<EFI_GUID> GuidOf(const char16_t *Name) {
  EFI_GUID *Found = nullptr;
  if (HandleParsingGetGuidFromName(Name, nullptr, &Found) != EFI_SUCCESS) {
    return std::nullopt;
  }
  return *Found;
}

// EFI_GUID is a C structure without a comparison of its own. gtest's templates do not find an
// operator in this unnamed namespace, so the tests compare inside EXPECT_TRUE.
bool operator==(const EFI_GUID &A, const EFI_GUID &B) {
  return CompareGuid(&A, &B);
}

// Read in both directions: from GUID to expected name, and from name to expected GUID.
struct NameCase {
  EFI_GUID Guid;
  const char16_t *Name;
};

// The first row of a GUID names it; every listed name finds its GUID.
const EFI_GUID kShellEnv = {0x47c7b221, 0xc42a, 0x11d2, {0x8e, 0x57, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
const EFI_GUID kFvb = {0x8f644fa9, 0xe850, 0x4db1, {0x9c, 0xe2, 0x0b, 0x44, 0x69, 0x8e, 0x8d, 0xa4}};
const EFI_GUID kTree = {0x607f766c, 0x7455, 0x42be, {0x93, 0x0b, 0xe4, 0xd7, 0x6d, 0xb2, 0x72, 0x0f}};
const EFI_GUID kPcd = {0x11b34006, 0xd85b, 0x4d0a, {0xa2, 0x90, 0xd5, 0xa5, 0x71, 0x31, 0x0e, 0xf7}};
// Shares the name Pcd with kPcd. Both GUIDs give that name, but looking up the name returns kPcd.
const EFI_GUID kPiPcd = {0x13a3f0f6, 0x264a, 0x3ef0, {0xf2, 0xe0, 0xde, 0xc5, 0x12, 0x34, 0x2f, 0x34}};
const EFI_GUID kLoadedImage = {0x5b1b31a1, 0x9562, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
const EFI_GUID kHostThunk = {0x58c518b1, 0x76f3, 0x11d4, {0xbc, 0xea, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
const EFI_GUID kHostSerial = {0x0c95a93d, 0xa006, 0x11d4, {0xbc, 0xfa, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
const EFI_GUID kDynamicCommand = {0x3c7200e9, 0x005f, 0x4ea4, {0x87, 0xde, 0xa3, 0xdf, 0xac, 0x8a, 0x27, 0xc3}};
const EFI_GUID kAdapterInfo = {0xe5dd1403, 0xd622, 0xc24e, {0x84, 0x88, 0xc7, 0x1b, 0x17, 0xf5, 0xe8, 0x02}};
const EFI_GUID kUnknown = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// The mapping is not one to one. ShellEnvironment and ShellEnvironment2 both lead to one GUID,
// which answers only with the latter.
TEST(GuidNames, NamesFindGuidsAndGuidsFindTheirFirstName) {
  FirmwareTestMachine Machine;
  const NameCase ByGuid[] = {{kShellEnv, u"ShellEnvironment2"},
                             {kFvb, u"FirmwareVolumeBlock"},
                             {kTree, u"TrEE"},
                             {kPcd, u"Pcd"},
                             {kPiPcd, u"Pcd"},
                             {kLoadedImage, u"LoadedImage"},
                             {kHostThunk, u"HostThunk"},
                             {kHostSerial, u"HostSerialPort"},
                             {kDynamicCommand, u"ShellDynamicCommand"},
                             {kAdapterInfo, u"AdapterInfo"},
                             {kUnknown, u"UnknownDevice"}};
  for (const NameCase &Case : ByGuid) {
    EXPECT_EQ(NameOf(Case.Guid), Case.Name);
  }
  // The mixed-case rows show that a name is matched without regard to case.
  const NameCase ByName[] = {{kShellEnv, u"ShellEnvironment"},
                             {kShellEnv, u"ShellEnvironment2"},
                             {kFvb, u"FirmwareVolumeBlock2"},
                             {kTree, u"Tcg2"},
                             {kPcd, u"Pcd"},
                             {kLoadedImage, u"loadedimage"},
                             {kHostSerial, u"hostserialport"},
                             {kDynamicCommand, u"SHELLDYNAMICCOMMAND"}};
  for (const NameCase &Case : ByName) {
    std::optional<EFI_GUID> Found = GuidOf(Case.Name);
    // Stops the test before an empty result would be dereferenced.
    ASSERT_TRUE(Found.has_value()) << std::string(Case.Name, Case.Name + std::char_traits<char16_t>::length(Case.Name));
    EXPECT_TRUE(*Found == Case.Guid);
  }
  EXPECT_FALSE(GuidOf(u"NoSuchProtocol").has_value());
  // One letter short of LoadedImage: the start of a name is not enough to match.
  EXPECT_FALSE(GuidOf(u"LoadedImag").has_value());
  // A null output pointer is a caller's mistake that stops the machine with an assertion, not a
  // status to be handled.
  std::string Report = Machine.ExpectStop([] { HandleParsingGetGuidFromName(u"LoadedImage", nullptr, nullptr); });
  EXPECT_NE(Report.find("Guid != ((void *) 0)"), std::string::npos) << Report;
}

TEST(GuidNames, RegisteredNamesAreFoundBothWaysAndNeverReplaced) {
  FirmwareTestMachine Machine;
  EFI_GUID First = {0xaa000001, 0x1, 0x2, {9, 9, 9, 9, 9, 9, 9, 1}};
  ASSERT_EQ(HandleParsingAddGuidName(&First, u"MyProtocol", nullptr), EFI_SUCCESS);
  EXPECT_EQ(NameOf(First), u"MyProtocol");
  ASSERT_TRUE(GuidOf(u"myprotocol").has_value());
  EXPECT_TRUE(*GuidOf(u"myprotocol") == First);
  // A GUID that already has a name is refused, whether it was registered at run time or, as in the
  // next check, is in the static table.
  EXPECT_EQ(HandleParsingAddGuidName(&First, u"Other", nullptr), EFI_ACCESS_DENIED);
  EXPECT_EQ(HandleParsingAddGuidName(&kLoadedImage, u"Mine", nullptr), EFI_ACCESS_DENIED);
  EXPECT_EQ(HandleParsingAddGuidName(nullptr, u"Mine", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(HandleParsingAddGuidName(&First, nullptr, nullptr), EFI_INVALID_PARAMETER);

  // A static name stays with its static GUID.
  EFI_GUID Shadow = {0xaa000002, 0x1, 0x2, {9, 9, 9, 9, 9, 9, 9, 2}};
  // Names may repeat although GUIDs may not: a new GUID can take a name that is already in use.
  ASSERT_EQ(HandleParsingAddGuidName(&Shadow, u"BlockIO", nullptr), EFI_SUCCESS);
  EXPECT_EQ(NameOf(Shadow), u"BlockIO");
  // The lookup by name returns the static GUID, so the registration above is reachable only from
  // its GUID.
  EXPECT_FALSE(*GuidOf(u"BlockIO") == Shadow);

  // Many registrations keep every earlier one.
  for (UINT32 Index = 0; Index < 64; Index++) {
    EFI_GUID Guid = {0xbb000000 + Index, 0x1, 0x2, {7, 7, 7, 7, 7, 7, 7, 7}};
    // The remainder picks the capital and the quotient the small letter, giving 64 different
    // names. Index 63 is 2 * 26 + 11, hence "ManyLc".
    std::u16string Name = u"Many" + std::u16string(1, u'A' + Index % 26) + std::u16string(1, u'a' + Index / 26);
    ASSERT_EQ(HandleParsingAddGuidName(&Guid, Name.c_str(), nullptr), EFI_SUCCESS);
  }
  EXPECT_EQ(NameOf(First), u"MyProtocol");
  EFI_GUID Last = {0xbb000000 + 63, 0x1, 0x2, {7, 7, 7, 7, 7, 7, 7, 7}};
  EXPECT_EQ(NameOf(Last), u"ManyLc");
}

// Being in range is not enough for a memory type: 14 lies between two named values and still has
// no name. The closing maximum values, 15 and 4, do have names.
TEST(GuidNames, MemoryTypesAndPixelFormatsHaveNamesOnlyForKnownValues) {
  FirmwareTestMachine Machine;
  EXPECT_EQ(Take(GetMemoryTypeName(0)), u"EfiReservedMemoryType");
  EXPECT_EQ(Take(GetMemoryTypeName(4)), u"EfiBootServicesData");
  EXPECT_EQ(Take(GetMemoryTypeName(13)), u"EfiPalCode");
  EXPECT_EQ(Take(GetMemoryTypeName(15)), u"EfiMaxMemoryType");
  EXPECT_EQ(Take(GetMemoryTypeName(14)), std::nullopt);
  EXPECT_EQ(Take(GetMemoryTypeName(0x80000001)), std::nullopt);
  EXPECT_EQ(Take(GetPixelFormatName(2)), u"PixelBitMask");
  EXPECT_EQ(Take(GetPixelFormatName(4)), u"PixelFormatMax");
  EXPECT_EQ(Take(GetPixelFormatName(5)), std::nullopt);
}

// The tests compare driver names as pointers, so they require the driver's own string to come back
// and not a copy.
CHAR16 kOldName[] = u"Old-style driver";
CHAR16 kNewName[] = u"Pilote";
CHAR8 kOldLanguages[] = "eng";
CHAR8 kNewLanguages[] = "en-US;fr-FR";
// The language that the last name callback was given, which shows what the language choice passed
// on.
std::string gAsked;

EFI_STATUS EFIAPI OldDriverName(EFI_COMPONENT_NAME_PROTOCOL *, CHAR8 *Language, CHAR16 **Name) {
  gAsked = Language != nullptr ? Language : "";
  *Name = kOldName;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI NewDriverName(EFI_COMPONENT_NAME2_PROTOCOL *, CHAR8 *Language, CHAR16 **Name) {
  gAsked = Language != nullptr ? Language : "";
  // Refuses even en-US, which its own language list offers. That forces the fall back to the older
  // protocol.
  if (gAsked != "fr-FR") {
    return EFI_UNSUPPORTED;
  }
  *Name = kNewName;
  return EFI_SUCCESS;
}

TEST(GuidNames, DriverNameComesFromTheNewerProtocolThenTheOlder) {
  FirmwareTestMachine Machine;
  EFI_COMPONENT_NAME_PROTOCOL Old = {OldDriverName, nullptr, kOldLanguages};
  EFI_COMPONENT_NAME2_PROTOCOL New = {NewDriverName, nullptr, kNewLanguages};
  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Driver, &gEfiComponentNameProtocolGuid, &Old,
                                                   &gEfiComponentName2ProtocolGuid, &New, nullptr),
            EFI_SUCCESS);
  // The short "fr" is matched to the listed "fr-FR", and the driver is asked with the full tag.
  EXPECT_EQ(HandleParsingGetDriverName(Driver, "fr"), kNewName);
  EXPECT_EQ(gAsked, "fr-FR");
  // The newer protocol refuses English, so the older answers.
  EXPECT_EQ(HandleParsingGetDriverName(Driver, "en-US"), kOldName);
  // The image handle carries neither name protocol, so both attempts fail and the result is null.
  EXPECT_EQ(HandleParsingGetDriverName(Machine.ImageHandle(), "en-US"), nullptr);

  CHAR8 *Best = HandleParsingGetBestLanguage("en-US;fr-FR", "de-DE", FALSE);
  ASSERT_NE(Best, nullptr);
  EXPECT_STREQ(Best, "en-US") << "the first supported language is the last resort";
  // The chosen language is the caller's to free, unlike the driver names above.
  FreePool(Best);
}

}  // namespace

namespace {

// The pool refuses one size, the size the run-time table grows to next.
UINTN gRefusedSize;
// Holds the real service, both for passing on the other requests and for putting it back
// afterwards.
EFI_ALLOCATE_POOL gRealAllocatePool;
EFI_STATUS EFIAPI RefusingAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  // Only the exact size fails, so smaller allocations, such as one for a name, still succeed and
  // the failure hits the table itself.
  if (Size == gRefusedSize) {
    return EFI_OUT_OF_RESOURCES;
  }
  return gRealAllocatePool(Type, Size, Buffer);
}

TEST(GuidNames, FailedGrowthKeepsEarlierRegistrations) {
  FirmwareTestMachine Machine;
  EFI_GUID Guids[4];
  for (UINT32 Index = 0; Index < 4; Index++) {
    Guids[Index] = {0xcc000000 + Index, 0x3, 0x4, {1, 1, 2, 3, 5, 8, 13, 21}};
  }
  ASSERT_EQ(HandleParsingAddGuidName(&Guids[0], u"KeptOne", nullptr), EFI_SUCCESS);
  ASSERT_EQ(HandleParsingAddGuidName(&Guids[1], u"KeptTwo", nullptr), EFI_SUCCESS);
  ASSERT_EQ(HandleParsingAddGuidName(&Guids[2], u"KeptThree", nullptr), EFI_SUCCESS);

  // Saved before the replacement. In the other order the wrapper would call itself without end.
  gRealAllocatePool = gBS->AllocatePool;
  // Three rows are registered, so the next growth asks for four. This relies on the table growing
  // by one row at a time.
  gRefusedSize = 4 * sizeof(GUID_NAME_ROW);
  gBS->AllocatePool = RefusingAllocatePool;
  EFI_STATUS Status = HandleParsingAddGuidName(&Guids[3], u"Refused", nullptr);
  // Put back before any check, so a failing one cannot leave the wrapper in place. The last
  // registration needs the same size again.
  gBS->AllocatePool = gRealAllocatePool;
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);

  EXPECT_EQ(NameOf(Guids[0]), u"KeptOne");
  EXPECT_EQ(NameOf(Guids[2]), u"KeptThree");
  // The failed call leaves no partial row behind: the GUID still counts as unknown.
  EXPECT_EQ(NameOf(Guids[3]), u"UnknownDevice");
  ASSERT_TRUE(GuidOf(u"KeptTwo").has_value());
  EXPECT_TRUE(*GuidOf(u"KeptTwo") == Guids[1]);
  // Had the failed attempt left its GUID in the table, this call would return EFI_ACCESS_DENIED.
  EXPECT_EQ(HandleParsingAddGuidName(&Guids[3], u"Later", nullptr), EFI_SUCCESS);
  EXPECT_EQ(NameOf(Guids[3]), u"Later");
}

}  // namespace
