#!/usr/bin/env python3
"""An iSCSI target on 127.0.0.1 that answers logins the way tgt never does.

    HostileTarget.py CASE

It serves the connections that come, one after another, for at most 60
seconds and 8 connections, and ends 3 seconds after the last; it answers
each with CASE:

  oversized   a response whose data segment is 64 KiB long, with no data
  ahs         a response with a non-zero TotalAHSLength
  sequence    a first response whose ExpCmdSN is not the login's CmdSN
  huge-chap   a CHAP challenge of 1,500 bytes
  mrdsl-zero  operational negotiation answered with
              MaxRecvDataSegmentLength=0
  stall       no answer at all
  redirect    a redirect back to the portal the initiator came to, so
              every login is sent on again

It listens on a port the system picks and prints "ready PORT" once it
listens, and "served N" with the number of connections it took when it
ends.
"""

import socket
import struct
import sys
import time

BHS = 48
LOGIN_RESPONSE = 0x23
TRANSIT = 0x80
SECURITY, OPERATIONAL, FULL_FEATURE = 0, 1, 3


def read_exactly(connection, count):
    data = b""
    while len(data) < count:
        piece = connection.recv(count - len(data))
        if not piece:
            raise ConnectionError("closed")
        data += piece
    return data


def read_pdu(connection):
    header = read_exactly(connection, BHS)
    ahs = header[4] * 4
    length = int.from_bytes(header[5:8], "big")
    rest = read_exactly(connection, ahs + (length + 3) // 4 * 4)
    return header, rest[ahs:ahs + length]


def keys(text):
    return b"".join(key.encode() + b"\0" for key in text)


class Login:
    """One connection's state: the numbers each response must carry."""

    def __init__(self, connection):
        self.connection = connection
        self.stat_sn = 7

    def respond(self, request, flags, data=b"", status=(0, 0), exp_cmd_sn=None, ahs=0, length=None):
        cmd_sn = int.from_bytes(request[24:28], "big")
        header = bytearray(BHS)
        header[0] = LOGIN_RESPONSE
        header[1] = flags
        header[4] = ahs
        header[5:8] = (len(data) if length is None else length).to_bytes(3, "big")
        header[8:14] = request[8:14]  # ISID
        header[14:16] = b"\0\x01" if flags & TRANSIT and flags & 3 == FULL_FEATURE else b"\0\0"
        header[16:20] = request[16:20]  # initiator task tag
        struct.pack_into(">III", header, 24, self.stat_sn, cmd_sn if exp_cmd_sn is None else exp_cmd_sn, cmd_sn + 1)
        header[36], header[37] = status
        self.stat_sn += 1
        padding = b"\0" * (-len(data) % 4)
        self.connection.sendall(bytes(header) + (data + padding if length is None else b""))


def serve(case, connection):
    login = Login(connection)
    request, _ = read_pdu(connection)
    stage = (request[1] >> 2) & 3
    if case == "oversized":
        login.respond(request, stage << 2, length=65536)
    elif case == "ahs":
        login.respond(request, stage << 2, ahs=1)
    elif case == "sequence":
        login.respond(request, stage << 2, keys(["AuthMethod=CHAP"]), exp_cmd_sn=int.from_bytes(request[24:28], "big") + 5)
    elif case == "huge-chap":
        login.respond(request, SECURITY << 2, keys(["AuthMethod=CHAP", "TargetPortalGroupTag=1"]))
        request, _ = read_pdu(connection)
        login.respond(request, SECURITY << 2, keys(["CHAP_A=5", "CHAP_I=1", "CHAP_C=0x" + "ab" * 1500]))
    elif case == "mrdsl-zero":
        login.respond(request, TRANSIT | SECURITY << 2 | OPERATIONAL, keys(["AuthMethod=None", "TargetPortalGroupTag=1"]))
        request, _ = read_pdu(connection)
        login.respond(request, TRANSIT | OPERATIONAL << 2 | FULL_FEATURE,
                      keys(["HeaderDigest=None", "DataDigest=None", "MaxRecvDataSegmentLength=0",
                            "MaxBurstLength=262144", "FirstBurstLength=65536", "ImmediateData=Yes",
                            "InitialR2T=Yes", "MaxOutstandingR2T=1", "DefaultTime2Wait=2",
                            "DefaultTime2Retain=0", "ErrorRecoveryLevel=0"]))
    elif case == "redirect":
        login.respond(request, stage << 2, keys(["TargetAddress=10.0.2.100:3260,1"]), status=(1, 1))
    # Whatever the initiator sends now is read until it lets go; a stalled
    # login is held past the initiator's response timeout.
    connection.settimeout(30 if case == "stall" else 5)
    while connection.recv(4096):
        pass


def main():
    case = sys.argv[1]
    with socket.socket() as listener:
        # A port the system picks is free; a fixed one can be taken by any
        # other test's connection.
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        listener.settimeout(1)
        print("ready", listener.getsockname()[1], flush=True)
        served = 0
        end = time.monotonic() + 60
        while served < 8:
            # Once a login was served, 3 seconds without another end the run.
            idle = end if served == 0 else min(end, time.monotonic() + 3)
            connection = None
            while connection is None and time.monotonic() < idle:
                try:
                    connection, _ = listener.accept()
                except socket.timeout:
                    continue
            if connection is None:
                break
            served += 1
            with connection:
                try:
                    serve(case, connection)
                except (ConnectionError, socket.timeout, OSError):
                    pass
        print("served", served, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
