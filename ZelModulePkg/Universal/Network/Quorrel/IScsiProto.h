// The iSCSI protocol (RFC 3720) as the initiator speaks it: the PDU formats,
// the session and its one connection, the login phase, the text keys, and
// the full-feature phase that runs SCSI commands.
#pragma once

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/NetLib.h>
#include <Protocol/ExtScsiPassThru.h>

#include "IScsiCHAP.h"
#include "IScsiConfigNVData.h"
#include "IScsiTcp4Io.h"

#define ISCSI_SESSION_SIGNATURE SIGNATURE_32('I', 'S', 'S', 'N')
#define ISCSI_CONNECTION_SIGNATURE SIGNATURE_32('I', 'S', 'C', 'N')

// Also the port of a redirect address that names none.
#define ISCSI_WELL_KNOWN_PORT 3260

// Opcodes (the low 6 bits of byte 0).
#define ISCSI_OPCODE_MASK 0x3F
// Lies outside ISCSI_OPCODE_MASK, so it can be ORed into a request without changing the opcode:
// 0x43 masked with 0x3F is still 0x03, a login request.
#define ISCSI_REQ_IMMEDIATE 0x40
#define ISCSI_OPCODE_NOP_OUT 0x00
#define ISCSI_OPCODE_SCSI_CMD 0x01
#define ISCSI_OPCODE_LOGIN_REQ 0x03
#define ISCSI_OPCODE_SCSI_DATA_OUT 0x05
#define ISCSI_OPCODE_NOP_IN 0x20
#define ISCSI_OPCODE_SCSI_RSP 0x21
#define ISCSI_OPCODE_LOGIN_RSP 0x23
#define ISCSI_OPCODE_TEXT_RSP 0x24
#define ISCSI_OPCODE_SCSI_DATA_IN 0x25
// Carries no data segment. NewDataPiece has no case for it, so an R2T that announces data is
// refused.
#define ISCSI_OPCODE_R2T 0x31
#define ISCSI_OPCODE_ASYNC_MSG 0x32
#define ISCSI_OPCODE_VENDOR_T0 0x3C
#define ISCSI_OPCODE_VENDOR_T1 0x3D
#define ISCSI_OPCODE_VENDOR_T2 0x3E
#define ISCSI_OPCODE_REJECT 0x3F

// Login stages.
#define ISCSI_SECURITY_NEGOTIATION 0
#define ISCSI_LOGIN_OPERATIONAL_NEGOTIATION 1
// Reaching this stage raises the data segment limit in ReceivePieces from 8192 to 65536 bytes, so
// CurrentStage must change in step with the login.
#define ISCSI_FULL_FEATURE_PHASE 3

#define ISCSI_LOGIN_RSP_SUCCESS 0
#define ISCSI_LOGIN_RSP_REDIRECTION 1

// Login flags.
#define ISCSI_LOGIN_REQ_PDU_FLAG_TRANSIT 0x80
#define ISCSI_LOGIN_REQ_PDU_FLAG_CONTINUE 0x40
#define ISCSI_LOGIN_RSP_PDU_FLAG_TRANSIT 0x80
#define ISCSI_LOGIN_RSP_PDU_FLAG_CONTINUE 0x40

// SCSI command and data flags.
#define ISCSI_BHS_FLAG_FINAL 0x80
// Flag bits have a meaning only within their PDU type: 0x40 is the read flag in a command but the
// acknowledge flag in a Data-In.
#define SCSI_CMD_PDU_FLAG_READ 0x40
#define SCSI_CMD_PDU_FLAG_WRITE 0x20
#define ISCSI_TASK_ATTR_SIMPLE 0x01
#define SCSI_DATA_IN_PDU_FLAG_ACKNOWLEDGE 0x40
// Overflow and underflow exclude each other; a Data-In that carries status with both bits set is
// refused.
#define SCSI_DATA_IN_PDU_FLAG_OVERFLOW 0x04
#define SCSI_DATA_IN_PDU_FLAG_UNDERFLOW 0x02
// Without this bit the Status, StatSN and residual fields of a Data-In are not looked at. With it
// the final bit must be set too.
#define SCSI_DATA_IN_PDU_FLAG_STATUS_VALID 0x01
// The two BI flags qualify BiReadResidualCount, the next two ResidualCount, so one response can
// report a residual for each direction.
#define SCSI_RSP_PDU_FLAG_BI_READ_OVERFLOW 0x10
#define SCSI_RSP_PDU_FLAG_BI_READ_UNDERFLOW 0x08
#define SCSI_RSP_PDU_FLAG_OVERFLOW 0x04
#define SCSI_RSP_PDU_FLAG_UNDERFLOW 0x02

// In a NOP-In this tag marks a message the target sent unasked, which must not advance ExpStatSN.
#define ISCSI_RESERVED_TAG 0xFFFFFFFF

// AHS types.
#define ISCSI_AHS_TYPE_EXT_CDB 0x1
#define ISCSI_AHS_TYPE_BI_EXP_READ_DATA_LEN 0x2

// Negotiation limits and defaults.
#define ISCSI_MAX_RECV_DATA_SEGMENT_LENGTH 65536  // what we accept from the target
#define ISCSI_LOGIN_DATA_SEGMENT_LENGTH 8192      // every login PDU's limit (RFC 3720 12.12)
// Also the guard against a zero segment limit, with which a sender could make no progress.
#define ISCSI_MIN_DATA_SEGMENT_LENGTH 512
// The largest value the 3-byte DataSegmentLength can hold, 2^24 - 1.
#define ISCSI_MAX_DATA_SEGMENT_LENGTH 16777215
#define ISCSI_DEFAULT_MAX_BURST_LENGTH 262144
// Has to stay at or below the default burst length, because the negotiation refuses a first burst
// larger than a burst.
#define ISCSI_DEFAULT_FIRST_BURST_LENGTH 65536
#define ISCSI_DEFAULT_TIME_TO_WAIT 2
#define ISCSI_DEFAULT_TIME_TO_RETAIN 20
#define ISCSI_DEFAULT_MAX_OUTSTANDING_R2T 1
// In seconds; bounds the target's answers for both the wait and the retain time.
#define ISCSI_MAX_TIME2WAIT 3600
#define ISCSI_MAX_CONNECTIONS 65535

// Ample for the numeric keys: the longest value, a 32-bit number in decimal, takes 10 digits and
// the NUL.
#define ISCSI_KEY_VALUE_BUFFER_SIZE 256

// A login that will not end is cut off: at most this many request/response
// rounds, this much collected key text, and this long a wait per response.
#define ISCSI_LOGIN_MAX_ROUNDS 16
#define ISCSI_LOGIN_MAX_TEXT_SIZE 65536
// 16 seconds: 10000000 units of 100 ns make one second. The suffix keeps the product in 64 bits.
#define ISCSI_LOGIN_RESPONSE_TIMEOUT (16 * 10000000ULL)  // 100-ns units
#define ISCSI_CONNECT_TIMEOUT (16 * 10000000ULL)
#define ISCSI_REINSTATEMENT_ATTEMPTS 7
#define ISCSI_REINSTATEMENT_FIRST_WAIT 100000  // microseconds

#define ISCSI_SESSION_FREE 0
#define ISCSI_SESSION_LOGGED_IN 1
#define ISCSI_SESSION_FAILED 2

#pragma pack(push, 1)
// The view of a header before its type is known; the opcode then decides which of the 48-byte
// structures below it is cast to. Packing is byte-exact and multi-byte fields are big-endian, so
// they go through the swap helpers.
struct ISCSI_BASIC_HEADER {
  UINT8 OpCode;
  UINT8 Flags;
  UINT16 OpCodeSpecific1;
  // Counted in 4-byte words, not bytes. Incoming PDUs must have 0 here.
  UINT8 TotalAHSLength;
  // Excludes the padding that follows on the wire: a length of 5 is followed by 3 pad bytes, a
  // length of 8 by none.
  UINT8 DataSegmentLength[3];
  UINT8 Lun[8];
  UINT32 InitiatorTaskTag;
  UINT32 OpCodeSpecific2[7];
};

struct ISCSI_LOGIN_REQUEST {
  UINT8 OpCode;
  UINT8 Flags;
  UINT8 VersionMax;
  UINT8 VersionMin;
  UINT8 TotalAHSLength;
  UINT8 DataSegmentLength[3];
  // Isid and Tsih together fill the 8 bytes that hold the LUN in the basic header.
  UINT8 Isid[6];
  UINT16 Tsih;
  UINT32 InitiatorTaskTag;
  UINT16 Cid;
  UINT16 Reserved1;
  UINT32 CmdSN;
  UINT32 ExpStatSN;
  UINT8 Reserved2[16];
};

struct ISCSI_LOGIN_RESPONSE {
  UINT8 OpCode;
  UINT8 Flags;
  UINT8 VersionMax;
  UINT8 VersionActive;
  UINT8 TotalAHSLength;
  UINT8 DataSegmentLength[3];
  UINT8 Isid[6];
  UINT16 Tsih;
  UINT32 InitiatorTaskTag;
  UINT32 Reserved1;
  UINT32 StatSN;
  UINT32 ExpCmdSN;
  UINT32 MaxCmdSN;
  // Class 0 is success and class 1 a redirection, whose text IScsiUpdateTargetAddress can take a
  // new target from.
  UINT8 StatusClass;
  UINT8 StatusDetail;
  UINT8 Reserved2[10];
};

struct ISCSI_SCSI_CMD {
  UINT8 OpCode;
  UINT8 Flags;
  UINT16 Reserved;
  UINT8 TotalAHSLength;
  UINT8 DataSegmentLength[3];
  UINT8 Lun[8];
  UINT32 InitiatorTaskTag;
  UINT32 ExpDataXferLength;
  UINT32 CmdSN;
  UINT32 ExpStatSN;
  // Holds 16 bytes; a longer CDB continues in an additional header of the extended CDB type.
  UINT8 Cdb[16];
};

struct ISCSI_SCSI_RSP {
  UINT8 OpCode;
  UINT8 Flags;
  // When this is not 0 the command did not complete at the target, and IScsiOnScsiRspRcvd reads
  // neither Status, the residuals nor the sense data.
  UINT8 Response;
  UINT8 Status;
  UINT8 TotalAHSLength;
  UINT8 DataSegmentLength[3];
  UINT8 Reserved[8];
  UINT32 InitiatorTaskTag;
  UINT32 SNACKTag;
  UINT32 StatSN;
  UINT32 ExpCmdSN;
  UINT32 MaxCmdSN;
  UINT32 ExpDataSN;
  UINT32 BiReadResidualCount;
  UINT32 ResidualCount;
};

struct ISCSI_SCSI_DATA_OUT {
  UINT8 OpCode;
  UINT8 Flags;
  UINT16 Reserved1;
  UINT8 TotalAHSLength;
  UINT8 DataSegmentLength[3];
  UINT8 Lun[8];
  UINT32 InitiatorTaskTag;
  UINT32 TargetTransferTag;
  UINT32 Reserved2;
  UINT32 ExpStatSN;
  UINT32 Reserved3;
  UINT32 DataSN;
  UINT32 BufferOffset;
  UINT32 Reserved4;
};

struct ISCSI_SCSI_DATA_IN {
  UINT8 OpCode;
  UINT8 Flags;
  UINT8 Reserved1;
  // Lets the last Data-In finish a read without a separate SCSI response.
  UINT8 Status;
  UINT8 TotalAHSLength;
  UINT8 DataSegmentLength[3];
  UINT8 Lun[8];
  UINT32 InitiatorTaskTag;
  UINT32 TargetTransferTag;
  UINT32 StatSN;
  UINT32 ExpCmdSN;
  UINT32 MaxCmdSN;
  UINT32 DataSN;
  // Where the segment belongs in the caller's buffer. NewDataPiece uses it before the payload is
  // read, so the bytes land in place without a copy.
  UINT32 BufferOffset;
  UINT32 ResidualCount;
};

struct ISCSI_READY_TO_TRANSFER {
  UINT8 OpCode;
  UINT8 Flags;
  UINT16 Reserved;
  UINT8 TotalAHSLength;
  UINT8 DataSegmentLength[3];
  UINT8 Lun[8];
  UINT32 InitiatorTaskTag;
  UINT32 TargetTransferTag;
  // Must equal the connection's ExpStatSN but does not use it up; the next PDU with status carries
  // the same number.
  UINT32 StatSN;
  UINT32 ExpCmdSN;
  UINT32 MaxCmdSN;
  // Checked against the task's ExpDataSN, the same counter that Data-In numbers run through.
  UINT32 R2TSeqNum;
  UINT32 BufferOffset;
  // Must be above 0, within MaxBurstLength and inside the output buffer: offset 65536 with length
  // 65536 needs at least 131072 bytes of output.
  UINT32 DesiredDataTransferLength;
};

struct ISCSI_NOP_IN {
  UINT8 OpCode;
  UINT8 Flags;
  UINT16 Reserved;
  UINT8 TotalAHSLength;
  UINT8 DataSegmentLength[3];
  UINT8 Lun[8];
  UINT32 InitiatorTaskTag;
  UINT32 TargetTransferTag;
  UINT32 StatSN;
  UINT32 ExpCmdSN;
  UINT32 MaxCmdSN;
  UINT8 Reserved2[12];
};

struct ISCSI_ADDITIONAL_HEADER {
  UINT16 Length;
  UINT8 Type;
  UINT8 TypeSpecific;
};

// Occupies two 4-byte words, so it adds 2 to TotalAHSLength.
struct ISCSI_BI_EXP_READ_DATA_LEN_AHS {
  UINT16 Length;
  UINT8 Type;
  UINT8 Reserved;
  UINT32 ExpReadDataLength;
};
#pragma pack(pop)

#define ISCSI_HEADER_SIZE 48
// These checks turn a changed field or lost packing into a build error; otherwise the code would
// read and write the wrong bytes on the wire.
static_assert(sizeof(ISCSI_BASIC_HEADER) == ISCSI_HEADER_SIZE, "basic header layout");
static_assert(sizeof(ISCSI_LOGIN_REQUEST) == ISCSI_HEADER_SIZE, "login request layout");
static_assert(OFFSET_OF(ISCSI_LOGIN_REQUEST, Cid) == 20, "login request layout");
static_assert(OFFSET_OF(ISCSI_LOGIN_REQUEST, ExpStatSN) == 28, "login request layout");
static_assert(sizeof(ISCSI_LOGIN_RESPONSE) == ISCSI_HEADER_SIZE, "login response layout");
static_assert(OFFSET_OF(ISCSI_LOGIN_RESPONSE, StatSN) == 24, "login response layout");
static_assert(OFFSET_OF(ISCSI_LOGIN_RESPONSE, StatusClass) == 36, "login response layout");
static_assert(sizeof(ISCSI_SCSI_CMD) == ISCSI_HEADER_SIZE, "SCSI command layout");
static_assert(OFFSET_OF(ISCSI_SCSI_CMD, Cdb) == 32, "SCSI command layout");
static_assert(sizeof(ISCSI_SCSI_RSP) == ISCSI_HEADER_SIZE, "SCSI response layout");
static_assert(OFFSET_OF(ISCSI_SCSI_RSP, BiReadResidualCount) == 40, "SCSI response layout");
static_assert(sizeof(ISCSI_SCSI_DATA_OUT) == ISCSI_HEADER_SIZE, "Data-Out layout");
static_assert(OFFSET_OF(ISCSI_SCSI_DATA_OUT, DataSN) == 36, "Data-Out layout");
static_assert(sizeof(ISCSI_SCSI_DATA_IN) == ISCSI_HEADER_SIZE, "Data-In layout");
static_assert(OFFSET_OF(ISCSI_SCSI_DATA_IN, BufferOffset) == 40, "Data-In layout");
static_assert(sizeof(ISCSI_READY_TO_TRANSFER) == ISCSI_HEADER_SIZE, "R2T layout");
static_assert(OFFSET_OF(ISCSI_READY_TO_TRANSFER, DesiredDataTransferLength) == 44, "R2T layout");
static_assert(sizeof(ISCSI_NOP_IN) == ISCSI_HEADER_SIZE, "NOP-In layout");
static_assert(sizeof(ISCSI_BI_EXP_READ_DATA_LEN_AHS) == 8, "bidirectional AHS layout");

// Big-endian fields of the PDUs.
inline UINT32 IScsiNtohl(UINT32 Value) {
  // The swap is unconditional, which fits UEFI's little-endian processors. It is its own inverse,
  // so the same function serves for reading and writing fields.
  return SwapBytes32(Value);
}
inline UINT16 IScsiNtohs(UINT16 Value) {
  return SwapBytes16(Value);
}
inline UINT32 IScsiGet24(CONST UINT8 *Bytes) {
  // Each byte is widened before its shift. The bytes 01 00 00 give 65536.
  return ((UINT32)Bytes[0] << 16) | ((UINT32)Bytes[1] << 8) | Bytes[2];
}
// Bits above the low 24 are dropped silently, so Value must not exceed 16777215.
inline VOID IScsiPut24(UINT8 *Bytes, UINT32 Value) {
  Bytes[0] = (UINT8)(Value >> 16);
  Bytes[1] = (UINT8)(Value >> 8);
  Bytes[2] = (UINT8)Value;
}

// The operational fields play two roles: before the negotiation they hold what we offer,
// afterwards what both sides agreed. A new login needs the offers put back first, or it starts
// from the reduced values.
struct ISCSI_SESSION {
  UINT32 Signature;
  ISCSI_SESSION_CONFIG_DATA ConfigData;
  ISCSI_CHAP_AUTH_DATA AuthData;
  CHAR8 InitiatorName[ISCSI_NAME_MAX_SIZE];
  UINTN InitiatorNameLength;
  UINT8 State;
  UINT8 Isid[6];
  UINT16 Tsih;
  UINT32 CmdSN;
  UINT32 ExpCmdSN;
  // Kept current by IScsiUpdateCmdSN from the MaxCmdSN and ExpCmdSN of Data-In, response and
  // NOP-In PDUs.
  UINT32 MaxCmdSN;
  UINT32 InitiatorTaskTag;
  UINT16 NextCid;
  LIST_ENTRY Conns;
  UINT32 NumConns;
  LIST_ENTRY TcbList;
  UINT16 TargetPortalGroupTag;
  UINT32 MaxConnections;
  BOOLEAN InitialR2T;
  BOOLEAN ImmediateData;
  // Caps a single R2T, while FirstBurstLength below concerns data sent before any R2T asks for it.
  UINT32 MaxBurstLength;
  UINT32 FirstBurstLength;
  UINT32 DefaultTime2Wait;
  UINT32 DefaultTime2Retain;
  UINT16 MaxOutstandingR2T;
  BOOLEAN DataPDUInOrder;
  BOOLEAN DataSequenceInOrder;
  UINT8 ErrorRecoveryLevel;
  // The agent and the interface of the session's sockets.
  EFI_HANDLE Image;
  EFI_HANDLE Controller;
};

struct ISCSI_CONNECTION {
  UINT32 Signature;
  LIST_ENTRY Link;
  EFI_EVENT TimeoutEvent;
  ISCSI_SESSION *Session;
  UINT8 CurrentStage;
  UINT8 NextStage;
  UINT8 CHAPStep;
  BOOLEAN PartialRspRcvd;
  BOOLEAN TransitInitiated;
  UINT16 Cid;
  // The next status number due from the target. It belongs to the connection, so all tasks running
  // on it share the sequence.
  UINT32 ExpStatSN;
  NET_BUF_QUEUE RspQue;
  TCP4_IO Tcp4Io;
  // The target's limit on what we send. What we accept is fixed by
  // ISCSI_MAX_RECV_DATA_SEGMENT_LENGTH.
  UINT32 MaxRecvDataSegmentLength;
};

struct ISCSI_TCB {
  LIST_ENTRY Link;
  // One sequence per task for Data-In and R2T alike, so a bidirectional command has both kinds
  // counted together.
  UINT32 ExpDataSN;
  // Set by a SCSI response or by a Data-In with status, whichever ends the command.
  BOOLEAN StatusReceived;
  UINT32 InitiatorTaskTag;
  UINT32 CmdSN;
  // This tag, XferOffset and XferLength describe the latest accepted R2T and are overwritten by
  // the next, so its data must go out first.
  UINT32 TargetTransferTag;
  UINT32 XferOffset;
  UINT32 XferLength;
  ISCSI_CONNECTION *Conn;
};

struct ISCSI_KEY_VALUE_PAIR {
  LIST_ENTRY List;
  CHAR8 *Key;
  CHAR8 *Value;
};

// The caller's memory for read data. Offset plus length is compared in 64 bits: with Length 8192,
// 4096 bytes at offset 4096 fit and one more is refused.
struct ISCSI_DATA_IN_BUFFER {
  UINT8 *Data;
  UINT32 Length;
};

// Sessions and connections.
VOID IScsiSessionInit(IN OUT ISCSI_SESSION *Session, IN BOOLEAN Recovery);
EFI_STATUS IScsiSessionLogin(IN OUT ISCSI_SESSION *Session);
EFI_STATUS IScsiSessionAbort(IN OUT ISCSI_SESSION *Session);
EFI_STATUS IScsiSessionReinstatement(IN OUT ISCSI_SESSION *Session);
ISCSI_CONNECTION *IScsiCreateConnection(IN ISCSI_SESSION *Session);
VOID IScsiDestroyConnection(IN ISCSI_CONNECTION *Conn);
VOID IScsiAttachConnection(IN OUT ISCSI_SESSION *Session, IN OUT ISCSI_CONNECTION *Conn);
VOID IScsiDetachConnection(IN OUT ISCSI_CONNECTION *Conn);
EFI_STATUS IScsiConnLogin(IN OUT ISCSI_CONNECTION *Conn);
VOID IScsiConnReset(IN OUT ISCSI_CONNECTION *Conn);

// The login exchange.
EFI_STATUS IScsiSendLoginReq(IN ISCSI_CONNECTION *Conn);
EFI_STATUS IScsiReceiveLoginRsp(IN ISCSI_CONNECTION *Conn);
EFI_STATUS IScsiPrepareLoginReq(IN ISCSI_CONNECTION *Conn, OUT NET_BUF **Pdu);
EFI_STATUS IScsiProcessLoginRsp(IN OUT ISCSI_CONNECTION *Conn, IN NET_BUF *Pdu);
// Values are tried in order and the first usable one wins. If none can be used, an error comes
// back and the configured address and port stay as they were.
EFI_STATUS IScsiUpdateTargetAddress(IN OUT ISCSI_SESSION *Session, IN CHAR8 *Data, IN UINT32 Len);

// Serial numbers (RFC 1982 arithmetic on 32 bits).
BOOLEAN IScsiSnLess(IN UINT32 S1, IN UINT32 S2);
BOOLEAN IScsiSnGreater(IN UINT32 S1, IN UINT32 S2);
EFI_STATUS IScsiCheckSN(IN OUT UINT32 *ExpSN, IN UINT32 NewSN);
VOID IScsiUpdateCmdSN(IN ISCSI_SESSION *Session, IN UINT32 MaxCmdSN, IN UINT32 ExpCmdSN);

// Text keys.
EFI_STATUS IScsiAddKeyValuePair(IN OUT NET_BUF *Pdu, IN CONST CHAR8 *Key, IN CONST CHAR8 *Value);
EFI_STATUS IScsiPadSegment(IN OUT NET_BUF *Pdu, IN UINT32 Len);
LIST_ENTRY *IScsiBuildKeyValueList(IN CHAR8 *Data, IN UINT32 Len);
// The pair found is taken off the list, so repeated calls walk through duplicates of a key until
// NULL, and what remains at the end was never asked for.
CHAR8 *IScsiGetValueByKeyFromList(IN OUT LIST_ENTRY *KeyValueList, IN CONST CHAR8 *Key);
VOID IScsiFreeKeyValueList(IN LIST_ENTRY *KeyValueList);
EFI_STATUS IScsiFillOpParams(IN ISCSI_CONNECTION *Conn, IN OUT NET_BUF *Pdu);
// Call only after the target's operational answers have been collected, as it works on the
// connection's login text.
EFI_STATUS IScsiCheckOpParams(IN ISCSI_CONNECTION *Conn);

// The collected login text of a connection as one NUL-terminated buffer and
// its pairs; the buffer outlives the list. Both freed by IScsiFreeResponseText.
struct ISCSI_RESPONSE_TEXT {
  CHAR8 *Data;
  LIST_ENTRY *KeyValueList;
};
EFI_STATUS IScsiSplitResponseText(IN ISCSI_CONNECTION *Conn, OUT ISCSI_RESPONSE_TEXT *Text);
VOID IScsiFreeResponseText(IN ISCSI_RESPONSE_TEXT *Text);

// Receiving PDUs and running commands.
EFI_STATUS IScsiReceivePdu(IN ISCSI_CONNECTION *Conn, OUT NET_BUF **Pdu, IN ISCSI_DATA_IN_BUFFER *DataIn OPTIONAL,
                           IN EFI_EVENT TimeoutEvent OPTIONAL);
EFI_STATUS IScsiNewTcb(IN ISCSI_CONNECTION *Conn, OUT ISCSI_TCB **Tcb);
VOID IScsiDelTcb(IN ISCSI_TCB *Tcb);
NET_BUF *IScsiNewScsiCmdPdu(IN EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, IN UINT64 Lun, IN ISCSI_TCB *Tcb);
NET_BUF *IScsiNewDataSegment(IN UINT8 *Data, IN UINT32 Len, IN BOOLEAN DataDigest);
NET_BUF *IScsiNewDataOutPdu(IN UINT8 *Data, IN UINT32 Len, IN UINT32 DataSN, IN ISCSI_TCB *Tcb, IN UINT64 Lun);
EFI_STATUS IScsiSendDataOutPduSequence(IN UINT8 *Data, IN UINT64 Lun, IN ISCSI_TCB *Tcb);
EFI_STATUS IScsiOnDataInRcvd(IN NET_BUF *Pdu, IN ISCSI_TCB *Tcb,
                             IN OUT EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet);
EFI_STATUS IScsiOnR2TRcvd(IN NET_BUF *Pdu, IN ISCSI_TCB *Tcb, IN UINT64 Lun,
                          IN OUT EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet);
EFI_STATUS IScsiOnScsiRspRcvd(IN NET_BUF *Pdu, IN ISCSI_TCB *Tcb,
                              IN OUT EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet);
EFI_STATUS IScsiOnNopInRcvd(IN NET_BUF *Pdu, IN ISCSI_TCB *Tcb);
EFI_STATUS IScsiExecuteScsiCommand(IN ISCSI_SESSION *Session, IN UINT64 Lun,
                                   IN OUT EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet);

// The first connection of a logged-in session.
inline ISCSI_CONNECTION *IScsiFirstConnection(ISCSI_SESSION *Session) {
  // The list must not be empty: ForwardLink would then be the list head inside the session, and
  // the result would point at no connection. BASE_CR does not check the signature.
  return BASE_CR(Session->Conns.ForwardLink, ISCSI_CONNECTION, Link);
}
