// The iBFT: its layout for one and three interfaces, the strings it
// carries, interfaces left out when the table is full, and publishing it
// through the machine's ACPI table protocol, where it stays only while an
// interface is logged in.
#include <gtest/gtest.h>

#include <HostPkg/AcpiTables.h>
#include <HostPkg/FirmwareTestMachine.h>
#include <Library/UefiBootServicesTableLib.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "../IScsiIbft.h"

namespace {

// Builds iBFT tables from made-up sessions and reads them back at fixed byte offsets. Build passes
// the sessions of its Interface objects to IScsiBuildIbft and returns the whole buffer. Get16 then
// reads little-endian fields, and HeapText follows a length and offset pair to the string it
// describes. The last test goes through IScsiPublishIbft instead, which has to find the session
// through a protocol on the network card's handle, and looks at the tables the machine then holds.
UINT16 Get16(const std::vector<UINT8> &Table, size_t Offset) {
  return static_cast<UINT16>(Table[Offset] | (Table[Offset + 1] << 8));
}

// A string is described by a 16-bit length and, two bytes later, a 16-bit offset from the start of
// the table. The length leaves out the NUL, which must still follow the text.
std::string HeapText(const std::vector<UINT8> &Table, size_t LengthOffset) {
  UINT16 Length = Get16(Table, LengthOffset);
  UINT16 Offset = Get16(Table, LengthOffset + 2);
  EXPECT_EQ(Table[Offset + Length], 0);
  return std::string(reinterpret_cast<const char *>(&Table[Offset]), Length);
}

// A session with its network settings filled in. Both CHAP names and secrets are set whatever
// ChapType is, so empty CHAP fields in a table must come from the type and not from missing input.
struct Interface {
  ISCSI_SESSION Session{};
  Interface(const char *Target, UINT8 ChapType) {
    std::strcpy(Session.InitiatorName, "iqn.2026-01.org.zel:initiator");
    ISCSI_SESSION_CONFIG_NVDATA &NvData = Session.ConfigData.NvData;
    std::strcpy(NvData.TargetName, Target);
    NvData.LocalIp = {{192, 168, 1, 10}};
    NvData.SubnetMask = {{255, 255, 255, 0}};
    NvData.Gateway = {{192, 168, 1, 1}};
    NvData.TargetIp = {{192, 168, 1, 2}};
    NvData.TargetPort = 3260;
    NvData.BootLun[1] = 4;
    ISCSI_CHAP_AUTH_CONFIG_NVDATA &Auth = Session.AuthData.AuthConfig;
    Auth.CHAPType = ChapType;
    std::strcpy(Auth.CHAPName, "user");
    std::strcpy(Auth.CHAPSecret, "secret-one-12");
    std::strcpy(Auth.ReverseCHAPName, "target");
    std::strcpy(Auth.ReverseCHAPSecret, "secret-two-12");
  }
};

// Interface number Index gets a MAC ending in Index + 1 and VLAN Index, so entries can be told
// apart. The described entries point into Interfaces, which must therefore live until the table is
// built. Placed receives how many interfaces went into the table.
std::vector<UINT8> Build(std::vector<std::unique_ptr<Interface>> &Interfaces, UINTN *Placed) {
  std::vector<ISCSI_IBFT_INTERFACE> Described;
  for (size_t Index = 0; Index < Interfaces.size(); Index++) {
    ISCSI_IBFT_INTERFACE Each{};
    Each.Session = &Interfaces[Index]->Session;
    Each.Mac[5] = static_cast<UINT8>(Index + 1);
    Each.Vlan = static_cast<UINT16>(Index);
    Described.push_back(Each);
  }
  std::vector<UINT8> Table(IBFT_TABLE_SIZE, 0);
  *Placed = IScsiBuildIbft(Table.data(), reinterpret_cast<const UINT8 *>("OEMID "),
                           reinterpret_cast<const UINT8 *>("OEMTABLE"), Described.data(), Described.size());
  return Table;
}

TEST(IScsiIbft, OneInterfaceLaysOutAsTheFormatSays) {
  std::vector<std::unique_ptr<Interface>> Interfaces;
  Interfaces.push_back(std::make_unique<Interface>("iqn.2026-01.org.zel:disk", ISCSI_CHAP_NONE));
  UINTN Placed;
  std::vector<UINT8> Table = Build(Interfaces, &Placed);
  ASSERT_EQ(Placed, 1u);
  EXPECT_EQ(std::string(Table.begin(), Table.begin() + 4), "iBFT");
  EXPECT_EQ(Get16(Table, 4), IBFT_TABLE_SIZE);
  // ACPI requires the bytes of a table, checksum included, to add up to 0 modulo 256.
  EXPECT_EQ(std::accumulate(Table.begin(), Table.end(), 0) & 0xFF, 0);
  EXPECT_EQ(std::string(Table.begin() + 10, Table.begin() + 16), "OEMID ");
  // The offsets of NIC and target start at 58 and take 4 bytes per pair. A length of 18 ends at 48
  // + 18 = 66, so there is room for two pairs even with one interface. The initiator follows at
  // 72, the next multiple of 8.
  EXPECT_EQ(Get16(Table, 48 + 2), 18);  // control length
  EXPECT_EQ(Get16(Table, 56), 72);      // initiator
  EXPECT_EQ(Get16(Table, 58), 152);     // NIC
  EXPECT_EQ(Get16(Table, 60), 256);     // target
  EXPECT_EQ(HeapText(Table, 72 + 70), "iqn.2026-01.org.zel:initiator");
  // IPv4 addresses are stored in the 16-byte IPv6-mapped form: ten zero bytes, two of 0xFF, then
  // the four address bytes.
  const std::vector<UINT8> Mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 1, 10};
  EXPECT_EQ(std::vector<UINT8>(Table.begin() + 152 + 6, Table.begin() + 152 + 22), Mapped);
  EXPECT_EQ(Table[152 + 22], 24);  // prefix
  EXPECT_EQ(Table[152 + 23], 1);   // a manual address
  EXPECT_EQ(Table[152 + 95], 1);   // the MAC's last byte
  EXPECT_EQ(Get16(Table, 256 + 22), 3260);
  // The LUN starts at byte 24 of the target structure. BootLun[1] was 4, so byte 25 must be 4; a
  // byte swap would move it.
  EXPECT_EQ(Table[256 + 25], 4);  // LUN as stored
  EXPECT_EQ(HeapText(Table, 256 + 34), "iqn.2026-01.org.zel:disk");
  // Four strings, each with a 2-byte length and a 2-byte offset, fill bytes 38 to 53: name,
  // secret, reverse name and reverse secret.
  for (size_t Pair = 38; Pair < 54; Pair += 2) {
    EXPECT_EQ(Get16(Table, 256 + Pair), 0) << "CHAP off leaves the CHAP fields empty";
  }
}

TEST(IScsiIbft, ThreeInterfacesWithMutualChapCarryEveryName) {
  std::vector<std::unique_ptr<Interface>> Interfaces;
  for (int Index = 0; Index < 3; Index++) {
    Interfaces.push_back(std::make_unique<Interface>("iqn.2026-01.org.zel:disk", ISCSI_CHAP_MUTUAL));
  }
  UINTN Placed;
  std::vector<UINT8> Table = Build(Interfaces, &Placed);
  ASSERT_EQ(Placed, 3u);
  // The third interface adds one 4-byte pair to the 18 bytes that hold two. The end moves from 66
  // to 70, which still rounds up to 72, so the initiator stays where it was.
  EXPECT_EQ(Get16(Table, 48 + 2), 22);
  EXPECT_EQ(Get16(Table, 56), 72);
  // NIC and target structures alternate. A pair takes 160 bytes, so NICs lie at 152, 312 and 472,
  // and each target lies 104 bytes after its NIC.
  const UINT16 Nics[] = {152, 312, 472};
  const UINT16 Targets[] = {256, 416, 576};
  for (int Index = 0; Index < 3; Index++) {
    EXPECT_EQ(Get16(Table, 58 + 4 * Index), Nics[Index]);
    EXPECT_EQ(Get16(Table, 60 + 4 * Index), Targets[Index]);
    // Byte 32 holds the CHAP type, 2 for mutual, and byte 33 the number of the NIC that the target
    // belongs to.
    EXPECT_EQ(Table[Targets[Index] + 32], 2);
    EXPECT_EQ(Table[Targets[Index] + 33], Index);
    EXPECT_EQ(HeapText(Table, Targets[Index] + 38), "user");
    EXPECT_EQ(HeapText(Table, Targets[Index] + 42), "secret-one-12");
    EXPECT_EQ(HeapText(Table, Targets[Index] + 46), "target");
    EXPECT_EQ(HeapText(Table, Targets[Index] + 50), "secret-two-12");
  }
}

TEST(IScsiIbft, InterfacesThatDoNotFitAreLeftOut) {
  // The prefix has 20 characters, so each target name takes 220 bytes and a NUL. Eight of these,
  // with their structures and CHAP strings, are more than the table holds. The test asks only that
  // some fit and some do not, not how many.
  std::string LongName = "iqn.2026-01.org.zel:" + std::string(200, 'd');
  std::vector<std::unique_ptr<Interface>> Interfaces;
  for (int Index = 0; Index < 8; Index++) {
    Interfaces.push_back(std::make_unique<Interface>(LongName.c_str(), ISCSI_CHAP_MUTUAL));
  }
  UINTN Placed;
  std::vector<UINT8> Table = Build(Interfaces, &Placed);
  ASSERT_GT(Placed, 0u);
  ASSERT_LT(Placed, 8u);
  // The lowest string lies above the last structure's end.
  size_t LastTarget = Get16(Table, 60 + 4 * (Placed - 1));
  // Structures grow up from the front and strings down from the end, so the two must not meet.
  // Offset 52 is the offset half of the reverse secret's descriptor at 50; the minimum over the
  // placed targets is taken as the bottom of the strings.
  size_t Lowest = IBFT_TABLE_SIZE;
  for (size_t Index = 0; Index < Placed; Index++) {
    Lowest = std::min<size_t>(Lowest, Get16(Table, Get16(Table, 60 + 4 * Index) + 52));
  }
  EXPECT_GE(Lowest, LastTarget + sizeof(IBFT_TARGET_STRUCTURE));
  // The last interface that was placed still has its whole name, not one cut to the space left.
  EXPECT_EQ(HeapText(Table, LastTarget + 34), LongName);
  EXPECT_EQ(std::accumulate(Table.begin(), Table.end(), 0) & 0xFF, 0);
}

TEST(IScsiIbft, IsPublishedOnlyWhileAnInterfaceIsLoggedIn) {
  Host::MachineConfig Config;
  // ACPI support has to be asked for in the configuration, before the machine is made, or there is
  // no table protocol to publish through.
  Config.Acpi = true;
  FirmwareTestMachine Machine(FirmwareTestMachine::kConstructorsLater, Config);
  Machine.RunConstructors();
  EFI_HANDLE Card = nullptr;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleNetworkProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  Card = Handles[0];
  // LocateHandleBuffer allocates the array and leaves it to the caller to free. Only the handle is
  // kept.
  gBS->FreePool(Handles);

  auto Record = std::make_unique<ISCSI_DRIVER_DATA>();
  std::memset(Record.get(), 0, sizeof(ISCSI_DRIVER_DATA));
  Record->Signature = ISCSI_DRIVER_DATA_SIGNATURE;
  Record->Controller = Card;
  Interface Settings("iqn.2026-01.org.zel:disk", ISCSI_CHAP_UNI);
  Record->Session = Settings.Session;
  // The installed interface is a member inside Record, so the handle database now points into it.
  // Later changes to Record->Session.State are seen by the next publish without installing
  // anything again.
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Card, &gQuorrelPrivateGuid, &Record->IScsiIdentifier, nullptr),
            EFI_SUCCESS);
  Host::AcpiTables &Acpi = *Machine.Machine().Acpi();

  IScsiPublishIbft();
  EXPECT_TRUE(Acpi.Tables().empty()) << "a session that never logged in is not listed";
  Record->Session.State = ISCSI_SESSION_LOGGED_IN;
  IScsiPublishIbft();
  ASSERT_EQ(Acpi.Tables().size(), 1u);
  std::vector<UINT8> Table = Acpi.Tables()[0];
  EXPECT_EQ(std::string(Table.begin(), Table.begin() + 4), "iBFT");
  EXPECT_EQ(std::string(Table.begin() + 10, Table.begin() + 16), Host::AcpiTables::kOemId);
  EXPECT_EQ(std::string(Table.begin() + 16, Table.begin() + 24), Host::AcpiTables::kOemTableId);
  EXPECT_EQ(std::accumulate(Table.begin(), Table.end(), 0) & 0xFF, 0);
  // The first target lies at 256 as in the layout test, and its secret's descriptor is at byte 42.
  // One-way CHAP must carry this secret.
  EXPECT_EQ(HeapText(Table, 256 + 42), "secret-one-12");
  // Publishing again replaces the table rather than adding one.
  IScsiPublishIbft();
  EXPECT_EQ(Acpi.Tables().size(), 1u);
  // The last interface gone: no table.
  Record->Session.State = ISCSI_SESSION_FAILED;
  IScsiPublishIbft();
  EXPECT_TRUE(Acpi.Tables().empty());
  // Record is destroyed before Machine, so without this the handle would keep a pointer to freed
  // memory.
  gBS->UninstallMultipleProtocolInterfaces(Card, &gQuorrelPrivateGuid, &Record->IScsiIdentifier, nullptr);
}

}  // namespace
