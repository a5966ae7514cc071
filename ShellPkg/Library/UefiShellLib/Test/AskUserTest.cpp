// Questions answered by keys typed on the machine's console.
#include "../../../Test/ShellDouble/ShellDoubleFixture.h"

#include <Library/UefiBootServicesTableLib.h>

extern "C++" {
#include <Library/MemoryAllocationLib.h>
}

namespace {

class AskUser : public ShellTest::ShellDoubleTest {
 protected:
  void SetUp() override {
    ShellDoubleTest::SetUp();
    Shell->ClearOutput();
  }
  // Asks and returns the numeric answer (AnswerNone when none came back).
  EFI_STATUS Ask(SHELL_PROMPT_KIND Kind, UINT32 &Answer) {
    VOID *Response = nullptr;
    EFI_STATUS Status = ShellAskUser(Kind, const_cast<CHAR16 *>(u"? "), &Response);
    Answer = Response == nullptr ? UINT32(AnswerNone) : *static_cast<UINT32 *>(Response);
    if (Response != nullptr) {
      FreePool(Response);
    }
    return Status;
  }
};

TEST_F(AskUser, KeysOfTheTableAnswerOthersAreEchoedAndIgnored) {
  struct Case {
    SHELL_PROMPT_KIND Kind;
    std::u16string Keys;
    UINT32 Answer;
    std::u16string Echo;
  };
  const Case Cases[] = {
      {PromptYesNo, u"xn", AnswerNo, u"xn"},
      {PromptYesNo, u"cY", AnswerYes, u"cY"},
      {PromptYesNoCancel, u"C", AnswerCancel, u"C"},
      {PromptYesNoAllCancel,
       u"\x1b"
       u"a",
       AnswerAll, u"a"},  // only printable keys echo
      {PromptYesNoAllCancel, u"N", AnswerNo, u"N"},
      {PromptEnterContinue, u"y\r", AnswerContinue, u"y\r"},
      {PromptQuitContinue, u"q", AnswerQuit, u"q"},
      {PromptQuitContinue, u"x", AnswerContinue, u"x"},
      {PromptAnyKeyContinue, u"z", AnswerContinue, u""},
  };
  for (const Case &C : Cases) {
    Shell->ClearOutput();
    Type(C.Keys);
    UINT32 Answer = 99;
    EXPECT_EQ(Ask(C.Kind, Answer), EFI_SUCCESS) << C.Kind;
    EXPECT_EQ(Answer, C.Answer) << C.Kind;
    EXPECT_EQ(Shell->Output(), u"? " + C.Echo + u"\r\n") << C.Kind;
    EXPECT_EQ(Machine.Machine().Console().QueuedKeys(), 0u) << C.Kind;
  }
}

TEST_F(AskUser, BreakEndsTheQuestionBeforeTheNextKey) {
  for (SHELL_PROMPT_KIND Kind : {PromptYesNo, PromptFreeText, PromptAnyKeyContinue}) {
    Type(u"y");
    Shell->SignalBreak();
    VOID *Response = nullptr;
    EXPECT_EQ(ShellAskUser(Kind, nullptr, &Response), EFI_ABORTED) << Kind;
    // The key is still there for whoever reads next.
    EXPECT_EQ(Machine.Machine().Console().QueuedKeys(), 1u) << Kind;
    if (Response != nullptr) {
      FreePool(Response);
    }
    EFI_INPUT_KEY Key;
    gST->ConIn->ReadKeyStroke(gST->ConIn, &Key);
  }
}

TEST_F(AskUser, FreeTextUpToEnter) {
  Type(u"ab c\r");
  VOID *Response = nullptr;
  ASSERT_EQ(ShellAskUser(PromptFreeText, nullptr, &Response), EFI_SUCCESS);
  ASSERT_NE(Response, nullptr);
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(Response)), u"ab c");
  EXPECT_EQ(Shell->Output(), u"ab c\r\r\n");
  FreePool(Response);
}

TEST_F(AskUser, EmptyFreeTextIsAnAllocatedEmptyString) {
  Type(u"\r");
  VOID *Response = nullptr;
  ASSERT_EQ(ShellAskUser(PromptFreeText, nullptr, &Response), EFI_SUCCESS);
  ASSERT_NE(Response, nullptr);
  EXPECT_TRUE(Machine.Machine().Memory().IsPoolBuffer(Response));
  EXPECT_EQ(static_cast<CHAR16 *>(Response)[0], 0);
  FreePool(Response);
}

TEST_F(AskUser, AnswerIsDiscardedWithoutResponse) {
  auto &Memory = Machine.Machine().Memory();
  auto Buffers = [&] {
    return Memory.PoolSizesOwnedBy(nullptr).size() + Memory.PoolSizesOwnedBy(Machine.ImageHandle()).size();
  };
  size_t Before = Buffers();
  Type(u"n");
  EXPECT_EQ(ShellAskUser(PromptYesNo, nullptr, nullptr), EFI_SUCCESS);
  Type(u"hi\r");
  EXPECT_EQ(ShellAskUser(PromptFreeText, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Buffers(), Before);
}

}  // namespace
