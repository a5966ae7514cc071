// The operational stage of the login: the keys the initiator offers and the
// rules by which the target's answers become the session's parameters.
#include "IScsiProto.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>

#include "IScsiMisc.h"

namespace {

CONST CHAR8 *YesNo(BOOLEAN Value) {
  return Value ? "Yes" : "No";
}

UINT64 Smaller(UINT64 First, UINT64 Second) {
  return First < Second ? First : Second;
}

UINT64 Larger(UINT64 First, UINT64 Second) {
  return First > Second ? First : Second;
}

// The match is exact and case-sensitive, so "yes", an empty string or other text counts as No and
// raises no error.
BOOLEAN IsYes(CONST CHAR8 *Value) {
  return AsciiStrCmp(Value, "Yes") == 0;
}

// A required number in [Min, Max], all digits; anything else fails the
// negotiation.
EFI_STATUS TakeNumber(LIST_ENTRY *List, CONST CHAR8 *Key, UINT64 Min, UINT64 Max, UINT64 *Value) {
  // The parser enforces Max and the last test enforces Min. The order matters: *Value is read only
  // after a successful parse, so a missing or malformed key never has an unset number compared.
  CHAR8 *Text = IScsiGetValueByKeyFromList(List, Key);
  if (Text == NULL || EFI_ERROR(IScsiAsciiStrToBoundedDecimal(Text, Max, Value)) || *Value < Min) {
    DEBUG((DEBUG_ERROR, "iSCSI: the target's %a is missing or out of range\n", Key));
    return EFI_PROTOCOL_ERROR;
  }
  return EFI_SUCCESS;
}

// A Yes/No key that is only required when the session's value is No (the
// result is the OR of both sides).
EFI_STATUS TakeOrBoolean(LIST_ENTRY *List, CONST CHAR8 *Key, BOOLEAN *SessionValue) {
  CHAR8 *Text = IScsiGetValueByKeyFromList(List, Key);
  if (Text == NULL) {
    // With Yes on our side the OR is Yes whatever the target holds, so silence settles it. With No
    // the result depends on the target, and silence leaves it open.
    return *SessionValue ? EFI_SUCCESS : EFI_PROTOCOL_ERROR;
  }
  *SessionValue = (BOOLEAN)(*SessionValue || IsYes(Text));
  return EFI_SUCCESS;
}

// ReceivePieces reads the data segment straight after the 48-byte header and leaves no room for
// digest words, so any answer but "None" would put the PDU framing out of step.
EFI_STATUS CheckNoDigest(LIST_ENTRY *List, CONST CHAR8 *Key) {
  CHAR8 *Text = IScsiGetValueByKeyFromList(List, Key);
  return (Text != NULL && AsciiStrCmp(Text, "None") == 0) ? EFI_SUCCESS : EFI_PROTOCOL_ERROR;
}

// Each lookup takes its pair off List, which is what makes the final emptiness test work. Results
// go into the session as each key passes, so after an error the keys handled earlier have already
// changed it.
EFI_STATUS NegotiateOpParams(ISCSI_CONNECTION *Conn, LIST_ENTRY *List) {
  ISCSI_SESSION *Session = Conn->Session;
  UINT64 Value;
  EFI_STATUS Status = CheckNoDigest(List, "HeaderDigest");
  if (!EFI_ERROR(Status)) {
    Status = CheckNoDigest(List, "DataDigest");
  }
  if (EFI_ERROR(Status)) {
    return EFI_PROTOCOL_ERROR;
  }
  if (EFI_ERROR(TakeNumber(List, "ErrorRecoveryLevel", 0, 2, &Value))) {
    return EFI_PROTOCOL_ERROR;
  }
  // The lower level wins: a session value of 0 against an answer of 2 stays 0. The cast loses
  // nothing, since the answer is at most 2.
  Session->ErrorRecoveryLevel = (UINT8)Smaller(Session->ErrorRecoveryLevel, Value);
  if (EFI_ERROR(TakeOrBoolean(List, "InitialR2T", &Session->InitialR2T))) {
    return EFI_PROTOCOL_ERROR;
  }
  CHAR8 *Text = IScsiGetValueByKeyFromList(List, "ImmediateData");
  if (Text == NULL) {
    return EFI_PROTOCOL_ERROR;
  }
  // The result is the AND of both sides, so a No from either one settles it. Unlike the OR keys,
  // this one must be answered even when our value already decides the outcome.
  Session->ImmediateData = (BOOLEAN)(Session->ImmediateData && IsYes(Text));

  // The target's receive limit bounds every Data-Out PDU; 0 would make the
  // sending loop endless, so it is held to what RFC 3720 allows.
  Text = IScsiGetValueByKeyFromList(List, "MaxRecvDataSegmentLength");
  // This key may be absent, in which case the connection keeps the limit it already has.
  if (Text != NULL) {
    if (EFI_ERROR(IScsiAsciiStrToBoundedDecimal(Text, ISCSI_MAX_DATA_SEGMENT_LENGTH, &Value)) ||
        Value < ISCSI_MIN_DATA_SEGMENT_LENGTH) {
      DEBUG((DEBUG_ERROR, "iSCSI: the target's MaxRecvDataSegmentLength %a is refused\n", Text));
      return EFI_PROTOCOL_ERROR;
    }
    // Stored as given, not reduced to our own figure: each side declares what it can receive, and
    // the two directions may differ.
    Conn->MaxRecvDataSegmentLength = (UINT32)Value;
  }
  if (EFI_ERROR(
          TakeNumber(List, "MaxBurstLength", ISCSI_MIN_DATA_SEGMENT_LENGTH, ISCSI_MAX_DATA_SEGMENT_LENGTH, &Value))) {
    return EFI_PROTOCOL_ERROR;
  }
  Session->MaxBurstLength = (UINT32)Smaller(Session->MaxBurstLength, Value);
  // Computed only now because it needs the negotiated values of both keys, not the offered ones.
  // InitialR2T=Yes with ImmediateData=No allows no unsolicited data, so the first burst has no
  // meaning; the other three combinations need it.
  BOOLEAN FirstBurstRequired = (BOOLEAN)(!Session->InitialR2T || Session->ImmediateData);
  if (FirstBurstRequired) {
    if (EFI_ERROR(TakeNumber(List, "FirstBurstLength", ISCSI_MIN_DATA_SEGMENT_LENGTH, ISCSI_MAX_DATA_SEGMENT_LENGTH,
                             &Value))) {
      return EFI_PROTOCOL_ERROR;
    }
    Session->FirstBurstLength = (UINT32)Smaller(Session->FirstBurstLength, Value);
  }
  // Compared after both reductions, since either may have moved: a first burst of 65536 against a
  // burst limit lowered to 32768 ends the login.
  if (Session->FirstBurstLength > Session->MaxBurstLength) {
    return EFI_PROTOCOL_ERROR;
  }
  if (EFI_ERROR(TakeNumber(List, "MaxConnections", 1, ISCSI_MAX_CONNECTIONS, &Value))) {
    return EFI_PROTOCOL_ERROR;
  }
  Session->MaxConnections = (UINT32)Smaller(Session->MaxConnections, Value);
  if (EFI_ERROR(TakeOrBoolean(List, "DataPDUInOrder", &Session->DataPDUInOrder)) ||
      EFI_ERROR(TakeOrBoolean(List, "DataSequenceInOrder", &Session->DataSequenceInOrder))) {
    return EFI_PROTOCOL_ERROR;
  }
  // For nonzero answers the two timers settle in opposite directions: the wait takes the longer
  // time, the retain time the shorter. Session values of 2 and 20 against answers of 5 and 5 give
  // 5 and 5.
  if (EFI_ERROR(TakeNumber(List, "DefaultTime2Wait", 0, ISCSI_MAX_TIME2WAIT, &Value))) {
    return EFI_PROTOCOL_ERROR;
  }
  Session->DefaultTime2Wait = (Value == 0) ? 0 : (UINT32)Larger(Session->DefaultTime2Wait, Value);
  if (EFI_ERROR(TakeNumber(List, "DefaultTime2Retain", 0, ISCSI_MAX_TIME2WAIT, &Value))) {
    return EFI_PROTOCOL_ERROR;
  }
  Session->DefaultTime2Retain = (Value == 0) ? 0 : (UINT32)Smaller(Session->DefaultTime2Retain, Value);
  if (EFI_ERROR(TakeNumber(List, "MaxOutstandingR2T", 1, 65535, &Value))) {
    return EFI_PROTOCOL_ERROR;
  }
  // The range check above stops at 65535, so the 16-bit cast cannot cut the value.
  Session->MaxOutstandingR2T = (UINT16)Smaller(Session->MaxOutstandingR2T, Value);

  // Keys that carry nothing more for us; every other key left over is one
  // we did not offer and cannot honour.
  static constexpr CONST CHAR8 *kIgnored[] = {"SessionType", "TargetAlias",    "TargetPortalGroupTag",
                                              "InitialR2T",  "DataPDUInOrder", "DataSequenceInOrder"};
  // The three ordering and R2T keys were already looked up once, so for them this removes a
  // repeated pair, whose value is not looked at.
  for (CONST CHAR8 *Key : kIgnored) {
    IScsiGetValueByKeyFromList(List, Key);
  }
  // A target may still answer the key when it has no effect; its value is dropped so that it does
  // not fail the emptiness test.
  if (!FirstBurstRequired) {
    IScsiGetValueByKeyFromList(List, "FirstBurstLength");
  }
  return IsListEmpty(List) ? EFI_SUCCESS : EFI_PROTOCOL_ERROR;
}

}  // namespace

// The values written here are the session's current ones, and NegotiateOpParams later combines the
// same fields with the answers. They must not change between the two calls, or the result would
// not match what was offered.
EFI_STATUS IScsiFillOpParams(IN ISCSI_CONNECTION *Conn, IN OUT NET_BUF *Pdu) {
  ISCSI_SESSION *Session = Conn->Session;
  CHAR8 Value[ISCSI_KEY_VALUE_BUFFER_SIZE];
  struct NumberKey {
    CONST CHAR8 *Key;
    UINT64 Value;
  };
  IScsiAddKeyValuePair(Pdu, "HeaderDigest", "None");
  IScsiAddKeyValuePair(Pdu, "DataDigest", "None");
  AsciiSPrint(Value, sizeof(Value), "%d", (UINT32)Session->ErrorRecoveryLevel);
  IScsiAddKeyValuePair(Pdu, "ErrorRecoveryLevel", Value);
  IScsiAddKeyValuePair(Pdu, "InitialR2T", YesNo(Session->InitialR2T));
  IScsiAddKeyValuePair(Pdu, "ImmediateData", YesNo(Session->ImmediateData));
  // The receive limit comes from the constant that ReceivePieces enforces in the full-feature
  // phase, not from Conn->MaxRecvDataSegmentLength, which holds the target's limit.
  CONST NumberKey Numbers[] = {{"MaxRecvDataSegmentLength", ISCSI_MAX_RECV_DATA_SEGMENT_LENGTH},
                               {"MaxBurstLength", Session->MaxBurstLength},
                               {"FirstBurstLength", Session->FirstBurstLength},
                               {"MaxConnections", Session->MaxConnections}};
  for (CONST NumberKey &Each : Numbers) {
    // %d takes a 32-bit argument here, so the 64-bit member has to be narrowed before it is
    // passed.
    AsciiSPrint(Value, sizeof(Value), "%d", (UINT32)Each.Value);
    IScsiAddKeyValuePair(Pdu, Each.Key, Value);
  }
  IScsiAddKeyValuePair(Pdu, "DataPDUInOrder", YesNo(Session->DataPDUInOrder));
  IScsiAddKeyValuePair(Pdu, "DataSequenceInOrder", YesNo(Session->DataSequenceInOrder));
  CONST NumberKey Timers[] = {{"DefaultTime2Wait", Session->DefaultTime2Wait},
                              {"DefaultTime2Retain", Session->DefaultTime2Retain},
                              {"MaxOutstandingR2T", Session->MaxOutstandingR2T}};
  for (CONST NumberKey &Each : Timers) {
    AsciiSPrint(Value, sizeof(Value), "%d", (UINT32)Each.Value);
    IScsiAddKeyValuePair(Pdu, Each.Key, Value);
  }
  return EFI_SUCCESS;
}

EFI_STATUS IScsiCheckOpParams(IN ISCSI_CONNECTION *Conn) {
  ISCSI_RESPONSE_TEXT Text;
  EFI_STATUS Status = IScsiSplitResponseText(Conn, &Text);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = NegotiateOpParams(Conn, Text.KeyValueList);
  // Freed whether or not the negotiation succeeded. Nothing in the session points into the text,
  // because only numbers and flags were taken from it.
  IScsiFreeResponseText(&Text);
  return Status;
}
