// The Quorrel image over TCP4 and Tessary on a slirp card, against Linux's
// iSCSI target behind a forward: it logs in with and without CHAP, and the
// target's logical unit becomes a disk whose FAT volume the firmware reads
// and writes while mtools and fsck.fat agree afterwards; stopping the driver
// takes the disk away, and so does disconnecting the card. Wrong secrets and
// names leave no disk; a capture of two logins shows new challenges.
#include <HostPkg/AcpiTables.h>
#include <HostPkg/DriverImageTest.h>
#include <HostPkg/Network.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/ExtScsiPassThru.h>
#include <Protocol/DevicePath.h>
#include <Protocol/IScsiInitiatorName.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/SimpleNetwork.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../IScsiConfig.h"
#include "../IScsiIbft.h"
#include "../IScsiMisc.h"
#include "PortalCapture.h"
#include "TgtTarget.h"

namespace {

constexpr UINT16 kForwardedPort = 3260;
constexpr char kHello[] = "read through iSCSI\n";

std::vector<UINT8> Pattern(size_t Size) {
  std::vector<UINT8> Out(Size);
  for (size_t Index = 0; Index < Size; Index++) {
    Out[Index] = static_cast<UINT8>(Index * 11 + Index / 4093);
  }
  return Out;
}

struct ChapSettings {
  UINT8 Type = ISCSI_CHAP_NONE;
  std::string Secret = TgtTarget::kInitiatorSecret;
  std::string TargetSecret = TgtTarget::kTargetSecret;
};

class IScsiTgt : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string Why = TgtTarget::Skip();
    if (!Why.empty()) {
      GTEST_SKIP() << Why;
    }
    Target = std::make_unique<TgtTarget>(kHello);
    ASSERT_EQ(Target->Failures, "");
  }

  // A machine whose card's stored settings name the target, then every
  // driver from the card up to the file system.
  void Boot(const ChapSettings &Chap, const std::string &TargetName = TgtTarget::kTargetName) {
    Boot(Chap, TargetName, Target->Port);
  }

  // The same against a target at Port on 127.0.0.1.
  void Boot(const ChapSettings &Chap, const std::string &TargetName, unsigned short Port) {
    Machine = std::make_unique<Host::TestMachine>(Host::MachineConfig{
        .Nics = {"slirp,forward=" + std::to_string(kForwardedPort) + ":" + std::to_string(Port)}, .Acpi = true});
    EFI_RUNTIME_SERVICES *Rt = Machine->RuntimeServices();
    const UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    std::string Initiator = TgtTarget::kInitiatorName;
    ASSERT_EQ(Rt->SetVariable(const_cast<CHAR16 *>(u"I_NAME"), &gEfiIScsiInitiatorNameProtocolGuid, Attributes,
                              Initiator.size() + 1, Initiator.data()),
              EFI_SUCCESS);
    ISCSI_SESSION_CONFIG_NVDATA Session{};
    Session.Enabled = TRUE;
    Session.LocalIp = {{10, 0, 2, 15}};
    Session.SubnetMask = {{255, 255, 255, 0}};
    Session.Gateway = {{10, 0, 2, 2}};
    std::strncpy(Session.TargetName, TargetName.c_str(), sizeof(Session.TargetName) - 1);
    Session.TargetIp = {{10, 0, 2, 100}};
    Session.TargetPort = kForwardedPort;
    Session.BootLun[1] = 1;  // LUN 1: tgt keeps 0 for its controller
    const UINT8 Isid[6] = {0x00, 0x52, 0x54, 0x00, 0x12, 0x34};
    std::memcpy(Session.IsId, Isid, sizeof(Isid));
    ISCSI_CHAP_AUTH_CONFIG_NVDATA Auth{};
    Auth.CHAPType = Chap.Type;
    std::strcpy(Auth.CHAPName, TgtTarget::kInitiatorUser);
    std::strncpy(Auth.CHAPSecret, Chap.Secret.c_str(), sizeof(Auth.CHAPSecret) - 1);
    std::strcpy(Auth.ReverseCHAPName, TgtTarget::kTargetUser);
    std::strncpy(Auth.ReverseCHAPSecret, Chap.TargetSecret.c_str(), sizeof(Auth.ReverseCHAPSecret) - 1);
    // The variables are named by the card's address.
    EFI_SIMPLE_NETWORK_PROTOCOL *Snp = nullptr;
    ASSERT_EQ(Machine->BootServices()->HandleProtocol(Machine->Machine().Network().Handle(),
                                                      &gEfiSimpleNetworkProtocolGuid, reinterpret_cast<VOID **>(&Snp)),
              EFI_SUCCESS);
    CHAR16 Name[ISCSI_MAX_MAC_STRING_LEN];
    IScsiMacAddrToStr(&Snp->Mode->CurrentAddress, Snp->Mode->HwAddressSize, 0, Name);
    ASSERT_EQ(Rt->SetVariable(Name, &gEfiIScsiInitiatorNameProtocolGuid, Attributes, sizeof(Session), &Session),
              EFI_SUCCESS);
    ASSERT_EQ(Rt->SetVariable(Name, &gIScsiConfigVariableGuid, Attributes, sizeof(Auth), &Auth), EFI_SUCCESS);
    // One connect-all: the session's handle, the disk and its file system
    // appear in the same pass.
    Host::StartDrivers(*Machine, {"HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe", "Tessary", "Tcp4Dxe", "ScsiBusDxe",
                                  "ScsiDiskDxe", "Quorrel"});
  }

  // Handles with Protocol whose device path runs through an iSCSI node.
  std::vector<EFI_HANDLE> OnIScsi(EFI_GUID *Protocol) {
    EFI_BOOT_SERVICES *Bs = Machine->BootServices();
    std::vector<EFI_HANDLE> Found;
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    if (Bs->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &Count, &Handles) != EFI_SUCCESS) {
      return Found;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_DEVICE_PATH_PROTOCOL *Node = nullptr;
      if (Bs->HandleProtocol(Handles[Index], &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Node)) !=
          EFI_SUCCESS) {
        continue;
      }
      for (; Node->Type != END_DEVICE_PATH_TYPE;
           Node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(Node) +
                                                               (Node->Length[0] | Node->Length[1] << 8))) {
        if (Node->Type == MESSAGING_DEVICE_PATH && Node->SubType == MSG_ISCSI_DP) {
          Found.push_back(Handles[Index]);
          break;
        }
      }
    }
    Bs->FreePool(Handles);
    return Found;
  }

  // Stops the driver on the card through its binding; its image is the one
  // handle with the initiator name.
  EFI_STATUS StopDriverOnCard() {
    EFI_BOOT_SERVICES *Bs = Machine->BootServices();
    EFI_HANDLE Image = nullptr;
    UINTN HandlesSize = sizeof(Image);
    EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
    if (Bs->LocateHandle(ByProtocol, &gEfiIScsiInitiatorNameProtocolGuid, nullptr, &HandlesSize, &Image) !=
            EFI_SUCCESS ||
        Bs->HandleProtocol(Image, &gEfiDriverBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding)) != EFI_SUCCESS) {
      return EFI_NOT_FOUND;
    }
    return Binding->Stop(Binding, Machine->Machine().Network().Handle(), 0, nullptr);
  }

  EFI_FILE_PROTOCOL *OpenRoot() {
    std::vector<EFI_HANDLE> Volumes = OnIScsi(&gEfiSimpleFileSystemProtocolGuid);
    EXPECT_EQ(Volumes.size(), 1u);
    if (Volumes.size() != 1) {
      return nullptr;
    }
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
    EXPECT_EQ(Machine->BootServices()->HandleProtocol(Volumes[0], &gEfiSimpleFileSystemProtocolGuid,
                                                      reinterpret_cast<VOID **>(&Fs)),
              EFI_SUCCESS);
    EFI_FILE_PROTOCOL *Root = nullptr;
    EXPECT_EQ(Fs->OpenVolume(Fs, &Root), EFI_SUCCESS);
    return Root;
  }

  static std::string ReadAll(EFI_FILE_PROTOCOL *Root, const CHAR16 *Name) {
    EFI_FILE_PROTOCOL *File = nullptr;
    if (Root->Open(Root, &File, const_cast<CHAR16 *>(Name), EFI_FILE_MODE_READ, 0) != EFI_SUCCESS) {
      return "(cannot open)";
    }
    std::string Text(1 << 20, '\0');
    UINTN Size = Text.size();
    EXPECT_EQ(File->Read(File, &Size, Text.data()), EFI_SUCCESS);
    File->Close(File);
    Text.resize(Size);
    return Text;
  }

  std::unique_ptr<TgtTarget> Target;
  std::unique_ptr<Host::TestMachine> Machine;
};

TEST_F(IScsiTgt, TheLogicalUnitMountsAndMtoolsAndFsckAgreeWithWhatWasWritten) {
  Boot({});
  EFI_FILE_PROTOCOL *Root = OpenRoot();
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(ReadAll(Root, u"HELLO.TXT"), kHello);
  const std::vector<UINT8> Written = Pattern(600 * 1024 + 17);
  EFI_FILE_PROTOCOL *File = nullptr;
  ASSERT_EQ(Root->Open(Root, &File, const_cast<CHAR16 *>(u"BACK.BIN"),
                       EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0),
            EFI_SUCCESS);
  UINTN Size = Written.size();
  ASSERT_EQ(File->Write(File, &Size, const_cast<UINT8 *>(Written.data())), EFI_SUCCESS);
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);
  EXPECT_EQ(Root->Close(Root), EFI_SUCCESS);
  // Stopping the driver on the interface ends the session: the disk and the
  // marker go.
  EFI_BOOT_SERVICES *Bs = Machine->BootServices();
  const EFI_HANDLE Card = Machine->Machine().Network().Handle();
  EXPECT_EQ(StopDriverOnCard(), EFI_SUCCESS);
  EXPECT_TRUE(OnIScsi(&gEfiBlockIoProtocolGuid).empty());
  VOID *Marker = nullptr;
  EXPECT_NE(Bs->HandleProtocol(Card, &gQuorrelPrivateGuid, &Marker), EFI_SUCCESS);
  Machine.reset();
  Target->Stop();

  const std::string Copied = (Target->Folder.Path() / "back.bin").string();
  bool Ok = false;
  TgtTarget::Run("mcopy -i '" + Target->Image + "' ::BACK.BIN '" + Copied + "'", &Ok);
  EXPECT_TRUE(Ok);
  std::ifstream Back(Copied, std::ios::binary);
  EXPECT_EQ(std::vector<UINT8>(std::istreambuf_iterator<char>(Back), {}), Written);
  EXPECT_NE(TgtTarget::Run("mdir -i '" + Target->Image + "' ::").find("BACK     BIN    614417"), std::string::npos);
  EXPECT_EQ(TgtTarget::Run("mtype -i '" + Target->Image + "' ::HELLO.TXT"), kHello);
  const std::string Fsck = TgtTarget::Run("fsck.fat -n '" + Target->Image + "'", &Ok);
  EXPECT_TRUE(Ok) << Fsck;
}

// Whether tgtd still lists a connection from the initiator, asked for at
// most Seconds until it agrees with Expected: tgtd notices a connection's
// end in its own time.
bool TgtListsTheInitiator(TgtTarget &Target, bool Expected, int Seconds) {
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  for (;;) {
    const bool Listed =
        Target.Admin("--op show --mode conn --tid 1").find(TgtTarget::kInitiatorName) != std::string::npos;
    if (Listed == Expected || std::chrono::steady_clock::now() > Until) {
      return Listed;
    }
    usleep(50 * 1000);
  }
}

// Disconnecting the card takes every driver off it, Quorrel's session and
// disk included: TCP4 lets go when its IPv4 children go, and its reset still
// reaches the target. Connecting the card again brings the disk back.
TEST_F(IScsiTgt, DisconnectingTheCardEndsTheSessionAndConnectingItBringsTheDiskBack) {
  Boot({});
  ASSERT_EQ(OnIScsi(&gEfiBlockIoProtocolGuid).size(), 1u);
  ASSERT_TRUE(TgtListsTheInitiator(*Target, true, 0));
  EFI_BOOT_SERVICES *Bs = Machine->BootServices();
  const EFI_HANDLE Card = Machine->Machine().Network().Handle();
  EXPECT_EQ(Bs->DisconnectController(Card, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(TgtListsTheInitiator(*Target, false, 3));
  EXPECT_TRUE(OnIScsi(&gEfiBlockIoProtocolGuid).empty());
  EXPECT_TRUE(OnIScsi(&gEfiExtScsiPassThruProtocolGuid).empty());
  VOID *Marker = nullptr;
  EXPECT_NE(Bs->HandleProtocol(Card, &gQuorrelPrivateGuid, &Marker), EFI_SUCCESS);
  VOID *TcpService = nullptr;
  EXPECT_NE(Bs->HandleProtocol(Card, &gEfiTcp4ServiceBindingProtocolGuid, &TcpService), EFI_SUCCESS);
  EXPECT_EQ(Bs->ConnectController(Card, nullptr, nullptr, TRUE), EFI_SUCCESS);
  ASSERT_EQ(OnIScsi(&gEfiBlockIoProtocolGuid).size(), 1u);
  EFI_FILE_PROTOCOL *Root = OpenRoot();
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(ReadAll(Root, u"HELLO.TXT"), kHello);
  Root->Close(Root);
}

// The table the machine publishes for the logged-in session, as bytes; empty
// when there is none.
std::vector<UINT8> PublishedIbft(Host::Machine &Machine) {
  for (const std::vector<UINT8> &Table : Machine.Acpi()->Tables()) {
    if (Table.size() >= 4 && std::memcmp(Table.data(), "iBFT", 4) == 0) {
      return Table;
    }
  }
  return {};
}

// Length bytes of Table at Offset as text; empty when they lie outside.
std::string IbftText(const std::vector<UINT8> &Table, UINT16 Length, UINT16 Offset) {
  if (Offset + static_cast<size_t>(Length) > Table.size()) {
    return "";
  }
  return std::string(reinterpret_cast<const char *>(Table.data()) + Offset, Length);
}

template <typename Structure>
const Structure *IbftAt(const std::vector<UINT8> &Table, UINT16 Offset) {
  return Offset != 0 && Offset + sizeof(Structure) <= Table.size()
             ? reinterpret_cast<const Structure *>(Table.data() + Offset)
             : nullptr;
}

// The iBFT of a logged-in session, read from the machine's ACPI tables, sums
// to zero and names the configured addresses and names; stopping the only
// interface takes it out of the tables.
TEST_F(IScsiTgt, TheIbftListsTheConfigurationAndGoesWithTheLastInterface) {
  Boot({});
  ASSERT_EQ(OnIScsi(&gEfiBlockIoProtocolGuid).size(), 1u);
  const std::vector<UINT8> Ibft = PublishedIbft(Machine->Machine());
  ASSERT_GE(Ibft.size(), sizeof(IBFT_TABLE_HEADER) + sizeof(IBFT_CONTROL_STRUCTURE));
  UINT8 Sum = 0;
  for (UINT8 Byte : Ibft) {
    Sum = static_cast<UINT8>(Sum + Byte);
  }
  EXPECT_EQ(Sum, 0);
  const auto *Header = reinterpret_cast<const IBFT_TABLE_HEADER *>(Ibft.data());
  EXPECT_EQ(Header->Length, Ibft.size());
  EXPECT_EQ(Header->Revision, 1);
  const auto *Control = IbftAt<IBFT_CONTROL_STRUCTURE>(Ibft, sizeof(IBFT_TABLE_HEADER));
  ASSERT_EQ(Control->Header.Id, IBFT_CONTROL_ID);
  const auto *Initiator = IbftAt<IBFT_INITIATOR_STRUCTURE>(Ibft, Control->InitiatorOffset);
  const auto *Nic = IbftAt<IBFT_NIC_STRUCTURE>(Ibft, Control->NicAndTargetOffsets[0]);
  const auto *Session = IbftAt<IBFT_TARGET_STRUCTURE>(Ibft, Control->NicAndTargetOffsets[1]);
  ASSERT_NE(Initiator, nullptr);
  ASSERT_NE(Nic, nullptr);
  ASSERT_NE(Session, nullptr);
  EXPECT_EQ(IbftAt<IBFT_NIC_STRUCTURE>(Ibft, Control->NicAndTargetOffsets[2]), nullptr);
  EXPECT_EQ(IbftText(Ibft, Initiator->InitiatorNameLength, Initiator->InitiatorNameOffset), TgtTarget::kInitiatorName);
  // Addresses are IPv4-mapped IPv6 ones.
  const std::vector<UINT8> Mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  auto Address = [&](const UINT8(&Field)[16], std::vector<UINT8> V4) {
    std::vector<UINT8> Whole = Mapped;
    Whole.insert(Whole.end(), V4.begin(), V4.end());
    return std::vector<UINT8>(Field, Field + 16) == Whole;
  };
  EXPECT_TRUE(Address(Nic->IpAddress, {10, 0, 2, 15}));
  EXPECT_TRUE(Address(Nic->Gateway, {10, 0, 2, 2}));
  EXPECT_EQ(Nic->SubnetMaskPrefix, 24);
  EXPECT_EQ(Nic->Origin, IBFT_ORIGIN_MANUAL);
  EXPECT_TRUE(Address(Session->IpAddress, {10, 0, 2, 100}));
  EXPECT_EQ(Session->Port, kForwardedPort);
  EXPECT_EQ(Session->BootLun[1], 1);
  EXPECT_EQ(Session->ChapType, 0);
  EXPECT_EQ(IbftText(Ibft, Session->TargetNameLength, Session->TargetNameOffset), TgtTarget::kTargetName);

  EXPECT_EQ(StopDriverOnCard(), EFI_SUCCESS);
  EXPECT_TRUE(PublishedIbft(Machine->Machine()).empty());
}

struct ChapCase {
  const char *Name;
  bool TargetRequiresChap;
  bool TargetMutual;
  ChapSettings Initiator;
  const char *TargetName;
  bool Mounts;
};

class IScsiTgtChap : public IScsiTgt, public ::testing::WithParamInterface<ChapCase> {};

TEST_P(IScsiTgtChap, MountsExactlyWhenNamesAndSecretsMatch) {
  const ChapCase &Case = GetParam();
  if (Case.TargetRequiresChap) {
    Target->RequireChap(Case.TargetMutual);
    ASSERT_EQ(Target->Failures, "");
  }
  Boot(Case.Initiator, Case.TargetName);
  EXPECT_EQ(OnIScsi(&gEfiBlockIoProtocolGuid).size(), Case.Mounts ? 1u : 0u);
  if (Case.Mounts) {
    EFI_FILE_PROTOCOL *Root = OpenRoot();
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ(ReadAll(Root, u"HELLO.TXT"), kHello);
    Root->Close(Root);
  }
}

const ChapCase kChapCases[] = {
    {"OneWay", true, false, {ISCSI_CHAP_UNI}, TgtTarget::kTargetName, true},
    {"Mutual", true, true, {ISCSI_CHAP_MUTUAL}, TgtTarget::kTargetName, true},
    {"NoneWhereTheTargetAsks", true, false, {ISCSI_CHAP_NONE}, TgtTarget::kTargetName, false},
    {"WrongInitiatorSecret", true, false, {ISCSI_CHAP_UNI, "wrongsecret00001"}, TgtTarget::kTargetName, false},
    {"WrongTargetSecret",
     true,
     true,
     {ISCSI_CHAP_MUTUAL, TgtTarget::kInitiatorSecret, "wrongtarget00003"},
     TgtTarget::kTargetName,
     false},
    {"WrongTargetName", false, false, {ISCSI_CHAP_NONE}, "iqn.2026-01.org.zel:nosuchdisk", false},
};

INSTANTIATE_TEST_SUITE_P(Accounts, IScsiTgtChap, ::testing::ValuesIn(kChapCases),
                         [](const ::testing::TestParamInfo<ChapCase> &Info) { return Info.param.Name; });

// Two logins in a row on the wire: the target's challenge to the initiator
// is new each time, and so is the initiator's own in mutual CHAP.
class IScsiTgtChallenge : public IScsiTgt, public ::testing::WithParamInterface<bool> {};

TEST_P(IScsiTgtChallenge, EachLoginOnTheWireCarriesAFreshChallenge) {
  if (!PortalCapture::Available()) {
    GTEST_SKIP() << "tcpdump is not installed";
  }
  const bool Mutual = GetParam();
  Target->RequireChap(Mutual);
  ASSERT_EQ(Target->Failures, "");
  PortalCapture Capture((Target->Folder.Path() / "portal.pcap").string(), Target->Port);
  for (int Login = 0; Login < 2; Login++) {
    Boot({Mutual ? UINT8{ISCSI_CHAP_MUTUAL} : UINT8{ISCSI_CHAP_UNI}});
    EXPECT_EQ(OnIScsi(&gEfiBlockIoProtocolGuid).size(), 1u);
    Machine.reset();
  }
  Capture.Stop();
  std::vector<std::string> FromTarget, FromInitiator;
  for (const PortalCapture::Challenge &Each : Capture.Challenges()) {
    (Each.FromTarget ? FromTarget : FromInitiator).push_back(Each.Value);
  }
  ASSERT_EQ(FromTarget.size(), 2u);
  EXPECT_NE(FromTarget[0], FromTarget[1]);
  ASSERT_EQ(FromInitiator.size(), Mutual ? 2u : 0u);
  if (Mutual) {
    EXPECT_NE(FromInitiator[0], FromInitiator[1]);
    // The initiator's challenge is 16 random bytes in hex.
    EXPECT_EQ(FromInitiator[0].size(), 2 + 2 * 16u) << FromInitiator[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Chap, IScsiTgtChallenge, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &Info) { return Info.param ? "Mutual" : "OneWay"; });

// A scripted target for what tgt never sends: each login ends, in bounded
// time, with an error and no disk. The driver logs in once per start, and
// once more only when redirected; a target that never answers holds that
// one login for the response timeout.
struct HostileCase {
  const char *Name;
  UINT8 ChapType;
  int Connections;
  bool Silent;
};

class IScsiHostile : public IScsiTgt, public ::testing::WithParamInterface<HostileCase> {
 protected:
  void SetUp() override {}
};

TEST_P(IScsiHostile, TheLoginFailsInBoundedTimeAndNoDiskAppears) {
  const HostileCase &Case = GetParam();
  FILE *Script = popen(("exec python3 '" HOSTILE_TARGET "' " + std::string(Case.Name)).c_str(), "r");
  ASSERT_NE(Script, nullptr);
  char Line[32] = {};
  unsigned Port = 0;
  ASSERT_NE(std::fgets(Line, sizeof(Line), Script), nullptr);
  ASSERT_EQ(std::sscanf(Line, "ready %u", &Port), 1) << Line;
  ASSERT_TRUE(Port > 0 && Port <= 65535) << Line;
  const auto Started = std::chrono::steady_clock::now();
  Boot({Case.ChapType}, TgtTarget::kTargetName, static_cast<unsigned short>(Port));
  const auto Took = std::chrono::steady_clock::now() - Started;
  EXPECT_TRUE(OnIScsi(&gEfiBlockIoProtocolGuid).empty());
  EXPECT_TRUE(OnIScsi(&gEfiExtScsiPassThruProtocolGuid).empty());
  // The machine and its drivers start within seconds, even on a loaded host.
  const auto ResponseTimeout = std::chrono::seconds(ISCSI_LOGIN_RESPONSE_TIMEOUT / 10'000'000);
  EXPECT_LT(Took, std::chrono::seconds(10) + (Case.Silent ? ResponseTimeout : std::chrono::seconds(0)));
  Machine.reset();
  const bool Ended = std::fgets(Line, sizeof(Line), Script) != nullptr;
  pclose(Script);
  ASSERT_TRUE(Ended);
  EXPECT_EQ(Line, "served " + std::to_string(Case.Connections) + "\n");
}

const HostileCase kHostileCases[] = {
    {"oversized", ISCSI_CHAP_NONE, 1, false},  {"ahs", ISCSI_CHAP_NONE, 1, false},
    {"sequence", ISCSI_CHAP_NONE, 1, false},   {"huge-chap", ISCSI_CHAP_UNI, 1, false},
    {"mrdsl-zero", ISCSI_CHAP_NONE, 1, false}, {"stall", ISCSI_CHAP_NONE, 1, true},
    {"redirect", ISCSI_CHAP_NONE, 2, false},
};

INSTANTIATE_TEST_SUITE_P(Target, IScsiHostile, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase> &Info) {
                           std::string Name = Info.param.Name;
                           std::erase(Name, '-');
                           return Name;
                         });

}  // namespace
