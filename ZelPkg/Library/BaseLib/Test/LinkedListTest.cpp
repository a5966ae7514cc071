// The intrusive list: insertion, removal, walks and swaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include <Library/BaseLib.h>

namespace {

// Walks forward from the head and checks every back link on the way.
std::vector<LIST_ENTRY *> Walk(LIST_ENTRY *Head) {
  std::vector<LIST_ENTRY *> Nodes;
  LIST_ENTRY *Previous = Head;
  for (LIST_ENTRY *Node = GetFirstNode(Head); !IsListHead(Head, Node); Node = GetNextNode(Head, Node)) {
    EXPECT_EQ(Node->BackLink, Previous);
    // Reads the same back link through the library, so the accessor and the raw field must agree.
    EXPECT_EQ(GetPreviousNode(Head, Node), Previous);
    Nodes.push_back(Node);
    Previous = Node;
  }
  // Previous is now the last node, or Head itself when the loop never ran, so this closes the
  // backward ring for empty lists too.
  EXPECT_EQ(Head->BackLink, Previous);
  return Nodes;
}

TEST(LinkedList, AnInitializedHeadIsAnEmptyList) {
  LIST_ENTRY Head;
  EXPECT_EQ(InitializeListHead(&Head), &Head);
  EXPECT_EQ(Head.ForwardLink, &Head);
  EXPECT_EQ(Head.BackLink, &Head);
  EXPECT_TRUE(IsListEmpty(&Head));
  EXPECT_EQ(GetFirstNode(&Head), &Head);
  EXPECT_TRUE(IsListHead(&Head, GetFirstNode(&Head)));
  // The head never counts as the last node, although in an empty list its own BackLink points to
  // it.
  EXPECT_FALSE(IsNodeAtEnd(&Head, &Head));
}

TEST(LinkedList, InsertAtHeadAndTailKeepOrderAndEnds) {
  LIST_ENTRY Head, A, B, C;
  InitializeListHead(&Head);
  EXPECT_EQ(InsertNodeAtHead(&Head, &A), &Head);
  EXPECT_EQ(InsertNodeAtTail(&Head, &B), &Head);
  EXPECT_FALSE(IsListEmpty(&Head));
  EXPECT_EQ(Walk(&Head), (std::vector<LIST_ENTRY *>{&A, &B}));
  EXPECT_TRUE(IsNodeAtEnd(&Head, &B));
  EXPECT_FALSE(IsNodeAtEnd(&Head, &A));
  EXPECT_FALSE(IsNodeAtEnd(&Head, &Head));
  // The follower of the last node is the head, which is the condition that ends Walk.
  EXPECT_EQ(GetNextNode(&Head, &B), &Head);

  // Inserting after a node: at the head of the list that starts at it.
  InsertNodeAtHead(&A, &C);
  // A played the head in that insertion, so C landed directly behind it and ahead of B.
  EXPECT_EQ(Walk(&Head), (std::vector<LIST_ENTRY *>{&A, &C, &B}));
}

TEST(LinkedList, RemoveReturnsTheFollowerAndLeavesTheNodesOwnLinks) {
  LIST_ENTRY Head, A, B;
  InitializeListHead(&Head);
  InsertNodeAtTail(&Head, &A);
  InsertNodeAtTail(&Head, &B);
  EXPECT_EQ(RemoveListNode(&A), &B);
  // A is out of the list but still points to its former neighbours; its links say nothing about
  // membership.
  EXPECT_EQ(A.BackLink, &Head);
  EXPECT_EQ(A.ForwardLink, &B);
  EXPECT_EQ(Walk(&Head), (std::vector<LIST_ENTRY *>{&B}));
  // Removing the last remaining node returns the head, as that is its follower.
  EXPECT_EQ(RemoveListNode(&B), &Head);
  EXPECT_TRUE(IsListEmpty(&Head));
}

TEST(LinkedList, SwapExchangesPlacesOfNeighboursAndDistantEntries) {
  struct SwapCase {
    int First;
    int Second;
  };
  // Neighbours are tried in both argument orders because they link to each other. Entries 0 and 4
  // are the two ends and share the head as a neighbour, and {2, 2} swaps an entry with itself,
  // which must change nothing.
  const SwapCase Cases[] = {{1, 2}, {2, 1}, {0, 4}, {4, 0}, {1, 3}, {3, 1}, {0, 1}, {3, 4}, {2, 2}};
  for (const auto &Case : Cases) {
    LIST_ENTRY Head;
    std::array<LIST_ENTRY, 5> Nodes;
    InitializeListHead(&Head);
    std::vector<LIST_ENTRY *> Expected;
    for (auto &Node : Nodes) {
      InsertNodeAtTail(&Head, &Node);
      Expected.push_back(&Node);
    }
    // Expected holds addresses, so exchanging two of them models the new order while the nodes
    // stay where they are in memory.
    std::swap(Expected[Case.First], Expected[Case.Second]);
    EXPECT_EQ(SwapListEntries(&Nodes[Case.First], &Nodes[Case.Second]), &Nodes[Case.Second]);
    EXPECT_EQ(Walk(&Head), Expected) << Case.First << " <-> " << Case.Second;
  }
}

TEST(LinkedList, SwapWorksInAListOfTwo) {
  LIST_ENTRY Head, A, B;
  InitializeListHead(&Head);
  InsertNodeAtTail(&Head, &A);
  InsertNodeAtTail(&Head, &B);
  // Each node here borders both the other node and the head. The second call passes the same
  // arguments with B now in front, and must restore the first order.
  EXPECT_EQ(SwapListEntries(&A, &B), &B);
  EXPECT_EQ(Walk(&Head), (std::vector<LIST_ENTRY *>{&B, &A}));
  EXPECT_EQ(SwapListEntries(&A, &B), &B);
  EXPECT_EQ(Walk(&Head), (std::vector<LIST_ENTRY *>{&A, &B}));
}

}  // namespace
