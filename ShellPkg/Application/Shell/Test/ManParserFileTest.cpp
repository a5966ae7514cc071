// Where a command's help comes from: its registered text, a ".man" file on
// "path" or beside the shell image, or the strings of its application
// image, registered for the search under the fixed device path and removed
// again afterwards.
#include "ConsoleAndHelpFixture.h"

#include <HostPkg/HiiStringPackage.h>
#include <HostPkg/Images.h>

#include <cstring>
#include <vector>

extern "C++" {
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/HiiPackageList.h>
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/HiiDatabase.h>

#include "ShellManParser.h"
#include "ShellProtocol.h"
}

namespace {

const std::filesystem::path kTestImages = std::filesystem::path(ZEL_BUILD_DIR) / "test-images";

// Shared by the packages that Register adds and by the list header an image carries.
constexpr EFI_GUID kStringsGuid = {0x5b0a3c11, 0x7d2e, 0x4a61, {0x9c, 0x3f, 0x21, 0x48, 0x6e, 0x0d, 0xa7, 0x19}};

// The first SYNOPSIS line holds one blank. Text in memory loses its empty lines, so this blank is
// what keeps the line in the expected help.
constexpr const char16_t kExitPage[] =
    u".TH exit 0 \"exits the script or shell\"\r\n"
    u".SH NAME\r\n"
    u"Exits the UEFI Shell or the current script.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"EXIT [/b] [exit-code]\r\n";

// Two commands' pages in one ".man" file, with the forms files allow.
constexpr const char16_t kToolsMan[] =
    u"# help for the tools\r\n"
    u".TH alpha 0 \"first tool\"\r\n"
    u".SH NAME\r\n"
    u"Alpha does one thing.\r\n"
    u".SH   SYNOPSIS\r\n"
    u"\r\n"
    u"ALPHA [-x]\r\n"
    u"# not shown\r\n"
    u".TH\tBeta 0 \"second tool\"\r\n"
    u".SH NAME\r\n"
    u"Beta does another.\r\n"
    u".SH EXAMPLES\r\n"
    u"beta -y";

// Strings get ids in order from 1 and NextStringId ends one past the last: two strings become ids
// 1 and 2, with 3 as the next. Tests rely on this order, as Register names its help by id 1.
std::vector<UINT8> StringPackage(const std::vector<std::u16string> &Strings) {
  Host::HiiStringPackageInfo Info;
  Info.Language = "en-US";
  EFI_STRING_ID Id = 1;
  for (const std::u16string &Text : Strings) {
    Info.Strings[Id++].Text = Text;
  }
  Info.NextStringId = Id;
  return Host::BuildHiiStringPackage(Info);
}

// The form HiiAddPackages takes: a UINT32 length counting itself, then packages.
std::vector<UINT8> PackageArray(const std::vector<UINT8> &Package) {
  std::vector<UINT8> Array(4);
  // The length includes its own four bytes, so a package of 100 bytes is announced as 104.
  UINT32 Length = UINT32(4 + Package.size());
  std::memcpy(Array.data(), &Length, 4);
  Array.insert(Array.end(), Package.begin(), Package.end());
  return Array;
}

// A package list as an image carries it: header, packages, end package.
std::vector<UINT8> PackageList(const std::vector<UINT8> &Package) {
  // Space for the header is reserved first and filled in last, because the header holds the length
  // of the whole list, end package included.
  std::vector<UINT8> List(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  List.insert(List.end(), Package.begin(), Package.end());
  // A package header is a 24-bit length followed by an 8-bit type: here the length is 4, the
  // header alone, and the type is EFI_HII_PACKAGE_END.
  const UINT8 End[4] = {4, 0, 0, 0xDF};
  List.insert(List.end(), End, End + 4);
  EFI_HII_PACKAGE_LIST_HEADER Header = {kStringsGuid, UINT32(List.size())};
  std::memcpy(List.data(), &Header, sizeof(Header));
  return List;
}

// ShellCommandRegister takes a handler with the help; these tests look up help and do not run the
// command.
SHELL_STATUS EFIAPI NoCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return SHELL_SUCCESS;
}
CONST CHAR16 *EFIAPI TestManFile(VOID) {
  return u"TestCommands";
}

// Stands in for the loader of a firmware that gives every image holding
// HII packages its package-list protocol: each image loaded while armed
// gets List.
struct PackageListLoader {
  // The members are static because OnImage is registered with a null context and has no object to
  // reach them through. SetUp must therefore reset them for each test.
  static inline std::vector<UINT8> List;
  static inline VOID *Registration = nullptr;
  static inline std::vector<EFI_HANDLE> Loaded;
  // One signal may stand for several new images, so the loop asks for one handle at a time until
  // the registration has no more to give.
  static VOID EFIAPI OnImage(EFI_EVENT, VOID *) {
    for (;;) {
      EFI_HANDLE Handle = nullptr;
      UINTN Size = sizeof(Handle);
      if (gBS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Handle) != EFI_SUCCESS) {
        return;
      }
      Loaded.push_back(Handle);
      // With an empty List the image is still recorded but gets no protocol, which is how a test
      // gets an application without packages.
      if (!List.empty()) {
        // The interface points straight into List's storage, so List must not be reassigned or
        // grown while a handle still carries it.
        gBS->InstallProtocolInterface(&Handle, &gEfiHiiPackageListProtocolGuid, EFI_NATIVE_INTERFACE, List.data());
      }
    }
  }
};

class ManParserFile : public ConsoleTests::ShellCoreFixture {
 protected:
  void SetUp() override {
    ShellCoreFixture::SetUp();
    // The event comes first because the registration needs it, and both must exist before a test
    // loads its first image, or that load goes unrecorded.
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PackageListLoader::OnImage, nullptr, &ImageEvent),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->RegisterProtocolNotify(&gEfiLoadedImageProtocolGuid, ImageEvent, &PackageListLoader::Registration),
              EFI_SUCCESS);
    // These outlive the fixture object, so handles and packages of an earlier test would otherwise
    // show up in this one.
    PackageListLoader::Loaded.clear();
    PackageListLoader::List.clear();
  }
  void TearDown() override {
    // The handles the stand-in loader gave a package list outlive the image.
    for (EFI_HANDLE Handle : PackageListLoader::Loaded) {
      VOID *Interface = nullptr;
      // The lookup fails for a handle that was recorded while List was empty, and there is nothing
      // to remove from it then.
      if (gBS->HandleProtocol(Handle, &gEfiHiiPackageListProtocolGuid, &Interface) == EFI_SUCCESS) {
        gBS->UninstallProtocolInterface(Handle, &gEfiHiiPackageListProtocolGuid, Interface);
      }
    }
    // Closing the event also ends its protocol registration. This and the removals below need the
    // boot services and HII database, so they come before the base fixture's teardown.
    gBS->CloseEvent(ImageEvent);
    for (EFI_HII_HANDLE Hii : Strings) {
      HiiRemovePackages(Hii);
    }
    ShellCoreFixture::TearDown();
  }

  // Registers Command with Help as its registered help text.
  void Register(const char16_t *Command, const std::u16string &Help) {
    // The package holds one string, so its id is 1, the help id passed to ShellCommandRegister
    // below.
    std::vector<UINT8> Array = PackageArray(StringPackage({Help}));
    EFI_HII_HANDLE Hii = HiiAddPackages(&kStringsGuid, nullptr, Array.data(), nullptr);
    ASSERT_NE(Hii, nullptr);
    ASSERT_EQ(ShellCommandRegister(Command, NoCommand, TestManFile, 0, u"", TRUE, Hii, 1), EFI_SUCCESS);
    Strings.push_back(Hii);
  }

  struct Help {
    EFI_STATUS Status;
    std::string Text;
  };
  // Looks help up as the shell would and returns status and text together. Take turns the returned
  // buffer into a string, with "(null)" for a null pointer.
  Help Get(const char16_t *ManFile, const char16_t *Command, const char16_t *Sections) {
    // Starts as a bad non-null pointer so that a failing search has to set it to null itself; if
    // it did not, Take would be handed address 1 and not give "(null)".
    CHAR16 *Text = reinterpret_cast<CHAR16 *>(1);
    EFI_STATUS Status = GetManPageText(ManFile, Command, Sections, &Text);
    return {Status, Take(Text)};
  }

  static std::string Ascii(const std::u16string &Text) { return Narrow(Text); }
  UINTN PackageListCount() {
    UINTN Size = 0;
    // With a size of zero the call reports the bytes it needs: 24 bytes with 8-byte handles mean
    // three lists. Any other status counts as no lists.
    EFI_STATUS Status = gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr);
    return Status == EFI_BUFFER_TOO_SMALL ? Size / sizeof(EFI_HII_HANDLE) : 0;
  }
  // TRUE while some handle carries the search's fixed device path.
  bool FixedPathInstalled() {
    // The vendor node is 20 bytes, a 4-byte header and a 16-byte GUID, and the end node's 4 bytes
    // must follow it directly to form one path.
    struct {
      VENDOR_DEVICE_PATH Vendor;
      EFI_DEVICE_PATH_PROTOCOL End;
    } Path = {{{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {20, 0}}, SHELL_HII_DEVICE_PATH_GUID},
              {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}}};
    EFI_DEVICE_PATH_PROTOCOL *Walk = &Path.Vendor.Header;
    EFI_HANDLE Handle = nullptr;
    // LocateDevicePath accepts a handle that matches just the front of the path and moves Walk
    // past that part. Requiring Walk to stand on the end node makes it a full match.
    return gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Walk, &Handle) == EFI_SUCCESS && IsDevicePathEnd(Walk);
  }

  EFI_EVENT ImageEvent = nullptr;
  // Package lists added by Register, which TearDown removes from the database.
  std::vector<EFI_HII_HANDLE> Strings;
};

TEST_F(ManParserFile, RegisteredHelpIsTheOnlySourceForARegisteredCommand) {
  Register(u"exit", kExitPage);
  // A man file that would answer must not be asked.
  WriteFile(0, "exit.man", ".TH exit 0 \"other\"\r\n.SH NAME\r\nfrom the file\r\n");
  // This title fits the upper-case command exactly, so the "EXIT" row's EFI_NOT_FOUND shows that
  // the search stopped at the registered text and did not go on to the path.
  WriteFile(0, "EXIT.man", ".TH EXIT 0 \"other\"\r\n.SH NAME\r\nfrom the file\r\n");
  SetVariable(u"path", u"fs0:\\");
  struct Case {
    const char16_t *Command;
    const char16_t *Sections;
    EFI_STATUS Status;
    std::string Text;
  };
  const Case Cases[] = {
      {u"exit", u"NAME", EFI_SUCCESS, "Exits the UEFI Shell or the current script.\r\n"},
      {u"exit", u"NAME,SYNOPSIS", EFI_SUCCESS,
       "Exits the UEFI Shell or the current script.\r\n \r\nEXIT [/b] [exit-code]\r\n"},
      {u"exit", u"EXAMPLES", EFI_NOT_FOUND, "(null)"},
      // The registry finds "EXIT", but its text has only the "exit" title.
      {u"EXIT", u"NAME", EFI_NOT_FOUND, "(null)"},
  };
  for (const Case &C : Cases) {
    Help Got = Get(C.Command, C.Command, C.Sections);
    EXPECT_EQ(Got.Status, C.Status) << Narrow(C.Command) << " " << Narrow(C.Sections);
    EXPECT_EQ(Got.Text, C.Text) << Narrow(C.Command) << " " << Narrow(C.Sections);
  }
}

// Once a command is registered, a failure in its own text is the final answer. The status tells
// the two failures apart: no title gives EFI_NOT_FOUND, a title without its closing quote gives
// EFI_DEVICE_ERROR.
TEST_F(ManParserFile, RegisteredHelpWithoutItsTitleStopsTheSearch) {
  Register(u"mytool", u".SH NAME\r\nno title here\r\n");
  WriteFile(0, "mytool.man", ".TH mytool 0 \"tool\"\r\n.SH NAME\r\nfrom the file\r\n");
  SetVariable(u"path", u"fs0:\\");
  EXPECT_EQ(Get(u"mytool", u"mytool", u"NAME").Status, EFI_NOT_FOUND);
  Register(u"quoteless", u".TH quoteless 0 \"never closed\r\n.SH NAME\r\nbody\r\n");
  EXPECT_EQ(Get(u"quoteless", u"quoteless", u"NAME").Status, EFI_DEVICE_ERROR);
}

TEST_F(ManParserFile, AManFileOnThePathServesEachOfItsPages) {
  struct Encoding {
    const char *Label;
    std::string Bytes;
  };
  const Encoding Encodings[] = {{"8-bit", Ascii(kToolsMan)}, {"UCS-2", ConsoleTests::Ucs2Bytes(kToolsMan, true)}};
  struct Case {
    const char16_t *ManFile;
    const char16_t *Command;
    const char16_t *Sections;
    EFI_STATUS Status;
    std::string Text;
  };
  // Files are read more loosely than registered text: the tab after ".TH" and the three blanks
  // after ".SH" in kToolsMan are accepted. The comment line is dropped, and "beta -y", which ends
  // the file without a line end, comes back with one.
  const Case Cases[] = {
      {u"tools", u"alpha", u"NAME", EFI_SUCCESS, "Alpha does one thing.\r\n"},
      // A file keeps its empty lines; the page ends at the next title.
      {u"tools", u"alpha", nullptr, EFI_SUCCESS, "Alpha does one thing.\r\n\r\nALPHA [-x]\r\n"},
      {u"tools", u"alpha", u"SYNOPSIS", EFI_SUCCESS, "\r\nALPHA [-x]\r\n"},
      // The second page of the same file; titles match without case.
      {u"tools", u"beta", u"NAME", EFI_SUCCESS, "Beta does another.\r\n"},
      {u"tools.man", u"BETA", u"EXAMPLES", EFI_SUCCESS, "beta -y\r\n"},
      {u"tools", u"fs0:\\bin\\beta", u"NAME", EFI_SUCCESS, "Beta does another.\r\n"},
      // No page for it, and no application either.
      {u"tools", u"gamma", nullptr, EFI_NOT_FOUND, "(null)"},
      {u"tools", u"alpha", u"OPTIONS", EFI_NOT_FOUND, "(null)"},
      {u"absent", u"alpha", nullptr, EFI_NOT_FOUND, "(null)"},
  };
  // The file is in the second directory, so the search has to go on after finding nothing in the
  // first.
  SetVariable(u"path", u"fs0:\\;fs1:\\docs");
  for (const Encoding &E : Encodings) {
    SCOPED_TRACE(E.Label);
    // Replaces the previous encoding's file under the same name, so both encodings must give the
    // same results for the same cases.
    WriteFile(1, "docs/tools.man", E.Bytes);
    for (const Case &C : Cases) {
      Help Got = Get(C.ManFile, C.Command, C.Sections);
      std::string Label = Narrow(C.ManFile) + " " + Narrow(C.Command) + " " + (C.Sections ? Narrow(C.Sections) : "");
      EXPECT_EQ(Got.Status, C.Status) << Label;
      EXPECT_EQ(Got.Text, C.Text) << Label;
    }
  }
}

TEST_F(ManParserFile, AManFileBesideTheShellImageIsFoundOffThePath) {
  SetVariable(u"path", u"fs0:\\");
  WriteFile(1, "side.man", ".TH side 0 \"beside the shell\"\r\n.SH NAME\r\nFound beside the shell.\r\n");
  // Run before the image path is set, to show that the path variable alone does not lead to the
  // file on fs1.
  EXPECT_EQ(Get(u"side", u"side", u"NAME").Status, EFI_NOT_FOUND);
  // A copy is needed because the map keeps ownership of the path it returns.
  ShellInfoObject.ImageDevPath = DuplicateDevicePath(EfiShellGetDevicePathFromMap(u"fs1:"));
  ASSERT_NE(ShellInfoObject.ImageDevPath, nullptr);
  Help Got = Get(u"side", u"side", u"NAME");
  EXPECT_EQ(Got.Status, EFI_SUCCESS);
  EXPECT_EQ(Got.Text, "Found beside the shell.\r\n");
}

TEST_F(ManParserFile, OpenManFileSearchesThePath) {
  SetVariable(u"path", u"fs0:\\;fs1:\\docs");
  WriteFile(1, "docs/x.man", "text");
  SHELL_FILE_HANDLE Handle = nullptr;
  ASSERT_EQ(OpenManFile(u"x.man", &Handle), EFI_SUCCESS);
  EXPECT_EQ(EfiShellCloseFile(Handle), EFI_SUCCESS);
  // A missing file and a missing name are different failures: the first gives EFI_NOT_FOUND, an
  // empty or null name EFI_INVALID_PARAMETER.
  EXPECT_EQ(OpenManFile(u"y.man", &Handle), EFI_NOT_FOUND);
  EXPECT_EQ(OpenManFile(u"", &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(OpenManFile(nullptr, &Handle), EFI_INVALID_PARAMETER);
  CHAR16 *Text = nullptr;
  // Man file, command and output pointer are required. The null section list is valid and asks for
  // every section, so it is not what these calls fail on.
  EXPECT_EQ(GetManPageText(nullptr, u"x", nullptr, &Text), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetManPageText(u"x", nullptr, nullptr, &Text), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetManPageText(u"x", u"x", nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ManParserFile, AnApplicationsOwnStringsAreItsHelp) {
  CopyImage(kTestImages / "HostTestApp.efi", 0, "bin/myapp.efi");
  // A man file without the command's page does not end the search.
  WriteFile(0, "bin/myapp.man", ".TH other 0 \"someone else\"\r\n.SH NAME\r\nnot mine\r\n");
  SetVariable(u"path", u"fs0:\\bin");
  // Must be set before Get loads the image, as OnImage hands it out at load time. The page is
  // string 2, so the search has to get past string 1, which has no title.
  PackageListLoader::List = PackageList(StringPackage({
      u"a string that is no page",
      u".TH myapp 0 \"does things\"\r\n.SH NAME\r\nDoes things.\r\n.SH OPTIONS\r\n  -v  loudly\r\n",
  }));
  // Taken before any search, so that a list left registered by one of the cases shows up as a
  // higher count.
  UINTN ListsBefore = PackageListCount();
  struct Case {
    const char16_t *ManFile;
    const char16_t *Sections;
    EFI_STATUS Status;
    std::string Text;
  };
  const Case Cases[] = {
      {u"myapp", u"NAME", EFI_SUCCESS, "Does things.\r\n"},
      {u"myapp.man", nullptr, EFI_SUCCESS, "Does things.\r\n  -v  loudly\r\n"},
      // Every string tried, then the first missing id ends the search.
      {u"myapp", u"EXAMPLES", EFI_NOT_FOUND, "(null)"},
  };
  for (const Case &C : Cases) {
    // Makes the count below cover this search alone: one lookup must load the application exactly
    // once.
    PackageListLoader::Loaded.clear();
    Help Got = Get(C.ManFile, u"myapp", C.Sections);
    EXPECT_EQ(Got.Status, C.Status) << Narrow(C.ManFile);
    EXPECT_EQ(Got.Text, C.Text) << Narrow(C.ManFile);
    // The image was loaded for the search and is gone again, and so are
    // the temporary handle and the registered package list.
    ASSERT_EQ(PackageListLoader::Loaded.size(), 1u);
    // The handle itself still exists because it carries the package list protocol, so the check
    // asks whether it is still an image.
    EXPECT_FALSE(Machine.Machine().Images().IsImage(PackageListLoader::Loaded[0]));
    EXPECT_FALSE(FixedPathInstalled());
    EXPECT_EQ(PackageListCount(), ListsBefore);
  }
}

// List stays empty here, so the image loads but offers no strings. The failing search must clean
// up as fully as a successful one.
TEST_F(ManParserFile, AnApplicationWithoutPackagesHasNoHelp) {
  CopyImage(kTestImages / "HostTestApp.efi", 0, "bin/bare.efi");
  SetVariable(u"path", u"fs0:\\bin");
  UINTN ListsBefore = PackageListCount();
  Help Got = Get(u"bare", u"bare", nullptr);
  // Any error will do; the exact status is left open.
  EXPECT_TRUE(EFI_ERROR(Got.Status));
  EXPECT_EQ(Got.Text, "(null)");
  ASSERT_EQ(PackageListLoader::Loaded.size(), 1u);
  EXPECT_FALSE(Machine.Machine().Images().IsImage(PackageListLoader::Loaded[0]));
  EXPECT_FALSE(FixedPathInstalled());
  EXPECT_EQ(PackageListCount(), ListsBefore);
  // A file that is no image cannot be loaded.
  WriteFile(0, "bin/junk.efi", "not an image");
  EXPECT_TRUE(EFI_ERROR(Get(u"junk", u"junk", nullptr).Status));
}

}  // namespace
