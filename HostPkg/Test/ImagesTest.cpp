// LoadImage, StartImage, Exit and UnloadImage with the real fixture images
// (HostPkg/Test/Images), read from a folder volume through the file system.
#include <HostPkg/TestFolder.h>
#include <HostPkg/HostImageFile.h>
#include <HostPkg/Images.h>
#include <HostPkg/Memory.h>
#include <HostPkg/Storage.h>
#include <HostPkg/TestMachine.h>

#include <Protocol/DevicePath.h>
#include <Protocol/LoadedImage.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the host's image services end to end with two built fixture images. The fixture copies the
// images into a scratch folder, builds a machine with that folder as its volume and reaches files
// by device paths made from the volume's own path. Most tests load an image, write its load
// options, start it and then check the status, whether the handle is still an image and which pool
// leaks were reported. The options must be set before the start, and for a driver again before an
// unload that should behave differently, because the fixtures read them each time. The machine,
// the volume handle and the option strings are shared through the fixture object.
const fs::path kFixtures = fs::path(ZEL_BUILD_DIR) / "test-images";

// Serves both as the text of an exit option and as the expected result, so the two sides cannot
// drift apart.
constexpr EFI_STATUS kAborted = EFI_ABORTED;

// A scratch folder with the fixture images, used as the machine's volume.
struct VolumeFolder {
  // Folder and Path are initialised before this body runs, although they are declared below it.
  // copy_file throws when a fixture has not been built, which fails the test before a machine
  // exists.
  VolumeFolder() {
    for (const char *Image : {"HostTestApp.efi", "HostTestDriver.efi"}) {
      fs::copy_file(kFixtures / Image, Path / Image);
    }
  }
  // Replaces a file of the same name. The stream is a temporary that closes at the end of the
  // statement, so the bytes are on disk before the next LoadImage reads them.
  void Write(const std::string &Name, const std::vector<UINT8> &Bytes) const {
    std::ofstream(Path / Name, std::ios::binary).write(reinterpret_cast<const char *>(Bytes.data()), Bytes.size());
  }
  // Must stay above Path, which is initialised from it.
  Host::TestFolder Folder{"zel-images"};
  const fs::path Path = Folder.Path();
};

// Reads raw bytes without skipping white space. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<UINT8> ReadFile(const fs::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(File), {});
}

// A minimal PE32+ header as an AArch64 UEFI application has it.
std::vector<UINT8> Pe32PlusImage() {
  // The zero fill supplies the bytes not set below, among them the high bytes of the little-endian
  // fields.
  std::vector<UINT8> Bytes(512, 0);
  Bytes[0] = 'M';
  Bytes[1] = 'Z';
  Bytes[0x3C] = 0x80;  // e_lfanew
  std::memcpy(&Bytes[0x80], "PE\0\0", 4);
  Bytes[0x84] = 0x64;  // machine 0xAA64
  Bytes[0x85] = 0xAA;
  // The file header starts at 0x84, after the four signature bytes, and its size field lies 16
  // bytes in, at 0x94. The header is 20 bytes long, so the optional header starts at 0x98.
  Bytes[0x94] = 0xF0;  // size of the optional header
  Bytes[0x98] = 0x0B;  // PE32+ magic 0x20B
  Bytes[0x99] = 0x02;
  Bytes[0x98 + 68] = 10;  // subsystem: EFI application
  return Bytes;
}

// Member order matters here: Folder has to exist before Machine opens it as a volume, and Bs is
// taken from the finished Machine. Destruction runs the other way, so the machine goes before its
// folder.
class ImagesTest : public ::testing::Test {
 protected:
  ImagesTest() : Machine(Host::MachineConfig{.Volumes = {Folder.Path.string()}}) {}

  // The device path of a file of the volume.
  std::vector<UINT8> PathOf(const std::string &Name) {
    // Appends a file node and an end node to the volume's device path. It also leaves the volume's
    // handle in Volume, which tests use later as a valid handle that is not an image, so a call to
    // this or to Load must come first.
    std::u16string InVolume;
    Volume = Machine.Machine().Storage().FindVolume((Folder.Path / Name).string(), &InVolume);
    EXPECT_NE(Volume, nullptr);
    EFI_DEVICE_PATH_PROTOCOL *Device = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Volume, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Device)), EFI_SUCCESS);
    std::vector<UINT8> Path;
    const UINT8 *Cursor = reinterpret_cast<const UINT8 *>(Device);
    // Copies the volume's nodes up to its end node, which is left out because the file node has to
    // follow. Bytes 2 and 3 of a node hold its length, low byte first, and the shift binds tighter
    // than the or.
    while (Cursor[0] != END_DEVICE_PATH_TYPE) {
      Path.insert(Path.end(), Cursor, Cursor + (Cursor[2] | Cursor[3] << 8));
      Cursor += Cursor[2] | Cursor[3] << 8;
    }
    // Four header bytes plus the name and its terminator in 16-bit characters. For
    // \HostTestApp.efi, 16 characters, that is 4 + 17 * 2 = 38.
    const UINTN NodeSize = 4 + (InVolume.size() + 1) * 2;
    const UINTN Start = Path.size();
    // The extra four bytes are for the end node. The zero fill also provides the name's terminator
    // and the high length bytes.
    Path.resize(Start + NodeSize + 4, 0);
    Path[Start] = MEDIA_DEVICE_PATH;
    Path[Start + 1] = MEDIA_FILEPATH_DP;
    // Only the low length byte is written, so the node must stay under 256 bytes, which allows
    // names of up to 124 characters.
    Path[Start + 2] = static_cast<UINT8>(NodeSize);
    std::memcpy(&Path[Start + 4], InVolume.data(), InVolume.size() * 2);
    Path[Start + NodeSize] = END_DEVICE_PATH_TYPE;
    Path[Start + NodeSize + 1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    Path[Start + NodeSize + 2] = 4;
    return Path;
  }

  // Passes no source buffer, so the bytes come from the file that the path names. The path vector
  // dies on return, while tests read FilePath afterwards, so the image cannot depend on this
  // memory.
  EFI_STATUS Load(const std::string &Name, EFI_HANDLE *Image) {
    std::vector<UINT8> Path = PathOf(Name);
    return Bs->LoadImage(FALSE, Machine.ImageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                         nullptr, 0, Image);
  }

  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage(EFI_HANDLE Image) {
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)), EFI_SUCCESS);
    return Loaded;
  }

  // Load options live as long as the test: images read them when they run.
  void SetOptions(EFI_HANDLE Image, const std::u16string &Line) {
    // Each string has its own heap object because a short string keeps its characters inside
    // itself. Growing the vector then moves only the pointers, and the addresses given to earlier
    // images stay valid.
    Options.push_back(std::make_unique<std::u16string>(Line));
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImage(Image);
    Loaded->LoadOptions = Options.back()->data();
    // The size is in bytes and counts the terminator: the 18 characters of HostTestDriver.efi give
    // 38.
    Loaded->LoadOptionsSize = static_cast<UINT32>((Line.size() + 1) * sizeof(CHAR16));
  }

  // Sets the options between load and start, the last moment before the entry reads them. The
  // first word of Line has to be an image name, since the fixtures skip it and take the second
  // word as the command.
  EFI_HANDLE LoadWith(const std::string &Name, const std::u16string &Line) {
    EFI_HANDLE Image = nullptr;
    EXPECT_EQ(Load(Name, &Image), EFI_SUCCESS) << Name;
    SetOptions(Image, Line);
    return Image;
  }

  bool IsImage(EFI_HANDLE Image) { return Machine.Machine().Images().IsImage(Image); }

  VolumeFolder Folder;
  Host::TestMachine Machine;
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  EFI_HANDLE Volume = nullptr;
  std::vector<std::unique_ptr<std::u16string>> Options;
};

// Gives the fixture a number in the form its hex parser reads; EFI_ABORTED becomes
// 0x8000000000000015. The text is plain ASCII, so widening it character by character is exact, and
// the longest result, 18 characters, fits the buffer.
std::u16string HexText(UINT64 Value) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Value));
  return std::u16string(Text, Text + std::strlen(Text));
}

TEST_F(ImagesTest, TheSameFileLoadedTwiceGivesTwoIndependentInstances) {
  EFI_HANDLE First = LoadWith("HostTestApp.efi", u"HostTestApp.efi count");
  EFI_HANDLE Second = LoadWith("HostTestApp.efi", u"HostTestApp.efi count");
  ASSERT_NE(First, Second);
  EXPECT_NE(LoadedImage(First)->ImageBase, LoadedImage(Second)->ImageBase);
  // Each instance counts its own starts in its own global.
  EXPECT_EQ(Bs->StartImage(First, nullptr, nullptr), 1u);
  // A global shared by both instances would make this 2.
  EXPECT_EQ(Bs->StartImage(Second, nullptr, nullptr), 1u);
}

TEST_F(ImagesTest, TheLoadedImageProtocolDescribesTheImage) {
  EFI_HANDLE App = nullptr, Driver = nullptr;
  ASSERT_EQ(Load("HostTestApp.efi", &App), EFI_SUCCESS);
  ASSERT_EQ(Load("HostTestDriver.efi", &Driver), EFI_SUCCESS);
  // Built separately from the path that Load used, for a comparison by content below.
  const std::vector<UINT8> FullPath = PathOf("HostTestApp.efi");

  EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImage(App);
  EXPECT_EQ(Loaded->Revision, static_cast<UINT32>(EFI_LOADED_IMAGE_PROTOCOL_REVISION));
  EXPECT_EQ(Loaded->ParentHandle, Machine.ImageHandle());
  EXPECT_EQ(Loaded->SystemTable, Machine.SystemTable());
  EXPECT_EQ(Loaded->DeviceHandle, Volume);
  // Load passes no options, so the field is still empty at this point.
  EXPECT_EQ(Loaded->LoadOptions, nullptr);
  EXPECT_EQ(Loaded->ImageCodeType, EfiLoaderCode);
  EXPECT_EQ(Loaded->ImageDataType, EfiLoaderData);
  // The loaded image is the PE file, headers first, as tools expect to find it.
  const std::vector<UINT8> FileBytes = ReadFile(Folder.Path / "HostTestApp.efi");
  ASSERT_EQ(Loaded->ImageSize, FileBytes.size());
  EXPECT_EQ(std::memcmp(Loaded->ImageBase, FileBytes.data(), FileBytes.size()), 0);
  // Checked before any start; in the driver it is the entry that sets this field.
  EXPECT_EQ(Loaded->Unload, nullptr);
  // FilePath is the file's node alone; the loaded-image device path is all of it.
  const UINT8 *File = reinterpret_cast<const UINT8 *>(Loaded->FilePath);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(File[0], MEDIA_DEVICE_PATH);
  EXPECT_EQ(File[1], MEDIA_FILEPATH_DP);
  // The name follows the four header bytes and is read up to its terminator. It starts with a
  // backslash because it is relative to the volume's root.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(File + 4)), u"\\HostTestApp.efi");
  VOID *DevicePath = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(App, &gEfiLoadedImageDevicePathProtocolGuid, &DevicePath), EFI_SUCCESS);
  // The compared length includes the end node, so a path that runs on would fail too.
  EXPECT_EQ(std::memcmp(DevicePath, FullPath.data(), FullPath.size()), 0);

  EXPECT_EQ(LoadedImage(Driver)->ImageCodeType, EfiBootServicesCode);
  EXPECT_EQ(LoadedImage(Driver)->ImageDataType, EfiBootServicesData);
}

// Each bad file is a small change to something valid, so that one particular check has to catch
// it. Later steps pass bad arguments instead of bad files.
TEST_F(ImagesTest, LoadImageRefusesWhatItCannotRun) {
  const std::vector<UINT8> Wrapped = ReadFile(Folder.Path / "HostTestApp.efi");
  Host::HostImageFile Unwrapped;
  std::string Problem;
  ASSERT_EQ(Host::ReadHostImageFile(Wrapped, &Unwrapped, &Problem), EFI_SUCCESS) << Problem;
  std::vector<UINT8> OtherSubsystem = Wrapped;
  // The fixture's PE signature is at 0x40. Signature and file header take 24 bytes, and the
  // subsystem is 68 bytes into the optional header, so this is byte 156.
  OtherSubsystem[0x40 + 24 + 68] = 3;  // a console program's subsystem
  Folder.Write("Arm.efi", Pe32PlusImage());
  Folder.Write("Text.efi", {'h', 'e', 'l', 'l', 'o'});
  Folder.Write("Bare.efi", Unwrapped.Elf);
  // Half the file keeps its headers intact, so the refusal has to come from the section's bounds.
  Folder.Write("Cut.efi", std::vector<UINT8>(Wrapped.begin(), Wrapped.begin() + Wrapped.size() / 2));
  Folder.Write("Console.efi", OtherSubsystem);
  // A folder with an image's name: the path resolves, but there is no file to read.
  fs::create_directory(Folder.Path / "Folder.efi");
  struct Case {
    const char *File;
    EFI_STATUS Expected;
    const char *Message;
  } Cases[] = {
      {"Arm.efi", EFI_UNSUPPORTED, "Arm.efi is a PE32+ image for AArch64"},
      {"Text.efi", EFI_LOAD_ERROR, "Text.efi is not a host image file (no DOS header)"},
      {"Bare.efi", EFI_LOAD_ERROR, "Bare.efi is not a host image file (no DOS header)"},
      {"Cut.efi", EFI_LOAD_ERROR, "Cut.efi is not a host image file (the .elf section passes the end of the file)"},
      {"Console.efi", EFI_UNSUPPORTED, "Console.efi has subsystem 3"},
      {"Folder.efi", EFI_NOT_FOUND, ""},
  };
  for (const Case &Entry : Cases) {
    EFI_HANDLE Image = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Load(Entry.File, &Image), Entry.Expected) << Entry.File;
    const std::string Said = testing::internal::GetCapturedStderr();
    // An empty Message is found in any text, so the folder case checks only the status and the
    // handle.
    EXPECT_NE(Said.find(Entry.Message), std::string::npos) << Said;
    EXPECT_EQ(Image, nullptr);
  }

  std::vector<UINT8> Path = PathOf("HostTestApp.efi");
  auto *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
  EFI_HANDLE Image = nullptr;
  // Read now because the file is deleted below, while the buffer load still needs its contents.
  const std::vector<UINT8> Bytes = ReadFile(Folder.Path / "HostTestApp.efi");
  EXPECT_EQ(Bs->LoadImage(FALSE, Machine.ImageHandle(), nullptr, nullptr, 0, &Image), EFI_NOT_FOUND);
  // Volume is a live handle, so only its lack of an image can cause this refusal.
  EXPECT_EQ(Bs->LoadImage(FALSE, Volume, DevicePath, nullptr, 0, &Image), EFI_INVALID_PARAMETER)
      << "the parent must be an image";
  EXPECT_EQ(Bs->LoadImage(FALSE, Machine.ImageHandle(), DevicePath, nullptr, 0, nullptr), EFI_INVALID_PARAMETER);
  fs::remove(Folder.Path / "HostTestApp.efi");
  // The same path as before, so the missing file is the only difference.
  EXPECT_EQ(Bs->LoadImage(FALSE, Machine.ImageHandle(), DevicePath, nullptr, 0, &Image), EFI_NOT_FOUND);

  // From a buffer the bytes alone make the image.
  ASSERT_EQ(
      Bs->LoadImage(FALSE, Machine.ImageHandle(), nullptr, const_cast<UINT8 *>(Bytes.data()), Bytes.size(), &Image),
      EFI_SUCCESS);
  // The 16 digits fill the 64-bit status, error bit included, and the app returns it unchanged:
  // EFI_DEVICE_ERROR.
  SetOptions(Image, u"HostTestApp.efi return 0x8000000000000007");
  EXPECT_EQ(Bs->StartImage(Image, nullptr, nullptr), EFI_DEVICE_ERROR);
}

TEST_F(ImagesTest, StartImageReturnsTheStatusAndHandsOverExitData) {
  EFI_HANDLE Returns = LoadWith("HostTestApp.efi", u"HostTestApp.efi return 0x800000000000000E");
  EXPECT_EQ(Bs->StartImage(Returns, nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_FALSE(IsImage(Returns)) << "an application is unloaded when it ends";
  // The handle value is stale after the unload and has to be refused, not run again.
  EXPECT_EQ(Bs->StartImage(Returns, nullptr, nullptr), EFI_INVALID_PARAMETER);

  EFI_HANDLE Exits = LoadWith("HostTestApp.efi", u"HostTestApp.efi exit " + HexText(kAborted));
  UINTN Size = 0;
  CHAR16 *Data = nullptr;
  EXPECT_EQ(Bs->StartImage(Exits, &Size, &Data), kAborted);
  ASSERT_NE(Data, nullptr);
  // The size is in bytes with the terminator: 10 characters of 2 bytes, 20.
  EXPECT_EQ(Size, sizeof(u"exit-data"));
  EXPECT_EQ(std::u16string(Data), u"exit-data");
  EXPECT_EQ(Bs->FreePool(Data), EFI_SUCCESS) << "exit data is pool memory the caller owns";
  // The app allocated the exit data and was unloaded before the test freed it, so handing it to
  // Exit must take it off the app's account.
  EXPECT_TRUE(Machine.Machine().Memory().LeakReports().empty());

  EXPECT_EQ(Bs->StartImage(Machine.ImageHandle(), nullptr, nullptr), EFI_INVALID_PARAMETER) << "builtin image";
  EXPECT_EQ(Bs->StartImage(Volume, nullptr, nullptr), EFI_INVALID_PARAMETER) << "not an image";
}

TEST_F(ImagesTest, ExitFromANestedImageReturnsToItsOwnStartImage) {
  // Inner has to be loaded first, because its handle value goes into Outer's options as text.
  EFI_HANDLE Inner = LoadWith("HostTestApp.efi", u"HostTestApp.efi exit " + HexText(kAborted));
  EFI_HANDLE Outer = LoadWith("HostTestApp.efi", u"HostTestApp.efi start " + HexText(reinterpret_cast<UINTN>(Inner)));
  // The outer image gets the inner image's status and exit data, checks and
  // frees them and returns success itself.
  EXPECT_EQ(Bs->StartImage(Outer, nullptr, nullptr), EFI_SUCCESS);
  // Had Exit returned to the outermost StartImage, the status above would have been EFI_ABORTED.
  // Both applications have ended, so both handles are gone.
  EXPECT_FALSE(IsImage(Inner));
  EXPECT_FALSE(IsImage(Outer));
  EXPECT_TRUE(Machine.Machine().Memory().LeakReports().empty());
}

TEST_F(ImagesTest, ExitUnloadsAnImageThatWasNotStartedAndRefusesOthers) {
  EFI_HANDLE Loaded = nullptr;
  ASSERT_EQ(Load("HostTestApp.efi", &Loaded), EFI_SUCCESS);
  // With no running code to leave, Exit acts as an unload here and returns to its caller.
  EXPECT_EQ(Bs->Exit(Loaded, EFI_SUCCESS, 0, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(IsImage(Loaded));

  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ(Load("HostTestDriver.efi", &Driver), EFI_SUCCESS);
  ASSERT_EQ(Bs->StartImage(Driver, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(IsImage(Driver)) << "a driver that started stays";
  // The driver's entry has already returned, so there is no StartImage call left for Exit to end.
  EXPECT_EQ(Bs->Exit(Driver, EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER) << "not the running image";
  EXPECT_EQ(Bs->Exit(Machine.ImageHandle(), EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->Exit(Volume, EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ImagesTest, UnloadImageFollowsTheImagesUnloadRoutine) {
  EFI_HANDLE NotStarted = nullptr;
  ASSERT_EQ(Load("HostTestApp.efi", &NotStarted), EFI_SUCCESS);
  // An image that never ran has nothing to undo, so it needs no unload routine.
  EXPECT_EQ(Bs->UnloadImage(NotStarted), EFI_SUCCESS);
  EXPECT_FALSE(IsImage(NotStarted));

  // With this option the entry returns before it allocates its buffer, so the failed start leaves
  // no pool that would spoil the leak check below.
  EFI_HANDLE Failing = LoadWith("HostTestDriver.efi", u"HostTestDriver.efi fail");
  EXPECT_EQ(Bs->StartImage(Failing, nullptr, nullptr), EFI_DEVICE_ERROR);
  EXPECT_FALSE(IsImage(Failing)) << "a driver whose entry fails is unloaded";

  EFI_HANDLE Driver = LoadWith("HostTestDriver.efi", u"HostTestDriver.efi refuse-unload");
  ASSERT_EQ(Bs->StartImage(Driver, nullptr, nullptr), EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImage(Driver);
  ASSERT_NE(Loaded->Unload, nullptr) << "the driver's entry hooks its unload routine";
  EXPECT_EQ(Bs->UnloadImage(Driver), EFI_ACCESS_DENIED) << "the routine's refusal is the result";
  EXPECT_TRUE(IsImage(Driver));
  // Kept so that it can be put back: without the routine the driver could not be unloaded, and its
  // 64-byte buffer would stay.
  const EFI_IMAGE_UNLOAD Routine = Loaded->Unload;
  Loaded->Unload = nullptr;
  EXPECT_EQ(Bs->UnloadImage(Driver), EFI_UNSUPPORTED) << "a started image without an unload routine stays";
  Loaded->Unload = Routine;
  // With no word after the name neither unload option matches, so the routine goes straight to
  // freeing the buffer.
  SetOptions(Driver, u"HostTestDriver.efi");
  EXPECT_EQ(Bs->UnloadImage(Driver), EFI_SUCCESS);
  EXPECT_FALSE(IsImage(Driver));
  EXPECT_TRUE(Machine.Machine().Memory().LeakReports().empty()) << "the unload routine freed the driver's pool";

  EXPECT_EQ(Bs->UnloadImage(Machine.ImageHandle()), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->UnloadImage(Volume), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->UnloadImage(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ImagesTest, UnloadClosesWhatTheImageOpenedAsAnAgent) {
  // Static storage keeps the interface valid if an ASSERT leaves the body early, since the machine
  // outlives the body's locals.
  static EFI_GUID Protocol = {0x2f4c6a10, 0x51d3, 0x4e7b, {0xa0, 0x16, 0x8c, 0x3e, 0x27, 0x90, 0x41, 0x5b}};
  static UINT32 Interface = 0;
  // A null handle makes the install create a new one.
  EFI_HANDLE Device = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Device, &Protocol, EFI_NATIVE_INTERFACE, &Interface), EFI_SUCCESS);
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Load("HostTestApp.efi", &Image), EFI_SUCCESS);
  VOID *Opened = nullptr;
  // Image is the agent and Device the controller. The app is never started; the test opens the
  // protocol in its name.
  ASSERT_EQ(Bs->OpenProtocol(Device, &Protocol, &Opened, Image, Device, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);

  // Counts the open records that carry this agent. The comparison adds 0 or 1, and the entry array
  // is pool that the caller has to free.
  auto OpensBy = [&](EFI_HANDLE Agent) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN Count = 0;
    EXPECT_EQ(Bs->OpenProtocolInformation(Device, &Protocol, &Entries, &Count), EFI_SUCCESS);
    int Found = 0;
    for (UINTN Index = 0; Index < Count; Index++) {
      Found += Entries[Index].AgentHandle == Agent;
    }
    Bs->FreePool(Entries);
    return Found;
  };
  EXPECT_EQ(OpensBy(Image), 1);
  ASSERT_EQ(Bs->UnloadImage(Image), EFI_SUCCESS);
  // Only the old handle's value is compared, so using it after the unload is fine.
  EXPECT_EQ(OpensBy(Image), 0);
  EXPECT_EQ(Bs->UninstallProtocolInterface(Device, &Protocol, &Interface), EFI_SUCCESS) << "nobody holds it now";
}

TEST_F(ImagesTest, PoolAnImageLeavesBehindIsReportedForThatImage) {
  EFI_HANDLE Leaky = LoadWith("HostTestApp.efi", u"HostTestApp.efi leak");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Bs->StartImage(Leaky, nullptr, nullptr), EFI_SUCCESS);
  const std::string Said = testing::internal::GetCapturedStderr();

  // A reference to the live list, so reports made further down show up without another call.
  const std::vector<Host::PoolLeakReport> &Reports = Machine.Machine().Memory().LeakReports();
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Image, Leaky);
  EXPECT_EQ(Reports[0].ImageName, "HostTestApp.efi");
  // The app allocates 16, 32 and 48 bytes and frees the 32, which leaves two blocks and 64 bytes
  // in all.
  EXPECT_EQ(Reports[0].Sizes, (std::vector<UINTN>{16, 48}));
#ifndef NDEBUG
  EXPECT_NE(Said.find("HostTestApp.efi leaked 2 pool allocations (64 bytes): 16, 48"), std::string::npos) << Said;
#endif

  // Pool is charged to the image whose code asks for it, even when no image
  // is running: here the driver's unload routine, called by the test.
  EFI_HANDLE Driver = LoadWith("HostTestDriver.efi", u"HostTestDriver.efi leak-on-unload");
  ASSERT_EQ(Bs->StartImage(Driver, nullptr, nullptr), EFI_SUCCESS);
  // Captured and dropped so that the expected leak text stays out of the test's output.
  testing::internal::CaptureStderr();
  ASSERT_EQ(Bs->UnloadImage(Driver), EFI_SUCCESS);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(Reports.size(), 2u);
  EXPECT_EQ(Reports[1].ImageName, "HostTestDriver.efi");
  // The 64 bytes from the entry are freed by the same routine, so only the 24 remain.
  EXPECT_EQ(Reports[1].Sizes, (std::vector<UINTN>{24}));

  // Pool the test allocates itself is nobody's leak.
  VOID *Buffer = nullptr;
  // Kept allocated while another image runs and ends, the moment when a wrong charge would show up
  // as a third report.
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &Buffer), EFI_SUCCESS);
  EFI_HANDLE Clean = LoadWith("HostTestApp.efi", u"HostTestApp.efi return 0");
  EXPECT_EQ(Bs->StartImage(Clean, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Reports.size(), 2u);
  EXPECT_EQ(Bs->FreePool(Buffer), EFI_SUCCESS);
}

}  // namespace
