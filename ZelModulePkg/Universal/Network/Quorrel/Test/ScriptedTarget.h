// An in-process iSCSI target (RFC 3720) for the initiator's tests: login
// with key negotiation and CHAP (none, one-way, mutual), and a full-feature
// phase that runs SCSI commands on a Host::ScsiDiskModel with immediate,
// unsolicited and solicited (R2T) data. It speaks through the fake sockets
// of FakeTransport.cpp, and tests bend it into a hostile peer through its
// knobs: any outgoing PDU can be changed or dropped.
#pragma once

#include <HostPkg/ScsiDiskModel.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One TCP connection to the target.
struct TargetConnection {
  bool Accepted = false;
  bool Closed = false;
  std::vector<UINT8> Inbound;
  std::deque<UINT8> Outbound;
  UINT32 StatSN = 0x1000;
  UINT32 ExpCmdSN = 1;
  UINT8 ChapIdentifier = 0;
  std::vector<UINT8> ChapChallenge;
  bool FullFeature = false;
  UINT16 Tsih = 0;
  // The command in progress.
  bool Busy = false;
  std::vector<UINT8> Command;
  std::vector<UINT8> DataOut;
  size_t DataOutLength = 0;
  size_t Received = 0;
  size_t Requested = 0;  // bytes asked for or allowed so far
  UINT32 TargetTransferTag = 0x100;
  UINT32 R2TSN = 0;
};

struct ScriptedTarget {
  enum class Chap { None, OneWay, Mutual };

  explicit ScriptedTarget(std::vector<UINT8> Image);
  ~ScriptedTarget();

  // Settings the target checks or answers with.
  std::string TargetName = "iqn.2026-01.org.zel:disk";
  Chap Auth = Chap::None;
  std::string InitiatorUser = "initiator";
  std::string InitiatorSecret = "initiator-secret";
  std::string TargetUser = "target";
  std::string TargetSecret = "target-secret";
  // Operational keys the target answers with; tests replace values, add
  // keys, or erase them.
  std::map<std::string, std::string> OpKeys;
  // Largest Data-In segment the target sends.
  UINT32 DataInSegment = 8192;
  // A redirect answer to the first login request, when set.
  std::string RedirectTo;
  // Connections refused while this is above 0 (a target restarting).
  int RefuseConnects = 0;
  // Called for every PDU the target sends; it may change it, or clear it to
  // send nothing.
  std::function<void(std::vector<UINT8> &Pdu)> Mutate;
  // Every login response has the continue bit and no text, so the login
  // never ends by itself.
  bool EndlessContinue = false;
  // Stop answering after this many PDUs received in all (-1: never).
  int StallAfter = -1;

  Host::ScsiDiskModel Disk;

  // What happened, for the tests.
  int Logins = 0;  // logins that reached the full-feature phase
  int SocketsOpen = 0;
  std::vector<std::string> ChallengesSent;
  std::vector<std::vector<UINT8>> Received;                   // every PDU from the initiator, whole
  std::vector<std::map<std::string, std::string>> LoginKeys;  // keys of each login request

  // Drops every connection at once, as a target process that exits.
  void DropConnections();

  // Socket calls of the fake transport.
  TargetConnection *Open();
  bool Accept(TargetConnection *Conn);
  void FromInitiator(TargetConnection *Conn, const std::vector<UINT8> &Bytes);
  void Close(TargetConnection *Conn);

 private:
  void OnPdu(TargetConnection &Conn, const std::vector<UINT8> &Pdu);
  void OnLogin(TargetConnection &Conn, const std::vector<UINT8> &Pdu);
  void OnCommand(TargetConnection &Conn, const std::vector<UINT8> &Pdu);
  void OnDataOut(TargetConnection &Conn, const std::vector<UINT8> &Pdu);
  void RequestOrRun(TargetConnection &Conn);
  void Run(TargetConnection &Conn);
  void Send(TargetConnection &Conn, std::vector<UINT8> Pdu);
  void LoginReply(TargetConnection &Conn, const std::vector<UINT8> &Req, UINT8 Flags,
                  const std::vector<std::pair<std::string, std::string>> &Keys, UINT8 StatusClass = 0,
                  UINT8 StatusDetail = 0);

  std::vector<std::unique_ptr<TargetConnection>> Connections_;
  int ReceivedCount_ = 0;
  UINT16 NextTsih_ = 1;
};

// The target the fake sockets talk to; one at a time.
void UseTarget(ScriptedTarget *Target);
ScriptedTarget *CurrentTarget();

// Big-endian helpers for building and reading PDUs in tests.
UINT32 GetBe32(const std::vector<UINT8> &Pdu, size_t Offset);
void PutBe32(std::vector<UINT8> &Pdu, size_t Offset, UINT32 Value);
UINT32 GetBe24(const std::vector<UINT8> &Pdu, size_t Offset);
void PutBe24(std::vector<UINT8> &Pdu, size_t Offset, UINT32 Value);
std::vector<UINT8> KeyText(const std::vector<std::pair<std::string, std::string>> &Keys);
std::map<std::string, std::string> ParseKeys(const std::vector<UINT8> &Pdu);
