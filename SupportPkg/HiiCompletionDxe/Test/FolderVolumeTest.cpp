// The firmware volume the completion driver serves from a folder of a
// file-system volume: sections by type and instance, whole files in the PI
// section layout, the walk over its files, and a volume that stays as it is.
#include "CompletionTestSupport.h"

#include <HostPkg/Storage.h>
#include <HostPkg/TestFolder.h>

#include <Protocol/FirmwareVolume2.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace CompletionTest;

namespace {

// The GUIDs have to match the folder names SetUp writes. The first two bytes of the array are the
// fourth group of the text and the other six the last: 0x44, 0x44 gives "4444".
constexpr EFI_GUID kDriverFile = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// No two bytes are alike, so a folder name read with swapped or misplaced bytes would give another
// GUID; the repeated digits of kDriverFile could hide that.
constexpr EFI_GUID kEmptyFile = {0xa0b1c2d3, 0xe4f5, 0x0617, {0x28, 0x39, 0x4a, 0x5b, 0x6c, 0x7d, 0x8e, 0x9f}};
constexpr EFI_GUID kMissingFile = {0x0badf11e, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
// The contents are 5, 3 and 1 bytes long, none a multiple of four, so the padding between sections
// shows in ReadFile's layout.
const std::vector<UINT8> kImage = {'M', 'Z', 1, 2, 3};
const std::vector<UINT8> kRaw = {0xAA, 0xBB, 0xCC};
const std::vector<UINT8> kRawAgain = {0xDD};

// A GUID as a key of ordered sets.
std::string Key(const EFI_GUID &Guid) {
  // The length is given because a GUID may contain zero bytes, at which a plain C string would
  // end. The order is that of the raw bytes and serves the sets alone.
  return std::string(reinterpret_cast<const char *>(&Guid), sizeof(Guid));
}

// Each test gets a fresh folder and a machine on it. The files are written before the driver
// starts, since it serves only a volume that has the firmware folder by then, and the machine is
// given no firmware volume of its own. The tests then talk to the volume through Fv_ alone.
class FolderVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path Volume = Folder_.Path();
    WriteFile(FirmwareFileFolder(Volume, "11111111-2222-3333-4444-555555555555") / "PE32", kImage);
    WriteFile(FirmwareFileFolder(Volume, "11111111-2222-3333-4444-555555555555") / "RAW", kRaw);
    WriteFile(FirmwareFileFolder(Volume, "11111111-2222-3333-4444-555555555555") / "RAW.1", kRawAgain);
    // Lower case names the same GUID.
    WriteFile(FirmwareFileFolder(Volume, "a0b1c2d3-e4f5-0617-2839-4a5b6c7d8e9f") / "RAW", {});
    // Neither is a firmware file: a folder not named by a GUID, a file that is.
    WriteFile(FirmwareFileFolder(Volume, "not-a-guid") / "RAW", kRaw);
    WriteFile(FirmwareFileFolder(Volume, "22222222-2222-3333-4444-555555555555"), kRaw);
    Machine_ = std::make_unique<Host::TestMachine>(Host::MachineConfig{.Volumes = {Folder_.String()}});
    ASSERT_EQ(StartCompletionDriver(*Machine_), EFI_SUCCESS);
    const EFI_HANDLE Handle = Machine_->Machine().Storage().FindVolume(Folder_.String());
    ASSERT_EQ(Machine_->BootServices()->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid,
                                                       reinterpret_cast<VOID **>(&Fv_)),
              EFI_SUCCESS);
  }

  // Copies a buffer that the volume allocated and frees it, so the pointer is dead afterwards. Not
  // for a buffer the caller supplied. A size of zero gives an empty vector, and the buffer is
  // still freed.
  std::vector<UINT8> Take(VOID *Buffer, UINTN Size) {
    std::vector<UINT8> Bytes(static_cast<UINT8 *>(Buffer), static_cast<UINT8 *>(Buffer) + Size);
    Machine_->BootServices()->FreePool(Buffer);
    return Bytes;
  }

  // Declared before the machine so that it is destroyed after it: the folder outlasts the machine
  // that uses it.
  Host::TestFolder Folder_{"zel-folder-volume"};
  std::unique_ptr<Host::TestMachine> Machine_;
  // Not owned; it belongs to the driver and is good only while the machine lives.
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv_ = nullptr;
};

// The driver file has RAW instances 0 and 1, so 2 is the first that must be missing. An empty
// section is found, with no data, which is different from a section that is not there.
TEST_F(FolderVolume, ReadSectionFindsEachSectionByTypeAndInstance) {
  struct {
    const EFI_GUID *File;
    EFI_SECTION_TYPE Type;
    UINTN Instance;
    EFI_STATUS Status;
    std::vector<UINT8> Data;
  } Cases[] = {
      {&kDriverFile, EFI_SECTION_PE32, 0, EFI_SUCCESS, kImage},
      {&kDriverFile, EFI_SECTION_RAW, 0, EFI_SUCCESS, kRaw},
      {&kDriverFile, EFI_SECTION_RAW, 1, EFI_SUCCESS, kRawAgain},
      {&kDriverFile, EFI_SECTION_RAW, 2, EFI_NOT_FOUND, {}},
      {&kDriverFile, EFI_SECTION_TE, 0, EFI_NOT_FOUND, {}},
      {&kDriverFile, 0x15, 0, EFI_NOT_FOUND, {}},  // a type the volume has no name for
      {&kEmptyFile, EFI_SECTION_RAW, 0, EFI_SUCCESS, {}},
      {&kMissingFile, EFI_SECTION_RAW, 0, EFI_NOT_FOUND, {}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(Case.Type) << " instance " << Case.Instance);
    // A null buffer asks the volume to allocate one. Authentication starts at 1, so a zero
    // afterwards proves that the call wrote it.
    VOID *Buffer = nullptr;
    UINTN Size = 0;
    UINT32 Authentication = 1;
    ASSERT_EQ(Fv_->ReadSection(Fv_, Case.File, Case.Type, Case.Instance, &Buffer, &Size, &Authentication), Case.Status);
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_EQ(Authentication, 0u);
      EXPECT_EQ(Take(Buffer, Size), Case.Data);
    }
  }
}

// A buffer pointer that is not null means the caller's own memory. Of the three bytes AA BB CC the
// first two arrive, and Size stays 2 instead of growing to the full length. The status is a
// warning, which EFI_ERROR does not count as a failure.
TEST_F(FolderVolume, ReadSectionIntoAShortBufferCutsItWithAWarning) {
  UINT8 Short[2] = {};
  VOID *Buffer = Short;
  UINTN Size = sizeof(Short);
  UINT32 Authentication = 0;
  EXPECT_EQ(Fv_->ReadSection(Fv_, &kDriverFile, EFI_SECTION_RAW, 0, &Buffer, &Size, &Authentication),
            EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(Short));
  EXPECT_EQ(std::vector<UINT8>(Short, Short + 2), std::vector<UINT8>(kRaw.begin(), kRaw.begin() + 2));
}

// Each section starts with three bytes of size, low byte first and header included, then its type.
// The PE32 section takes 4 + 5 = 9 bytes and is padded to 12; the first RAW takes 7, ends at 19
// and is padded to 20; the last takes 5. The file is 25 bytes, as nothing is padded after the last
// section.
TEST_F(FolderVolume, ReadFileGivesTheSectionsInThePiLayout) {
  // PE32 (0x10) of 5 bytes, padded to 4; RAW (0x19) of 3, padded; RAW of 1.
  const std::vector<UINT8> DriverLayout = {9, 0, 0,    0x10, 'M',  'Z',  1, 2, 3, 0, 0,    0,   7,
                                           0, 0, 0x19, 0xAA, 0xBB, 0xCC, 0, 5, 0, 0, 0x19, 0xDD};
  struct {
    const EFI_GUID *File;
    EFI_FV_FILETYPE Type;
    std::vector<UINT8> Layout;
  } Cases[] = {
      {&kDriverFile, EFI_FV_FILETYPE_DRIVER, DriverLayout},
      {&kEmptyFile, EFI_FV_FILETYPE_FREEFORM, {4, 0, 0, 0x19}},
  };
  for (const auto &Case : Cases) {
    EFI_FV_FILETYPE Type = 0;
    EFI_FV_FILE_ATTRIBUTES Attributes = 1;
    UINT32 Authentication = 1;
    UINTN Size = 0;
    // A null Buffer argument is different from a pointer to a null buffer: the first asks for the
    // size only, the second, below, has the volume allocate the data.
    ASSERT_EQ(Fv_->ReadFile(Fv_, Case.File, nullptr, &Size, &Type, &Attributes, &Authentication), EFI_SUCCESS);
    EXPECT_EQ(Size, Case.Layout.size()) << "no buffer asks for the size alone";
    VOID *Buffer = nullptr;
    ASSERT_EQ(Fv_->ReadFile(Fv_, Case.File, &Buffer, &Size, &Type, &Attributes, &Authentication), EFI_SUCCESS);
    EXPECT_EQ(Type, Case.Type);
    EXPECT_EQ(Attributes, 0u);
    EXPECT_EQ(Take(Buffer, Size), Case.Layout);
  }
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  UINT32 Authentication = 0;
  EXPECT_EQ(Fv_->ReadFile(Fv_, &kMissingFile, &Buffer, &Size, &Type, &Attributes, &Authentication), EFI_NOT_FOUND);
}

// Sets are compared because the order of the walk is not part of what is tested. The folder with a
// wrong name and the plain file named by a GUID must not appear in any of them.
TEST_F(FolderVolume, GetNextFileWalksTheFirmwareFilesOfAType) {
  struct {
    EFI_FV_FILETYPE Filter;
    std::set<std::string> Files;
  } Cases[] = {
      {0, {Key(kDriverFile), Key(kEmptyFile)}},
      {EFI_FV_FILETYPE_DRIVER, {Key(kDriverFile)}},
      {EFI_FV_FILETYPE_FREEFORM, {Key(kEmptyFile)}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(int(Case.Filter));
    std::set<std::string> Seen;
    // A key of zeros starts the walk. The volume keeps its place in it, so the same key goes into
    // each call.
    std::vector<UINT8> WalkKey(Fv_->KeySize, 0);
    // Two files need three calls at the most, the last giving EFI_NOT_FOUND. The bound keeps a
    // walk that does not end from hanging the test.
    for (int Step = 0; Step < 8; Step++) {
      // The type goes in as the filter and comes out as the file's own type, so it is set anew for
      // each step; otherwise the walk over all types would narrow to the type of the first file.
      EFI_FV_FILETYPE Type = Case.Filter;
      EFI_GUID Name = {};
      EFI_FV_FILE_ATTRIBUTES Attributes = 1;
      UINTN Size = 0;
      EFI_STATUS Status = Fv_->GetNextFile(Fv_, WalkKey.data(), &Type, &Name, &Attributes, &Size);
      if (Status == EFI_NOT_FOUND) {
        break;
      }
      ASSERT_EQ(Status, EFI_SUCCESS);
      EXPECT_TRUE(Seen.insert(Key(Name)).second) << "each file once";
      EXPECT_EQ(Type, std::memcmp(&Name, &kDriverFile, sizeof(Name)) == 0 ? EFI_FV_FILETYPE_DRIVER
                                                                          : EFI_FV_FILETYPE_FREEFORM);
      // The sizes are those of the layouts ReadFile gives: 25 bytes for the driver's three
      // sections, 4 for the lone header of the empty one.
      EXPECT_EQ(Size, std::memcmp(&Name, &kDriverFile, sizeof(Name)) == 0 ? 25u : 4u);
    }
    EXPECT_EQ(Seen, Case.Files);
  }
}

// The attributes offer reading alone, and each call that would change something is refused with a
// status of its own. The last check looks at the disk, as a refused write could still have left
// the file's folder behind.
TEST_F(FolderVolume, StaysAsItIs) {
  EFI_FV_ATTRIBUTES Attributes = 0;
  EXPECT_EQ(Fv_->GetVolumeAttributes(Fv_, &Attributes), EFI_SUCCESS);
  EXPECT_EQ(Attributes, EFI_FV2_READ_STATUS);
  EXPECT_EQ(Fv_->SetVolumeAttributes(Fv_, &Attributes), EFI_ACCESS_DENIED);
  EFI_GUID Name = kMissingFile;
  UINT8 Data = 0;
  EFI_FV_WRITE_FILE_DATA File = {&Name, EFI_FV_FILETYPE_FREEFORM, 0, &Data, 1};
  EXPECT_EQ(Fv_->WriteFile(Fv_, 1, 0, &File), EFI_WRITE_PROTECTED);
  UINTN Size = 0;
  EXPECT_EQ(Fv_->GetInfo(Fv_, &kMissingFile, &Size, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Fv_->SetInfo(Fv_, &kMissingFile, 0, nullptr), EFI_WRITE_PROTECTED);
  EXPECT_FALSE(
      std::filesystem::exists(Folder_ / "EFI" / "Zel" / "FirmwareVolume" / "0badf11e-0000-0000-0000-000000000001"));
}

// The PI layout gives a section 24 bits of size, header included.
TEST_F(FolderVolume, ASectionTooLargeForTheLayoutMakesItsFileCorrupt) {
  const std::filesystem::path Raw = FirmwareFileFolder(Folder_.Path(), "11111111-2222-3333-4444-555555555555") / "RAW";
  // Size and header together may be 0xFFFFFF at most, so data may be 0xFFFFFF - 4 bytes. One more
  // makes 0x1000000, which needs a 25th bit. ReadSection refuses it too, although it returns the
  // data without a header.
  std::filesystem::resize_file(Raw, 0xFFFFFF - 4 + 1);
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  EXPECT_EQ(Fv_->ReadSection(Fv_, &kDriverFile, EFI_SECTION_RAW, 0, &Buffer, &Size, &Authentication),
            EFI_VOLUME_CORRUPTED);
  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  EXPECT_EQ(Fv_->ReadFile(Fv_, &kDriverFile, nullptr, &Size, &Type, &Attributes, &Authentication),
            EFI_VOLUME_CORRUPTED);
  // Exactly at the limit the file is readable again. The limit holds for a section, not the file,
  // whose sections together are now larger than 0xFFFFFF. Only the size is asked for, so no such
  // buffer is needed.
  std::filesystem::resize_file(Raw, 0xFFFFFF - 4);
  EXPECT_EQ(Fv_->ReadFile(Fv_, &kDriverFile, nullptr, &Size, &Type, &Attributes, &Authentication), EFI_SUCCESS);
}

}  // namespace
