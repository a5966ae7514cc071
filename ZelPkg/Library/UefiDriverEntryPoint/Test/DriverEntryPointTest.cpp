// The generated lists and the driver entry and unload code, seen through the
// marks the probe fixtures leave: constructors before the entry, destructors
// only after a failing entry or a successful unload, and a refused unload
// that leaves the image loaded and working.
#include "EntryProbe.h"

#include <HostPkg/TestMachine.h>
#include <Protocol/LoadedImage.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs probe images on a TestMachine built anew for each test and compares the characters they
// append to one shared variable. Load has to come first, because it places the load options that
// the probe driver consults in its entry and unload routines. Marks clears the variable as it
// reads it, so an expected string covers just the events since the previous call. Bytes_ and
// Options_ belong to the fixture, so the image bytes and option text outlast the Load call that
// filled them.
class DriverEntryPointTest : public ::testing::Test {
 protected:
  EFI_BOOT_SERVICES *Bs() { return Machine.BootServices(); }

  // Loads a fixture from its bytes and gives it Options as load options.
  EFI_HANDLE Load(const std::string &Name, const std::u16string &Options = u"") {
    std::ifstream File(fs::path(ZEL_BUILD_DIR) / "test-images" / (Name + ".efi"), std::ios::binary);
    Bytes_.emplace_back(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
    EFI_HANDLE Image = nullptr;
    EXPECT_EQ(
        Bs()->LoadImage(FALSE, Machine.ImageHandle(), nullptr, Bytes_.back().data(), Bytes_.back().size(), &Image),
        EFI_SUCCESS);
    // LoadOptions is a bare pointer, so the text is kept in the fixture; the unload routine may
    // read it long after Load has returned.
    Options_.push_back(Options);
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImage(Image);
    Loaded->LoadOptions = Options_.back().data();
    // The size counts bytes and leaves out the terminator: u"fail" gives 4 * 2 = 8, and empty
    // options give 0.
    Loaded->LoadOptionsSize = (UINT32)(Options_.back().size() * sizeof(char16_t));
    return Image;
  }

  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage(EFI_HANDLE Image) {
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
    EXPECT_EQ(Bs()->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded), EFI_SUCCESS);
    return Loaded;
  }

  EFI_STATUS Start(EFI_HANDLE Image) { return Bs()->StartImage(Image, nullptr, nullptr); }

  // The marks so far; reading them clears them for the next step.
  std::string Marks() {
    char Buffer[64] = {};
    UINTN Size = sizeof(Buffer);
    EFI_STATUS Status = Machine.RuntimeServices()->GetVariable(const_cast<CHAR16 *>(ENTRY_PROBE_VARIABLE),
                                                               &gEntryProbeVariableGuid, nullptr, &Size, Buffer);
    // Not found covers both a variable no image has written yet and one that the previous call
    // deleted.
    if (Status == EFI_NOT_FOUND) {
      return "";
    }
    EXPECT_EQ(Status, EFI_SUCCESS);
    // Zero attributes with zero size delete the variable, so the next append starts from nothing.
    Machine.RuntimeServices()->SetVariable(const_cast<CHAR16 *>(ENTRY_PROBE_VARIABLE), &gEntryProbeVariableGuid, 0, 0,
                                           nullptr);
    // Marks are stored without a terminator, so the length comes from the Size that GetVariable
    // returned.
    return std::string(Buffer, Size);
  }

  Host::TestMachine Machine;
  std::vector<std::vector<char>> Bytes_;
  std::vector<std::u16string> Options_;
};

TEST_F(DriverEntryPointTest, ASuccessfulEntryRunsConstructorsThenEntryAndNoDestructor) {
  EFI_HANDLE Image = Load("EntryProbeDriver");
  EXPECT_EQ(Start(Image), EFI_SUCCESS);
  EXPECT_EQ(Marks(), "CE");
  EXPECT_NE(LoadedImage(Image)->Unload, nullptr) << "a module with an unload routine hooks the unload handler";

  EXPECT_EQ(Bs()->UnloadImage(Image), EFI_SUCCESS);
  EXPECT_EQ(Marks(), "UD");
}

TEST_F(DriverEntryPointTest, AFailingEntryRunsTheDestructorsExactlyOnce) {
  EFI_HANDLE Image = Load("EntryProbeDriver", u"fail");
  EXPECT_EQ(Start(Image), EFI_DEVICE_ERROR);
  // The D comes from the entry code itself during StartImage; no unload is requested here.
  EXPECT_EQ(Marks(), "CED");
}

TEST_F(DriverEntryPointTest, ARefusedUnloadLeavesTheLibrariesUpAndCanBeAskedAgain) {
  EFI_HANDLE Image = Load("EntryProbeDriver", u"refuse");
  ASSERT_EQ(Start(Image), EFI_SUCCESS);
  EXPECT_EQ(Marks(), "CE");

  EXPECT_EQ(Bs()->UnloadImage(Image), EFI_ACCESS_DENIED);
  EXPECT_EQ(Marks(), "U") << "no destructor after a refused unload";
  EXPECT_EQ(Bs()->UnloadImage(Image), EFI_ACCESS_DENIED);
  EXPECT_EQ(Marks(), "U") << "a later request runs the unload routine again";
  EXPECT_NE(LoadedImage(Image), nullptr) << "the image stays loaded";
}

TEST_F(DriverEntryPointTest, AModuleWithoutUnloadLeavesTheMemberAsTheFirmwareSetIt) {
  EFI_HANDLE Image = Load("EntryProbeNoUnload");
  // Read before StartImage, since the entry code would replace the member while the image starts.
  EFI_IMAGE_UNLOAD Before = LoadedImage(Image)->Unload;
  ASSERT_EQ(Start(Image), EFI_SUCCESS);
  EXPECT_EQ(Marks(), "CE");
  EXPECT_EQ(LoadedImage(Image)->Unload, Before);
  EXPECT_NE(Bs()->UnloadImage(Image), EFI_SUCCESS) << "a started driver without an unload routine stays";
  EXPECT_EQ(Marks(), "");
}

TEST_F(DriverEntryPointTest, ATooOldFirmwareIsRefusedBeforeAnyConstructor) {
  EFI_HANDLE Image = Load("EntryProbeFuture");
  EXPECT_EQ(Start(Image), EFI_INCOMPATIBLE_VERSION);
  // Not even a C appears, because the revision check returns ahead of RunLibraryConstructors.
  EXPECT_EQ(Marks(), "");
}

}  // namespace
