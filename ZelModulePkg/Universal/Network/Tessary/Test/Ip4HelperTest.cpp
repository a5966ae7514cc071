// The driver's helpers on their own: option validation and the copies that
// go into fragments, station-address checks, the identification seed, and
// the route table with its cache.
#include "../Ip4Impl.h"

#include <HostPkg/DriverImageTest.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Each test gets a fresh machine and calls the driver's helpers directly, with no driver binding
// started and no network card in play.
class Ip4HelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = std::make_unique<Host::TestMachine>();
    Host::StartDrivers(*Machine_, {"HiiCompletionDxe"});
    // The helpers run inside the test program, so the libraries linked into it must be pointed at
    // this machine's tables. That has to follow the machine's creation and come before a test
    // allocates or creates events.
    RunLibraryConstructors(Machine_->ImageHandle(), Machine_->SystemTable());
  }
  std::unique_ptr<Host::TestMachine> Machine_;
};

// Builds an address in host order with the first octet on top: Ip(192, 0, 2, 5) is 0xC0000205.
// Only A is cast before its shift, because 192 << 24 does not fit a signed int, while B << 16
// does.
constexpr IP4_ADDR Ip(UINT8 A, UINT8 B, UINT8 C, UINT8 D) {
  return (static_cast<IP4_ADDR>(A) << 24) | (B << 16) | (C << 8) | D;
}

TEST_F(Ip4HelperTest, OptionListsAreValidatedAsReceivedOrAsSent) {
  // A route option holds type, length, pointer and 4-byte addresses, so length 7 means one address
  // and 6 is impossible. The pointer starts at 4 and may reach length + 1: 8 is "used up" for
  // length 7, while 12 is a multiple of 4 that only the upper bound refuses. A source route must
  // be used up when received and fresh when sent; a record route may be in either state.
  const struct {
    const char *What;
    std::vector<UINT8> Options;
    bool Received;
    bool Sent;
  } Cases[] = {
      {"no-operations and an end", {1, 1, 0, 0}, true, true},
      {"loose source route used up", {0x83, 7, 8, 1, 2, 3, 4, 0}, true, false},
      {"loose source route fresh", {0x83, 7, 4, 1, 2, 3, 4, 0}, false, true},
      {"strict source route fresh", {0x89, 7, 4, 1, 2, 3, 4, 0}, false, true},
      {"record route half full", {7, 11, 8, 1, 2, 3, 4, 0, 0, 0, 0, 0}, true, true},
      {"record route pointer not a multiple of 4", {7, 7, 5, 0, 0, 0, 0, 0}, false, false},
      {"record route pointer past its end", {7, 7, 12, 0, 0, 0, 0, 0}, false, false},
      {"record route of a length that is no address list", {7, 6, 4, 0, 0, 0, 0, 0}, false, false},
      {"unknown kind of length 1", {0x44, 1, 0, 0}, false, false},
      {"unknown kind longer than the list", {0x44, 9, 0, 0}, false, false},
      {"a length byte beyond the list", {1, 1, 1, 0x44}, false, false},
      {"unknown kind, well formed", {0x44, 4, 0, 0}, true, true},
  };
  for (const auto &Case : Cases) {
    // The length covers the whole list with its padding, a multiple of 4 in each row, so no row
    // fails merely for its size.
    const UINT32 Length = static_cast<UINT32>(Case.Options.size());
    EXPECT_EQ(Ip4OptionIsValid(Case.Options.data(), Length, TRUE), Case.Received) << Case.What;
    EXPECT_EQ(Ip4OptionIsValid(Case.Options.data(), Length, FALSE), Case.Sent) << Case.What;
  }
}

TEST_F(Ip4HelperTest, FragmentsCarryOnlyTheOptionsWithTheCopyBit) {
  const std::vector<UINT8> NopAndRecordRoute = {1, 7, 7, 4, 0, 0, 0, 0};
  const std::vector<UINT8> NopAndSourceRoute = {1, 0x83, 7, 4, 1, 2, 3, 4};
  // The copy bit is the top bit of the type: 0x83 has it, 7 does not. In the second row the record
  // route goes, the no-operation stays, and its single byte is padded with zeros to 4. A first
  // fragment takes the list as it is.
  const struct {
    const std::vector<UINT8> *Options;
    BOOLEAN First;
    std::vector<UINT8> Expected;
  } Cases[] = {
      {&NopAndRecordRoute, TRUE, NopAndRecordRoute},
      {&NopAndRecordRoute, FALSE, {1, 0, 0, 0}},
      {&NopAndSourceRoute, FALSE, NopAndSourceRoute},
  };
  for (const auto &Case : Cases) {
    UINT32 Length = 0;
    // The helper is called twice: without a buffer it reports the length needed, with one it fills
    // it. The second call depends on the Length left by the first.
    EXPECT_EQ(Ip4CopyOption(Case.Options->data(), 8, Case.First, nullptr, &Length), EFI_BUFFER_TOO_SMALL);
    ASSERT_EQ(Length, Case.Expected.size());
    // The 0xEE filling makes the padding visible: the zeros in {1, 0, 0, 0} can then come only
    // from the helper.
    std::vector<UINT8> Copy(Length, 0xEE);
    EXPECT_EQ(Ip4CopyOption(Case.Options->data(), 8, Case.First, Copy.data(), &Length), EFI_SUCCESS);
    EXPECT_EQ(Copy, Case.Expected);
  }
  // Nothing to copy is no header growth; a list cut inside an option stops
  // the copy there.
  const std::vector<UINT8> RecordRouteOnly = {7, 7, 4, 0, 0, 0, 0};
  // Starts at 99 so that the 0 expected below must have been written by the helper.
  UINT32 Length = 99;
  EXPECT_EQ(Ip4CopyOption(RecordRouteOnly.data(), 7, FALSE, nullptr, &Length), EFI_SUCCESS);
  EXPECT_EQ(Length, 0u);
  const std::vector<UINT8> Cut = {1, 0x83, 40};
  Length = 0;
  // The option at index 1 claims 40 bytes where 2 are left, so only the no-operation counts, and 1
  // byte rounds up to 4. First is TRUE here, which rules out the copy bit as the reason.
  EXPECT_EQ(Ip4CopyOption(Cut.data(), 3, TRUE, nullptr, &Length), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Length, 4u);
}

TEST_F(Ip4HelperTest, StationAddressesAreUnicastOnAContiguousMask) {
  const struct {
    IP4_ADDR Address;
    IP4_ADDR Mask;
    bool Valid;
  } Cases[] = {
      {Ip(192, 0, 2, 5), Ip(255, 255, 255, 0), true},
      {Ip(192, 0, 2, 0), Ip(255, 255, 255, 0), false},
      {Ip(192, 0, 2, 255), Ip(255, 255, 255, 0), false},
      {Ip(224, 0, 0, 5), Ip(255, 255, 255, 0), false},
      {Ip(240, 0, 0, 5), Ip(255, 255, 255, 0), false},
      {Ip(192, 0, 2, 5), Ip(255, 0, 255, 0), false},
      {0, 0, true},
      {Ip(192, 0, 2, 5), 0, false},
      {Ip(10, 1, 2, 3), Ip(255, 0, 0, 0), true},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(Ip4StationAddressValid(Case.Address, Case.Mask), Case.Valid) << std::hex << Case.Address;
  }
}

TEST_F(Ip4HelperTest, TheIdentificationSeedFollowsTheLinearCongruence) {
  EXPECT_EQ(Ip4IdentificationSeed(0), 12345);
  EXPECT_EQ(Ip4IdentificationSeed(1), static_cast<UINT16>(1103515245U + 12345U));
  // The seed that makes x = 0xFFFFFFFF gives 0: solve with the inverse of
  // the odd multiplier modulo 2^32 (Newton's iteration).
  UINT32 Inverse = 1103515245U;
  // Each step doubles the number of correct low bits. An odd number is its own inverse modulo 8,
  // so the start has 3 good bits, followed by 6, 12, 24 and 48; five steps are more than enough
  // for 32.
  for (int Step = 0; Step < 5; Step++) {
    Inverse *= 2 - 1103515245U * Inverse;
  }
  ASSERT_EQ(Inverse * 1103515245U, 1u);
  // The inverse cancels the multiplier, leaving 0xFFFFFFFF - 12345 + 12345. Cutting 0xFFFFFFFF to
  // 16 bits would give 0xFFFF, so the expected 0 shows that this value is reduced to 0 before the
  // cut.
  EXPECT_EQ(Ip4IdentificationSeed((0xFFFFFFFFU - 12345U) * Inverse), 0);
}

TEST_F(Ip4HelperTest, RoutesMatchTheLongestPrefixOverTheTableAndItsNext) {
  IP4_ROUTE_TABLE *Defaults = Ip4CreateRouteTable();
  IP4_ROUTE_TABLE *Own = Ip4CreateRouteTable();
  ASSERT_NE(Defaults, nullptr);
  ASSERT_NE(Own, nullptr);
  // A search that starts at Own goes on into Defaults, so the longest prefix has to be found
  // across both tables and not just in the first that matches.
  Own->Next = Defaults;
  ASSERT_EQ(Ip4AddRoute(Defaults, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), Ip(192, 0, 2, 1)), EFI_SUCCESS);
  // Gateway 0 marks a directly connected network: the next hop is then the destination itself, as
  // the first row below expects.
  ASSERT_EQ(Ip4AddRoute(Own, Ip(10, 1, 0, 0), Ip(255, 255, 0, 0), 0), EFI_SUCCESS);
  ASSERT_EQ(Ip4AddRoute(Defaults, 0, 0, Ip(192, 0, 2, 254)), EFI_SUCCESS);
  EXPECT_EQ(Ip4AddRoute(Defaults, 0, 0, Ip(192, 0, 2, 254)), EFI_ACCESS_DENIED);
  const struct {
    IP4_ADDR Destination;
    IP4_ADDR NextHop;
  } Cases[] = {
      {Ip(10, 1, 2, 3), Ip(10, 1, 2, 3)},
      {Ip(10, 2, 0, 1), Ip(192, 0, 2, 1)},
      {Ip(198, 51, 100, 9), Ip(192, 0, 2, 254)},
  };
  for (const auto &Case : Cases) {
    // The caller gets a hold on the decision and must give it back; the cache keeps its own, so
    // the entry can still be found afterwards.
    IP4_ROUTE_CACHE_ENTRY *Decision = Ip4Route(Own, Case.Destination, Ip(192, 0, 2, 7));
    ASSERT_NE(Decision, nullptr);
    EXPECT_EQ(Decision->NextHop, Case.NextHop) << std::hex << Case.Destination;
    Ip4FreeRouteCacheEntry(Decision);
  }
  // A second gateway for the same network is a second route, found first.
  ASSERT_EQ(Ip4AddRoute(Defaults, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), Ip(192, 0, 2, 2)), EFI_SUCCESS);
  IP4_ROUTE_CACHE_ENTRY *Decision = Ip4Route(Own, Ip(10, 9, 9, 9), 0);
  ASSERT_NE(Decision, nullptr);
  EXPECT_EQ(Decision->NextHop, Ip(192, 0, 2, 2));
  Ip4FreeRouteCacheEntry(Decision);
  // Deleting a route drops the decisions made from it.
  ASSERT_EQ(Ip4DeleteRoute(Own, Ip(10, 1, 0, 0), Ip(255, 255, 0, 0), 0), EFI_SUCCESS);
  EXPECT_EQ(Ip4DeleteRoute(Own, Ip(10, 1, 0, 0), Ip(255, 255, 0, 0), 0), EFI_NOT_FOUND);
  EXPECT_EQ(Ip4FindRouteCache(Own, Ip(10, 1, 2, 3), Ip(192, 0, 2, 7)), nullptr);
  Decision = Ip4Route(Own, Ip(10, 1, 2, 3), Ip(192, 0, 2, 7));
  ASSERT_NE(Decision, nullptr);
  EXPECT_EQ(Decision->NextHop, Ip(192, 0, 2, 2));
  Ip4FreeRouteCacheEntry(Decision);

  // The rows for the mode data: both tables, the most specific first.
  IP4_INSTANCE Instance{};
  Instance.RouteTable = Own;
  ASSERT_EQ(Ip4AddRoute(Own, Ip(192, 0, 2, 0), Ip(255, 255, 255, 0), 0), EFI_SUCCESS);
  ASSERT_EQ(Ip4AddRoute(Own, Ip(192, 0, 2, 77), Ip(255, 255, 255, 255), Ip(192, 0, 2, 1)), EFI_SUCCESS);
  ASSERT_EQ(Ip4BuildEfiRouteTable(&Instance), EFI_SUCCESS);
  // Two rows come from Own (/32 and /24) and three from Defaults (two /8 and the default route).
  ASSERT_EQ(Instance.RouteRowCount, 5u);
  const UINT8 Masks[] = {32, 24, 8, 8, 0};
  for (UINT32 Row = 0; Row < 5; Row++) {
    EXPECT_EQ(NetGetMaskLength(Ip4FromEfi(Instance.RouteRows[Row].SubnetMask)), Masks[Row]) << Row;
  }
  // The rows are a pool allocation that the test must free. Own goes before Defaults because its
  // Next still points there.
  FreePool(Instance.RouteRows);
  Ip4FreeRouteTable(Own);
  Ip4FreeRouteTable(Defaults);
}

TEST_F(Ip4HelperTest, ACacheBucketKeepsTheSixtyThreeMostRecentDecisions) {
  IP4_ROUTE_TABLE *Table = Ip4CreateRouteTable();
  ASSERT_EQ(Ip4AddRoute(Table, 0, 0, Ip(192, 0, 2, 1)), EFI_SUCCESS);
  // Destinations 31 apart share a bucket for source 0.
  std::vector<IP4_ADDR> Destinations;
  for (UINT32 Index = 0; Index < 64; Index++) {
    // Steps of the hash size keep the remainder the same, so all 64 destinations compete for one
    // bucket.
    Destinations.push_back(Ip(198, 51, 0, 0) + Index * IP4_ROUTE_CACHE_HASH_VALUE);
  }
  for (IP4_ADDR Destination : Destinations) {
    Ip4FreeRouteCacheEntry(Ip4Route(Table, Destination, 0));
    // After the second insertion the first destination is looked up again, which leaves the second
    // as the oldest. The 64th insertion therefore pushes out Destinations[1]; without this hit it
    // would be Destinations[0].
    if (Destination == Destinations[1]) {
      // A hit moves the first to the head again.
      Ip4FreeRouteCacheEntry(Ip4Route(Table, Destinations[0], 0));
    }
  }
  IP4_ROUTE_CACHE_ENTRY *Found = Ip4FindRouteCache(Table, Destinations[1], 0);
  EXPECT_EQ(Found, nullptr) << "the least recently used went";
  Found = Ip4FindRouteCache(Table, Destinations[0], 0);
  ASSERT_NE(Found, nullptr);
  Ip4FreeRouteCacheEntry(Found);
  UINTN Count = 0;
  // With source 0 the bucket is simply the destination modulo the hash size. The walk ends when
  // the circular list returns to its head.
  LIST_ENTRY *Bucket = &Table->Cache.CacheBucket[Destinations[0] % IP4_ROUTE_CACHE_HASH_VALUE];
  for (LIST_ENTRY *Entry = Bucket->ForwardLink; Entry != Bucket; Entry = Entry->ForwardLink) {
    Count++;
  }
  EXPECT_EQ(Count, 63u);
  Ip4FreeRouteTable(Table);
}

TEST_F(Ip4HelperTest, TransmitLengthsThatWrapAreRefused) {
  UINT8 Byte = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Machine_->BootServices()->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Event), EFI_SUCCESS);
  IP4_INTERFACE Interface{};
  // The transmit data ends in a table of one fragment; More lies directly behind it and serves as
  // the second entry.
  struct {
    EFI_IP4_TRANSMIT_DATA Data;
    EFI_IP4_FRAGMENT_DATA More[1];
  } Tx{};
  Tx.Data.FragmentCount = 2;
  // 0xFFFFFFFF + 101 is 0x100000064, which is 100 in 32 bits and would match the first row's
  // total. The second row's total matches neither sum, so its different status shows that the size
  // is judged first.
  Tx.Data.FragmentTable[0] = {0xFFFFFFFFU, &Byte};
  Tx.More[0] = {101, &Byte};
  EFI_IP4_COMPLETION_TOKEN Token{};
  Token.Event = Event;
  Token.Packet.TxData = &Tx.Data;
  const struct {
    UINT32 Total;
    EFI_STATUS Expected;
  } Cases[] = {
      {100, EFI_INVALID_PARAMETER},    // the 32-bit sum of the two lengths
      {0x10000, EFI_BAD_BUFFER_SIZE},  // more than a packet holds
  };
  for (const auto &Case : Cases) {
    Tx.Data.TotalDataLength = Case.Total;
    EXPECT_EQ(Ip4TxTokenValid(&Token, &Interface, FALSE), Case.Expected) << Case.Total;
  }
  // Lengths that do add up are accepted; with the options' header, a
  // datagram past 65,535 bytes is not.
  Tx.Data.FragmentTable[0].FragmentLength = 65000;
  // 65000 + 515 is 65515, and with a 20-byte header exactly 65535. The 4 option bytes added below
  // make it 65539; they form a valid list, so only the size can be refused.
  Tx.More[0].FragmentLength = 515;
  Tx.Data.TotalDataLength = 65515;
  EXPECT_EQ(Ip4TxTokenValid(&Token, &Interface, FALSE), EFI_SUCCESS);
  UINT8 Options[4] = {1, 1, 1, 0};
  Tx.Data.OptionsLength = 4;
  Tx.Data.OptionsBuffer = Options;
  EXPECT_EQ(Ip4TxTokenValid(&Token, &Interface, FALSE), EFI_BAD_BUFFER_SIZE);
  Machine_->BootServices()->CloseEvent(Event);
}

TEST_F(Ip4HelperTest, InterfacesAreNamedByTheSmallestFreeIndexInDecimal) {
  // The name of the stored settings' variable.
  static CHAR16 MacString[] = u"025A454C0001";
  std::vector<std::unique_ptr<IP4_SERVICE>> Services;
  // Eleven services take indexes 0 to 10, so the names cross from one digit to two.
  for (int Index = 0; Index < 11; Index++) {
    // Each record has its own allocation, so its address and that of the instance inside it stay
    // the same while the vector grows.
    Services.push_back(std::make_unique<IP4_SERVICE>());
    Services.back()->Signature = IP4_SERVICE_SIGNATURE;
    Services.back()->MacString = MacString;
    ASSERT_EQ(Ip4Config2InitInstance(&Services.back()->Ip4Config2Instance), EFI_SUCCESS);
  }
  auto Name = [](IP4_SERVICE &Service) { return std::u16string(Service.Ip4Config2Instance.InterfaceInfo.Name); };
  EXPECT_EQ(Name(*Services[0]), u"eth0");
  EXPECT_EQ(Name(*Services[9]), u"eth9");
  EXPECT_EQ(Name(*Services[10]), u"eth10");
  // A freed index is the next one taken.
  Ip4Config2CleanInstance(&Services[0]->Ip4Config2Instance);
  // Indexes 1 to 10 are still taken, so eth0 shows that the gap is filled and not that counting
  // goes on to eth11.
  IP4_SERVICE Again{};
  Again.Signature = IP4_SERVICE_SIGNATURE;
  Again.MacString = MacString;
  ASSERT_EQ(Ip4Config2InitInstance(&Again.Ip4Config2Instance), EFI_SUCCESS);
  EXPECT_EQ(Name(Again), u"eth0");
  Ip4Config2CleanInstance(&Again.Ip4Config2Instance);
  // Index 0 was cleaned above, so this starts at 1. Each instance is cleaned before its service
  // record is freed with the vector.
  for (int Index = 1; Index < 11; Index++) {
    Ip4Config2CleanInstance(&Services[Index]->Ip4Config2Instance);
  }
}

}  // namespace
