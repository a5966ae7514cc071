// The configuration protocol of the driver's own sources: the stored
// settings variable as written and as read back, policy changes with
// their notify events, and DHCP leases from a DHCP4 double, each taken
// only when an address typed in with the same values would be.
#include "Ip4ServiceFixture.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <array>
#include <optional>

namespace Ip4Test {
namespace {

// One row of the record table plus its payload. Offset and Size override just the fields written
// to the table, so a test can build a record that lies about its position or length while the
// bytes themselves are still packed normally.
struct Record {
  UINT32 Type;
  std::vector<UINT8> Data;
  std::optional<UINT16> Offset;  // where the data lies; by default packed from the end
  std::optional<UINT32> Size;    // the size the record claims; by default the data's
};

// Joins the addresses in the order given, four bytes each with no separators. An address and mask
// pair therefore becomes the 8-byte manual address item, and a server list of n entries becomes 4
// * n bytes.
std::vector<UINT8> Bytes(std::initializer_list<Ip4> Addresses) {
  std::vector<UINT8> Out;
  for (const Ip4 &Address : Addresses) {
    Out.insert(Out.end(), Address.begin(), Address.end());
  }
  return Out;
}

// The four-byte little-endian form of a policy. Just the low byte of the value is kept, which is
// enough for the policies used here, 0 for static and 1 for DHCP.
std::vector<UINT8> PolicyBytes(UINT32 Policy) {
  return {static_cast<UINT8>(Policy), 0, 0, 0};
}

// Overwrites Width bytes in place, lowest byte first. Out must already reach At + Width, since
// nothing is resized or checked, and Width may be at most 4 because Value has 32 bits to shift.
void PutLe(std::vector<UINT8> &Out, std::size_t At, UINT32 Value, std::size_t Width) {
  for (std::size_t Index = 0; Index < Width; Index++) {
    Out[At + Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

// The ones'-complement sum of little-endian words, folded.
UINT16 FoldedSum(const std::vector<UINT8> &Bytes) {
  UINT32 Sum = 0;
  // An odd length is allowed: the missing high byte of the last word counts as zero.
  for (std::size_t Index = 0; Index < Bytes.size(); Index += 2) {
    Sum += Bytes[Index] | (Index + 1 < Bytes.size() ? Bytes[Index + 1] << 8 : 0);
  }
  // Carries above 16 bits are added back at the low end until none are left. For example, 0x1FFFE
  // becomes 0xFFFE + 1 = 0xFFFF.
  while (Sum > 0xFFFF) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return static_cast<UINT16>(Sum);
}

// A variable in the stored layout: the head, the record table, the data
// packed backwards from the end, and a checksum making the sum 0xFFFF.
std::vector<UINT8> StoredVariable(const std::vector<Record> &Records) {
  std::size_t Size = 4;
  for (const Record &Each : Records) {
    // Space is reserved by the real data length, not by the claimed Size, so a false claim never
    // changes the length of the variable.
    Size += 12 + Each.Data.size();
  }
  std::vector<UINT8> Out(Size, 0);
  PutLe(Out, 2, static_cast<UINT32>(Records.size()), 2);
  std::size_t Cursor = Size;
  for (std::size_t Index = 0; Index < Records.size(); Index++) {
    const Record &Each = Records[Index];
    // The cursor moves down before the copy, so the first record ends at the last byte and later
    // ones lie below it. With data of 4, 8, 4 and 4 bytes in a 72-byte variable, the offsets are
    // 68, 60, 56 and 52.
    Cursor -= Each.Data.size();
    std::copy(Each.Data.begin(), Each.Data.end(), Out.begin() + Cursor);
    const std::size_t At = 4 + 12 * Index;
    PutLe(Out, At, Each.Offset.value_or(static_cast<UINT16>(Cursor)), 2);
    PutLe(Out, At + 4, Each.Size.value_or(static_cast<UINT32>(Each.Data.size())), 4);
    PutLe(Out, At + 8, Each.Type, 4);
  }
  // This must come last, while the checksum field is still zero. For the lone static policy the
  // words are 1 (count), 16 (offset), 4 (size) and 1 (type), which add up to 0x16. The field
  // becomes 0xFFE9, and summing the whole again gives 0xFFFF. The cast drops the upper bits that
  // the complement sets after promotion to int.
  PutLe(Out, 0, static_cast<UINT16>(~FoldedSum(Out)), 2);
  return Out;
}

// The helpers reach the driver through IpSb at each call, so they follow a test that restarts the
// driver, provided it has set IpSb to the new service first.
class Ip4Config2Test : public Ip4ServiceTest {
 protected:
  EFI_IP4_CONFIG2_PROTOCOL *Config() { return &IpSb->Ip4Config2Instance.Ip4Config2; }

  // Asks for the size with no buffer, then reads that many bytes. When the first call answers
  // anything but EFI_BUFFER_TOO_SMALL, as for a variable that does not exist, the result is empty.
  std::vector<UINT8> Variable() {
    UINTN Size = 0;
    if (gRT->GetVariable(IpSb->MacString, &gEfiIp4Config2ProtocolGuid, nullptr, &Size, nullptr) !=
        EFI_BUFFER_TOO_SMALL) {
      return {};
    }
    std::vector<UINT8> Out(Size);
    EXPECT_EQ(gRT->GetVariable(IpSb->MacString, &gEfiIp4Config2ProtocolGuid, nullptr, &Size, Out.data()), EFI_SUCCESS);
    return Out;
  }

  EFI_STATUS SetPolicy(UINT32 Policy) { return Config()->SetData(Config(), Ip4Config2DataTypePolicy, 4, &Policy); }

  // Uses the same two-step read as Variable(), but hands back the protocol's status. When the
  // first call reports anything but a short buffer, Out is left as it was, so a caller that also
  // checks the contents should pass in an empty vector.
  EFI_STATUS Get(EFI_IP4_CONFIG2_DATA_TYPE Type, std::vector<UINT8> &Out) {
    UINTN Size = 0;
    EFI_STATUS Status = Config()->GetData(Config(), Type, &Size, nullptr);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return Status;
    }
    Out.resize(Size);
    return Config()->GetData(Config(), Type, &Size, Out.data());
  }

  // The station address and the gateways of the default routes.
  std::pair<Ip4, std::vector<Ip4>> Shown() {
    std::vector<UINT8> Info;
    EXPECT_EQ(Get(Ip4Config2DataTypeInterfaceInfo, Info), EFI_SUCCESS);
    auto *IfInfo = reinterpret_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(Info.data());
    Ip4 Station;
    std::copy(IfInfo->StationAddress.Addr, IfInfo->StationAddress.Addr + 4, Station.begin());
    std::vector<Ip4> Routers;
    for (UINT32 Index = 0; Index < IfInfo->RouteTableSize; Index++) {
      const EFI_IP4_ROUTE_TABLE &Row = IfInfo->RouteTable[Index];
      // A default route has mask 0.0.0.0. Looking at the first byte is enough, since a contiguous
      // mask whose first byte is 0 has no bits set at all.
      if (Row.SubnetMask.Addr[0] == 0 && Row.SubnetAddress.Addr[0] == 0) {
        Ip4 Router;
        std::copy(Row.GatewayAddress.Addr, Row.GatewayAddress.Addr + 4, Router.begin());
        Routers.push_back(Router);
      }
    }
    return {Station, Routers};
  }

  void SetDns(const std::vector<UINT8> &Servers, EFI_STATUS Expected) {
    // SetData takes a pointer to non-const data, so it gets a copy. The size passed is in bytes,
    // not in servers.
    std::vector<UINT8> Copy = Servers;
    EXPECT_EQ(Config()->SetData(Config(), Ip4Config2DataTypeDnsServer, Copy.size(), Copy.data()), Expected);
  }
};

TEST_F(Ip4Config2Test, StoredVariableHoldsEveryItemThatTookPackedFromTheEnd) {
  // A fresh interface stores its static policy alone.
  EXPECT_EQ(Variable(), StoredVariable({{Ip4Config2DataTypePolicy, PolicyBytes(0)}}));
  // From here the manual address and the gateway are stored next to the policy.
  Configure();
  SetDns(Bytes({{10, 0, 2, 3}}), EFI_SUCCESS);
  const std::vector<UINT8> Stored = Variable();
  // A head of 4, four rows of 12 and data of 4 + 8 + 4 + 4 bytes make 4 + 48 + 20 = 72.
  EXPECT_EQ(Stored.size(), 72u);
  EXPECT_EQ(FoldedSum(Stored), 0xFFFF);
  EXPECT_EQ(Stored, StoredVariable({{Ip4Config2DataTypePolicy, PolicyBytes(0)},
                                    {Ip4Config2DataTypeManualAddress, Bytes({kSlirpFirstLease, kMask24})},
                                    {Ip4Config2DataTypeGateway, Bytes({kSlirpGateway})},
                                    {Ip4Config2DataTypeDnsServer, Bytes({{10, 0, 2, 3}})}}));
  // The same list again, and a refused one, leave the variable as it is:
  // a 4-byte marker in its place shows whether anything was written.
  ASSERT_EQ(gRT->SetVariable(IpSb->MacString, &gEfiIp4Config2ProtocolGuid, 3, 4, const_cast<UINT8 *>(Stored.data())),
            EFI_SUCCESS);
  SetDns(Bytes({{10, 0, 2, 3}}), EFI_SUCCESS);
  SetDns(Bytes({{10, 0, 2, 4}, {10, 0, 2, 4}}), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Variable().size(), 4u) << "nothing was written";
}

// Feeds hand-built variables straight to the loader on a bare instance, without a driver restart.
// A bad record is skipped and the good one beside it still loads, while a variable that fails as a
// whole gives EFI_NOT_FOUND and loads nothing.
TEST_F(Ip4Config2Test, ReaderTakesOnlyRecordsThatLieInsideTheVariable) {
  const std::vector<UINT8> Router = Bytes({kSlirpGateway});
  const std::vector<UINT8> Server = Bytes({{10, 0, 2, 3}});
  struct Case {
    const char *What;
    std::vector<UINT8> Variable;
    EFI_STATUS Status;
    bool Gateway;
    bool Dns;
  };
  std::vector<UINT8> Damaged = StoredVariable({{Ip4Config2DataTypeGateway, Router}});
  // The variable has 20 bytes, so its last byte is the high half of a word. The flip moves the sum
  // by 0x100, and the checksum is left as it was.
  Damaged.back() ^= 1;
  std::vector<UINT8> TooManyRecords = StoredVariable({{Ip4Config2DataTypeGateway, Router}});
  TooManyRecords[2] = 2;
  TooManyRecords[0] = static_cast<UINT8>(TooManyRecords[0] - 2);  // the sum still folds to 0xFFFF
  // In the two-record gateway cases the variable has 4 + 24 + 8 = 36 bytes and the gateway lies at
  // 32. The claimed size 0xFFFFFFF0 is picked against 32-bit wrapping: 32 + 0xFFFFFFF0 wraps to
  // 16, which would seem to lie inside. The three-byte case already sums to 0xFFFF, so it is its
  // length that must get it refused, not its checksum.
  const Case Cases[] = {
      {"both records", StoredVariable({{Ip4Config2DataTypeGateway, Router}, {Ip4Config2DataTypeDnsServer, Server}}),
       EFI_SUCCESS, true, true},
      {"a gateway whose offset is past the end",
       StoredVariable({{Ip4Config2DataTypeGateway, Router, 0xFFF0}, {Ip4Config2DataTypeDnsServer, Server}}),
       EFI_SUCCESS, false, true},
      {"a gateway whose size reaches past the end",
       StoredVariable(
           {{Ip4Config2DataTypeGateway, Router, std::nullopt, 0xFFFFFFF0}, {Ip4Config2DataTypeDnsServer, Server}}),
       EFI_SUCCESS, false, true},
      {"an unknown type first", StoredVariable({{7, Router}, {Ip4Config2DataTypeDnsServer, Server}}), EFI_SUCCESS,
       false, true},
      {"a policy of the wrong size",
       StoredVariable({{Ip4Config2DataTypePolicy, {1, 0}}, {Ip4Config2DataTypeGateway, Router}}), EFI_SUCCESS, true,
       false},
      {"the interface information, which is never stored",
       StoredVariable(
           {{Ip4Config2DataTypeInterfaceInfo, std::vector<UINT8>(sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO), 0x41)},
            {Ip4Config2DataTypeGateway, Router}}),
       EFI_SUCCESS, true, false},
      {"a bad checksum", Damaged, EFI_NOT_FOUND, false, false},
      {"more records than the variable holds", TooManyRecords, EFI_NOT_FOUND, false, false},
      {"shorter than its head", {0xFF, 0xFF, 0}, EFI_NOT_FOUND, false, false},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.What);
    // Each case starts from a zeroed instance, so no item loaded by an earlier case can make a
    // later one pass.
    IP4_CONFIG2_INSTANCE Instance{};
    Ip4Config2InitDataItems(&Instance);
    // An exact-size copy: a read past it is caught.
    std::vector<UINT8> Copy = Each.Variable;
    EXPECT_EQ(Ip4Config2LoadVariable(&Instance, Copy.data(), Copy.size()), Each.Status);
    const IP4_CONFIG2_DATA_ITEM &Gateway = Instance.DataItem[Ip4Config2DataTypeGateway];
    const IP4_CONFIG2_DATA_ITEM &Dns = Instance.DataItem[Ip4Config2DataTypeDnsServer];
    EXPECT_EQ(Gateway.Status == EFI_SUCCESS, Each.Gateway);
    if (Each.Gateway) {
      EXPECT_EQ(std::vector<UINT8>(static_cast<UINT8 *>(Gateway.Data), static_cast<UINT8 *>(Gateway.Data) + 4), Router);
    }
    EXPECT_EQ(Dns.Status == EFI_SUCCESS, Each.Dns);
    // No case may change the policy. The two-byte policy record starts with 1, the value for DHCP,
    // so taking it despite its size would show here.
    EXPECT_EQ(Instance.Policy, static_cast<UINT32>(Ip4Config2PolicyStatic));
    // The stored interface information is filled with 0x41, so a loader that accepted it would
    // leave a name that is not empty.
    EXPECT_EQ(Instance.InterfaceInfo.Name[0], 0) << "the interface's own name stays";
    // The instance is a local that no driver stop will tidy up, so the buffers of the items
    // without a fixed size are freed here.
    for (IP4_CONFIG2_DATA_ITEM &Item : Instance.DataItem) {
      if (!Item.SizeFixed && Item.Data != nullptr) {
        FreePool(Item.Data);
      }
    }
  }
}

TEST_F(Ip4Config2Test, DamagedVariableIsReplacedByAFreshOneAtStart) {
  Configure();
  std::vector<UINT8> Damaged = Variable();
  // The policy is the first record, so its data ends the variable. The flip turns its last byte
  // from 0 into 0x55 while the checksum stays old.
  Damaged[Damaged.size() - 1] ^= 0x55;
  ASSERT_EQ(gRT->SetVariable(IpSb->MacString, &gEfiIp4Config2ProtocolGuid, 3, Damaged.size(), Damaged.data()),
            EFI_SUCCESS);
  // The transmit member is put back before the driver is stopped, while IpSb still leads to it.
  IpSb->Mnp->Transmit = OriginalTransmit;
  ASSERT_EQ(gIp4DriverBinding.Stop(&gIp4DriverBinding, Card(), 0, nullptr), EFI_SUCCESS);
  // Stop ends the service that IpSb points to. The pointer stays null until the new service is
  // found through the binding protocol that Start puts on the card.
  IpSb = nullptr;
  ASSERT_EQ(gIp4DriverBinding.Start(&gIp4DriverBinding, Card(), nullptr), EFI_SUCCESS);
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Card(), &gEfiIp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding)),
            EFI_SUCCESS);
  IpSb = IP4_SERVICE_FROM_PROTOCOL(Binding);
  // The address and gateway that Configure() had stored are gone too: one damaged byte costs the
  // whole variable, not just the record it lies in.
  EXPECT_EQ(Variable(), StoredVariable({{Ip4Config2DataTypePolicy, PolicyBytes(0)}}));
  EXPECT_EQ(Shown().first, (Ip4{0, 0, 0, 0}));
}

TEST_F(Ip4Config2Test, StaticSettingsAreReplayedByTheNextStart) {
  Configure();
  SetDns(Bytes({{10, 0, 2, 3}}), EFI_SUCCESS);
  const std::vector<UINT8> Stored = Variable();
  IpSb->Mnp->Transmit = OriginalTransmit;
  // What the driver held in memory goes with this stop, so the settings checked below must come
  // from the variable.
  ASSERT_EQ(gIp4DriverBinding.Stop(&gIp4DriverBinding, Card(), 0, nullptr), EFI_SUCCESS);
  IpSb = nullptr;
  ASSERT_EQ(gIp4DriverBinding.Start(&gIp4DriverBinding, Card(), nullptr), EFI_SUCCESS);
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Card(), &gEfiIp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding)),
            EFI_SUCCESS);
  IpSb = IP4_SERVICE_FROM_PROTOCOL(Binding);
  EXPECT_EQ(Shown(), (std::pair<Ip4, std::vector<Ip4>>{kSlirpFirstLease, {kSlirpGateway}}));
  std::vector<UINT8> Dns;
  EXPECT_EQ(Get(Ip4Config2DataTypeDnsServer, Dns), EFI_SUCCESS);
  EXPECT_EQ(Dns, Bytes({{10, 0, 2, 3}}));
  // Replaying the settings leaves the same bytes in the variable, with the records in the same
  // order.
  EXPECT_EQ(Variable(), Stored);
}

TEST_F(Ip4Config2Test, PolicyChangeEmptiesTheItemsAndTellsTheirWatchers) {
  Configure();
  SetDns(Bytes({{10, 0, 2, 3}}), EFI_SUCCESS);
  // One event per data type, indexed by the type's own value, so Events[1] below is the one
  // already registered for the policy.
  std::array<EFI_EVENT, Ip4Config2DataTypeMaximum> Events{};
  for (UINTN Type = 0; Type < Events.size(); Type++) {
    ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Events[Type]), EFI_SUCCESS);
    ASSERT_EQ(Config()->RegisterDataNotify(Config(), static_cast<EFI_IP4_CONFIG2_DATA_TYPE>(Type), Events[Type]),
              EFI_SUCCESS);
  }
  // Registering the same event twice for one type is refused.
  EXPECT_EQ(Config()->RegisterDataNotify(Config(), Ip4Config2DataTypePolicy, Events[1]), EFI_ACCESS_DENIED);
  // The same policy changes nothing, but its watchers hear of the call.
  EXPECT_EQ(SetPolicy(Ip4Config2PolicyStatic), EFI_SUCCESS);
  // CheckEvent also clears a signalled event. That is why the check after the change to DHCP sees
  // a new signal and not this one.
  EXPECT_EQ(Bs->CheckEvent(Events[Ip4Config2DataTypePolicy]), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Events[Ip4Config2DataTypeGateway]), EFI_NOT_READY);

  // No DHCP4 driver is there: the policy still takes, the run waits.
  EXPECT_EQ(SetPolicy(Ip4Config2PolicyDhcp), EFI_SUCCESS);
  // The loop starts at the policy and so leaves out the interface information, about whose event
  // nothing is claimed here.
  for (UINTN Type = Ip4Config2DataTypePolicy; Type < Events.size(); Type++) {
    EXPECT_EQ(Bs->CheckEvent(Events[Type]), EFI_SUCCESS) << Type;
  }
  std::vector<UINT8> Out;
  for (auto Type : {Ip4Config2DataTypeManualAddress, Ip4Config2DataTypeGateway, Ip4Config2DataTypeDnsServer}) {
    EXPECT_EQ(Get(Type, Out), EFI_NOT_FOUND) << Type;
  }
  EXPECT_EQ(Shown().first, (Ip4{0, 0, 0, 0}));
  EXPECT_EQ(Variable(), StoredVariable({{Ip4Config2DataTypePolicy, PolicyBytes(1)}}));
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual{Address(kSlirpFirstLease), Address(kMask24)};
  // Under DHCP the address and the servers belong to the lease, so the setter turns them away even
  // though the same values were accepted under the static policy.
  EXPECT_EQ(Config()->SetData(Config(), Ip4Config2DataTypeManualAddress, sizeof(Manual), &Manual), EFI_WRITE_PROTECTED);
  SetDns(Bytes({{10, 0, 2, 3}}), EFI_WRITE_PROTECTED);
  // Four bytes are too few for the interface information, yet the expected answer is write
  // protection, not a complaint about the size.
  EXPECT_EQ(Config()->SetData(Config(), Ip4Config2DataTypeInterfaceInfo, 4, &Manual), EFI_WRITE_PROTECTED);

  // Going back to static does not bring the old settings back, so they are set again before the
  // size is compared.
  EXPECT_EQ(SetPolicy(Ip4Config2PolicyStatic), EFI_SUCCESS);
  Configure();
  SetDns(Bytes({{10, 0, 2, 3}}), EFI_SUCCESS);
  EXPECT_EQ(Variable().size(), 72u) << "servers set by hand are stored again";
  for (UINTN Type = 0; Type < Events.size(); Type++) {
    EXPECT_EQ(Config()->UnregisterDataNotify(Config(), static_cast<EFI_IP4_CONFIG2_DATA_TYPE>(Type), Events[Type]),
              EFI_SUCCESS);
    // The second call finds nothing, which shows that the first removed the registration. The
    // event is closed after that, when the driver no longer has it registered.
    EXPECT_EQ(Config()->UnregisterDataNotify(Config(), static_cast<EFI_IP4_CONFIG2_DATA_TYPE>(Type), Events[Type]),
              EFI_NOT_FOUND);
    Bs->CloseEvent(Events[Type]);
  }
}

// A DHCP4 service on the card whose one child is bound at once to the
// lease the test gives it, or runs until the test signals its end.
struct Lease {
  Ip4 Station;
  Ip4 Mask;
  Ip4 Router;
  std::vector<UINT8> DnsOption;  // the option's data; none when empty
};

// Any member the runs call besides the mode and the parse: it succeeds.
constexpr auto Succeeds = [](auto...) -> EFI_STATUS { return EFI_SUCCESS; };

// Put one on the card before choosing the DHCP policy. The service functions are given no context,
// so they find their object through the static Current, and therefore just one double may exist at
// a time. Set Given and Bound before the step that makes the driver read them.
class Dhcp4Double {
 public:
  Dhcp4Double(EFI_BOOT_SERVICES *Bs, EFI_HANDLE Card) : Bs_(Bs), Card_(Card) {
    Current = this;
    // Card_ already names a handle, so the protocol is added to the card itself, where a driver
    // working on that card can look for it.
    EXPECT_EQ(
        Bs_->InstallProtocolInterface(&Card_, &gEfiDhcp4ServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE, &Binding_),
        EFI_SUCCESS);
  }
  ~Dhcp4Double() {
    Bs_->UninstallProtocolInterface(Card_, &gEfiDhcp4ServiceBindingProtocolGuid, &Binding_);
    Current = nullptr;
  }

  Lease Given;
  bool Bound = true;  // false: a run goes on until the test ends it
  // Children counts those alive now and goes back to 0 after a finished run. Runs counts every
  // child ever created and never goes down.
  int Children = 0;
  int Runs = 0;

 private:
  static EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *Child) {
    Current->Children++;
    Current->Runs++;
    // Each child gets the same Protocol_ object, so a child carries no state of its own.
    return Current->Bs_->InstallProtocolInterface(Child, &gEfiDhcp4ProtocolGuid, EFI_NATIVE_INTERFACE,
                                                  &Current->Protocol_);
  }
  static EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE Child) {
    Current->Children--;
    return Current->Bs_->UninstallProtocolInterface(Child, &gEfiDhcp4ProtocolGuid, &Current->Protocol_);
  }
  static EFI_STATUS EFIAPI GetModeData(EFI_DHCP4_PROTOCOL *, EFI_DHCP4_MODE_DATA *Mode) {
    *Mode = {};
    // The state is read from Bound at the time of the call. A test can therefore let a run begin
    // unfinished and turn it into a bound one later.
    Mode->State = Current->Bound ? Dhcp4Bound : Dhcp4Selecting;
    Mode->ClientAddress = Address(Current->Given.Station);
    Mode->SubnetMask = Address(Current->Given.Mask);
    Mode->RouterAddress = Address(Current->Given.Router);
    // The packet is all zeros and serves just as something to point at. The options come from
    // Parse, which ignores the packet it is given. The buffer belongs to the double, so the
    // pointer outlives this call.
    Current->Reply_.assign(sizeof(EFI_DHCP4_PACKET) + 64, 0);
    Mode->ReplyPacket = reinterpret_cast<EFI_DHCP4_PACKET *>(Current->Reply_.data());
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Parse(EFI_DHCP4_PROTOCOL *, EFI_DHCP4_PACKET *, UINT32 *Count,
                                 EFI_DHCP4_PACKET_OPTION *List[]) {
    const std::vector<UINT8> &Data = Current->Given.DnsOption;
    // A message type option first, then the servers.
    Current->Options_ = {53, 1, 5, 6, static_cast<UINT8>(Data.size())};
    Current->Options_.insert(Current->Options_.end(), Data.begin(), Data.end());
    // With no server data, the trailing code 6 and length 0 are still in the buffer but are not
    // counted, so the caller sees one option.
    const UINT32 Needed = Data.empty() ? 1 : 2;
    // A caller asks first with too small a count, learns the number it needs, and calls again with
    // a list of that size.
    if (*Count < Needed || List == nullptr) {
      *Count = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    *Count = Needed;
    List[0] = reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(Current->Options_.data());
    if (Needed == 2) {
      // The message type option takes 3 bytes, so the server option begins at 3. Both pointers
      // lead into Options_ and hold until the next Parse rebuilds it.
      List[1] = reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(Current->Options_.data() + 3);
    }
    return EFI_SUCCESS;
  }

  EFI_BOOT_SERVICES *Bs_;
  EFI_HANDLE Card_;
  std::vector<UINT8> Reply_;
  std::vector<UINT8> Options_;
  EFI_SERVICE_BINDING_PROTOCOL Binding_ = {CreateChild, DestroyChild};
  // The order must match the members of EFI_DHCP4_PROTOCOL: the mode first, the parse last and
  // seven plain successes between them. Starting a run thus signals nothing by itself; the driver
  // learns the outcome from GetModeData.
  EFI_DHCP4_PROTOCOL Protocol_ = {GetModeData, Succeeds, Succeeds, Succeeds, Succeeds,
                                  Succeeds,    Succeeds, Succeeds, Parse};
  static inline Dhcp4Double *Current = nullptr;
};

// GCC 12 at -O3 (the release build) takes the vectors inside this table as
// maybe uninitialized on the path that destroys a half-built table.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Two kinds of fault are told apart. A bad station address or mask throws away the whole lease,
// with its router and servers. A bad router or server is dropped alone and the address stays.
TEST_F(Ip4Config2Test, LeaseIsTakenOnlyAsATypedAddressWouldBe) {
  const Ip4 Zero = {0, 0, 0, 0};
  const Ip4 Dns = {10, 0, 2, 3};
  const struct {
    const char *What;
    Lease Given;
    Ip4 Station;
    std::vector<Ip4> Routers;
    std::vector<UINT8> Servers;  // empty: none
  } Cases[] = {
      {"a whole lease",
       {kSlirpFirstLease, kMask24, kSlirpGateway, Bytes({Dns})},
       kSlirpFirstLease,
       {kSlirpGateway},
       Bytes({Dns})},
      {"a mask with a hole", {kSlirpFirstLease, {255, 0, 255, 0}, kSlirpGateway, Bytes({Dns})}, Zero, {}, {}},
      {"the subnet's broadcast address", {{10, 0, 2, 255}, kMask24, kSlirpGateway, Bytes({Dns})}, Zero, {}, {}},
      {"the subnet's own address", {{10, 0, 2, 0}, kMask24, kSlirpGateway, Bytes({Dns})}, Zero, {}, {}},
      {"a multicast address", {{224, 0, 0, 9}, kMask24, kSlirpGateway, {}}, Zero, {}, {}},
      {"a router off the subnet", {kSlirpFirstLease, kMask24, {192, 0, 2, 1}, {}}, kSlirpFirstLease, {}, {}},
      {"servers the setter refuses, and repeats",
       {kSlirpFirstLease, kMask24, kSlirpGateway,
        Bytes({Zero, Dns, {255, 255, 255, 255}, Dns, {224, 0, 0, 1}, {192, 0, 2, 53}})},
       kSlirpFirstLease,
       {kSlirpGateway},
       Bytes({Dns, {192, 0, 2, 53}})},
      {"a server option of a broken length",
       {kSlirpFirstLease, kMask24, kSlirpGateway, {10, 0, 2, 3, 10}},
       kSlirpFirstLease,
       {kSlirpGateway},
       {}},
  };
  Dhcp4Double Dhcp(Bs, Card());
  for (const auto &Each : Cases) {
    SCOPED_TRACE(Each.What);
    Dhcp.Given = Each.Given;
    // The double reports itself bound at once, so the whole run takes place inside this call and
    // the results can be checked straight away. The call succeeds even when the lease is refused.
    ASSERT_EQ(SetPolicy(Ip4Config2PolicyDhcp), EFI_SUCCESS);
    EXPECT_EQ(Shown(), (std::pair<Ip4, std::vector<Ip4>>{Each.Station, Each.Routers}));
    std::vector<UINT8> Servers;
    // Servers is new for each case and Get leaves it alone on failure, so the comparison below
    // also holds when no servers are expected.
    EXPECT_EQ(Get(Ip4Config2DataTypeDnsServer, Servers), Each.Servers.empty() ? EFI_NOT_FOUND : EFI_SUCCESS);
    EXPECT_EQ(Servers, Each.Servers);
    EXPECT_EQ(Dhcp.Children, 0) << "the child goes once the run ends";
    // Learnt servers are never stored.
    EXPECT_EQ(Variable(), StoredVariable({{Ip4Config2DataTypePolicy, PolicyBytes(1)}}));
    // Back to static, so that the next case really changes the policy. Choosing DHCP again while a
    // lease is held would keep that lease and ignore the new one.
    EXPECT_EQ(SetPolicy(Ip4Config2PolicyStatic), EFI_SUCCESS);
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST_F(Ip4Config2Test, DhcpAgainAfterARunWithoutALeaseTriesOnceMore) {
  Dhcp4Double Dhcp(Bs, Card());
  Dhcp.Given = {{10, 0, 2, 255}, kMask24, kSlirpGateway, {}};
  ASSERT_EQ(SetPolicy(Ip4Config2PolicyDhcp), EFI_SUCCESS);
  EXPECT_EQ(Shown().first, (Ip4{0, 0, 0, 0}));
  Dhcp.Given = {kSlirpFirstLease, kMask24, kSlirpGateway, {}};
  ASSERT_EQ(SetPolicy(Ip4Config2PolicyDhcp), EFI_SUCCESS);
  EXPECT_EQ(Shown().first, kSlirpFirstLease);
  // Bound now: the same policy again keeps the lease.
  Dhcp.Given = {{10, 0, 2, 16}, kMask24, kSlirpGateway, {}};
  ASSERT_EQ(SetPolicy(Ip4Config2PolicyDhcp), EFI_SUCCESS);
  EXPECT_EQ(Shown().first, kSlirpFirstLease);
}

TEST_F(Ip4Config2Test, CablePluggedBackInAsksDhcpAgain) {
  Dhcp4Double Dhcp(Bs, Card());
  // The static policy has nothing to ask.
  IpSb->MediaPresent = FALSE;
  Run(240);
  // The link has come back, but under the static policy that must not create a child.
  EXPECT_EQ(Dhcp.Runs, 0);
  Dhcp.Given = {kSlirpFirstLease, kMask24, kSlirpGateway, {}};
  ASSERT_EQ(SetPolicy(Ip4Config2PolicyDhcp), EFI_SUCCESS);
  ASSERT_EQ(Dhcp.Runs, 1);
  // The second lease differs from the first, so the address checked at the end proves that the new
  // run's result was applied, not merely that a run took place.
  Dhcp.Given = {{10, 0, 2, 16}, kMask24, kSlirpGateway, {}};
  // The card reports its link up again at the next tick of the second timer.
  IpSb->MediaPresent = FALSE;
  Run(240);
  EXPECT_EQ(Dhcp.Runs, 2);
  EXPECT_EQ(Shown(), (std::pair<Ip4, std::vector<Ip4>>{{10, 0, 2, 16}, {kSlirpGateway}}));
}

TEST_F(Ip4Config2Test, RunEndsWithItsCompletionOrAPolicyChange) {
  Dhcp4Double Dhcp(Bs, Card());
  Dhcp.Given = {kSlirpFirstLease, kMask24, kSlirpGateway, {}};
  // The run stays open after SetPolicy returns, which leaves the child alive and the service
  // started but not configured.
  Dhcp.Bound = false;
  ASSERT_EQ(SetPolicy(Ip4Config2PolicyDhcp), EFI_SUCCESS);
  EXPECT_EQ(Dhcp.Children, 1);
  EXPECT_EQ(IpSb->State, IP4_SERVICE_STARTED);
  // A static policy in the middle of a run ends it with no address.
  ASSERT_EQ(SetPolicy(Ip4Config2PolicyStatic), EFI_SUCCESS);
  EXPECT_EQ(Dhcp.Children, 0);
  // The completion event goes with the run, so a late completion has nothing left to signal.
  EXPECT_EQ(IpSb->Ip4Config2Instance.Dhcp4Event, nullptr);
  EXPECT_EQ(Shown().first, (Ip4{0, 0, 0, 0}));
  // A run that completes bound gives the lease.
  ASSERT_EQ(SetPolicy(Ip4Config2PolicyDhcp), EFI_SUCCESS);
  ASSERT_NE(IpSb->Ip4Config2Instance.Dhcp4Event, nullptr);
  // Bound is set before the signal, so that the mode data already reports the lease when the
  // driver handles the completion.
  Dhcp.Bound = true;
  // The test signals the event in place of the DHCP4 driver, because the double never does so
  // itself. The outcome is looked at after Run().
  EXPECT_EQ(Bs->SignalEvent(IpSb->Ip4Config2Instance.Dhcp4Event), EFI_SUCCESS);
  Run(2);
  EXPECT_EQ(Dhcp.Children, 0);
  EXPECT_EQ(IpSb->State, IP4_SERVICE_CONFIGED);
  EXPECT_EQ(Shown(), (std::pair<Ip4, std::vector<Ip4>>{kSlirpFirstLease, {kSlirpGateway}}));
}

}  // namespace
}  // namespace Ip4Test
