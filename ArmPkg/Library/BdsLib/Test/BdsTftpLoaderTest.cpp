// The TFTP loader against a network card whose DHCP4 and MTFTP4 services
// are scripted: what the server announces and sends, how the loader sizes
// its buffers, which addresses it configures, and what it prints.
#include <HostPkg/Console.h>
#include <HostPkg/DevicePathTestBytes.h>
#include <HostPkg/FirmwareTestMachine.h>
#include <Library/BdsLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Dhcp4.h>
#include <Protocol/Mtftp4.h>
#include <Protocol/ServiceBinding.h>

#include <gmock/gmock.h>

#include <cstring>
#include <optional>
#include <string>

using namespace DevicePathTest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// 16 * 1024 * 1024 is 16777216, so the case announcing "16777217" is one byte over. The tests
// expect this value both as the buffer when no usable size is announced and as the largest file
// that loads.
constexpr UINT64 kLargest = 16 * 1024 * 1024;
constexpr UINTN kBlock = 512;

// What the scripted server and DHCP client do, and what they were asked.
struct Script {
  // Kept as text so that a case can announce a number that does not fit 64 bits, or one that
  // disagrees with FileSize.
  std::optional<std::string> Tsize;  // the OACK's tsize value; none: no OACK
  UINT64 FileSize = 0;
  EFI_STATUS DhcpConfigure = EFI_SUCCESS;
  EFI_STATUS DhcpStart = EFI_SUCCESS;

  // Two entries mean the loader read the file twice, none that it gave up before reading.
  std::vector<UINT64> ReadBuffers;  // BufferSize of each ReadFile
  EFI_MTFTP4_CONFIG_DATA Config{};
  int DhcpChildren = 0;
  int DhcpStops = 0;
  // CreateChild adds one and DestroyChild takes one away; Load expects zero after every load,
  // failed ones included.
  int LiveChildren = 0;
};
// The protocol functions below have no parameter for test data, so they reach the script through
// this pointer. The fixture sets it before the first load and clears it at the end.
Script *gScript = nullptr;

const EFI_IPv4_ADDRESS kLeaseAddress = {{10, 0, 2, 15}};
const EFI_IPv4_ADDRESS kLeaseMask = {{255, 255, 255, 0}};
const EFI_IPv4_ADDRESS kLeaseRouter = {{10, 0, 2, 2}};

// The content depends on the offset, so a lost or misplaced block shows. Offset * 7 alone repeats
// every 256 bytes and would make all 512-byte blocks equal; the second term breaks that: offset 0
// gives 0, offset 512 gives 3586, cut to 2.
UINT8 FileByte(UINT64 Offset) {
  return UINT8(Offset * 7 + Offset / 251);
}

// Copies the whole structure so that a test can inspect it after the load has returned; a later
// call overwrites it.
EFI_STATUS EFIAPI Configure(EFI_MTFTP4_PROTOCOL *, EFI_MTFTP4_CONFIG_DATA *Data) {
  gScript->Config = *Data;
  return EFI_SUCCESS;
}

// Answers the loader's question for the file size. It expects exactly one option, "tsize" with
// value "0", and replies with an OACK packet in pool memory that passes to the caller.
EFI_STATUS EFIAPI GetInfo(EFI_MTFTP4_PROTOCOL *, EFI_MTFTP4_OVERRIDE_DATA *, UINT8 *, UINT8 *, UINT8 Count,
                          EFI_MTFTP4_OPTION *Options, UINT32 *PacketLength, EFI_MTFTP4_PACKET **Packet) {
  EXPECT_EQ(Count, 1);
  EXPECT_STREQ((const char *)Options[0].OptionStr, "tsize");
  EXPECT_STREQ((const char *)Options[0].ValueStr, "0");
  if (!gScript->Tsize) {
    return EFI_TFTP_ERROR;
  }
  // The explicit length 8 is needed because the literal begins with a zero byte: two bytes of
  // opcode (6, OACK), five of "tsize" and its terminator. With the value "5000" the packet has 8 +
  // 4 + 1 = 13 bytes.
  std::string Body = std::string("\0\6tsize\0", 8) + *gScript->Tsize + std::string(1, '\0');
  *PacketLength = (UINT32)Body.size();
  *Packet = (EFI_MTFTP4_PACKET *)AllocateCopyPool(Body.size(), Body.data());
  return EFI_SUCCESS;
}

// The options of an OACK: name and value pairs, each terminated.
EFI_STATUS EFIAPI ParseOptions(EFI_MTFTP4_PROTOCOL *, UINT32 Length, EFI_MTFTP4_PACKET *Packet, UINT32 *Count,
                               EFI_MTFTP4_OPTION **List) {
  // Only the list is allocated. Its two pointers lead into Packet, so the packet must outlive the
  // list.
  UINT8 *Bytes = (UINT8 *)Packet;
  // Skips the opcode, the name and its terminator: for "tsize" the value starts at 2 + 5 + 1 = 8.
  UINT8 *Value = Bytes + 2 + strlen((char *)Bytes + 2) + 1;
  EXPECT_LT(Value, Bytes + Length);
  *Count = 1;
  *List = (EFI_MTFTP4_OPTION *)AllocatePool(sizeof(EFI_MTFTP4_OPTION));
  (*List)[0] = {Bytes + 2, Value};
  return EFI_SUCCESS;
}

// Sends the whole file in 512-byte blocks through CheckPacket, with a
// 3-byte runt first, and keeps what fits, as an MTFTP4 read does.
EFI_STATUS EFIAPI ReadFile(EFI_MTFTP4_PROTOCOL *This, EFI_MTFTP4_TOKEN *Token) {
  // Recorded first, because BufferSize is overwritten with the file size further down.
  gScript->ReadBuffers.push_back(Token->BufferSize);
  // Opcode 3 is DATA, but three bytes cannot hold the four-byte header of opcode and block number,
  // so the callback has to cope with a length below 4.
  UINT8 Runt[3] = {0, 3, 0};
  Token->CheckPacket(This, Token, sizeof(Runt), (EFI_MTFTP4_PACKET *)Runt);
  UINT8 Packet[4 + kBlock];
  // The first short block ends the loop, so FileSize - Offset cannot go below zero. 5000 bytes
  // make nine full blocks and one of 392; exactly 16 MiB ends with an empty block.
  for (UINT64 Offset = 0;; Offset += kBlock) {
    UINTN Size = (UINTN)std::min<UINT64>(kBlock, gScript->FileSize - Offset);
    Packet[0] = 0;
    Packet[1] = 3;
    for (UINTN Index = 0; Index < Size; Index++) {
      Packet[4 + Index] = FileByte(Offset + Index);
    }
    // A block is kept whole or not at all: with a 1000-byte buffer the block at 0 is copied, the
    // one at 512 would end at 1024 and is not. Sending goes on regardless, so the callback sees
    // every block.
    if (Offset + Size <= Token->BufferSize) {
      memcpy((UINT8 *)Token->Buffer + Offset, Packet + 4, Size);
    }
    Token->CheckPacket(This, Token, UINT16(4 + Size), (EFI_MTFTP4_PACKET *)Packet);
    if (Size < kBlock) {
      break;
    }
  }
  // Must be worked out before the next line replaces the buffer size it compares with.
  bool Fits = gScript->FileSize <= Token->BufferSize;
  Token->BufferSize = gScript->FileSize;
  return Fits ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
}

// The initializer is positional and must follow the member order of the protocol. The null entries
// are services these tests do not expect the loader to call.
EFI_MTFTP4_PROTOCOL gMtftp4 = {nullptr, Configure, GetInfo, ParseOptions, ReadFile, nullptr, nullptr, nullptr};

EFI_STATUS EFIAPI DhcpConfigure(EFI_DHCP4_PROTOCOL *, EFI_DHCP4_CONFIG_DATA *Data) {
  // The parameter request list for the subnet mask and the router.
  EXPECT_EQ(Data->OptionCount, 1u);
  // Compared as raw bytes from the opcode on: option 55, length 2, then the requested options 1
  // (subnet mask) and 3 (router).
  EXPECT_EQ(Bytes(&Data->OptionList[0]->OpCode, &Data->OptionList[0]->OpCode + 4), (Bytes{55, 2, 1, 3}));
  return gScript->DhcpConfigure;
}
EFI_STATUS EFIAPI DhcpStart(EFI_DHCP4_PROTOCOL *, EFI_EVENT) {
  return gScript->DhcpStart;
}
EFI_STATUS EFIAPI DhcpStop(EFI_DHCP4_PROTOCOL *) {
  gScript->DhcpStops++;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI DhcpGetModeData(EFI_DHCP4_PROTOCOL *, EFI_DHCP4_MODE_DATA *Mode) {
  *Mode = {};
  // The client reports a bound lease whatever DhcpStart returned, so the "already started" cases
  // find addresses too.
  Mode->State = Dhcp4Bound;
  Mode->ClientAddress = kLeaseAddress;
  Mode->SubnetMask = kLeaseMask;
  Mode->RouterAddress = kLeaseRouter;
  return EFI_SUCCESS;
}

EFI_DHCP4_PROTOCOL gDhcp4 = {DhcpGetModeData, DhcpConfigure, DhcpStart, nullptr, nullptr,
                             DhcpStop,        nullptr,       nullptr,   nullptr};

// A service binding whose children carry one protocol interface.
struct Binding {
  // Must stay the first member: CreateChild and DestroyChild receive a pointer to it and cast it
  // back to Binding.
  EFI_SERVICE_BINDING_PROTOCOL Protocol;
  EFI_GUID *Child;
  VOID *Interface;
};

EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *Handle) {
  Binding *Self = (Binding *)This;
  gScript->LiveChildren++;
  // Adds 0 or 1. The GUID's address is compared, not its content, which works because the fixture
  // stores the address of that same global.
  gScript->DhcpChildren += Self->Child == &gEfiDhcp4ProtocolGuid;
  return gBS->InstallProtocolInterface(Handle, Self->Child, EFI_NATIVE_INTERFACE, Self->Interface);
}
EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE Handle) {
  Binding *Self = (Binding *)This;
  gScript->LiveChildren--;
  return gBS->UninstallProtocolInterface(Handle, Self->Child, Self->Interface);
}

// The 23-byte body and the 4-byte node header make a 27-byte IPv4 node. The ports at 8 to 11 stay
// zero, and gateway and mask fill 15 to 22.
Bytes Ip4Node(bool Static) {
  Bytes Body(23, 0);
  const UINT8 Fields[] = {10, 0, 2, 30, 10, 0, 2, 9};  // local, remote
  memcpy(Body.data(), Fields, sizeof(Fields));
  Body[12] = 17;  // UDP
  Body[14] = Static;
  const UINT8 Route[] = {10, 0, 2, 1, 255, 255, 0, 0};  // gateway, mask
  memcpy(Body.data() + 15, Route, sizeof(Route));
  return Node(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, Body);
}

// Sets up a card handle with a device path and both service bindings. A test fills in Server,
// calls Load and then looks at what Server recorded and the console showed.
class BdsTftpLoader : public ::testing::Test {
 protected:
  BdsTftpLoader() : Machine(FirmwareTestMachine::kConstructorsLater, {.Headless = true}) {
    Machine.RunConstructors();
    gScript = &Server;
    Card = Path({Pci(3, 0), Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Bytes(33, 0))});
    // The firmware keeps pointers to these interfaces, not copies, so Card and the two bindings
    // are members that live as long as the fixture.
    EXPECT_EQ(Machine.SystemTable()->BootServices->InstallMultipleProtocolInterfaces(
                  &CardHandle, &gEfiDevicePathProtocolGuid, Card.data(), &gEfiMtftp4ServiceBindingProtocolGuid,
                  &Mtftp4Binding, &gEfiDhcp4ServiceBindingProtocolGuid, &Dhcp4Binding, nullptr),
              EFI_SUCCESS);
  }
  ~BdsTftpLoader() override { gScript = nullptr; }

  // Loads "trees/board.dtb" through an IPv4 node; the bytes loaded.
  EFI_STATUS Load(Bytes Ip4, Bytes *Loaded = nullptr) {
    Bytes Full = Card;
    // Cuts off the 4-byte end node of the card's path so that the IPv4 and file nodes can follow;
    // End() closes the longer path.
    Full.resize(Full.size() - 4);
    Full = Join({Full, Ip4, FileNode(u"trees"), FileNode(u"board.dtb"), End()});
    // A nonzero start value, so that the check for 0 after a failure proves that the loader
    // cleared the address itself.
    EFI_PHYSICAL_ADDRESS Image = 0x1234;
    UINTN Size = 0;
    EFI_STATUS Status = BdsLoadFileFromPath((EFI_DEVICE_PATH_PROTOCOL *)Full.data(), AllocateAnyPages, &Image, &Size);
    if (!EFI_ERROR(Status)) {
      const UINT8 *Bytes = (const UINT8 *)(UINTN)Image;
      if (Loaded != nullptr) {
        Loaded->assign(Bytes, Bytes + Size);
      }
      // The caller frees the pages of the file's size.
      EXPECT_EQ(gBS->FreePages(Image, EFI_SIZE_TO_PAGES(Size)), EFI_SUCCESS);
    } else {
      EXPECT_EQ(Image, 0u);
    }
    EXPECT_EQ(Server.LiveChildren, 0) << "children left behind";
    return Status;
  }

  Bytes Expected() {
    Bytes Result(Server.FileSize);
    for (UINT64 Offset = 0; Offset < Server.FileSize; Offset++) {
      Result[Offset] = FileByte(Offset);
    }
    return Result;
  }

  // The transcript keeps growing during a test, so a check on one load has to skip the text that
  // was there before.
  std::string Shown() { return Machine.Machine().Console().Transcript(); }

  FirmwareTestMachine Machine;
  Script Server;
  Bytes Card;
  EFI_HANDLE CardHandle = nullptr;
  Binding Mtftp4Binding = {{CreateChild, DestroyChild}, &gEfiMtftp4ProtocolGuid, &gMtftp4};
  Binding Dhcp4Binding = {{CreateChild, DestroyChild}, &gEfiDhcp4ProtocolGuid, &gDhcp4};
};

struct SizeCase {
  const char *Name;
  std::optional<std::string> Tsize;
  UINT64 FileSize;
  EFI_STATUS Status;
  std::vector<UINT64> Buffers;  // the buffer of each read
  std::vector<const char *> Shown;
};

// An announced size sets the buffer, and 2^64 counts as none. If the file outgrows a too small
// announcement, a second read with the largest buffer follows. A file over the limit is refused
// before reading when announced, but only after a read when not. The progress text rounds down:
// 5000 bytes show as 4 Kb.
TEST_F(BdsTftpLoader, BuffersFollowTheAnnouncedSizeUpTo16MiB) {
  const SizeCase Cases[] = {
      {"announced", "5000", 5000, EFI_SUCCESS, {5000}, {"]       4 Kb"}},
      {"none announced", std::nullopt, 120 * 1024, EFI_SUCCESS, {kLargest}, {"    0 Kb", "     50 Kb", "    100 Kb"}},
      {"overflowing size is no size", "18446744073709551616", 3000, EFI_SUCCESS, {kLargest}, {"    0 Kb"}},
      {"announced too small", "1000", 3000, EFI_SUCCESS, {1000, kLargest}, {"file larger than expected"}},
      {"exactly 16 MiB unannounced", std::nullopt, kLargest, EFI_SUCCESS, {kLargest}, {}},
      {"16 MiB and one byte unannounced",
       std::nullopt,
       kLargest + 1,
       EFI_BAD_BUFFER_SIZE,
       {kLargest},
       {"Downloading failed, file larger than expected.", "Failed to download the file - Error=Bad Buffer Size"}},
      {"16 MiB and one byte announced",
       "16777217",
       kLargest + 1,
       EFI_BAD_BUFFER_SIZE,
       {},
       {"Downloading failed, file larger than expected.", "Failed to download the file - Error=Bad Buffer Size"}},
  };
  for (const SizeCase &Case : Cases) {
    Server.Tsize = Case.Tsize;
    Server.FileSize = Case.FileSize;
    // The cases share one fixture, so the reads of the case before must go.
    Server.ReadBuffers.clear();
    size_t Mark = Shown().size();
    Bytes Loaded;
    EXPECT_EQ(Load(Ip4Node(false), &Loaded), Case.Status) << Case.Name;
    EXPECT_EQ(Server.ReadBuffers, Case.Buffers) << Case.Name;
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_TRUE(Loaded == Expected()) << Case.Name;
      EXPECT_THAT(Shown().substr(Mark), HasSubstr("Downloading the file <trees/board.dtb> from the TFTP server"))
          << Case.Name;
    }
    for (const char *Text : Case.Shown) {
      EXPECT_THAT(Shown().substr(Mark), HasSubstr(Text)) << Case.Name;
    }
  }
}

TEST_F(BdsTftpLoader, AStaticNodeSkipsDhcpAndConfiguresItsOwnAddresses) {
  Server.Tsize = "100";
  Server.FileSize = 100;
  ASSERT_EQ(Load(Ip4Node(true)), EFI_SUCCESS);
  // No child at all: the DHCP service is not even opened for a static node.
  EXPECT_EQ(Server.DhcpChildren, 0);
  const EFI_MTFTP4_CONFIG_DATA &Config = Server.Config;
  EXPECT_FALSE(Config.UseDefaultSetting);
  EXPECT_EQ(Bytes(Config.StationIp.Addr, Config.StationIp.Addr + 4), (Bytes{10, 0, 2, 30}));
  EXPECT_EQ(Bytes(Config.ServerIp.Addr, Config.ServerIp.Addr + 4), (Bytes{10, 0, 2, 9}));
  EXPECT_EQ(Bytes(Config.GatewayIp.Addr, Config.GatewayIp.Addr + 4), (Bytes{10, 0, 2, 1}));
  EXPECT_EQ(Bytes(Config.SubnetMask.Addr, Config.SubnetMask.Addr + 4), (Bytes{255, 255, 0, 0}));
  EXPECT_EQ(Config.TimeoutValue, 4);
  EXPECT_EQ(Config.TryCount, 6);
}

struct DhcpCase {
  const char *Name;
  EFI_STATUS Configure;
  EFI_STATUS Start;
  EFI_STATUS Status;
  int Stops;
};

// The loader may stop DHCP only if its own Start succeeded. EFI_ALREADY_STARTED means that the
// client runs for someone else, whose lease is used and left alone; EFI_ACCESS_DENIED from
// Configure is tolerated in the same way.
TEST_F(BdsTftpLoader, TheLeaseGivesTheAddressesAndOnlyARunStartedHereIsStopped) {
  const DhcpCase Cases[] = {
      {"fresh client", EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, 1},
      {"configured by another user", EFI_ACCESS_DENIED, EFI_ALREADY_STARTED, EFI_SUCCESS, 0},
      {"running for another user", EFI_SUCCESS, EFI_ALREADY_STARTED, EFI_SUCCESS, 0},
      {"no server answers", EFI_SUCCESS, EFI_TIMEOUT, EFI_TIMEOUT, 0},
      {"configuration refused", EFI_INVALID_PARAMETER, EFI_SUCCESS, EFI_INVALID_PARAMETER, 0},
  };
  Server.Tsize = "100";
  Server.FileSize = 100;
  for (const DhcpCase &Case : Cases) {
    Server.DhcpConfigure = Case.Configure;
    Server.DhcpStart = Case.Start;
    Server.DhcpStops = 0;
    // Cleared so that addresses from an earlier case cannot satisfy the checks below.
    Server.Config = {};
    EXPECT_EQ(Load(Ip4Node(false)), Case.Status) << Case.Name;
    EXPECT_EQ(Server.DhcpStops, Case.Stops) << Case.Name;
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_EQ(Bytes(Server.Config.StationIp.Addr, Server.Config.StationIp.Addr + 4), (Bytes{10, 0, 2, 15}))
          << Case.Name;
      EXPECT_EQ(Bytes(Server.Config.GatewayIp.Addr, Server.Config.GatewayIp.Addr + 4), (Bytes{10, 0, 2, 2}))
          << Case.Name;
    }
  }
  EXPECT_THAT(Shown(), HasSubstr("DHCP configuration failed"));
  EXPECT_THAT(Shown(), HasSubstr("Error while configuring the DHCP4 protocol"));
}

TEST_F(BdsTftpLoader, OnlyWholeIpv4NodesAreLoadedFrom) {
  Server.Tsize = "100";
  Server.FileSize = 100;
  Bytes Short = Ip4Node(false);
  // 19 bytes are the header and 15 bytes of body, which cuts off the gateway and the mask.
  Short.resize(19);
  // The node's length field must match the cut, or a walk along the path would miss the file nodes
  // behind it.
  Short[2] = 19;
  Bytes Ip6 = Node(MESSAGING_DEVICE_PATH, MSG_IPv6_DP, Bytes(56, 0));
  for (const Bytes &Node : {Short, Ip6}) {
    EXPECT_EQ(Load(Node), EFI_UNSUPPORTED);
  }
  // Both nodes were refused before any read began.
  EXPECT_TRUE(Server.ReadBuffers.empty());
  EXPECT_THAT(Shown(), HasSubstr("Failed to download the file - Error=Unsupported"));
}

}  // namespace
