// CHAP (RFC 1994) with MD5 in the security stage of the login, driven by the
// connection's CHAPStep: one request's keys, then one response's checks.
#include "IScsiCHAP.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>

#include "IScsiMd5.h"
#include "IScsiMisc.h"
#include "IScsiProto.h"

namespace {

// "0x", two digits per byte and the NUL.
constexpr UINT32 kHexChallengeSize = 2 * ISCSI_CHAP_RSP_LEN + 3;

// Counts at most Room characters, so a stored name or secret that fills its array without a
// terminator is not read past its end.
UINT32 BoundedLength(CONST CHAR8 *Text, UINTN Room) {
  return (UINT32)AsciiStrnLenS(Text, Room);
}

// A CHAP value in hexadecimal: every character after an optional "0x" must
// be a digit, and the bytes must fit in Room. Checked before any byte is
// converted, so a hostile length never reaches the buffers.
EFI_STATUS TakeHexValue(CONST CHAR8 *Text, UINT8 *Bytes, UINT32 Room, UINT32 *Length) {
  CONST CHAR8 *Digits = Text;
  if (Digits[0] == '0' && (Digits[1] == 'x' || Digits[1] == 'X')) {
    Digits += 2;
  }
  UINTN Count = 0;
  for (; Digits[Count] != '\0'; Count++) {
    CHAR8 Char = Digits[Count];
    if (!((Char >= '0' && Char <= '9') || (Char >= 'a' && Char <= 'f') || (Char >= 'A' && Char <= 'F'))) {
      return EFI_PROTOCOL_ERROR;
    }
  }
  // An odd digit count is rounded up to whole bytes: 3 digits need 2. For a 1024-byte Room, 2048
  // digits pass and 2049 do not. A bare "0x" is refused as empty.
  if (Count == 0 || (Count + 1) / 2 > Room) {
    return EFI_PROTOCOL_ERROR;
  }
  *Length = Room;
  // Length goes in as the capacity of Bytes and comes back as the number of bytes converted. The
  // whole Text is handed over, prefix included.
  return IScsiHexToBin(Bytes, Length, Text);
}

// Handles the answer to the opening request: stores the portal group tag and holds the target to
// the authentication the settings ask for.
EFI_STATUS CheckMethod(ISCSI_CONNECTION *Conn, LIST_ENTRY *List) {
  ISCSI_SESSION *Session = Conn->Session;
  UINT64 Tag;
  CHAR8 *Value = IScsiGetValueByKeyFromList(List, "TargetPortalGroupTag");
  // The bound keeps the cast to UINT16 below from dropping bits.
  if (Value == NULL || EFI_ERROR(IScsiAsciiStrToBoundedDecimal(Value, MAX_UINT16, &Tag))) {
    return EFI_PROTOCOL_ERROR;
  }
  Session->TargetPortalGroupTag = (UINT16)Tag;
  Value = IScsiGetValueByKeyFromList(List, "AuthMethod");
  if (Value == NULL) {
    return EFI_PROTOCOL_ERROR;
  }
  BOOLEAN ChapOffered = (BOOLEAN)(AsciiStrCmp(Value, "CHAP") == 0);
  // Must agree in both directions. With CHAP configured, a target that picks "None" is refused
  // instead of logging in unauthenticated; without it, a target that insists on CHAP is refused
  // too.
  if (ChapOffered != (Session->AuthData.AuthConfig.CHAPType != ISCSI_CHAP_NONE)) {
    DEBUG((DEBUG_ERROR, "iSCSI: the target chose the authentication method %a\n", Value));
    return EFI_PROTOCOL_ERROR;
  }
  Conn->CHAPStep = ISCSI_CHAP_STEP_ONE;
  return EFI_SUCCESS;
}

// Checks the target's algorithm, identifier and challenge, then computes our response at once. It
// waits in CHAPResponse until IScsiCHAPToSendReq sends it in step three.
EFI_STATUS AnswerChallenge(ISCSI_CONNECTION *Conn, LIST_ENTRY *List) {
  ISCSI_CHAP_AUTH_DATA *AuthData = &Conn->Session->AuthData;
  CHAR8 *Algorithm = IScsiGetValueByKeyFromList(List, "CHAP_A");
  CHAR8 *Identifier = IScsiGetValueByKeyFromList(List, "CHAP_I");
  CHAR8 *Challenge = IScsiGetValueByKeyFromList(List, "CHAP_C");
  UINT64 Number;
  // Number serves twice, and the order matters: the algorithm is parsed and compared first, then
  // the identifier overwrites it, so the identifier is what remains for InIdentifier.
  if (Algorithm == NULL || Identifier == NULL || Challenge == NULL ||
      EFI_ERROR(IScsiAsciiStrToBoundedDecimal(Algorithm, MAX_UINT8, &Number)) || Number != ISCSI_CHAP_ALGORITHM_MD5 ||
      EFI_ERROR(IScsiAsciiStrToBoundedDecimal(Identifier, MAX_UINT8, &Number))) {
    return EFI_PROTOCOL_ERROR;
  }
  AuthData->InIdentifier = (UINT32)Number;
  EFI_STATUS Status =
      TakeHexValue(Challenge, AuthData->InChallenge, ISCSI_CHAP_AUTH_MAX_LEN, &AuthData->InChallengeLength);
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "iSCSI: the target's CHAP challenge is empty, too long or not hexadecimal\n"));
    return EFI_PROTOCOL_ERROR;
  }
  CONST CHAR8 *Secret = AuthData->AuthConfig.CHAPSecret;
  Status = IScsiCHAPCalculateResponse(AuthData->InIdentifier, Secret,
                                      BoundedLength(Secret, sizeof(AuthData->AuthConfig.CHAPSecret)),
                                      AuthData->InChallenge, AuthData->InChallengeLength, AuthData->CHAPResponse);
  Conn->CHAPStep = ISCSI_CHAP_STEP_THREE;
  return Status;
}

// Reached only in mutual CHAP, after our own challenge went out: the target must give the
// configured reverse name and a response that IScsiCHAPAuthTarget accepts.
EFI_STATUS CheckTargetAnswer(ISCSI_CONNECTION *Conn, LIST_ENTRY *List) {
  ISCSI_CHAP_AUTH_DATA *AuthData = &Conn->Session->AuthData;
  ASSERT(AuthData->AuthConfig.CHAPType == ISCSI_CHAP_MUTUAL);
  CHAR8 *Name = IScsiGetValueByKeyFromList(List, "CHAP_N");
  CHAR8 *Response = IScsiGetValueByKeyFromList(List, "CHAP_R");
  if (Name == NULL || Response == NULL) {
    return EFI_PROTOCOL_ERROR;
  }
  CONST CHAR8 *Expected = AuthData->AuthConfig.ReverseCHAPName;
  UINT32 ExpectedLength = BoundedLength(Expected, sizeof(AuthData->AuthConfig.ReverseCHAPName));
  // Lengths are compared first, so a name that merely starts with the expected one fails and
  // CompareMem stays within both strings.
  if (AsciiStrLen(Name) != ExpectedLength || CompareMem(Name, Expected, ExpectedLength) != 0) {
    DEBUG((DEBUG_ERROR, "iSCSI: the target answered as another CHAP name\n"));
    return EFI_SECURITY_VIOLATION;
  }
  UINT8 TargetResponse[ISCSI_CHAP_RSP_LEN];
  UINT32 Length;
  // TakeHexValue also accepts values shorter than the buffer. Only a full 16 bytes may go on, or
  // the comparison would read bytes that were never set.
  if (EFI_ERROR(TakeHexValue(Response, TargetResponse, sizeof(TargetResponse), &Length)) ||
      Length != ISCSI_CHAP_RSP_LEN) {
    return EFI_PROTOCOL_ERROR;
  }
  return IScsiCHAPAuthTarget(AuthData, TargetResponse);
}

// Makes the challenge the target must answer, and keeps identifier and challenge in AuthData,
// where IScsiCHAPAuthTarget needs them to recompute the expected response.
EFI_STATUS AddChallengeForTarget(ISCSI_CHAP_AUTH_DATA *AuthData, NET_BUF *Pdu) {
  UINT8 Identifier;
  EFI_STATUS Status = IScsiGenRandom(&Identifier, 1);
  if (!EFI_ERROR(Status)) {
    Status = IScsiGenRandom(AuthData->OutChallenge, ISCSI_CHAP_RSP_LEN);
  }
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "iSCSI: no random numbers for the challenge to the target: %r\n", Status));
    return Status;
  }
  AuthData->OutIdentifier = Identifier;
  AuthData->OutChallengeLength = ISCSI_CHAP_RSP_LEN;
  // One buffer serves both values: an identifier of at most "255", then "0x" with 32 digits and
  // the NUL, 35 characters in all.
  CHAR8 Text[kHexChallengeSize];
  AsciiSPrint(Text, sizeof(Text), "%d", AuthData->OutIdentifier);
  IScsiAddKeyValuePair(Pdu, "CHAP_I", Text);
  // IScsiBinToHex takes the buffer's size through Length, so it is set to the full array first.
  UINT32 Length = sizeof(Text);
  IScsiBinToHex(AuthData->OutChallenge, ISCSI_CHAP_RSP_LEN, Text, &Length);
  return IScsiAddKeyValuePair(Pdu, "CHAP_C", Text);
}

}  // namespace

EFI_STATUS IScsiCHAPCalculateResponse(IN UINT32 ChapIdentifier, IN CONST CHAR8 *ChapSecret, IN UINT32 SecretLength,
                                      IN CONST UINT8 *ChapChallenge, IN UINT32 ChallengeLength,
                                      OUT UINT8 *ChapResponse) {
  // Applies to both directions, as IScsiCHAPAuthTarget comes through here too: 10 characters are
  // refused, 11 pass.
  if (SecretLength < ISCSI_CHAP_SECRET_MIN_LEN) {
    return EFI_PROTOCOL_ERROR;
  }
  MD5_CTX Context;
  // A one-byte copy, so that the hash takes the low byte whatever the byte order of the UINT32.
  UINT8 Identifier = (UINT8)ChapIdentifier;
  Md5Init(&Context);
  // RFC 1994 fixes this order of identifier, secret and challenge; the peer hashes the same
  // sequence, so any change makes the responses differ.
  Md5Update(&Context, &Identifier, 1);
  Md5Update(&Context, ChapSecret, SecretLength);
  Md5Update(&Context, ChapChallenge, ChallengeLength);
  return Md5Final(&Context, ChapResponse);
}

EFI_STATUS IScsiCHAPAuthTarget(IN ISCSI_CHAP_AUTH_DATA *AuthData, IN CONST UINT8 *TargetResponse) {
  CONST CHAR8 *Secret = AuthData->AuthConfig.ReverseCHAPSecret;
  UINT8 Expected[ISCSI_CHAP_RSP_LEN];
  // Recomputes what the target should have sent, from the reverse secret and the identifier and
  // challenge AddChallengeForTarget stored.
  EFI_STATUS Status = IScsiCHAPCalculateResponse(AuthData->OutIdentifier, Secret,
                                                 BoundedLength(Secret, sizeof(AuthData->AuthConfig.ReverseCHAPSecret)),
                                                 AuthData->OutChallenge, AuthData->OutChallengeLength, Expected);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Every byte is compared, so the time taken tells nothing about how much
  // of a forged answer was right.
  UINT8 Difference = 0;
  for (UINTN Index = 0; Index < ISCSI_CHAP_RSP_LEN; Index++) {
    // XOR leaves set bits where two bytes differ and OR keeps them, so Difference ends at 0 only
    // if all 16 bytes match.
    Difference = (UINT8)(Difference | (Expected[Index] ^ TargetResponse[Index]));
  }
  return Difference == 0 ? EFI_SUCCESS : EFI_SECURITY_VIOLATION;
}

EFI_STATUS IScsiCHAPCheckConfig(IN CONST ISCSI_CHAP_AUTH_CONFIG_NVDATA *AuthConfig) {
  // One-way CHAP and no CHAP use no second secret, so there is nothing to compare.
  if (AuthConfig->CHAPType != ISCSI_CHAP_MUTUAL) {
    return EFI_SUCCESS;
  }
  UINT32 Length = BoundedLength(AuthConfig->CHAPSecret, sizeof(AuthConfig->CHAPSecret));
  // Equal lengths are required before the bytes count, so "abc" and "abcd" are different secrets.
  // Two empty secrets compare as equal and are refused.
  if (Length == BoundedLength(AuthConfig->ReverseCHAPSecret, sizeof(AuthConfig->ReverseCHAPSecret)) &&
      CompareMem(AuthConfig->CHAPSecret, AuthConfig->ReverseCHAPSecret, Length) == 0) {
    // Either side could then answer its own challenge with the peer's reply.
    DEBUG((DEBUG_ERROR, "iSCSI: mutual CHAP needs different secrets in the two directions\n"));
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// Adds the keys for the current step. Steps advance partly here and partly in
// IScsiCHAPOnRspReceived, so the two must alternate: initial, one, two, three, and four only in
// mutual CHAP.
EFI_STATUS IScsiCHAPToSendReq(IN ISCSI_CONNECTION *Conn, IN OUT NET_BUF *Pdu) {
  ASSERT(Conn->CurrentStage == ISCSI_SECURITY_NEGOTIATION);
  ISCSI_SESSION *Session = Conn->Session;
  ISCSI_CHAP_AUTH_DATA *AuthData = &Session->AuthData;
  ISCSI_LOGIN_REQUEST *Header = (ISCSI_LOGIN_REQUEST *)NetbufGetByte(Pdu, 0, NULL);
  if (Header == NULL) {
    return EFI_PROTOCOL_ERROR;
  }
  EFI_STATUS Status;
  switch (Conn->CHAPStep) {
    case ISCSI_CHAP_INITIAL:
      IScsiAddKeyValuePair(Pdu, "InitiatorName", Session->InitiatorName);
      IScsiAddKeyValuePair(Pdu, "SessionType", "Normal");
      IScsiAddKeyValuePair(Pdu, "TargetName", Session->ConfigData.NvData.TargetName);
      if (AuthData->AuthConfig.CHAPType == ISCSI_CHAP_NONE) {
        Status = IScsiAddKeyValuePair(Pdu, "AuthMethod", "None");
        // Without CHAP nothing is left to negotiate, so this request already asks to leave the
        // security stage. With CHAP the flag stays clear until the response is sent.
        Header->Flags |= ISCSI_LOGIN_REQ_PDU_FLAG_TRANSIT;
      } else {
        Status = IScsiAddKeyValuePair(Pdu, "AuthMethod", "CHAP");
      }
      return Status;
    case ISCSI_CHAP_STEP_ONE:
      Conn->CHAPStep = ISCSI_CHAP_STEP_TWO;
      // "5" is ISCSI_CHAP_ALGORITHM_MD5 as text, the one algorithm AnswerChallenge accepts back.
      return IScsiAddKeyValuePair(Pdu, "CHAP_A", "5");
    case ISCSI_CHAP_STEP_THREE: {
      CHAR8 Response[kHexChallengeSize];
      UINT32 Length = sizeof(Response);
      IScsiBinToHex(AuthData->CHAPResponse, ISCSI_CHAP_RSP_LEN, Response, &Length);
      IScsiAddKeyValuePair(Pdu, "CHAP_N", AuthData->AuthConfig.CHAPName);
      Status = IScsiAddKeyValuePair(Pdu, "CHAP_R", Response);
      if (!EFI_ERROR(Status) && AuthData->AuthConfig.CHAPType == ISCSI_CHAP_MUTUAL) {
        Status = AddChallengeForTarget(AuthData, Pdu);
        // Step four sends the next response to CheckTargetAnswer. One-way CHAP stays at step
        // three, where the response needs no such check.
        Conn->CHAPStep = ISCSI_CHAP_STEP_FOUR;
      }
      Header->Flags |= ISCSI_LOGIN_REQ_PDU_FLAG_TRANSIT;
      return Status;
    }
    // Steps two and four wait for a response and have no request of their own.
    default:
      return EFI_PROTOCOL_ERROR;
  }
}

// Picks the check for the current step. A response is judged by the step that the last request
// left behind.
EFI_STATUS IScsiCHAPOnRspReceived(IN ISCSI_CONNECTION *Conn) {
  ASSERT(Conn->CurrentStage == ISCSI_SECURITY_NEGOTIATION);
  ISCSI_RESPONSE_TEXT Text;
  EFI_STATUS Status = IScsiSplitResponseText(Conn, &Text);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  switch (Conn->CHAPStep) {
    case ISCSI_CHAP_INITIAL:
      Status = CheckMethod(Conn, Text.KeyValueList);
      break;
    case ISCSI_CHAP_STEP_TWO:
      Status = AnswerChallenge(Conn, Text.KeyValueList);
      break;
    // One-way CHAP asks no proof of the target, so its keys are not examined here.
    case ISCSI_CHAP_STEP_THREE:
      Status = EFI_SUCCESS;
      break;
    case ISCSI_CHAP_STEP_FOUR:
      Status = CheckTargetAnswer(Conn, Text.KeyValueList);
      break;
    // Step one lands here: sending its request already moves on to step two, so no response
    // belongs to it.
    default:
      Status = EFI_PROTOCOL_ERROR;
      break;
  }
  // Every case leaves through here, so the list is freed once. The checks store converted numbers
  // and bytes, not pointers into the list.
  IScsiFreeResponseText(&Text);
  return Status;
}
