// The scripted iSCSI target: login stages, CHAP with OpenSSL's MD5 (an
// implementation independent of the initiator's), and SCSI commands.
#include "ScriptedTarget.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Plays the target's side of an iSCSI connection in memory. FromInitiator cuts the incoming byte
// stream into PDUs, OnPdu hands each to the login, command or data-out handler, and their answers
// pass through Send into the connection's Outbound queue. A write collects its data in the
// connection, with RequestOrRun asking for more until Run can execute it on the disk model. The
// pointer below is the one current target, set by the constructor and cleared by the destructor.
ScriptedTarget *gTarget = nullptr;

// The buffer starts at OpenSSL's largest digest size and shrinks to the length reported, 16 bytes
// for MD5.
std::vector<UINT8> Md5(const std::vector<UINT8> &Message) {
  std::vector<UINT8> Digest(EVP_MAX_MD_SIZE);
  unsigned int Length = 0;
  if (EVP_Digest(Message.data(), Message.size(), Digest.data(), &Length, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 failed");
  }
  Digest.resize(Length);
  return Digest;
}

// CHAP hashes the identifier, the secret and the challenge in exactly this order. OnLogin uses it
// in both directions, to check the initiator's response and to compute the target's own.
std::vector<UINT8> ChapResponse(UINT8 Identifier, const std::string &Secret, const std::vector<UINT8> &Challenge) {
  std::vector<UINT8> Message{Identifier};
  Message.insert(Message.end(), Secret.begin(), Secret.end());
  Message.insert(Message.end(), Challenge.begin(), Challenge.end());
  return Md5(Message);
}

// Two digits per byte, leading zeros kept: 0A FF becomes "0x0aff".
std::string HexText(const std::vector<UINT8> &Bytes) {
  std::string Text = "0x";
  char Pair[3];
  for (UINT8 Byte : Bytes) {
    std::snprintf(Pair, sizeof(Pair), "%02x", Byte);
    Text += Pair;
  }
  return Text;
}

// Reverses HexText, with the prefix optional: "0x0aff" gives 0A FF. Empty text gives no bytes, so
// a blank CHAP_R cannot equal a 16-byte digest.
std::vector<UINT8> HexBytes(const std::string &Text) {
  size_t At = (Text.rfind("0x", 0) == 0 || Text.rfind("0X", 0) == 0) ? 2 : 0;
  std::vector<UINT8> Bytes;
  for (; At + 1 < Text.size(); At += 2) {
    Bytes.push_back(static_cast<UINT8>(std::stoul(Text.substr(At, 2), nullptr, 16)));
  }
  return Bytes;
}

// The 48 bytes are the basic header segment; fields a caller does not set stay zero.
std::vector<UINT8> Header(UINT8 OpCode) {
  std::vector<UINT8> Pdu(48, 0);
  Pdu[0] = OpCode;
  return Pdu;
}

// The length field holds the unpadded size while the PDU grows to a multiple of four: 5 data bytes
// store 5 and append 8. The outer % 4 keeps 8 bytes from gaining 4 more of padding.
void AppendData(std::vector<UINT8> &Pdu, const std::vector<UINT8> &Data) {
  PutBe24(Pdu, 5, static_cast<UINT32>(Data.size()));
  Pdu.insert(Pdu.end(), Data.begin(), Data.end());
  Pdu.resize(Pdu.size() + (4 - Data.size() % 4) % 4, 0);
}

}  // namespace

// The casts come before the shifts so that a top byte of 0x80 or more does not shift into the sign
// bit of an int. Offset + 3 must lie inside the PDU.
UINT32 GetBe32(const std::vector<UINT8> &Pdu, size_t Offset) {
  return (UINT32(Pdu[Offset]) << 24) | (UINT32(Pdu[Offset + 1]) << 16) | (UINT32(Pdu[Offset + 2]) << 8) |
         Pdu[Offset + 3];
}

void PutBe32(std::vector<UINT8> &Pdu, size_t Offset, UINT32 Value) {
  for (int Index = 0; Index < 4; Index++) {
    Pdu[Offset + Index] = static_cast<UINT8>(Value >> (24 - 8 * Index));
  }
}

UINT32 GetBe24(const std::vector<UINT8> &Pdu, size_t Offset) {
  return (UINT32(Pdu[Offset]) << 16) | (UINT32(Pdu[Offset + 1]) << 8) | Pdu[Offset + 2];
}

void PutBe24(std::vector<UINT8> &Pdu, size_t Offset, UINT32 Value) {
  Pdu[Offset] = static_cast<UINT8>(Value >> 16);
  Pdu[Offset + 1] = static_cast<UINT8>(Value >> 8);
  Pdu[Offset + 2] = static_cast<UINT8>(Value);
}

// Each pair becomes "Key=Value" plus a NUL, in the order given.
std::vector<UINT8> KeyText(const std::vector<std::pair<std::string, std::string>> &Keys) {
  std::vector<UINT8> Text;
  for (const auto &[Key, Value] : Keys) {
    std::string Pair = Key + "=" + Value;
    Text.insert(Text.end(), Pair.begin(), Pair.end());
    Text.push_back(0);
  }
  return Text;
}

// A pair counts only once its NUL arrives, and a repeated key keeps its last value. The split is
// at the first '=', so "A=b=c" gives key A with value "b=c". Text is read from byte 48, directly
// after the basic header.
std::map<std::string, std::string> ParseKeys(const std::vector<UINT8> &Pdu) {
  std::map<std::string, std::string> Keys;
  size_t End = 48 + GetBe24(Pdu, 5);
  std::string Pair;
  for (size_t At = 48; At < End && At < Pdu.size(); At++) {
    if (Pdu[At] != 0) {
      Pair.push_back(static_cast<char>(Pdu[At]));
      continue;
    }
    size_t Equals = Pair.find('=');
    if (Equals != std::string::npos) {
      Keys[Pair.substr(0, Equals)] = Pair.substr(Equals + 1);
    }
    Pair.clear();
  }
  return Keys;
}

void UseTarget(ScriptedTarget *Target) {
  gTarget = Target;
}

ScriptedTarget *CurrentTarget() {
  return gTarget;
}

ScriptedTarget::ScriptedTarget(std::vector<UINT8> Image) : Disk(std::move(Image)) {
  // These values also steer the target: OnCommand and RequestOrRun read InitialR2T and the burst
  // lengths from this map, so a test that changes one changes both the answer and the behavior.
  // The burst lengths must stay decimal numbers, since std::stoul parses them.
  OpKeys = {{"HeaderDigest", "None"},     {"DataDigest", "None"},         {"ErrorRecoveryLevel", "0"},
            {"InitialR2T", "No"},         {"ImmediateData", "Yes"},       {"MaxRecvDataSegmentLength", "8192"},
            {"MaxBurstLength", "262144"}, {"FirstBurstLength", "65536"},  {"MaxConnections", "1"},
            {"DataPDUInOrder", "Yes"},    {"DataSequenceInOrder", "Yes"}, {"DefaultTime2Wait", "2"},
            {"DefaultTime2Retain", "0"},  {"MaxOutstandingR2T", "1"},     {"TargetAlias", "zel"}};
  UseTarget(this);
}

ScriptedTarget::~ScriptedTarget() {
  // A target created later may have taken over, and its registration must survive this one's end.
  if (gTarget == this) {
    UseTarget(nullptr);
  }
}

// The vector owns the connections through unique_ptr, so the returned pointer stays valid while
// others open and close, until Close is called on it.
TargetConnection *ScriptedTarget::Open() {
  Connections_.push_back(std::make_unique<TargetConnection>());
  SocketsOpen++;
  return Connections_.back().get();
}

bool ScriptedTarget::Accept(TargetConnection *Conn) {
  // Counts down by one per refusal: with 2, two attempts fail and the third is accepted.
  if (RefuseConnects > 0) {
    RefuseConnects--;
    return false;
  }
  Conn->Accepted = true;
  return true;
}

void ScriptedTarget::Close(TargetConnection *Conn) {
  SocketsOpen--;
  for (auto It = Connections_.begin(); It != Connections_.end(); ++It) {
    if (It->get() == Conn) {
      Connections_.erase(It);
      return;
    }
  }
}

// The objects stay alive because the socket side still holds pointers to them until Close. Answers
// not yet read are lost, and FromInitiator ignores later bytes.
void ScriptedTarget::DropConnections() {
  for (auto &Conn : Connections_) {
    Conn->Closed = true;
    Conn->Outbound.clear();
  }
}

// Bytes may arrive in pieces of any size; an incomplete PDU waits in Inbound for the next call,
// and one call may complete several.
void ScriptedTarget::FromInitiator(TargetConnection *Conn, const std::vector<UINT8> &Bytes) {
  if (Conn->Closed) {
    return;
  }
  Conn->Inbound.insert(Conn->Inbound.end(), Bytes.begin(), Bytes.end());
  while (Conn->Inbound.size() >= 48) {
    // Byte 4 counts additional header words of 4 bytes, and the data is padded to a multiple of
    // four: no extra header and 5 data bytes make 48 + 0 + 8 = 56.
    size_t Length = 48 + 4 * size_t(Conn->Inbound[4]) + ((GetBe24(Conn->Inbound, 5) + 3) & ~3u);
    if (Conn->Inbound.size() < Length) {
      break;
    }
    std::vector<UINT8> Pdu(Conn->Inbound.begin(), Conn->Inbound.begin() + static_cast<std::ptrdiff_t>(Length));
    Conn->Inbound.erase(Conn->Inbound.begin(), Conn->Inbound.begin() + static_cast<std::ptrdiff_t>(Length));
    Received.push_back(Pdu);
    ReceivedCount_++;
    // With StallAfter at 2, the first two PDUs are handled and the third onward is only recorded.
    // The count covers all connections together.
    if (StallAfter >= 0 && ReceivedCount_ > StallAfter) {
      continue;
    }
    OnPdu(*Conn, Pdu);
  }
}

// Pdu is the function's own copy, so Mutate can edit it freely, and a cleared one adds nothing to
// the queue. Sequence numbers were already taken by then, so a dropped response leaves a gap in
// StatSN.
void ScriptedTarget::Send(TargetConnection &Conn, std::vector<UINT8> Pdu) {
  if (Mutate) {
    Mutate(Pdu);
  }
  Conn.Outbound.insert(Conn.Outbound.end(), Pdu.begin(), Pdu.end());
}

void ScriptedTarget::OnPdu(TargetConnection &Conn, const std::vector<UINT8> &Pdu) {
  // The mask removes the immediate-delivery bit, so a login request sent as 0x43 matches 0x03.
  // Other opcodes get no answer.
  switch (Pdu[0] & 0x3F) {
    case 0x03:
      OnLogin(Conn, Pdu);
      break;
    case 0x01:
      OnCommand(Conn, Pdu);
      break;
    case 0x05:
      OnDataOut(Conn, Pdu);
      break;
    default:
      break;
  }
}

// Echoes the ISID and task tag of the request so the initiator can match the answer, and takes one
// StatSN. ExpCmdSN repeats the request's CmdSN without adding 1, because login requests are
// immediate and do not consume a command number. Adding 31 offers a window of 32 commands.
void ScriptedTarget::LoginReply(TargetConnection &Conn, const std::vector<UINT8> &Req, UINT8 Flags,
                                const std::vector<std::pair<std::string, std::string>> &Keys, UINT8 StatusClass,
                                UINT8 StatusDetail) {
  std::vector<UINT8> Rsp = Header(0x23);
  Rsp[1] = Flags;
  std::memcpy(&Rsp[8], &Req[8], 6);  // ISID
  Rsp[14] = static_cast<UINT8>(Conn.Tsih >> 8);
  Rsp[15] = static_cast<UINT8>(Conn.Tsih);
  std::memcpy(&Rsp[16], &Req[16], 4);  // initiator task tag
  PutBe32(Rsp, 24, Conn.StatSN++);
  Conn.ExpCmdSN = GetBe32(Req, 24);
  PutBe32(Rsp, 28, Conn.ExpCmdSN);
  PutBe32(Rsp, 32, Conn.ExpCmdSN + 31);
  Rsp[36] = StatusClass;
  Rsp[37] = StatusDetail;
  AppendData(Rsp, KeyText(Keys));
  Send(Conn, std::move(Rsp));
}

// Handles one login request; the keys present, not a stored step, decide which part of the
// security stage it belongs to. Byte 1 holds the transit bit, the current stage and the next one:
// 0x87 means leave stage 1 for stage 3, the full-feature phase.
void ScriptedTarget::OnLogin(TargetConnection &Conn, const std::vector<UINT8> &Req) {
  std::map<std::string, std::string> Keys = ParseKeys(Req);
  LoginKeys.push_back(Keys);
  UINT8 Stage = (Req[1] >> 2) & 3;
  UINT8 Next = Req[1] & 3;
  bool Transit = (Req[1] & 0x80) != 0;
  // Status class 2 blames the initiator; detail 1 is an authentication failure and 3 a target not
  // found.
  auto Fail = [&](UINT8 Detail) { LoginReply(Conn, Req, 0, {}, 2, Detail); };
  if (EndlessContinue) {
    LoginReply(Conn, Req, static_cast<UINT8>((Stage << 2) | 0x40), {});
    return;
  }
  if (Stage == 0) {
    if (Keys.count("InitiatorName") != 0) {
      // Comes before the name and authentication checks, so a redirect is answered whatever the
      // request offers.
      if (!RedirectTo.empty()) {
        LoginReply(Conn, Req, 0, {{"TargetAddress", RedirectTo}}, 1, 1);
        return;
      }
      if (Keys["TargetName"] != TargetName) {
        Fail(3);
        return;
      }
      bool WantsChap = Auth != Chap::None;
      // Only the exact value "CHAP" counts as offering it, and the offer must match Auth both
      // ways: CHAP offered to a target set to None fails as well.
      if ((Keys["AuthMethod"] == "CHAP") != WantsChap) {
        Fail(1);
        return;
      }
      // When CHAP is required the transit bit is withheld, which keeps the initiator in stage 0
      // for the challenge.
      UINT8 Flags = static_cast<UINT8>((Transit && !WantsChap) ? (0x80 | Next) : 0);
      LoginReply(Conn, Req, Flags, {{"TargetPortalGroupTag", "1"}, {"AuthMethod", WantsChap ? "CHAP" : "None"}});
      return;
    }
    if (Keys.count("CHAP_A") != 0) {
      // The identifier differs from one challenge to the next: 7 for the first, 8 for the second.
      // It is kept with the challenge in the connection, because the response arrives in a later
      // request.
      Conn.ChapIdentifier = static_cast<UINT8>(ChallengesSent.size() + 7);
      Conn.ChapChallenge.resize(16);
      RAND_bytes(Conn.ChapChallenge.data(), 16);
      ChallengesSent.push_back(HexText(Conn.ChapChallenge));
      LoginReply(Conn, Req, 0,
                 {{"CHAP_A", "5"}, {"CHAP_I", std::to_string(Conn.ChapIdentifier)}, {"CHAP_C", ChallengesSent.back()}});
      return;
    }
    if (Keys.count("CHAP_R") != 0) {
      if (Keys["CHAP_N"] != InitiatorUser ||
          HexBytes(Keys["CHAP_R"]) != ChapResponse(Conn.ChapIdentifier, InitiatorSecret, Conn.ChapChallenge)) {
        Fail(1);
        return;
      }
      std::vector<std::pair<std::string, std::string>> Answer;
      if (Auth == Chap::Mutual) {
        // For mutual CHAP the initiator must send its own challenge along with its response. The
        // target answers it with TargetSecret; in one-way mode Answer stays empty.
        if (Keys.count("CHAP_I") == 0 || Keys.count("CHAP_C") == 0) {
          Fail(1);
          return;
        }
        UINT8 Identifier = static_cast<UINT8>(std::stoul(Keys["CHAP_I"]));
        Answer = {{"CHAP_N", TargetUser},
                  {"CHAP_R", HexText(ChapResponse(Identifier, TargetSecret, HexBytes(Keys["CHAP_C"])))}};
      }
      LoginReply(Conn, Req, static_cast<UINT8>(Transit ? 0x80 | Next : 0), Answer);
      return;
    }
    Fail(0);
    return;
  }
  // Operational stage: answer every offered key with the target's value.
  std::vector<std::pair<std::string, std::string>> Answer(OpKeys.begin(), OpKeys.end());
  // The 1 << 2 names the operational stage as current; moving on to stage 3 gives 0x04 | 0x80 | 3
  // = 0x87.
  UINT8 Flags = static_cast<UINT8>((1 << 2) | (Transit ? 0x80 | Next : 0));
  // The session handle must be set before LoginReply copies it into the header; earlier answers
  // carry 0.
  if (Transit && Next == 3) {
    Conn.Tsih = NextTsih_++;
    Conn.FullFeature = true;
    Logins++;
  }
  LoginReply(Conn, Req, Flags, Answer);
}

void ScriptedTarget::OnCommand(TargetConnection &Conn, const std::vector<UINT8> &Pdu) {
  Conn.Busy = true;
  Conn.Command = Pdu;
  Conn.ExpCmdSN = GetBe32(Pdu, 24) + 1;
  const UINT8 *Cdb = &Pdu[32];
  // Without the write bit the length is 0, so RequestOrRun goes straight to Run.
  Conn.DataOutLength = (Pdu[1] & 0x20) != 0 ? GetBe32(Pdu, 20) : 0;
  // Sized in full up front, so OnDataOut can copy each segment to its own offset.
  Conn.DataOut.assign(Conn.DataOutLength, 0);
  UINT32 Immediate = GetBe24(Pdu, 5);
  size_t DataStart = 48 + 4 * size_t(Pdu[4]);
  std::copy_n(Pdu.begin() + static_cast<std::ptrdiff_t>(DataStart), std::min<size_t>(Immediate, Conn.DataOutLength),
              Conn.DataOut.begin());
  Conn.Received = Immediate;
  bool InitialR2T = OpKeys["InitialR2T"] == "Yes";
  size_t FirstBurst = std::stoul(OpKeys["FirstBurstLength"]);
  // Requested is how much must arrive before the target asks for more. A 100000-byte write with
  // 8192 immediate bytes and a first burst of 65536 waits for 65536 when InitialR2T is No; when it
  // is Yes, 8192 is enough and an R2T goes out at once.
  Conn.Requested = InitialR2T ? Immediate : std::max<size_t>(Immediate, std::min(FirstBurst, Conn.DataOutLength));
  (void)Cdb;
  RequestOrRun(Conn);
}

void ScriptedTarget::OnDataOut(TargetConnection &Conn, const std::vector<UINT8> &Pdu) {
  UINT32 Length = GetBe24(Pdu, 5);
  UINT32 Offset = GetBe32(Pdu, 40);
  // Data with no command in progress, or past the end of the buffer, is dropped. With a 64-bit
  // size_t the sum cannot wrap around and pass the check.
  if (!Conn.Busy || Offset + size_t(Length) > Conn.DataOutLength) {
    return;
  }
  std::memcpy(Conn.DataOut.data() + Offset, &Pdu[48], Length);
  Conn.Received += Length;
  // Only the final PDU of a sequence moves the command on.
  if ((Pdu[1] & 0x80) != 0) {
    RequestOrRun(Conn);
  }
}

// Called after the command and after each finished data sequence. It waits while allowed data is
// missing, sends one R2T when more is needed, and runs the command once everything is there.
void ScriptedTarget::RequestOrRun(TargetConnection &Conn) {
  if (Conn.Received < Conn.Requested) {
    return;  // unsolicited data still on its way
  }
  if (Conn.Received < Conn.DataOutLength) {
    size_t MaxBurst = std::stoul(OpKeys["MaxBurstLength"]);
    // Continuing the 100000-byte write, 65536 received leaves min(262144, 34464) = 34464 to
    // request, and Requested becomes 100000.
    size_t Burst = std::min(MaxBurst, Conn.DataOutLength - Conn.Received);
    std::vector<UINT8> R2T = Header(0x31);
    R2T[1] = 0x80;
    std::memcpy(&R2T[8], &Conn.Command[8], 8);
    std::memcpy(&R2T[16], &Conn.Command[16], 4);
    PutBe32(R2T, 20, Conn.TargetTransferTag++);
    // An R2T shows the next StatSN without consuming it, as it carries no status.
    PutBe32(R2T, 24, Conn.StatSN);
    PutBe32(R2T, 28, Conn.ExpCmdSN);
    PutBe32(R2T, 32, Conn.ExpCmdSN + 31);
    PutBe32(R2T, 36, Conn.R2TSN++);
    PutBe32(R2T, 40, static_cast<UINT32>(Conn.Received));
    PutBe32(R2T, 44, static_cast<UINT32>(Burst));
    Conn.Requested = Conn.Received + Burst;
    Send(Conn, std::move(R2T));
    return;
  }
  Run(Conn);
}

void ScriptedTarget::Run(TargetConnection &Conn) {
  const std::vector<UINT8> &Cmd = Conn.Command;
  size_t CdbLength = 16;
  Host::ScsiCommandResult Result = Disk.Execute(&Cmd[32], CdbLength, Conn.DataOut);
  UINT32 Expected = GetBe32(Cmd, 20);
  bool Read = (Cmd[1] & 0x40) != 0;
  UINT32 DataSN = 0;
  if (Read) {
    // Data beyond the length the initiator expects is cut off before it is split into segments.
    if (Result.DataIn.size() > Expected) {
      Result.DataIn.resize(Expected);
    }
    // With 8192 per segment, 20000 bytes go out as 8192, 8192 and 3616, and only the last has the
    // final bit. DataInSegment must be above 0 or the loop makes no progress.
    for (size_t Offset = 0; Offset < Result.DataIn.size(); Offset += DataInSegment) {
      size_t Length = std::min<size_t>(DataInSegment, Result.DataIn.size() - Offset);
      std::vector<UINT8> DataIn = Header(0x25);
      DataIn[1] = static_cast<UINT8>(Offset + Length == Result.DataIn.size() ? 0x80 : 0);
      std::memcpy(&DataIn[16], &Cmd[16], 4);
      // The reserved tag value means that no transfer tag is assigned.
      PutBe32(DataIn, 20, 0xFFFFFFFF);
      PutBe32(DataIn, 28, Conn.ExpCmdSN);
      PutBe32(DataIn, 32, Conn.ExpCmdSN + 31);
      PutBe32(DataIn, 36, DataSN++);
      PutBe32(DataIn, 40, static_cast<UINT32>(Offset));
      AppendData(DataIn, std::vector<UINT8>(Result.DataIn.begin() + static_cast<std::ptrdiff_t>(Offset),
                                            Result.DataIn.begin() + static_cast<std::ptrdiff_t>(Offset + Length)));
      Send(Conn, std::move(DataIn));
    }
  }
  std::vector<UINT8> Rsp = Header(0x21);
  Rsp[1] = 0x80;
  Rsp[3] = Result.Status;
  std::memcpy(&Rsp[16], &Cmd[16], 4);
  PutBe32(Rsp, 24, Conn.StatSN++);
  PutBe32(Rsp, 28, Conn.ExpCmdSN);
  PutBe32(Rsp, 32, Conn.ExpCmdSN + 31);
  // Tells the initiator how many Data-In PDUs to have seen, 3 in the example above.
  PutBe32(Rsp, 36, DataSN);
  // Reports a short read as an underflow: 4096 expected and 512 returned leave a residual of 3584.
  if (Read && Result.DataIn.size() < Expected) {
    Rsp[1] |= 0x02;
    PutBe32(Rsp, 44, static_cast<UINT32>(Expected - Result.DataIn.size()));
  }
  if (!Result.Sense.empty()) {
    // Sense data travels behind a two-byte big-endian length, so 18 bytes are preceded by 00 12.
    std::vector<UINT8> Data{static_cast<UINT8>(Result.Sense.size() >> 8), static_cast<UINT8>(Result.Sense.size())};
    Data.insert(Data.end(), Result.Sense.begin(), Result.Sense.end());
    AppendData(Rsp, Data);
  }
  Conn.Busy = false;
  Send(Conn, std::move(Rsp));
}
