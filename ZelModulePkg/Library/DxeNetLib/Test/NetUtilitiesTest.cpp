// IPv4 address classification, lists, maps, the random seed and the
// default unload.
#include <Library/BaseLib.h>
#include <Library/NetLib.h>

#include <Protocol/ComponentName2.h>
#include <Protocol/DriverBinding.h>

#include <HostPkg/FirmwareTestMachine.h>

#include <vector>

using NetUtilitiesTest = FirmwareMachineTest;

namespace {

constexpr IP4_ADDR Ip(UINT8 A, UINT8 B, UINT8 C, UINT8 D) {
  return (IP4_ADDR)A << 24 | (IP4_ADDR)B << 16 | (IP4_ADDR)C << 8 | D;
}

TEST_F(NetUtilitiesTest, MaskLengthAndClass) {
  const struct {
    IP4_ADDR Mask;
    INTN Length;
  } Masks[] = {{Ip(255, 255, 255, 0), 24},   {0, 0},
               {Ip(255, 255, 255, 255), 32}, {Ip(255, 0, 255, 0), 33},
               {Ip(128, 0, 0, 0), 1},        {Ip(255, 255, 255, 254), 31},
               {Ip(0, 0, 0, 255), 33}};
  for (const auto &Each : Masks) {
    EXPECT_EQ(NetGetMaskLength(Each.Mask), Each.Length) << std::hex << Each.Mask;
  }
  for (INTN Length = 0; Length <= IP4_MASK_MAX; Length++) {
    EXPECT_EQ(NetGetMaskLength(mNetMaskTable[Length]), Length);
  }
  const struct {
    IP4_ADDR Addr;
    INTN Class;
  } Classes[] = {{Ip(224, 0, 0, 1), 4},       {Ip(240, 0, 0, 1), 5},
                 {Ip(127, 0, 0, 1), 1},       {Ip(128, 0, 0, 0), 2},
                 {Ip(191, 255, 0, 1), 2},     {Ip(192, 168, 1, 1), 3},
                 {Ip(223, 0, 0, 0), 3},       {Ip(239, 9, 9, 9), 4},
                 {Ip(255, 255, 255, 255), 5}, {0, 1}};
  for (const auto &Each : Classes) {
    EXPECT_EQ(NetGetIpClass(Each.Addr), Each.Class) << std::hex << Each.Addr;
  }
}

TEST_F(NetUtilitiesTest, UnicastNeedsAHostPartThatIsNeitherZerosNorOnes) {
  const struct {
    IP4_ADDR Ip, Mask;
    bool Unicast;
  } Cases[] = {
      {Ip(10, 0, 0, 1), Ip(255, 0, 0, 0), true},           {Ip(10, 255, 255, 255), Ip(255, 0, 0, 0), false},
      {Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), false},          {0, Ip(255, 0, 0, 0), false},
      {Ip(255, 255, 255, 255), Ip(255, 0, 0, 0), false},   {Ip(192, 168, 1, 7), Ip(255, 255, 255, 0), true},
      {Ip(192, 168, 1, 7), Ip(255, 255, 255, 255), false}, {Ip(192, 168, 1, 6), Ip(255, 255, 255, 254), false},
      {Ip(192, 168, 1, 7), Ip(255, 255, 255, 254), false},
  };
  for (const auto &Each : Cases) {
    EXPECT_EQ(NetIp4IsUnicast(Each.Ip, Each.Mask), Each.Unicast ? TRUE : FALSE)
        << std::hex << Each.Ip << "/" << Each.Mask;
  }
  EXPECT_ASSERTS(NetIp4IsUnicast(Ip(10, 0, 0, 1), 0), "NetMask != 0");
}

TEST_F(NetUtilitiesTest, SeedMovesWithTheMonotonicCount) {
  // The time may stand still between the calls; the count never does.
  EXPECT_NE(NetRandomSeed(), NetRandomSeed());
}

struct Node {
  LIST_ENTRY Link;
  int Id;
};

std::vector<int> Ids(LIST_ENTRY *List) {
  std::vector<int> Found;
  for (LIST_ENTRY *Link = List->ForwardLink; Link != List; Link = Link->ForwardLink) {
    Found.push_back(BASE_CR(Link, Node, Link)->Id);
  }
  return Found;
}

TEST_F(NetUtilitiesTest, ListHeadRemovalAndInsertion) {
  LIST_ENTRY List;
  InitializeListHead(&List);
  EXPECT_EQ(NetListRemoveHead(&List), nullptr);
  Node Nodes[3] = {{{}, 0}, {{}, 1}, {{}, 2}};
  InsertNodeAtTail(&List, &Nodes[0].Link);
  InsertNodeAtTail(&List, &Nodes[2].Link);
  NetListInsertBefore(&Nodes[2].Link, &Nodes[1].Link);
  EXPECT_EQ(Ids(&List), (std::vector<int>{0, 1, 2}));
  LIST_ENTRY *First = NetListRemoveHead(&List);
  EXPECT_EQ(First, &Nodes[0].Link);
  EXPECT_EQ(First->ForwardLink, nullptr);
  EXPECT_EQ(First->BackLink, nullptr);
  EXPECT_EQ(Ids(&List), (std::vector<int>{1, 2}));
}

struct Destroyer {
  int Calls = 0;
  int RemoveFrom = 1 << 30;  // ids at or above this are unlinked
  int FailAt = -1;
  static EFI_STATUS EFIAPI Call(LIST_ENTRY *Entry, VOID *Context) {
    auto *Self = static_cast<Destroyer *>(Context);
    Self->Calls++;
    if (Self->Calls == Self->FailAt) {
      return EFI_ACCESS_DENIED;
    }
    if (BASE_CR(Entry, Node, Link)->Id >= Self->RemoveFrom) {
      RemoveListNode(Entry);
    }
    return EFI_SUCCESS;
  }
};

TEST_F(NetUtilitiesTest, DestroyLinkListRunsUntilTheListStopsShrinking) {
  const struct {
    int RemoveFrom, FailAt;
    EFI_STATUS Status;
    int Calls;
    UINTN Left;
  } Cases[] = {
      {1 << 30, -1, EFI_SUCCESS, 8, 4},  // removes nothing: two passes
      {0, -1, EFI_SUCCESS, 4, 0},        // removes everything in one pass
      // Each removal starts the pass again from the first entry: 0 1 2, 0 1 3,
      // 0 1; then a second pass over the two left.
      {2, -1, EFI_SUCCESS, 3 + 3 + 2 + 2, 2},
      {1 << 30, 3, EFI_ACCESS_DENIED, 3, 99},
  };
  for (const auto &Each : Cases) {
    SCOPED_TRACE(Each.RemoveFrom);
    LIST_ENTRY List;
    InitializeListHead(&List);
    Node Nodes[4] = {{{}, 0}, {{}, 1}, {{}, 2}, {{}, 3}};
    for (Node &Each : Nodes) {
      InsertNodeAtTail(&List, &Each.Link);
    }
    Destroyer Callback;
    Callback.RemoveFrom = Each.RemoveFrom;
    Callback.FailAt = Each.FailAt;
    UINTN Left = 99;
    EXPECT_EQ(NetDestroyLinkList(&List, Destroyer::Call, &Callback, &Left), Each.Status);
    EXPECT_EQ(Callback.Calls, Each.Calls);
    EXPECT_EQ(Left, Each.Left);
  }
  EXPECT_EQ(NetDestroyLinkList(nullptr, Destroyer::Call, nullptr, nullptr), EFI_INVALID_PARAMETER);
  LIST_ENTRY Empty;
  InitializeListHead(&Empty);
  EXPECT_EQ(NetDestroyLinkList(&Empty, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(NetUtilitiesTest, HandleBufferMembership) {
  int A, B, C;
  EFI_HANDLE Handles[] = {&A, &B};
  EXPECT_TRUE(NetIsInHandleBuffer(&B, 2, Handles));
  EXPECT_FALSE(NetIsInHandleBuffer(&B, 1, Handles));
  EXPECT_FALSE(NetIsInHandleBuffer(&C, 2, Handles));
  EXPECT_FALSE(NetIsInHandleBuffer(&A, 0, Handles));
  EXPECT_FALSE(NetIsInHandleBuffer(&A, 2, nullptr));
}

UINTN Length(LIST_ENTRY *List) {
  UINTN Count = 0;
  for (LIST_ENTRY *Link = List->ForwardLink; Link != List; Link = Link->ForwardLink) {
    Count++;
  }
  return Count;
}

TEST_F(NetUtilitiesTest, MapItemsComeInBatchesAndAreReused) {
  NET_MAP Map;
  NetMapInit(&Map);
  EXPECT_TRUE(NetMapIsEmpty(&Map));
  int Keys[66];
  for (int Index = 0; Index < 64; Index++) {
    ASSERT_EQ(NetMapInsertTail(&Map, &Keys[Index], nullptr), EFI_SUCCESS);
  }
  EXPECT_EQ(Length(&Map.Recycled), 0u);
  ASSERT_EQ(NetMapInsertTail(&Map, &Keys[64], &Keys[0]), EFI_SUCCESS);
  EXPECT_EQ(Length(&Map.Recycled), 63u) << "a second batch of 64";
  EXPECT_EQ(Map.Count, 65u);

  NET_MAP_ITEM *Item = NetMapFindKey(&Map, &Keys[10]);
  ASSERT_NE(Item, nullptr);
  VOID *Value = &Keys[65];
  EXPECT_EQ(NetMapRemoveItem(&Map, Item, &Value), &Keys[10]);
  EXPECT_EQ(Value, nullptr);
  EXPECT_FALSE(NetItemInMap(&Map, Item));
  ASSERT_EQ(NetMapInsertTail(&Map, &Keys[10], nullptr), EFI_SUCCESS);
  EXPECT_EQ(NetMapFindKey(&Map, &Keys[10]), Item) << "the removed item is used again";
  EXPECT_EQ(Length(&Map.Recycled), 63u);

  EXPECT_EQ(NetMapRemoveHead(&Map, &Value), &Keys[0]);
  NetMapClean(&Map);
  EXPECT_EQ(Map.Count, 0u);
  EXPECT_TRUE(IsListEmpty(&Map.Used));
  EXPECT_TRUE(IsListEmpty(&Map.Recycled));
}

TEST_F(NetUtilitiesTest, MapFindsTheFirstOfEqualKeys) {
  NET_MAP Map;
  NetMapInit(&Map);
  int Key, First, Second;
  ASSERT_EQ(NetMapInsertTail(&Map, &Key, &First), EFI_SUCCESS);
  ASSERT_EQ(NetMapInsertTail(&Map, &Key, &Second), EFI_SUCCESS);
  NET_MAP_ITEM *Item = NetMapFindKey(&Map, &Key);
  ASSERT_NE(Item, nullptr);
  EXPECT_EQ(Item->Value, &First);
  EXPECT_EQ(NetMapFindKey(&Map, &First), nullptr);
  NetMapClean(&Map);
}

struct Visit {
  std::vector<VOID *> Keys;
  UINTN StopAt = 0;
  static EFI_STATUS EFIAPI RemoveEach(NET_MAP *Map, NET_MAP_ITEM *Item, VOID *Arg) {
    auto *Self = static_cast<Visit *>(Arg);
    Self->Keys.push_back(Item->Key);
    if (Self->Keys.size() == Self->StopAt) {
      return EFI_ABORTED;
    }
    NetMapRemoveItem(Map, Item, nullptr);
    return EFI_SUCCESS;
  }
};

TEST_F(NetUtilitiesTest, MapIterationMayRemoveEachItem) {
  int Keys[5];
  for (UINTN StopAt : {0, 3}) {
    NET_MAP Map;
    NetMapInit(&Map);
    for (int &Key : Keys) {
      ASSERT_EQ(NetMapInsertTail(&Map, &Key, nullptr), EFI_SUCCESS);
    }
    Visit Seen;
    Seen.StopAt = StopAt;
    EXPECT_EQ(NetMapIterate(&Map, Visit::RemoveEach, &Seen), StopAt == 0 ? EFI_SUCCESS : EFI_ABORTED);
    EXPECT_EQ(Seen.Keys.size(), StopAt == 0 ? 5u : 3u);
    for (UINTN Index = 0; Index < Seen.Keys.size(); Index++) {
      EXPECT_EQ(Seen.Keys[Index], &Keys[Index]);
    }
    EXPECT_EQ(Map.Count, StopAt == 0 ? 0u : 3u);
    NetMapClean(&Map);
  }
}

TEST_F(NetUtilitiesTest, MapRemovalOfAForeignItemAsserts) {
  NET_MAP Map;
  NetMapInit(&Map);
  NET_MAP_ITEM Stray{};
  EXPECT_ASSERTS(NetMapRemoveItem(&Map, &Stray, nullptr), "NetItemInMap (Map, Item)");
}

EFI_STATUS EFIAPI NeverSupported(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *) {
  return EFI_UNSUPPORTED;
}

TEST_F(NetUtilitiesTest, DefaultUnloadRemovesOnlyTheImagesBindings) {
  EFI_DRIVER_BINDING_PROTOCOL Ours{NeverSupported, nullptr, nullptr, 0x10, Machine_->ImageHandle(), nullptr};
  int OtherImage;
  EFI_DRIVER_BINDING_PROTOCOL Theirs{NeverSupported, nullptr, nullptr, 0x10, &OtherImage, nullptr};
  EFI_COMPONENT_NAME2_PROTOCOL Names{};
  EFI_HANDLE OurHandle = nullptr;
  EFI_HANDLE TheirHandle = nullptr;
  ASSERT_EQ(BS()->InstallMultipleProtocolInterfaces(&OurHandle, &gEfiDriverBindingProtocolGuid, &Ours,
                                                    &gEfiComponentName2ProtocolGuid, &Names, nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(BS()->InstallProtocolInterface(&TheirHandle, &gEfiDriverBindingProtocolGuid, EFI_NATIVE_INTERFACE, &Theirs),
            EFI_SUCCESS);
  Ours.DriverBindingHandle = OurHandle;
  Theirs.DriverBindingHandle = TheirHandle;

  EXPECT_EQ(NetLibDefaultUnload(Machine_->ImageHandle()), EFI_SUCCESS);
  VOID *Found = nullptr;
  EXPECT_NE(BS()->HandleProtocol(OurHandle, &gEfiComponentName2ProtocolGuid, &Found), EFI_SUCCESS);
  EXPECT_NE(BS()->HandleProtocol(OurHandle, &gEfiDriverBindingProtocolGuid, &Found), EFI_SUCCESS);
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(BS()->LocateHandleBuffer(ByProtocol, &gEfiDriverBindingProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  std::vector<EFI_HANDLE> Left(Handles, Handles + Count);
  BS()->FreePool(Handles);
  EXPECT_NE(std::find(Left.begin(), Left.end(), TheirHandle), Left.end());
  for (EFI_HANDLE Handle : Left) {
    EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
    ASSERT_EQ(BS()->HandleProtocol(Handle, &gEfiDriverBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding)),
              EFI_SUCCESS);
    EXPECT_NE(Binding, &Ours);
  }
}

}  // namespace
