// Blocking use of a TCP child for tests: events, bounded waits, and byte
// streams pumped between two ends or to and from one end and a peer.
#pragma once

#include <Protocol/Tcp4.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

class Tcp4Tokens {
 public:
  explicit Tcp4Tokens(EFI_BOOT_SERVICES *Bs) : Bs_(Bs) {}

  EFI_EVENT Event() {
    EFI_EVENT Made = nullptr;
    EXPECT_EQ(Bs_->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Made), EFI_SUCCESS);
    return Made;
  }

  // Bounded in count and in (virtual or real) time.
  bool WaitFor(EFI_EVENT Event, int Limit = 20000) {
    for (int Attempt = 0; Attempt < Limit; Attempt++) {
      if (Bs_->CheckEvent(Event) == EFI_SUCCESS) {
        return true;
      }
      Bs_->Stall(1000);
    }
    return false;
  }

  EFI_STATUS Close(EFI_TCP4_PROTOCOL *Tcp, bool Abort = false) {
    EFI_TCP4_CLOSE_TOKEN Token{{Event(), EFI_NOT_READY}, Abort};
    EXPECT_EQ(Tcp->Close(Tcp, &Token), EFI_SUCCESS);
    EXPECT_TRUE(WaitFor(Token.CompletionToken.Event));
    return Token.CompletionToken.Status;
  }

  // Sends Data from From in 60 KiB transmit tokens while To (when there is
  // one) takes what arrives with 16 KiB receive tokens, until Expected
  // bytes arrived at To; what arrived.
  std::vector<UINT8> Pump(EFI_TCP4_PROTOCOL *From, const std::vector<UINT8> &Data, EFI_TCP4_PROTOCOL *To,
                          size_t Expected) {
    std::vector<UINT8> Received;
    size_t Sent = 0;
    EFI_TCP4_TRANSMIT_DATA TxData{};
    EFI_TCP4_IO_TOKEN Tx{{Event(), EFI_SUCCESS}, {}};
    Tx.Packet.TxData = &TxData;
    std::vector<UINT8> Chunk(16 * 1024);
    EFI_TCP4_RECEIVE_DATA RxData{};
    EFI_TCP4_IO_TOKEN Rx{{Event(), EFI_SUCCESS}, {}};
    Rx.Packet.RxData = &RxData;
    bool TxBusy = false;
    bool RxBusy = false;
    for (int Round = 0; Round < 100000 && (Received.size() < Expected || Sent < Data.size() || TxBusy); Round++) {
      if (TxBusy && Bs_->CheckEvent(Tx.CompletionToken.Event) == EFI_SUCCESS) {
        EXPECT_EQ(Tx.CompletionToken.Status, EFI_SUCCESS);
        TxBusy = false;
      }
      if (From != nullptr && !TxBusy && Sent < Data.size()) {
        const UINT32 Length = static_cast<UINT32>(std::min<size_t>(60 * 1024, Data.size() - Sent));
        TxData = {FALSE, FALSE, Length, 1, {{Length, const_cast<UINT8 *>(Data.data()) + Sent}}};
        EXPECT_EQ(From->Transmit(From, &Tx), EFI_SUCCESS);
        Sent += Length;
        TxBusy = true;
      }
      if (RxBusy && Bs_->CheckEvent(Rx.CompletionToken.Event) == EFI_SUCCESS) {
        EXPECT_EQ(Rx.CompletionToken.Status, EFI_SUCCESS);
        Received.insert(Received.end(), Chunk.begin(), Chunk.begin() + RxData.DataLength);
        RxBusy = false;
      }
      if (To != nullptr && !RxBusy && Received.size() < Expected) {
        RxData = {FALSE, static_cast<UINT32>(Chunk.size()), 1, {{static_cast<UINT32>(Chunk.size()), Chunk.data()}}};
        EXPECT_EQ(To->Receive(To, &Rx), EFI_SUCCESS);
        RxBusy = true;
      }
      Bs_->Stall(1000);
    }
    if (RxBusy) {
      To->Cancel(To, &Rx.CompletionToken);
    }
    return Received;
  }

  static std::vector<UINT8> Pattern(size_t Size) {
    std::vector<UINT8> Bytes(Size);
    for (size_t Index = 0; Index < Size; Index++) {
      Bytes[Index] = static_cast<UINT8>(Index * 31 + Index / 4096);
    }
    return Bytes;
  }

 private:
  EFI_BOOT_SERVICES *Bs_;
};
