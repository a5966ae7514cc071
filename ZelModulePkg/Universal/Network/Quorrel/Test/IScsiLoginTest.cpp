// Whole logins against the scripted target: no CHAP, one-way and mutual
// CHAP, redirects, the operational keys, and targets that misbehave.
#include "SessionFixture.h"

namespace {

using Chap = ScriptedTarget::Chap;

// Runs logins of Private->Session against the fixture's scripted Target and checks the status, the
// session state and the sockets left open. A test bends one side first, through UseChap, the
// target's fields or its Mutate hook, and then calls Login. The session and target are shared by
// the cases within a test, so a case that leaves them changed needs an abort, an IScsiSessionInit
// or a restored field before the next.
class IScsiLogin : public SessionFixture {};

// Replaces the value of Key in every login response that carries it.
std::function<void(ScriptedTarget &)> RewriteKey(const std::string &Key, const std::string &Value) {
  // The result is a function on a target, so it can be called at once or kept in a table of cases.
  // Key and Value are captured by value because the hook runs long after the arguments are gone.
  return [Key, Value](ScriptedTarget &Target) {
    Target.Mutate = [Key, Value](std::vector<UINT8> &Pdu) {
      std::map<std::string, std::string> Keys = ParseKeys(Pdu);
      // 0x23 is the opcode of a login response. A response without Key passes unchanged, so the
      // hook replaces values but does not add keys.
      if (Pdu[0] != 0x23 || Keys.count(Key) == 0) {
        return;
      }
      Keys[Key] = Value;
      std::vector<UINT8> Text = KeyText({Keys.begin(), Keys.end()});
      // Keeps the 48-byte header and drops the old text, which the rebuilt text replaces.
      Pdu.resize(48);
      // The length field counts the text without padding, while the PDU itself is padded to a
      // multiple of 4. A text of 13 bytes is announced as 13 and sent as (13 + 3) & ~3 = 16.
      PutBe24(Pdu, 5, static_cast<UINT32>(Text.size()));
      Pdu.insert(Pdu.end(), Text.begin(), Text.end());
      Pdu.resize(48 + ((Text.size() + 3) & ~size_t(3)));
    };
  };
}

TEST_F(IScsiLogin, ReachesTheFullFeaturePhaseWithEachAuthentication) {
  for (Chap Mode : {Chap::None, Chap::OneWay, Chap::Mutual}) {
    UseChap(Mode);
    ASSERT_EQ(Login(), EFI_SUCCESS);
    EXPECT_EQ(Private->Session.State, ISCSI_SESSION_LOGGED_IN);
    // The target hands out a nonzero session handle once the login succeeds.
    EXPECT_NE(Private->Session.Tsih, 0);
    EXPECT_EQ(Private->Session.TargetPortalGroupTag, 1);
    // The abort closes the connection but leaves the session in the failed state, so
    // IScsiSessionInit has to follow before the next mode can log in.
    IScsiSessionAbort(&Private->Session);
    EXPECT_EQ(Private->Session.State, ISCSI_SESSION_FAILED);
    EXPECT_EQ(Target.SocketsOpen, 0);
    IScsiSessionInit(&Private->Session, FALSE);
  }
  EXPECT_EQ(Target.Logins, 3);
  // The first request of a login without CHAP asks to move on at once.
  ASSERT_FALSE(Target.Received.empty());
  // Chap::None is first in the loop, so the front entry belongs to the login without CHAP.
  EXPECT_EQ(Target.LoginKeys.front().at("AuthMethod"), "None");
}

TEST_F(IScsiLogin, WrongSecretsAndNamesFailWithoutASession) {
  struct Case {
    const char *What;
    Chap Mode;
    // A pointer to member names the one string of the target that the case spoils.
    std::string ScriptedTarget::*Field;
    EFI_STATUS Status;
  };
  // A wrong initiator name or secret is noticed by the target, which refuses the login: a protocol
  // error. A wrong target name or secret is noticed on our side, when the target's answer is
  // checked: a security violation.
  const Case Cases[] = {
      {"wrong initiator secret", Chap::OneWay, &ScriptedTarget::InitiatorSecret, EFI_PROTOCOL_ERROR},
      {"wrong initiator name", Chap::OneWay, &ScriptedTarget::InitiatorUser, EFI_PROTOCOL_ERROR},
      {"wrong target secret", Chap::Mutual, &ScriptedTarget::TargetSecret, EFI_SECURITY_VIOLATION},
      {"wrong target name", Chap::Mutual, &ScriptedTarget::TargetUser, EFI_SECURITY_VIOLATION},
  };
  for (const Case &Each : Cases) {
    UseChap(Each.Mode);
    std::string Saved = Target.*Each.Field;
    Target.*Each.Field = Saved + "x";
    EXPECT_EQ(Login(), Each.Status) << Each.What;
    EXPECT_EQ(Private->Session.State, ISCSI_SESSION_FREE) << Each.What;
    EXPECT_EQ(Target.SocketsOpen, 0) << Each.What;
    // Put back so that the next case has a single mismatch.
    Target.*Each.Field = Saved;
  }
}

TEST_F(IScsiLogin, MutualChapRefusesAnAnswerThatIsNotSixteenBytes) {
  // Two bytes, seventeen bytes and none: the answer to our challenge is an MD5 hash and must be
  // exactly 16 bytes long.
  for (const char *Answer : {"0x0102", "0x000102030405060708090A0B0C0D0E0F10", ""}) {
    UseChap(Chap::Mutual);
    IScsiSessionInit(&Private->Session, FALSE);
    // Each call replaces the hook of the round before, so only the current answer is in force.
    RewriteKey("CHAP_R", Answer)(Target);
    EXPECT_EQ(Login(), EFI_PROTOCOL_ERROR) << Answer;
    EXPECT_EQ(Target.SocketsOpen, 0);
  }
}

TEST_F(IScsiLogin, MutualChapSendsAFreshChallengeEachLogin) {
  UseChap(Chap::Mutual);
  std::vector<std::string> Challenges;
  ASSERT_EQ(Login(), EFI_SUCCESS);
  // The first login and three reinstatements send four challenges, the number expected below.
  for (int Round = 0; Round < 3; Round++) {
    ASSERT_EQ(IScsiSessionReinstatement(&Private->Session), EFI_SUCCESS);
  }
  for (const auto &Keys : Target.LoginKeys) {
    if (Keys.count("CHAP_C") != 0) {
      const std::string &Challenge = Keys.at("CHAP_C");
      // "0x" and two digits for each of 16 bytes make 34 characters.
      EXPECT_EQ(Challenge.size(), 34u);
      EXPECT_EQ(Challenge.rfind("0x", 0), 0u);
      EXPECT_EQ(Challenge.find_first_not_of("0123456789ABCDEF", 2), std::string::npos) << Challenge;
      // The CHAP identifier is a single byte on the wire.
      int Identifier = std::stoi(Keys.at("CHAP_I"));
      EXPECT_GE(Identifier, 0);
      EXPECT_LE(Identifier, 255);
      Challenges.push_back(Challenge);
    }
  }
  ASSERT_EQ(Challenges.size(), 4u);
  // std::unique compares neighbours only, so equal challenges must first be sorted next to each
  // other.
  std::sort(Challenges.begin(), Challenges.end());
  EXPECT_EQ(std::unique(Challenges.begin(), Challenges.end()), Challenges.end());
}

TEST_F(IScsiLogin, MutualChapNeedsARandomSourceAndTwoSecrets) {
  UseChap(Chap::Mutual);
  // Gives both directions the same secret. The login is refused before anything is sent, as the
  // empty Received shows.
  std::strcpy(Private->Session.AuthData.AuthConfig.ReverseCHAPSecret, Target.InitiatorSecret.c_str());
  EXPECT_EQ(Login(), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Target.Received.empty());
  UseChap(Chap::Mutual);
  // Mutual CHAP has to make its own challenge. Without random numbers it gives up before the first
  // request and says why on the serial port.
  Machine.Machine().Rng().Stop();
  EXPECT_EQ(Login(), EFI_UNSUPPORTED);
  EXPECT_TRUE(Target.Received.empty());
  EXPECT_NE(Machine.SerialOutput().find("no random number generator"), std::string::npos);
  // One-way CHAP needs no challenge of ours.
  UseChap(Chap::OneWay);
  // The generator is still stopped here, so this success shows that one-way CHAP does not use it.
  EXPECT_EQ(Login(), EFI_SUCCESS);
}

TEST_F(IScsiLogin, ARedirectTakesTheFirstUsableAddressOnly) {
  struct Case {
    std::string Value;
    EFI_STATUS Status;
    std::vector<UINT8> Ip;
    UINT16 Port;
  };
  // A missing port means 3260, but a portal group tag is accepted only after a port. A host name
  // or a bad port counts as no usable address, while an octet of 300 gives the error of the IPv4
  // parser. In the failing cases the configured address stays as it was.
  const Case Cases[] = {
      {"10.0.0.9:3261,1", EFI_MEDIA_CHANGED, {10, 0, 0, 9}, 3261},
      {"10.0.0.9", EFI_MEDIA_CHANGED, {10, 0, 0, 9}, 3260},
      {"10.0.0.9,1", EFI_NOT_FOUND, {127, 0, 0, 1}, 3260},
      {"target.example:3260", EFI_NOT_FOUND, {127, 0, 0, 1}, 3260},
      {"10.0.0.9:65536", EFI_NOT_FOUND, {127, 0, 0, 1}, 3260},
      {"10.0.0.9:12x", EFI_NOT_FOUND, {127, 0, 0, 1}, 3260},
      {"10.0.0.300:3261", EFI_INVALID_PARAMETER, {127, 0, 0, 1}, 3260},
  };
  for (const Case &Each : Cases) {
    // An accepted redirect overwrites the configured address and port, so both are set again for
    // each case; otherwise the next login would start from the redirected address.
    Private->Session.ConfigData.NvData.TargetIp = {{127, 0, 0, 1}};
    Private->Session.ConfigData.NvData.TargetPort = 3260;
    Target.RedirectTo = Each.Value;
    EXPECT_EQ(Login(), Each.Status) << Each.Value;
    const EFI_IPv4_ADDRESS &Ip = Private->Session.ConfigData.NvData.TargetIp;
    EXPECT_EQ(std::vector<UINT8>(Ip.Addr, Ip.Addr + 4), Each.Ip) << Each.Value;
    UINT16 Port = Private->Session.ConfigData.NvData.TargetPort;
    EXPECT_EQ(Port, Each.Port) << Each.Value;
    EXPECT_EQ(Private->Session.State, ISCSI_SESSION_FREE);
  }
}

TEST_F(IScsiLogin, OperationalAnswersFollowTheNegotiationRules) {
  struct Case {
    const char *Key;
    const char *Value;  // nullptr: the key is left out
    EFI_STATUS Status;
  };
  // 65536, 3601, 511 and 16777216 each lie one step outside the range of their key, and 512 is the
  // smallest segment length accepted. Numbers must be plain digits, so "8k" and "+262144" fail.
  // TargetAlias is accepted for information, while a key nobody offered ends the login.
  const Case Cases[] = {
      {"HeaderDigest", "CRC32C", EFI_PROTOCOL_ERROR},
      {"ErrorRecoveryLevel", "3", EFI_PROTOCOL_ERROR},
      {"ErrorRecoveryLevel", "2", EFI_SUCCESS},
      {"InitialR2T", nullptr, EFI_PROTOCOL_ERROR},
      {"MaxConnections", "0", EFI_PROTOCOL_ERROR},
      {"MaxOutstandingR2T", "65536", EFI_PROTOCOL_ERROR},
      {"DefaultTime2Retain", "3601", EFI_PROTOCOL_ERROR},
      {"MaxRecvDataSegmentLength", "0", EFI_PROTOCOL_ERROR},
      {"MaxRecvDataSegmentLength", "511", EFI_PROTOCOL_ERROR},
      {"MaxRecvDataSegmentLength", "16777216", EFI_PROTOCOL_ERROR},
      {"MaxRecvDataSegmentLength", "8k", EFI_PROTOCOL_ERROR},
      {"MaxRecvDataSegmentLength", "512", EFI_SUCCESS},
      {"MaxBurstLength", "100", EFI_PROTOCOL_ERROR},
      {"FirstBurstLength", "524288", EFI_SUCCESS},     // the smaller side's 65536 stays
      {"MaxBurstLength", "4096", EFI_PROTOCOL_ERROR},  // below the first burst
      {"MaxBurstLength", "+262144", EFI_PROTOCOL_ERROR},
      {"TargetAlias", "another", EFI_SUCCESS},
      {"X-Unknown", "1", EFI_PROTOCOL_ERROR},
  };
  // Copied before the first change and restored for each case, so each login differs from a good
  // one in one key only.
  const std::map<std::string, std::string> Defaults = Target.OpKeys;
  for (const Case &Each : Cases) {
    Target.OpKeys = Defaults;
    if (Each.Value == nullptr) {
      Target.OpKeys.erase(Each.Key);
    } else {
      Target.OpKeys[Each.Key] = Each.Value;
    }
    IScsiSessionInit(&Private->Session, FALSE);
    EXPECT_EQ(Login(), Each.Status) << Each.Key << "=" << (Each.Value ? Each.Value : "(none)");
    // A successful login keeps its one connection and a failed one must have closed it. The abort
    // below brings the count back to 0 for the next case.
    EXPECT_EQ(Target.SocketsOpen, Each.Status == EFI_SUCCESS ? 1 : 0);
    IScsiSessionAbort(&Private->Session);
  }
}

TEST_F(IScsiLogin, NegotiatedValuesTakeEachKeysRule) {
  // A No from either side turns ImmediateData off, and a Yes from either side turns InitialR2T on.
  // Together they rule out unsolicited data, which is why FirstBurstLength may be missing here but
  // InitialR2T may not be in the test above.
  Target.OpKeys["ImmediateData"] = "No";
  Target.OpKeys["InitialR2T"] = "Yes";
  Target.OpKeys["DefaultTime2Wait"] = "5";
  Target.OpKeys["DefaultTime2Retain"] = "10";
  Target.OpKeys["MaxBurstLength"] = "131072";
  Target.OpKeys["MaxRecvDataSegmentLength"] = "4096";
  Target.OpKeys.erase("FirstBurstLength");  // not needed with InitialR2T Yes, ImmediateData No
  ASSERT_EQ(Login(), EFI_SUCCESS);
  const ISCSI_SESSION &Session = Private->Session;
  EXPECT_FALSE(Session.ImmediateData);
  EXPECT_TRUE(Session.InitialR2T);
  EXPECT_EQ(Session.DefaultTime2Wait, 5u);
  EXPECT_EQ(Session.DefaultTime2Retain, 10u);
  EXPECT_EQ(Session.MaxBurstLength, 131072u);
  // The segment limit is declared by each side for itself and belongs to a connection, so it is
  // read from there and not from the session.
  EXPECT_EQ(IScsiFirstConnection(&Private->Session)->MaxRecvDataSegmentLength, 4096u);
}

// A target that breaks the protocol in one way each; every login ends with
// an error, on the virtual clock, with the connection gone.
TEST_F(IScsiLogin, HostileTargetsEndTheLoginBounded) {
  struct Case {
    const char *What;
    std::function<void(ScriptedTarget &)> Arrange;
    EFI_STATUS Status;
  };
  // Turns a change to one PDU into an Arrange function and applies it to login responses only,
  // opcode 0x23. Other PDUs keep their bytes.
  auto OnLoginResponse = [](std::function<void(std::vector<UINT8> &)> Change) {
    return [Change](ScriptedTarget &Target) {
      Target.Mutate = [Change](std::vector<UINT8> &Pdu) {
        if (Pdu[0] == 0x23) {
          Change(Pdu);
        }
      };
    };
  };
  // The cases patch fixed places in the response header: byte 1 has the transit and continue bits,
  // which exclude each other, byte 4 the length of additional headers, byte 13 the end of the
  // ISID, bytes 24 to 27 the status number and byte 36 the status class, where nonzero means
  // refusal.
  const Case Cases[] = {
      {"oversized segment", OnLoginResponse([](std::vector<UINT8> &Pdu) {
         // One byte more than 8192, the default segment limit of iSCSI. The data is padded to 8196
         // so that the PDU is well formed apart from its size.
         PutBe24(Pdu, 5, 8193);
         Pdu.resize(48 + 8196, 'A');
       }),
       EFI_PROTOCOL_ERROR},
      {"additional header segment", OnLoginResponse([](std::vector<UINT8> &Pdu) { Pdu[4] = 1; }), EFI_PROTOCOL_ERROR},
      {"old status number", OnLoginResponse([](std::vector<UINT8> &Pdu) { PutBe32(Pdu, 24, 5); }), EFI_NOT_READY},
      {"transit and continue", OnLoginResponse([](std::vector<UINT8> &Pdu) { Pdu[1] |= 0xC0; }), EFI_PROTOCOL_ERROR},
      {"another ISID", OnLoginResponse([](std::vector<UINT8> &Pdu) { Pdu[13] ^= 1; }), EFI_PROTOCOL_ERROR},
      {"refused login", OnLoginResponse([](std::vector<UINT8> &Pdu) { Pdu[36] = 3; }), EFI_PROTOCOL_ERROR},
      {"continues for ever", [](ScriptedTarget &Target) { Target.EndlessContinue = true; }, EFI_PROTOCOL_ERROR},
      {"stalls", [](ScriptedTarget &Target) { Target.StallAfter = 1; }, EFI_TIMEOUT},
      {"never accepts", [](ScriptedTarget &Target) { Target.RefuseConnects = 1; }, EFI_TIMEOUT},
      {"zero receive limit", [](ScriptedTarget &Target) { Target.OpKeys["MaxRecvDataSegmentLength"] = "0"; },
       EFI_PROTOCOL_ERROR},
      {"huge CHAP challenge", RewriteKey("CHAP_C", "0x" + std::string(2 * 1025, 'A')), EFI_PROTOCOL_ERROR},
      {"empty CHAP challenge", RewriteKey("CHAP_C", ""), EFI_PROTOCOL_ERROR},
      {"CHAP challenge that is not hexadecimal", RewriteKey("CHAP_C", "0x12G4"), EFI_PROTOCOL_ERROR},
      {"CHAP identifier above 255", RewriteKey("CHAP_I", "256"), EFI_PROTOCOL_ERROR},
      {"CHAP identifier with a sign", RewriteKey("CHAP_I", "-1"), EFI_PROTOCOL_ERROR},
      {"another CHAP algorithm", RewriteKey("CHAP_A", "6"), EFI_PROTOCOL_ERROR},
  };
  for (const Case &Each : Cases) {
    // A new target for each case, so hooks, counters and received PDUs do not leak into the next.
    ScriptedTarget Fresh(PatternImage(kTestBlockSize * 8));
    Fresh.Auth = Chap::OneWay;
    UseChap(Chap::OneWay);
    Fresh.Auth = Chap::OneWay;
    Each.Arrange(Fresh);
    IScsiSessionInit(&Private->Session, FALSE);
    EXPECT_EQ(Login(), Each.Status) << Each.What;
    EXPECT_EQ(Fresh.SocketsOpen, 0) << Each.What;
    // Limits the rounds too: a target that continues for ever must be dropped after
    // ISCSI_LOGIN_MAX_ROUNDS requests at the latest.
    EXPECT_LE(Fresh.Received.size(), size_t(ISCSI_LOGIN_MAX_ROUNDS)) << Each.What;
  }
  // The last Fresh target is gone by now, so the fixture's own target takes its place again.
  UseTarget(&Target);
}

TEST_F(IScsiLogin, SerialNumbersCompareModulo32Bits) {
  struct Case {
    UINT32 Expected;
    UINT32 New;
    EFI_STATUS Status;
    UINT32 After;
  };
  // The expected number advances only on a match, and 0xFFFFFFFF wraps to 0. An older number gives
  // EFI_NOT_READY, a newer one a protocol error. Age is judged by the 32-bit difference:
  // 0xFFFFFFFF against 1 is -2 and so old, although it is larger as a plain number. A difference
  // of exactly 0x80000000 is refused as new.
  const Case Cases[] = {{5, 5, EFI_SUCCESS, 6},
                        {5, 4, EFI_NOT_READY, 5},
                        {5, 6, EFI_PROTOCOL_ERROR, 5},
                        {1, 0xFFFFFFFF, EFI_NOT_READY, 1},
                        {0xFFFFFFFF, 0xFFFFFFFF, EFI_SUCCESS, 0},
                        {0, 0x80000000, EFI_PROTOCOL_ERROR, 0}};
  for (const Case &Each : Cases) {
    UINT32 Expected = Each.Expected;
    EXPECT_EQ(IScsiCheckSN(&Expected, Each.New), Each.Status) << Each.Expected << " " << Each.New;
    EXPECT_EQ(Expected, Each.After);
  }
  ISCSI_SESSION &Session = Private->Session;
  Session.MaxCmdSN = 10;
  Session.ExpCmdSN = 10;
  IScsiUpdateCmdSN(&Session, 19, 20);  // a closed window still updates
  EXPECT_EQ(Session.MaxCmdSN, 19u);
  EXPECT_EQ(Session.ExpCmdSN, 20u);
  // 30 is less than 32 - 1 = 31, so neither number is taken over.
  IScsiUpdateCmdSN(&Session, 30, 32);  // MaxCmdSN below ExpCmdSN - 1: ignored
  EXPECT_EQ(Session.MaxCmdSN, 19u);
  EXPECT_EQ(Session.ExpCmdSN, 20u);
}

TEST(IScsiKeyValue, SplitsPairsAndRefusesTextWithoutEqualsOrEnd) {
  struct Case {
    std::vector<char> Text;
    bool Parses;
    std::vector<std::pair<std::string, std::string>> Pairs;
  };
  // An empty value and even an empty key make a valid pair. A piece without an equals sign, or a
  // last piece without its NUL, makes the whole text fail with a null list.
  const Case Cases[] = {
      {{'A', '=', '1', 0, 'B', '=', 0}, true, {{"A", "1"}, {"B", ""}}},
      {{'A', '1', 0}, false, {}},
      {{'A', '=', '1'}, false, {}},
      {{'=', 'x', 0}, true, {{"", "x"}}},
  };
  FirmwareTestMachine Machine;
  for (const Case &Each : Cases) {
    // A copy, because the cases are const and the parser is given writable text. It stays alive
    // until the list is freed.
    std::vector<char> Text = Each.Text;
    LIST_ENTRY *List = IScsiBuildKeyValueList(Text.data(), static_cast<UINT32>(Text.size()));
    ASSERT_EQ(List != nullptr, Each.Parses);
    if (List == nullptr) {
      continue;
    }
    for (const auto &[Key, Value] : Each.Pairs) {
      CHAR8 *Found = IScsiGetValueByKeyFromList(List, Key.c_str());
      ASSERT_NE(Found, nullptr) << Key;
      EXPECT_EQ(std::string(Found), Value);
    }
    // Looking up a key also takes its pair off the list, so nothing remains after each key was
    // asked for once. The list head still has to be freed.
    EXPECT_TRUE(IsListEmpty(List));
    IScsiFreeKeyValueList(List);
  }
}

}  // namespace
