// One TCP connection end (RFC 793 with RFC 6298 retransmission timing, RFC
// 5681 congestion control and RFC 7323 window scaling), apart from how its
// segments travel: the owner gives it segments that arrived and the time,
// and it hands segments to send to the owner's Output. Times are in
// milliseconds of the owner's clock.
#pragma once

#include <Uefi.h>

#include "TcpRing.h"
#include "TcpWire.h"

enum TCP_STATE {
  TcpStateClosed,
  TcpStateListen,
  TcpStateSynSent,
  TcpStateSynReceived,
  TcpStateEstablished,
  TcpStateFinWait1,
  TcpStateFinWait2,
  TcpStateClosing,
  TcpStateTimeWait,
  TcpStateCloseWait,
  TcpStateLastAck
};

// What the owner hears of: each is a moment to look at its tokens again.
enum TCP_EVENT {
  TcpEventConnected,    // the handshake is complete
  TcpEventDataArrived,  // bytes in order (or the peer's FIN) to take
  TcpEventSendSpace,    // acknowledged bytes left the send buffer
  TcpEventClosed        // the connection ended; Cb->Error says how
};

struct TCP_CB;

struct TCP_CB_OPS {
  // Sends one segment (header and data, checksum done) to the peer.
  EFI_STATUS (*Output)(TCP_CB *Cb, CONST UINT8 *Segment, UINT32 Length);
  VOID (*Notify)(TCP_CB *Cb, TCP_EVENT Event);
};

struct TCP_CB_SETTINGS {
  UINT32 ReceiveBufferSize;
  UINT32 SendBufferSize;
  UINT32 ConnectionTimeout;  // ms
  UINT32 DataRetries;
  UINT32 FinTimeout;       // ms in FIN-WAIT-2
  UINT32 TimeWaitTimeout;  // ms in TIME-WAIT
  UINT32 KeepAliveProbes;
  UINT32 KeepAliveTime;      // ms idle before the first probe; 0: none
  UINT32 KeepAliveInterval;  // ms between probes
  BOOLEAN EnableNagle;
  BOOLEAN EnableWindowScaling;
  UINT16 Mss;  // what we can receive in one segment
};

// The defaults when the user gives none.
inline constexpr TCP_CB_SETTINGS TCP_DEFAULT_SETTINGS = {256 * 1024, 256 * 1024, 75 * 1000, 12,    60 * 1000, 2 * 1000,
                                                         8,          0,          75 * 1000, FALSE, TRUE,      1460};

// Segments that arrived ahead of the next expected byte, kept in the
// receive ring beyond its bytes in order: at most this many holes' worth.
inline constexpr UINT32 TCP_MAX_OUT_OF_ORDER = 8;

struct TCP_RANGE {
  UINT32 Start;  // sequence number of the first byte
  UINT32 End;    // one past the last
};

struct TCP_CB {
  const TCP_CB_OPS *Ops;
  VOID *Context;  // the owner's
  TCP_CB_SETTINGS Settings;
  TCP_STATE State;
  EFI_STATUS Error;  // why the connection ended (EFI_SUCCESS: an orderly close)

  IP4_ADDR LocalAddress;
  IP4_ADDR RemoteAddress;
  UINT16 LocalPort;
  UINT16 RemotePort;

  // Send side. SendBuffer holds the bytes from SndUna on; a SYN and a FIN
  // take a sequence number each but no byte of it.
  UINT32 Iss;
  UINT32 SndUna;
  UINT32 SndNxt;
  UINT32 SndMax;  // one past the highest sequence number sent
  UINT32 SndWnd;  // the peer's window, scaled
  UINT32 SndWl1;
  UINT32 SndWl2;
  UINT8 SndScale;
  BOOLEAN PeerOffersScale;  // the peer's SYN carried a window scale
  UINT16 SndMss;
  BOOLEAN CloseQueued;  // a FIN follows the buffered bytes
  BOOLEAN FinSent;
  TCP_RING SendBuffer;

  // Receive side.
  UINT32 Irs;
  UINT32 RcvNxt;
  UINT8 RcvScale;
  UINT32 RcvAdvertisedEdge;  // sequence number past the window we last offered
  BOOLEAN FinReceived;
  BOOLEAN AckNow;
  UINT32 SegmentsUnacked;
  TCP_RING ReceiveBuffer;
  TCP_RANGE OutOfOrder[TCP_MAX_OUT_OF_ORDER];
  UINT32 OutOfOrderCount;

  // Congestion control.
  UINT32 Cwnd;
  UINT32 Ssthresh;
  UINT32 DupAcks;

  // Round-trip timing: one segment is timed at a time (Karn's rule: never
  // one that was sent again).
  BOOLEAN RttMeasured;
  BOOLEAN RttTiming;
  UINT32 RttSeq;
  UINT64 RttStart;
  UINT32 Srtt;    // ms, scaled by 8
  UINT32 Rttvar;  // ms, scaled by 4
  UINT32 Rto;     // ms
  UINT32 Retries;

  // Timers: an absolute time, 0 when not running.
  UINT64 Now;
  UINT64 RetransmitAt;
  UINT64 PersistAt;
  UINT64 DelayedAckAt;
  UINT64 StateTimerAt;  // SYN deadline, FIN-WAIT-2 or TIME-WAIT end
  UINT64 KeepAliveAt;
  UINT32 KeepAliveSent;
};

inline constexpr UINT32 TCP_MIN_RTO = 200;
inline constexpr UINT32 TCP_INITIAL_RTO = 1000;
inline constexpr UINT32 TCP_MAX_RTO = 60 * 1000;
inline constexpr UINT32 TCP_DELAYED_ACK = 40;

// Sets a connection end up, closed, with its buffers.
EFI_STATUS TcpCbInit(TCP_CB *Cb, const TCP_CB_OPS *Ops, VOID *Context, const TCP_CB_SETTINGS &Settings);
VOID TcpCbRelease(TCP_CB *Cb);

// An active open from LocalAddress:LocalPort to RemoteAddress:RemotePort.
EFI_STATUS TcpConnect(TCP_CB *Cb, UINT32 Iss, UINT64 Now);
VOID TcpListen(TCP_CB *Cb);
// A SYN reached the listener Listener: Cb (initialised, closed) takes the
// connection in SYN-RECEIVED and answers with SYN-ACK.
EFI_STATUS TcpAcceptSyn(TCP_CB *Cb, const TCP_CB &Listener, const TCP_SEGMENT &Syn, IP4_ADDR Source,
                        IP4_ADDR Destination, UINT32 Iss, UINT64 Now);

// A segment of this connection (ports and addresses already matched).
VOID TcpInput(TCP_CB *Cb, const TCP_SEGMENT &Segment, UINT64 Now);
// The answer to a segment no connection takes (RFC 793, 3.4): a reset,
// unless the segment is one. Returns the bytes written to Out (0: none).
UINT32 TcpBuildResetFor(const TCP_SEGMENT &Segment, IP4_ADDR Source, IP4_ADDR Destination, UINT8 *Out, UINT32 OutSize);

// Buffers up to Length bytes to send; returns the count taken. TcpOutput
// sends them, once all the pieces of a message are in, so that a short
// header does not leave in a segment of its own.
UINT32 TcpBuffer(TCP_CB *Cb, CONST UINT8 *Data, UINT32 Length);
// Takes up to Length bytes in order; returns the count.
UINT32 TcpReceive(TCP_CB *Cb, UINT8 *Out, UINT32 Length);
// Ends the sending side after the buffered bytes (FIN).
VOID TcpClose(TCP_CB *Cb);
// Resets the connection and closes it at once.
VOID TcpAbort(TCP_CB *Cb);

// Sends what the windows allow, and an acknowledgement owed.
VOID TcpOutput(TCP_CB *Cb);
// Moves the clock on: retransmission, persist, delayed ACK, keep-alive and
// state timers.
VOID TcpTick(TCP_CB *Cb, UINT64 Now);

// Bytes the user can take; the window we offer.
UINT32 TcpReadable(const TCP_CB &Cb);
UINT32 TcpReceiveWindow(const TCP_CB &Cb);

// Internal to the connection's files.
// The receive window as a segment other than a SYN can state it: in units of
// the scale, at most what 16 bits hold.
UINT32 TcpAdvertisableWindow(const TCP_CB &Cb);
VOID TcpSendControl(TCP_CB *Cb, UINT8 Flags, UINT32 Seq);
VOID TcpSetState(TCP_CB *Cb, TCP_STATE State);
VOID TcpEnd(TCP_CB *Cb, EFI_STATUS Error);
VOID TcpRestartRetransmitTimer(TCP_CB *Cb);
VOID TcpSampleRtt(TCP_CB *Cb, UINT32 Ack);
