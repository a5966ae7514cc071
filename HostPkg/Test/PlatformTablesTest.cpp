// What the machine hands over as an earlier boot phase would: the HOB list
// and the DXE services table as configuration tables, and a status-code
// protocol that records.
#include <HostPkg/DxeServices.h>
#include <HostPkg/HobList.h>
#include <HostPkg/Misc.h>
#include <HostPkg/Serial.h>
#include <HostPkg/StatusCode.h>
#include <HostPkg/TestMachine.h>

#include <Guid/HobList.h>
#include <Guid/PcdDatabase.h>
#include <Guid/MemoryTypeInformation.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test below builds its own machine and compares what firmware can reach, through the system
// table or a located protocol, with the host object behind it. The HOB tests add entries and
// follow the end marker as it moves; the others check a table's checksum and what a protocol
// records and logs. This lookup compares whole GUIDs in table order and returns the published
// pointer itself, or null when no entry matches, so a test can check that a table has not moved.
VOID *ConfigurationTable(EFI_SYSTEM_TABLE *SystemTable, const EFI_GUID &Guid) {
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (std::memcmp(&SystemTable->ConfigurationTable[Index].VendorGuid, &Guid, sizeof(Guid)) == 0) {
      return SystemTable->ConfigurationTable[Index].VendorTable;
    }
  }
  return nullptr;
}

// An arbitrary name that serves as HOB name, caller and data type. The log prints its first three
// fields as numbers, hence 7E2D51A0-3C94-4F6B.
constexpr EFI_GUID kName = {0x7e2d51a0, 0x3c94, 0x4f6b, {0x82, 0x1e, 0x5a, 0x0c, 0x97, 0x33, 0xd4, 0x6f}};

}  // namespace

TEST(HobListTable, TheListEndsWhereItsHandOffTableSaysAndGrowsInPlace) {
  Host::TestMachine Machine;
  Host::HobListTable &Hobs = Machine.Machine().HobList();
  const VOID *List = ConfigurationTable(Machine.SystemTable(), gEfiHobListGuid);
  ASSERT_EQ(List, Hobs.List());
  // Reads the end address from the hand-off table on every call, so after a HOB is added it yields
  // the new end marker and not the old one.
  auto EndHob = [&] {
    auto *Table = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(List);
    return reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(static_cast<UINTN>(Table->EfiEndOfHobList));
  };
  size_t Before = Hobs.Size();
  // The hand-off table points at the end marker itself, not past it, while Size() counts the
  // marker's 8 bytes too.
  EXPECT_EQ(reinterpret_cast<const UINT8 *>(EndHob()) + sizeof(EFI_HOB_GENERIC_HEADER),
            static_cast<const UINT8 *>(List) + Before);
  EXPECT_EQ(EndHob()->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);

  const UINT8 Data[3] = {7, 8, 9};
  Hobs.AddGuidHob(kName, Data, sizeof(Data));
  EXPECT_EQ(ConfigurationTable(Machine.SystemTable(), gEfiHobListGuid), List);  // still where it was
  // 8 + 16 + 3 = 27 bytes, rounded up to 32.
  EXPECT_EQ(Hobs.Size(), Before + 32);  // header, name and the data padded to 8 bytes
  // The new HOB starts where the end marker used to be, which is 8 bytes before the old size.
  auto *Added = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(static_cast<const UINT8 *>(List) + Before -
                                                            sizeof(EFI_HOB_GENERIC_HEADER));
  EXPECT_EQ(Added->Header.HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  // The length includes the padding, so a reader cannot tell from it that only 3 bytes were given.
  EXPECT_EQ(Added->Header.HobLength, 32);
  EXPECT_EQ(std::memcmp(Added + 1, Data, sizeof(Data)), 0);
  EXPECT_EQ(EndHob()->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  EXPECT_EQ(reinterpret_cast<const UINT8 *>(EndHob()), reinterpret_cast<const UINT8 *>(Added) + 32);
}

// The first HOB of this size fits, so the second is refused for lack of room and not for its own
// length. The unchanged size shows that a refused HOB leaves nothing behind.
TEST(HobListTable, AFullListRefusesMoreHobsAndStaysWhole) {
  Host::TestMachine Machine;
  Host::HobListTable &Hobs = Machine.Machine().HobList();
  std::vector<UINT8> Data(0x8000);
  Hobs.AddGuidHob(kName, Data.data(), Data.size());
  size_t Size = Hobs.Size();
  EXPECT_THROW(Hobs.AddGuidHob(kName, Data.data(), Data.size()), std::length_error);
  EXPECT_EQ(Hobs.Size(), Size);
  // With 24 bytes of header and name the length would be 0x10010, more than the 16-bit length
  // field can hold.
  EXPECT_THROW(Hobs.AddGuidHob(kName, Data.data(), 0xFFF8), std::length_error);  // longer than a HOB can say
}

// An earlier phase hands its PCD database over with the zero-filled tail
// its header asks for; what is no database is refused.
TEST(HobListTable, APcdDatabaseComesWithItsZeroFilledTail) {
  Host::TestMachine Machine;
  Host::HobListTable &Hobs = Machine.Machine().HobList();
  PCD_DATABASE_HEADER Header = {};
  // The image is 72 + 4 = 76 bytes long. The 12 zero bytes are only announced in the header and
  // are not part of the image.
  Header.Length = sizeof(Header) + 4;
  Header.ZeroFillSize = 12;
  // The filler is not zero, so the zeros checked in the tail cannot have come from the image.
  std::vector<UINT8> Image(Header.Length, 0xA5);
  std::memcpy(Image.data(), &Header, sizeof(Header));
  size_t Before = Hobs.Size();
  Hobs.AddPcdDatabase(Image.data(), Image.size() + 3);  // bytes past Length are not the database's
  auto *Added = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(static_cast<const UINT8 *>(Hobs.List()) + Before -
                                                            sizeof(EFI_HOB_GENERIC_HEADER));
  EXPECT_EQ(std::memcmp(&Added->Name, &gPcdDatabaseHobGuid, sizeof(EFI_GUID)), 0);
  // With the 24 bytes of header and name this makes 112, already a multiple of 8, so no padding is
  // added.
  ASSERT_EQ(Added->Header.HobLength, sizeof(EFI_HOB_GUID_TYPE) + 88);  // 72 + 4 + 12
  auto *Data = reinterpret_cast<const UINT8 *>(Added + 1);
  EXPECT_EQ(std::memcmp(Data, Image.data(), Image.size()), 0);
  EXPECT_EQ(std::vector<UINT8>(Data + Image.size(), Data + 88), std::vector<UINT8>(12, 0));

  // In numbers, with a 72-byte header: 71 bytes given, a Length of 71, and a Length of 77 with 76
  // bytes given. In the first case the size has to be checked before the header is read.
  const struct {
    const char *What;
    UINT32 Length;
    size_t Size;
  } Refused[] = {{"shorter than a header", sizeof(Header), sizeof(Header) - 1},
                 {"a length below the header's", sizeof(Header) - 1, sizeof(Header) + 4},
                 {"a length past the image", sizeof(Header) + 5, sizeof(Header) + 4}};
  for (const auto &Case : Refused) {
    Header.Length = Case.Length;
    // Only the header inside the image is replaced; the size passed to the call varies separately.
    std::memcpy(Image.data(), &Header, sizeof(Header));
    size_t Size = Hobs.Size();
    EXPECT_THROW(Hobs.AddPcdDatabase(Image.data(), Case.Size), std::invalid_argument) << Case.What;
    EXPECT_EQ(Hobs.Size(), Size) << Case.What;
  }
}

TEST(DxeServicesTable, IsAConfigurationTableWithAValidHeader) {
  Host::TestMachine Machine;
  auto *Table = static_cast<EFI_DXE_SERVICES *>(ConfigurationTable(Machine.SystemTable(), gEfiDxeServicesTableGuid));
  ASSERT_EQ(Table, Machine.Machine().DxeServices().Table());
  EXPECT_EQ(Table->Hdr.Signature, DXE_SERVICES_SIGNATURE);
  // The checksum is defined with its own field taken as zero. Clearing it in a copy leaves the
  // published table intact.
  EFI_DXE_SERVICES Copy = *Table;
  Copy.Hdr.CRC32 = 0;
  EXPECT_EQ(Host::Crc32(&Copy, sizeof(Copy)), Table->Hdr.CRC32);
  EXPECT_EQ(Table->Dispatch(), EFI_NOT_FOUND);
  EFI_PHYSICAL_ADDRESS Base = 0;
  // The alignment is a power of two given as its exponent, so 12 asks for a 4096-byte boundary.
  EXPECT_EQ(Table->AllocateMemorySpace(EfiGcdAllocateAnySearchBottomUp, EfiGcdMemoryTypeSystemMemory, 12, 4096, &Base,
                                       nullptr, nullptr),
            EFI_UNSUPPORTED);
}

// The serial port has to be enabled before the first report, since the text looked for in the log
// is sent while the code is being reported.
TEST(StatusCodeDevice, RecordsEachCodeAndLogsIt) {
  Host::TestMachine Machine;
  // The log goes out through the UART, which sends once firmware (here the
  // test) has enabled it and its transmitter.
  Machine.Machine().Serial().MmioWrite(0x30, 4, 0x0301);
  EFI_STATUS_CODE_PROTOCOL *Protocol = nullptr;
  ASSERT_EQ(Machine.BootServices()->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr,
                                                   reinterpret_cast<VOID **>(&Protocol)),
            EFI_SUCCESS);
  // The payload follows its header directly, as the protocol expects: HeaderSize is 20, so the 3
  // bytes counted by Size start at offset 20.
  struct {
    EFI_STATUS_CODE_DATA Header;
    UINT8 Bytes[3];
  } Data{{sizeof(EFI_STATUS_CODE_DATA), 3, kName}, {1, 2, 3}};
  EXPECT_EQ(Protocol->ReportStatusCode(EFI_PROGRESS_CODE, 0x01020304, 5, &kName, &Data.Header), EFI_SUCCESS);
  EXPECT_EQ(Protocol->ReportStatusCode(EFI_ERROR_CODE, 9, 0, nullptr, nullptr), EFI_SUCCESS);
  // A header shorter than the standard one cannot say where the data is.
  Data.Header.HeaderSize = 8;
  // 8 is less than the 20 bytes of the standard header.
  EXPECT_EQ(Protocol->ReportStatusCode(EFI_ERROR_CODE, 10, 0, nullptr, &Data.Header), EFI_INVALID_PARAMETER);

  const auto &Records = Machine.Machine().StatusCode().Records();
  // The refused report left no record.
  ASSERT_EQ(Records.size(), 2u);
  EXPECT_EQ(Records[0].Value, 0x01020304u);
  EXPECT_EQ(Records[0].Instance, 5u);
  EXPECT_EQ(std::memcmp(&*Records[0].CallerId, &kName, sizeof(kName)), 0);
  EXPECT_EQ(Records[0].Data, (std::vector<UINT8>{1, 2, 3}));
  // Null pointers are recorded as absent values, not as zero GUIDs.
  EXPECT_FALSE(Records[1].CallerId.has_value());
  EXPECT_FALSE(Records[1].DataType.has_value());
  // The line ends with the number of data bytes, not their contents.
  EXPECT_THAT(Machine.Machine().Serial().Log(),
              ::testing::HasSubstr("STATUS CODE: type 0x00000001 value 0x01020304 instance 5 caller "
                                   "7E2D51A0-3C94-4F6B-821E-5A0C9733D46F data 3\r\n"));

  // Stopping takes the protocol away, so a later lookup fails.
  Machine.Machine().StatusCode().Stop();
  EXPECT_NE(Machine.BootServices()->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr,
                                                   reinterpret_cast<VOID **>(&Protocol)),
            EFI_SUCCESS);
}
