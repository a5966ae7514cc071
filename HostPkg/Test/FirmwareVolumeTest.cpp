// The machine's firmware volumes: sections and files read as the
// firmware-volume-2 protocol hands them out, nothing written, and drivers
// loaded from a volume name it as their device.
#include <HostPkg/FirmwareVolume.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>

#include <Protocol/LoadedImage.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;

// Names the file whose sections the tests read. The volume driver test spells the same GUID as
// text, so the two must be changed together.
constexpr EFI_GUID kFile = {0x2a4c6e81, 0x0d3f, 0x4b5a, {0x97, 0x18, 0x6c, 0x2e, 0x50, 0xb3, 0xd4, 0x71}};
// Names the second file of TwoFiles. The loading test uses it as a name its one-file volume does
// not hold.
constexpr EFI_GUID kOther = {0x93b1e5c0, 0x7a22, 0x4e0d, {0x8f, 0x64, 0x15, 0xc9, 0x3e, 0x7b, 0xa2, 0x06}};
// ZEL_BUILD_DIR has to be a string defined by the build, and the driver image must already be
// there when the tests that load it run.
const std::filesystem::path kDriver = std::filesystem::path(ZEL_BUILD_DIR) / "test-images" / "HostTestDriver.efi";

// Each test gets its own machine and adds its own volume, so no volume carries over from one test
// to the next. Protocol turns a volume handle into the interface through which the tests read.
class FirmwareVolumeTest : public ::testing::Test {
 protected:
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Protocol(EFI_HANDLE Volume) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
    // ASSERT_EQ needs a function returning void, so a failure here is only recorded and null is
    // returned; callers assert on the pointer before they use it.
    EXPECT_EQ(Machine_.BootServices()->HandleProtocol(Volume, &gEfiFirmwareVolume2ProtocolGuid,
                                                      reinterpret_cast<VOID **>(&Fv)),
              EFI_SUCCESS);
    return Fv;
  }
  // The order of the files matters, because the walk expects kFile first. The second file's only
  // section is empty, which leaves it with nothing but a section header.
  EFI_HANDLE TwoFiles() {
    return Machine_.Machine().Volumes().AddVolume(
        {{kFile, EFI_FV_FILETYPE_DRIVER, {{EFI_SECTION_RAW, {1, 2, 3}}, {EFI_SECTION_PE32, {0xA, 0xB}}}},
         {kOther, 0x02 /* freeform */, {{EFI_SECTION_RAW, {}}}}});
  }
  Host::TestMachine Machine_;
};

TEST_F(FirmwareVolumeTest, ASectionFillsTheCallersBufferOrANewOne) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = Protocol(TwoFiles());
  ASSERT_NE(Fv, nullptr);
  UINT32 Authentication = 1;
  // A buffer larger than the section is filled in part. One that is too small gets what fits and a
  // warning, not an error: 2 of the 3 bytes are delivered.
  const struct {
    UINTN BufferSize;
    EFI_STATUS Status;
    Bytes Data;
  } Cases[] = {{3, EFI_SUCCESS, {1, 2, 3}}, {8, EFI_SUCCESS, {1, 2, 3}}, {2, EFI_WARN_BUFFER_TOO_SMALL, {1, 2}}};
  for (const auto &Case : Cases) {
    UINT8 Buffer[8] = {};
    // A non-null pointer tells ReadSection to use the caller's memory, and it must come back
    // unchanged.
    VOID *Into = Buffer;
    UINTN Size = Case.BufferSize;
    EXPECT_EQ(Fv->ReadSection(Fv, &kFile, EFI_SECTION_RAW, 0, &Into, &Size, &Authentication), Case.Status);
    // Size is now the number of bytes delivered, so it is 3 for the 8-byte buffer and stays 2 for
    // the short one instead of rising to the needed 3.
    EXPECT_EQ(Bytes(Buffer, Buffer + Size), Case.Data) << Case.BufferSize;
    EXPECT_EQ(Into, Buffer);
  }
  // A null pointer asks for a new pool buffer, so the incoming size of 0 is no limit. The caller
  // frees the buffer.
  VOID *New = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(Fv->ReadSection(Fv, &kFile, EFI_SECTION_PE32, 0, &New, &Size, &Authentication), EFI_SUCCESS);
  EXPECT_EQ(Bytes(static_cast<UINT8 *>(New), static_cast<UINT8 *>(New) + Size), (Bytes{0xA, 0xB}));
  // Started at 1, so the zero must have been written by the calls.
  EXPECT_EQ(Authentication, 0u);
  Machine_.BootServices()->FreePool(New);
  const EFI_GUID Missing = {};
  EXPECT_EQ(Fv->ReadSection(Fv, &Missing, EFI_SECTION_RAW, 0, &New, &Size, &Authentication), EFI_NOT_FOUND);
  // Here the address of the pointer is null, which is an error; the address of a null pointer, as
  // above, requests an allocation.
  EXPECT_EQ(Fv->ReadSection(Fv, &kFile, EFI_SECTION_RAW, 0, nullptr, &Size, &Authentication), EFI_INVALID_PARAMETER);
}

// Each section behind a 4-byte header of its 24-bit size and type, on 4 bytes.
TEST_F(FirmwareVolumeTest, AFileAndTheWalkOverFilesShowTheSectionLayout) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = Protocol(TwoFiles());
  ASSERT_NE(Fv, nullptr);
  // The first section is 4 + 3 = 7 bytes, and one zero byte brings the next header to offset 8.
  // The second is 4 + 2 = 6 bytes, giving 14 in all. The pad byte is not counted in the section's
  // size, and nothing is padded after the last section.
  const Bytes Expected = {7, 0, 0, EFI_SECTION_RAW, 1, 2, 3, 0, 6, 0, 0, EFI_SECTION_PE32, 0xA, 0xB};
  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  UINT32 Authentication = 0;
  UINTN Size = 0;
  // A null buffer argument asks only for the size and succeeds, unlike the GetImage probe of the
  // firmware tests, which returns an error.
  ASSERT_EQ(Fv->ReadFile(Fv, &kFile, nullptr, &Size, &Type, &Attributes, &Authentication), EFI_SUCCESS);
  EXPECT_EQ(Size, Expected.size()) << "the size alone";
  VOID *File = nullptr;
  ASSERT_EQ(Fv->ReadFile(Fv, &kFile, &File, &Size, &Type, &Attributes, &Authentication), EFI_SUCCESS);
  EXPECT_EQ(Bytes(static_cast<UINT8 *>(File), static_cast<UINT8 *>(File) + Size), Expected);
  EXPECT_EQ(Type, EFI_FV_FILETYPE_DRIVER);
  Machine_.BootServices()->FreePool(File);

  // Filter 0 matches files of every type, giving sizes 14 and 4, the latter being the empty
  // section's header. The driver filter leaves the first file, and 0x05 matches neither.
  const struct {
    EFI_FV_FILETYPE Filter;
    std::vector<UINTN> Sizes;
  } Walks[] = {{0, {Expected.size(), 4}}, {EFI_FV_FILETYPE_DRIVER, {Expected.size()}}, {0x05, {}}};
  for (const auto &Walk : Walks) {
    // The volume chooses the key's length. A zeroed key starts the walk, and the same key is
    // passed back each time because it holds the position.
    std::vector<UINT8> Key(Fv->KeySize, 0);
    std::vector<UINTN> Sizes;
    EFI_GUID Name;
    // Two files and the end of the walk take three calls. The fourth lets a walk that fails to
    // stop show up as extra sizes rather than as a hang.
    for (int Guard = 0; Guard < 4; Guard++) {
      // GetNextFile writes the found file's type into Type, so the filter has to be set again
      // before each call.
      Type = Walk.Filter;
      if (Fv->GetNextFile(Fv, Key.data(), &Type, &Name, &Attributes, &Size) != EFI_SUCCESS) {
        break;
      }
      Sizes.push_back(Size);
    }
    EXPECT_EQ(Sizes, Walk.Sizes) << int(Walk.Filter);
  }
}

TEST_F(FirmwareVolumeTest, NothingIsWritten) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = Protocol(TwoFiles());
  ASSERT_NE(Fv, nullptr);
  EFI_FV_ATTRIBUTES Attributes = 0;
  ASSERT_EQ(Fv->GetVolumeAttributes(Fv, &Attributes), EFI_SUCCESS);
  EXPECT_EQ(Attributes & EFI_FV2_READ_STATUS, EFI_FV2_READ_STATUS);
  // The attributes just read are handed back unchanged, so even a request that alters nothing is
  // denied.
  EXPECT_EQ(Fv->SetVolumeAttributes(Fv, &Attributes), EFI_ACCESS_DENIED);
  EFI_GUID Name = kOther;
  EFI_FV_WRITE_FILE_DATA File = {&Name, EFI_FV_FILETYPE_DRIVER, 0, nullptr, 0};
  EXPECT_EQ(Fv->WriteFile(Fv, 1, 0, &File), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Fv->SetInfo(Fv, &Name, 0, nullptr), EFI_WRITE_PROTECTED);
}

TEST_F(FirmwareVolumeTest, ADriverLoadedFromAVolumeNamesItAsItsDevice) {
  std::ifstream In(kDriver, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  Bytes Image((std::istreambuf_iterator<char>(In)), {});
  // Stops here if the driver was not built or could not be opened; the later failures would
  // otherwise hide the cause.
  ASSERT_FALSE(Image.empty());
  Host::FirmwareVolumes &Volumes = Machine_.Machine().Volumes();
  EFI_HANDLE Volume = Volumes.AddVolume({{kFile, EFI_FV_FILETYPE_DRIVER, {{EFI_SECTION_PE32, Image}}}});
  EFI_HANDLE Loaded = nullptr;
  // The volume holds only kFile, so this name must fail before the same volume serves the good
  // one.
  EXPECT_EQ(Volumes.LoadImage(Machine_.ImageHandle(), Volume, kOther, &Loaded), EFI_NOT_FOUND);
  ASSERT_EQ(Volumes.LoadImage(Machine_.ImageHandle(), Volume, kFile, &Loaded), EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  ASSERT_EQ(Machine_.BootServices()->HandleProtocol(Loaded, &gEfiLoadedImageProtocolGuid,
                                                    reinterpret_cast<VOID **>(&LoadedImage)),
            EFI_SUCCESS);
  EXPECT_EQ(LoadedImage->DeviceHandle, Volume);
  // The file's node comes first in FilePath, with no device node before it; the volume is
  // identified by DeviceHandle instead. The type and subtype checks confirm that the cast fits
  // before FvFileName is read.
  const auto *Node = reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(LoadedImage->FilePath);
  EXPECT_EQ(Node->Header.Type, MEDIA_DEVICE_PATH);
  EXPECT_EQ(Node->Header.SubType, MEDIA_PIWG_FW_FILE_DP);
  EXPECT_EQ(std::memcmp(&Node->FvFileName, &kFile, sizeof(EFI_GUID)), 0);
}

TEST_F(FirmwareVolumeTest, AVolumeDriverNeedsAGuidAndTwoFiles) {
  Host::TestFolder Folder("zel-fv");
  const std::string Raw = (Folder / "raw.bin").string();
  std::ofstream(Raw) << "data";
  const std::string Guid = "2A4C6E81-0D3F-4B5A-9718-6C2E50B3D471";
  // A spec is a GUID, a driver path and a raw file path joined by colons. The bad GUIDs are one
  // digit short, have a plus sign for the last dash, or end in a letter that is not hexadecimal. A
  // well-formed spec whose file is missing gives EFI_NOT_FOUND instead.
  const struct {
    std::string Spec;
    EFI_STATUS Status;
  } Cases[] = {
      {Guid + ":" + kDriver.string() + ":" + Raw, EFI_SUCCESS},
      {"2A4C6E81-0D3F-4B5A-9718-6C2E50B3D47:" + kDriver.string() + ":" + Raw, EFI_INVALID_PARAMETER},
      {"2A4C6E81-0D3F-4B5A-9718+6C2E50B3D471:" + kDriver.string() + ":" + Raw, EFI_INVALID_PARAMETER},
      {"2A4C6E81-0D3F-4B5A-9718-6C2E50B3D47G:" + kDriver.string() + ":" + Raw, EFI_INVALID_PARAMETER},
      {Guid + ":" + kDriver.string(), EFI_INVALID_PARAMETER},
      {Guid, EFI_INVALID_PARAMETER},
      {Guid + ":" + kDriver.string() + ":" + Raw + ".missing", EFI_NOT_FOUND},
  };
  for (const auto &Case : Cases) {
    EFI_HANDLE Image = nullptr;
    std::string Problem;
    EXPECT_EQ(Host::LoadVolumeDriver(Machine_.Machine(), Case.Spec, Machine_.ImageHandle(), &Image, &Problem),
              Case.Status)
        << Case.Spec << ": " << Problem;
    // Problem must be filled for each failure and left empty on success.
    EXPECT_EQ(Problem.empty(), Case.Status == EFI_SUCCESS) << Case.Spec;
  }
}

}  // namespace
