"""Linux's side of the UDP stream TAP case, and the benchmark's receiver:
a socket on 10.9.0.1:5001 whose receive buffer holds the whole stream
(SO_RCVBUFFORCE, root), so that a slow reader loses nothing. The test marks
"resolved" when its UDP4 child is configured; this side answers with
"listening", waits for the test's "sent" mark (bytes and seconds) and then
reads the stream: every datagram must come, in order, with its bytes.
"""
import socket
import struct
import time

from LinkFrames import wait_for

LINUX = "10.9.0.1"
GUEST = "10.9.0.2"
PORT = 5001
DATAGRAM = 1472


def datagram(sequence, length=DATAGRAM):
    body = bytearray((index * 7 + 3) & 0xFF for index in range(length))
    body[:4] = struct.pack("!I", sequence)[: min(4, length)]
    return bytes(body)


class StreamReceiver:
    """A bound socket that checks a stream of datagram() packets."""

    def __init__(self, address, port, capacity):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, 33, 2 * capacity + (1 << 20))  # SO_RCVBUFFORCE
        self.sock.bind((address, port))

    def read(self, total, failures, seconds=10):
        """Reads until total bytes came or the stream stays silent for a second."""
        received = 0
        sequence = 0
        template = datagram(0)
        self.sock.settimeout(1)
        deadline = time.monotonic() + seconds
        while received < total and time.monotonic() < deadline:
            try:
                packet = self.sock.recv(65536)
            except socket.timeout:
                break
            wanted = min(DATAGRAM, total - received)
            if len(packet) != wanted or packet[:4] != struct.pack("!I", sequence) or packet[4:] != template[4:wanted]:
                failures.append(f"datagram {sequence} came out of order or changed ({len(packet)} bytes)")
                return received
            received += len(packet)
            sequence += 1
        if received != total:
            failures.append(f"{received} of {total} bytes came")
        return received

    def close(self):
        self.sock.close()



def receive_from_machine(marks, failures, capacity):
    """The stream from the machine: (bytes sent, seconds it took), or None."""
    receiver = StreamReceiver(LINUX, PORT, capacity)
    try:
        (marks / "listening").touch()
        if not wait_for(marks / "sent", 120):
            failures.append("the test never marked 'sent'")
            return None
        sent, seconds = (marks / "sent").read_text().split()
        receiver.read(int(sent), failures)
        return int(sent), float(seconds)
    finally:
        receiver.close()


def check_udp(marks, failures):
    result = receive_from_machine(marks, failures, 1 << 20)
    if result is not None:
        print(f"UDP stream: {result[0]} bytes from the machine in {result[1]:.3f} s")
    return [f"{GUEST}.", f"> {LINUX}.{PORT}: UDP, length {DATAGRAM}"]
