// The Sarrow image on a machine, with Corvane serving the path list: where
// it looks for the device tree, in which order, and what it installs.
#include <Guid/Fdt.h>
#include <Guid/PcdDatabase.h>
#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/FirmwareVolume.h>
#include <HostPkg/Serial.h>
#include <HostPkg/TestFolder.h>
#include <Library/DevicePathLib.h>
#include <Protocol/Pcd.h>
#include <Protocol/ShellDynamicCommand.h>
#include <Protocol/SimpleFileSystem.h>

#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs the built Sarrow image on a simulated machine and judges it by the configuration table it
// leaves and by its serial log. The fixture fills a folder volume before the machine is built. A
// test then sets the "Fdt" variable, starts Corvane with a path list, or does both, and starts
// Sarrow last, because the search runs during that start. InstalledTable reads the result back for
// comparison with the fixture files.
const std::filesystem::path kBuild = ZEL_BUILD_DIR;
const std::filesystem::path kFixtures = kBuild / "fdt-fixtures";

// A file that cannot be opened gives an empty vector.
std::vector<UINT8> FileBytes(const std::filesystem::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(File), {});
}

// A machine with one folder volume holding the fixtures, and the text
// device paths of files on it.
class SarrowImage : public ::testing::Test {
 public:
  SarrowImage() : Machine(FirmwareTestMachine::kConstructorsLater, Config()) { Machine.RunConstructors(); }

  Host::MachineConfig Config() {
    for (const char *Name : {"virt.dtb", "Board-v17.dtb", "Board-v16.dtb"}) {
      std::filesystem::copy_file(kFixtures / Name, Folder / Name);
    }
    // A blob whose header claims one byte more than the file holds.
    std::vector<UINT8> Short = FileBytes(kFixtures / "Board-v17.dtb");
    // The total size in the header stays as it was, so it now exceeds the file by one.
    Short.pop_back();
    std::ofstream(Folder / "short.dtb", std::ios::binary).write((const char *)Short.data(), Short.size());
    // These four bytes are the device-tree magic alone: the file ends before the total size field
    // at offset 4.
    std::ofstream(Folder / "tiny.dtb", std::ios::binary).write("\xd0\x0d\xfe\xed", 4);
    Host::MachineConfig Config;
    Config.Volumes = {Folder.String()};
    return Config;
  }

  EFI_BOOT_SERVICES *Bs() { return Machine.SystemTable()->BootServices; }

  // Builds the text from the volume's handle and the name without opening the file, so tests can
  // also ask for names that do not exist.
  std::u16string PathOf(const std::u16string &Name) {
    EFI_HANDLE *Handles = nullptr;
    UINTN Count = 0;
    EXPECT_EQ(Bs()->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
              EFI_SUCCESS);
    // The configuration has a single volume, so the first handle is the one holding the fixtures.
    EFI_DEVICE_PATH_PROTOCOL *File = FileDevicePath(Handles[0], (const CHAR16 *)Name.c_str());
    CHAR16 *Text = ConvertDevicePathToText(File, FALSE, FALSE);
    std::u16string Result = (const char16_t *)Text;
    // The text, the path and the handle buffer are separate pool allocations, and each is given
    // back here.
    Bs()->FreePool(Text);
    Bs()->FreePool(File);
    Bs()->FreePool(Handles);
    return Result;
  }

  // Takes raw bytes so that a test can store a value without its terminator; the overload below
  // adds it.
  void SetFdtVariable(const std::vector<UINT8> &Value) {
    ASSERT_EQ(Machine.SystemTable()->RuntimeServices->SetVariable(const_cast<CHAR16 *>(FDT_VARIABLE_NAME),
                                                                  &gFdtVariableGuid, FDT_VARIABLE_ATTRIBUTES,
                                                                  Value.size(), const_cast<UINT8 *>(Value.data())),
              EFI_SUCCESS);
  }
  void SetFdtVariable(const std::u16string &Text) {
    const UINT8 *Bytes = (const UINT8 *)Text.c_str();
    // The extra character is the terminator that c_str() guarantees: a text of 10 characters is
    // stored as 22 bytes.
    SetFdtVariable(std::vector<UINT8>(Bytes, Bytes + (Text.size() + 1) * 2));
  }

  // Corvane from a firmware volume, as the platform starts it, with the
  // path list set to List (raw bytes, so that tests can leave out the end).
  void StartCorvane(const std::vector<UINT8> &List) {
    std::vector<UINT8> Image = FileBytes(kBuild / "images" / "Corvane.efi");
    std::vector<UINT8> Database = FileBytes(kBuild / "gen" / "pcd" / "gPcdDxeDatabase.bin");
    // The driver and its PCD database are two sections of one firmware file, so the image has to
    // be loaded from the volume and not from a bare buffer as Sarrow is.
    EFI_HANDLE Volume = Machine.Machine().Volumes().AddVolume(
        {{gCorvaneFileGuid, EFI_FV_FILETYPE_DRIVER, {{EFI_SECTION_PE32, Image}, {EFI_SECTION_RAW, Database}}}});
    EFI_HANDLE Loaded = nullptr;
    ASSERT_EQ(Machine.Machine().Volumes().LoadImage(Machine.ImageHandle(), Volume, gCorvaneFileGuid, &Loaded),
              EFI_SUCCESS);
    ASSERT_EQ(Bs()->StartImage(Loaded, nullptr, nullptr), EFI_SUCCESS);
    PCD_PROTOCOL *Pcd = nullptr;
    // The protocol can be looked up only after the start above, and the list has to be set before
    // Sarrow starts and reads it.
    ASSERT_EQ(Bs()->LocateProtocol(&gPcdProtocolGuid, nullptr, (VOID **)&Pcd), EFI_SUCCESS);
    UINTN Size = List.size();
    // Token 1 is kFdtDevicePathsToken. The size is passed by address because SetPtr can write it
    // back.
    ASSERT_EQ(Pcd->SetPtr(1, &Size, const_cast<UINT8 *>(List.data())), EFI_SUCCESS);
  }
  void StartCorvane(const std::u16string &List) {
    const UINT8 *Bytes = (const UINT8 *)List.c_str();
    // An empty text still passes two bytes, the terminator, so it counts as an empty list and not
    // as an unterminated one.
    StartCorvane(std::vector<UINT8>(Bytes, Bytes + (List.size() + 1) * 2));
  }

  // Returns the load error or the result of the image's entry point. Success does not mean that a
  // tree was installed: tests that end without a table expect EFI_SUCCESS too.
  EFI_STATUS StartSarrow() {
    std::vector<UINT8> Image = FileBytes(kBuild / "images" / "Sarrow.efi");
    EFI_HANDLE Loaded = nullptr;
    EFI_STATUS Status = Bs()->LoadImage(FALSE, Machine.ImageHandle(), nullptr, Image.data(), Image.size(), &Loaded);
    return EFI_ERROR(Status) ? Status : Bs()->StartImage(Loaded, nullptr, nullptr);
  }

  // The installed table's bytes (its header's total size), empty when none.
  std::vector<UINT8> InstalledTable() {
    for (UINTN Index = 0; Index < Machine.SystemTable()->NumberOfTableEntries; Index++) {
      EFI_CONFIGURATION_TABLE &Entry = Machine.SystemTable()->ConfigurationTable[Index];
      if (memcmp(&Entry.VendorGuid, &gFdtTableGuid, sizeof(EFI_GUID)) == 0) {
        const UINT8 *Blob = (const UINT8 *)Entry.VendorTable;
        // The total size is big-endian at offset 4, so it is put together byte by byte: 00 10 00
        // 00 is 0x100000, or 1 MiB.
        UINT32 Size = (UINT32)Blob[4] << 24 | (UINT32)Blob[5] << 16 | (UINT32)Blob[6] << 8 | Blob[7];
        return std::vector<UINT8>(Blob, Blob + Size);
      }
    }
    return {};
  }

  // The type and page count of the memory-map entry holding Address.
  std::pair<UINT32, UINT64> MemoryAt(const VOID *Address) {
    UINTN Size = 0, Key = 0, DescriptorSize = 0;
    UINT32 Version = 0;
    // With a size of 0 this call only reports the space needed and the descriptor size.
    Bs()->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version);
    // Four spare descriptors leave room for entries that appear between the two calls.
    std::vector<UINT8> Map(Size + 4 * DescriptorSize);
    Size = Map.size();
    EXPECT_EQ(Bs()->GetMemoryMap(&Size, (EFI_MEMORY_DESCRIPTOR *)Map.data(), &Key, &DescriptorSize, &Version),
              EFI_SUCCESS);
    // The step is the reported descriptor size, which may be larger than the structure declared in
    // the headers.
    for (UINTN At = 0; At + DescriptorSize <= Size; At += DescriptorSize) {
      auto *Entry = (EFI_MEMORY_DESCRIPTOR *)(Map.data() + At);
      // Only the start of an entry matches. An address in the middle of a larger range gives {0,
      // 0}, so a match also shows that the table begins its own range.
      if (Entry->PhysicalStart == (UINTN)Address) {
        return {Entry->Type, Entry->NumberOfPages};
      }
    }
    return {0, 0};
  }

  const VOID *InstalledTableAddress() {
    for (UINTN Index = 0; Index < Machine.SystemTable()->NumberOfTableEntries; Index++) {
      EFI_CONFIGURATION_TABLE &Entry = Machine.SystemTable()->ConfigurationTable[Index];
      if (memcmp(&Entry.VendorGuid, &gFdtTableGuid, sizeof(EFI_GUID)) == 0) {
        return Entry.VendorTable;
      }
    }
    return nullptr;
  }

  // Has to stay declared before Machine: Config runs while Machine is being initialised and
  // already writes into this folder.
  Host::TestFolder Folder{"sarrow"};
  FirmwareTestMachine Machine;
};

// The list names a different, loadable tree, so installing it instead would show up in the
// comparison. The expected page count is divided without rounding up, which needs a virt.dtb of
// whole pages; 1 MiB would give 256.
TEST_F(SarrowImage, TheFdtVariablesFileIsInstalledByteForByteWithoutReadingTheList) {
  SetFdtVariable(PathOf(u"virt.dtb"));
  StartCorvane(u"" + PathOf(u"Board-v17.dtb"));
  ASSERT_EQ(StartSarrow(), EFI_SUCCESS);
  EXPECT_EQ(InstalledTable(), FileBytes(kFixtures / "virt.dtb"));
  EXPECT_THAT(Machine.SerialOutput(), Not(HasSubstr("failed")));
  // A copy of its own in runtime pages, which the loaded file's pages are not.
  EXPECT_EQ(MemoryAt(InstalledTableAddress()),
            (std::pair<UINT32, UINT64>{EfiRuntimeServicesData, FileBytes(kFixtures / "virt.dtb").size() / 4096}));
}

// Three attempts in order: the variable's file and the first list path are both missing, and the
// second list path is installed. The log has to name each outcome.
TEST_F(SarrowImage, AFailingVariableAndFirstListPathLeadToTheSecondListPath) {
  SetFdtVariable(PathOf(u"missing.dtb"));
  StartCorvane(PathOf(u"absent.dtb") + u";" + PathOf(u"Board-v16.dtb"));
  ASSERT_EQ(StartSarrow(), EFI_SUCCESS);
  EXPECT_EQ(InstalledTable(), FileBytes(kFixtures / "Board-v16.dtb"));
  std::string Log = Machine.SerialOutput();
  EXPECT_THAT(Log, HasSubstr("specified by the \"Fdt\" UEFI variable failed - Not Found"));
  EXPECT_THAT(Log, HasSubstr("absent.dtb> failed - Not Found."));
  EXPECT_THAT(Log, HasSubstr("Board-v16.dtb> completed."));
}

struct ListCase {
  const char *Name;
  // A function and not a text, because PathOf needs the running machine of the test, which does
  // not exist when the table is initialised.
  std::function<std::u16string(SarrowImage &)> List;
  const char *Installed;  // fixture name, or nullptr for none
  const char *Reported;
};

// Every case on a fresh machine of its own.
class SarrowList : public SarrowImage, public ::testing::WithParamInterface<int> {};

// A separator at the end must not add an empty path. A corrupt file is passed over for the next
// path, while a list whose only path fails ends with that path's own error.
const ListCase kListCases[] = {
    {"trailing separator", [](SarrowImage &T) { return T.PathOf(u"Board-v17.dtb") + u";"; }, "Board-v17.dtb",
     "completed"},
    {"empty list", [](SarrowImage &) { return std::u16string(); }, nullptr, "Failed to install the FDT - Not Found."},
    {"header claims more than the file",
     [](SarrowImage &T) { return T.PathOf(u"short.dtb") + u";" + T.PathOf(u"Board-v17.dtb"); }, "Board-v17.dtb",
     "loaded FDT binary image seems corrupt"},
    {"file shorter than a header", [](SarrowImage &T) { return T.PathOf(u"tiny.dtb"); }, nullptr,
     "Failed to install the FDT - Load Error."},
    // A node whose text cannot fit in a node: no device path at all.
    {"text that is no device path", [](SarrowImage &) { return std::u16string(u"Bluetooth(1111111111111)"); }, nullptr,
     "Failed to install the FDT - Invalid Parameter."},
};

TEST_P(SarrowList, Case) {
  const ListCase &Case = kListCases[GetParam()];
  StartCorvane(Case.List(*this));
  // Starting succeeds in every row, including those that install nothing; the failure appears only
  // in the log.
  ASSERT_EQ(StartSarrow(), EFI_SUCCESS) << Case.Name;
  // An empty vector stands for no table, matching what InstalledTable returns then.
  std::vector<UINT8> Expected = Case.Installed ? FileBytes(kFixtures / Case.Installed) : std::vector<UINT8>();
  EXPECT_EQ(InstalledTable(), Expected) << Case.Name;
  EXPECT_THAT(Machine.SerialOutput(), HasSubstr(Case.Reported)) << Case.Name;
}

// The range follows the table's size, so a new row runs without further changes.
INSTANTIATE_TEST_SUITE_P(Sarrow, SarrowList, ::testing::Range(0, (int)std::size(kListCases)));

TEST_F(SarrowImage, AnUnterminatedVariableIsSkippedForTheList) {
  std::u16string Text = PathOf(u"virt.dtb");
  const UINT8 *Bytes = (const UINT8 *)Text.c_str();
  SetFdtVariable(std::vector<UINT8>(Bytes, Bytes + Text.size() * 2));
  StartCorvane(PathOf(u"Board-v17.dtb"));
  ASSERT_EQ(StartSarrow(), EFI_SUCCESS);
  EXPECT_EQ(InstalledTable(), FileBytes(kFixtures / "Board-v17.dtb"));
  EXPECT_THAT(Machine.SerialOutput(), HasSubstr("holds no terminated text"));
}

// No variable is set here, so once the list is refused there is nothing left to try.
TEST_F(SarrowImage, AnUnterminatedListIsSkipped) {
  std::u16string Text = PathOf(u"Board-v17.dtb");
  const UINT8 *Bytes = (const UINT8 *)Text.c_str();
  StartCorvane(std::vector<UINT8>(Bytes, Bytes + Text.size() * 2));
  ASSERT_EQ(StartSarrow(), EFI_SUCCESS);
  EXPECT_TRUE(InstalledTable().empty());
  EXPECT_THAT(Machine.SerialOutput(), HasSubstr("device paths hold no terminated text"));
}

// Corvane is not started, so no PCD protocol exists. The driver still has to stay loaded and
// register its commands, which lets a user choose a tree from the shell.
TEST_F(SarrowImage, WithoutAPcdServiceTheListIsLeftOutAndTheCommandsAreOffered) {
  SetFdtVariable(PathOf(u"missing.dtb"));
  ASSERT_EQ(StartSarrow(), EFI_SUCCESS);
  EXPECT_TRUE(InstalledTable().empty());
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs()->LocateHandleBuffer(ByProtocol, &gEfiShellDynamicCommandProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  std::vector<std::u16string> Names;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Command = nullptr;
    Bs()->HandleProtocol(Handles[Index], &gEfiShellDynamicCommandProtocolGuid, (VOID **)&Command);
    Names.push_back((const char16_t *)Command->CommandName);
    CHAR16 *Help = Command->GetHelp(Command, "en-US");
    ASSERT_NE(Help, nullptr);
    // rfind with position 0 tests for a prefix: the help text has to begin with ".TH setfdt 0" or
    // ".TH dumpfdt 0", matching the command's own name.
    EXPECT_EQ(std::u16string((const char16_t *)Help).rfind(u".TH " + Names.back() + u" 0", 0), 0u);
    Bs()->FreePool(Help);
  }
  Bs()->FreePool(Handles);
  // The comparison includes the order in which the handles are returned, setfdt first.
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"setfdt", u"dumpfdt"}));
  std::string Log = Machine.SerialOutput();
  EXPECT_THAT(Log, HasSubstr("No PCD protocol"));
  EXPECT_THAT(Log, HasSubstr("Failed to install the FDT - Not Found."));
}

// A memory range names its last byte: the installed copy is exactly the
// range, and a range that ends before it starts is refused.
TEST_F(SarrowImage, AMemoryRangeIsInstalledWithItsInclusiveEnd) {
  std::vector<UINT8> Blob = FileBytes(kFixtures / "Board-v17.dtb");
  EFI_PHYSICAL_ADDRESS At = 0;
  // One page is allocated, so the fixture copied into it must not exceed 4096 bytes.
  ASSERT_EQ(Bs()->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &At), EFI_SUCCESS);
  memcpy((void *)(UINTN)At, Blob.data(), Blob.size());
  char Text[96];
  // The end is the last byte of the blob: 0x200 bytes at 0x1000 give 0x1000 to 0x11FF.
  snprintf(Text, sizeof(Text), "MemoryMapped(0x0,0x%llx,0x%llx)", (unsigned long long)At,
           (unsigned long long)(At + Blob.size() - 1));
  std::u16string Backwards = u"MemoryMapped(0x0,0x2000,0x1000)";
  // The backwards range comes first, so the test also shows that refusing it does not end the
  // search.
  StartCorvane(Backwards + u";" + std::u16string(Text, Text + strlen(Text)));
  ASSERT_EQ(StartSarrow(), EFI_SUCCESS);
  EXPECT_EQ(InstalledTable(), Blob);
  EXPECT_THAT(Machine.SerialOutput(), HasSubstr("MemoryMapped(0x0,0x2000,0x1000)> failed - Invalid Parameter."));
}

}  // namespace
