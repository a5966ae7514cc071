// The completion driver on a machine whose HII database refuses forms, as
// U-Boot's does: its own database takes the place of the machine's on the
// machine's handles, holds forms and serves the strings.
#include "CompletionTestSupport.h"

#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>

#include <gtest/gtest.h>

using namespace CompletionTest;

namespace {

// A database that refuses every list; the driver only probes it.
EFI_STATUS EFIAPI RefuseEveryList(IN CONST EFI_HII_DATABASE_PROTOCOL *, IN CONST EFI_HII_PACKAGE_LIST_HEADER *,
                                  IN EFI_HANDLE, OUT EFI_HII_HANDLE *) {
  // Any error will do: the driver's probe takes it as "holds no forms" and returns before it
  // removes the list, so the members left null in Refusing are not called.
  return EFI_INVALID_PARAMETER;
}

// A list of 94 bytes: a header of 20, forms of 8, strings of 62 and an end of 4. The strings
// package has its fixed fields up to byte 46 and the language "en-US" with its zero up to 52,
// which is where both offsets of 52 point. There the only string, "Zel", starts.
std::vector<UINT8> FormsAndStringsList() {
  std::vector<UINT8> Strings = {0, 0, 0, 0, 52, 0, 0, 0, 52, 0, 0, 0};
  Strings.resize(46, 0);
  Strings.insert(Strings.end(), {'e', 'n', '-', 'U', 'S', 0, EFI_HII_SIBT_STRING_UCS2, 'Z', 0, 'e', 0, 'l', 0, 0, 0,
                                 EFI_HII_SIBT_END});
  // The length field has 24 bits, but the 62 bytes fit in its lowest, so the other two stay zero.
  Strings[0] = (UINT8)Strings.size();
  Strings[3] = EFI_HII_PACKAGE_STRINGS;
  std::vector<UINT8> List(20, 0x42);
  const std::vector<UINT8> Forms = {8, 0, 0, EFI_HII_PACKAGE_FORMS, EFI_IFR_END_OP, 2, EFI_IFR_END_OP, 2};
  List.insert(List.end(), Forms.begin(), Forms.end());
  List.insert(List.end(), Strings.begin(), Strings.end());
  List.insert(List.end(), {4, 0, 0, EFI_HII_PACKAGE_END});
  // Stored after the last package is added, as it covers the whole list. It overwrites the last
  // four of the 20 filler bytes; the 16 before them remain as the list's GUID.
  const UINT32 Length = (UINT32)List.size();
  std::memcpy(&List[16], &Length, sizeof(Length));
  return List;
}

// No handle with the protocol, or a failed lookup, gives an empty vector, which the size
// assertions of the test then catch.
std::vector<EFI_HANDLE> Carriers(EFI_BOOT_SERVICES *Bs, EFI_GUID *Protocol) {
  UINTN Count = 0;
  EFI_HANDLE *Buffer = nullptr;
  if (Bs->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &Count, &Buffer) != EFI_SUCCESS) {
    return {};
  }
  std::vector<EFI_HANDLE> Handles(Buffer, Buffer + Count);
  Bs->FreePool(Buffer);
  return Handles;
}

}  // namespace

// The machine's database is first swapped for the refusing one on the same handle, so the driver
// meets it as the only database.
TEST(CompletionDriver, ReplacesADatabaseThatRefusesForms) {
  Host::TestMachine Machine;
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  const std::vector<EFI_HANDLE> DatabaseHandles = Carriers(Bs, &gEfiHiiDatabaseProtocolGuid);
  const std::vector<EFI_HANDLE> StringHandles = Carriers(Bs, &gEfiHiiStringProtocolGuid);
  ASSERT_EQ(DatabaseHandles.size(), 1u);
  ASSERT_EQ(StringHandles.size(), 1u);
  VOID *MachineDatabase = nullptr;
  VOID *MachineStrings = nullptr;
  // The machine's interfaces are kept for two uses: reinstalling needs the old one by pointer, and
  // the later checks must tell the driver's from them.
  ASSERT_EQ(Bs->HandleProtocol(DatabaseHandles[0], &gEfiHiiDatabaseProtocolGuid, &MachineDatabase), EFI_SUCCESS);
  ASSERT_EQ(Bs->HandleProtocol(StringHandles[0], &gEfiHiiStringProtocolGuid, &MachineStrings), EFI_SUCCESS);
  static EFI_HII_DATABASE_PROTOCOL Refusing = {};
  Refusing.NewPackageList = RefuseEveryList;
  ASSERT_EQ(
      Bs->ReinstallProtocolInterface(DatabaseHandles[0], &gEfiHiiDatabaseProtocolGuid, MachineDatabase, &Refusing),
      EFI_SUCCESS);

  ASSERT_EQ(StartCompletionDriver(Machine), EFI_SUCCESS);

  // The handles must be the same ones. With a second handle the refusing database would remain,
  // and LocateProtocol could still return it.
  EXPECT_EQ(Carriers(Bs, &gEfiHiiDatabaseProtocolGuid), DatabaseHandles) << "replaced on its handle";
  EXPECT_EQ(Carriers(Bs, &gEfiHiiStringProtocolGuid), StringHandles);
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  EFI_HII_STRING_PROTOCOL *Strings = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Database), EFI_SUCCESS);
  ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Strings), EFI_SUCCESS);
  EXPECT_NE(Database, &Refusing);
  EXPECT_NE((VOID *)Database, MachineDatabase);
  // The strings must be replaced along with the database: the list handle used below comes from
  // the new database, and the machine's own string service does not know it.
  EXPECT_NE((VOID *)Strings, MachineStrings);

  const std::vector<UINT8> List = FormsAndStringsList();
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(Database->NewPackageList(Database, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &Handle),
            EFI_SUCCESS);
  CHAR16 Text[8] = {};
  UINTN Size = sizeof(Text);
  // String identifiers count from 1, so this is the first string of the package. Size is in bytes:
  // 16 are offered, and "Zel" with its end takes 8.
  ASSERT_EQ(Strings->GetString(Strings, (const CHAR8 *)"en-US", Handle, 1, Text, &Size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Text), u"Zel");
  UINTN ExportSize = 0;
  // A size of zero asks how much is needed. The answer equals the list that went in, so the forms
  // are held and not dropped.
  EXPECT_EQ(Database->ExportPackageLists(Database, Handle, &ExportSize, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(ExportSize, List.size());
  EXPECT_EQ(Database->RemovePackageList(Database, Handle), EFI_SUCCESS);
}
