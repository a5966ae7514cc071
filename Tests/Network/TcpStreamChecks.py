"""Linux's side of the TCP stream TAP case, and the benchmark's receiver: a
listener on 10.9.0.1:5003 takes one connection and reads until the sender
closes. The stream is blocks of 4,096 bytes, each its big-endian sequence
number and then a fixed body (the last block may be short): every block
must come, in order, with its bytes, and the stream end after the size
the sender names. The test marks "resolved" when its TCP child is
configured; this side answers with "listening".
"""
import socket
import struct
import threading
import time

from LinkFrames import wait_for

LINUX = "10.9.0.1"
PORT = 5003
BLOCK = 4096
BODY = bytes((index * 7 + 3) & 0xFF for index in range(BLOCK))


def block(sequence, length=BLOCK):
    return (struct.pack("!I", sequence) + BODY[4:])[:length]


class StreamListener:
    """Accepts one connection on a thread of its own and checks its stream;
    seconds runs from the accept to the sender's close."""

    def __init__(self, address, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((address, port))
        self.sock.listen(1)
        self.sock.settimeout(120)
        self.received = 0
        self.seconds = None
        self.fault = None
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            connection, _ = self.sock.accept()
        except OSError as error:
            self.fault = f"no connection came ({error})"
            return
        start = time.perf_counter()
        connection.settimeout(30)
        pending = bytearray()
        sequence = 0
        try:
            with connection:
                while True:
                    chunk = connection.recv(1 << 20)
                    if not chunk:
                        break
                    self.received += len(chunk)
                    pending += chunk
                    whole = len(pending) - len(pending) % BLOCK
                    for offset in range(0, whole, BLOCK):
                        if pending[offset:offset + BLOCK] != block(sequence):
                            self.fault = f"block {sequence} came out of order or changed"
                            return
                        sequence += 1
                    del pending[:whole]
            self.seconds = time.perf_counter() - start
            if pending and pending != block(sequence, len(pending)):
                self.fault = f"the last block ({len(pending)} bytes) changed"
        except OSError as error:
            self.fault = f"the stream broke after {self.received} bytes ({error})"

    def check(self, total, failures):
        """Waits for the stream to end; (bytes, seconds) or None."""
        self.thread.join(timeout=300)
        self.sock.close()
        if self.fault is not None:
            failures.append(self.fault)
        elif self.seconds is None:
            failures.append(f"the stream did not end ({self.received} bytes came)")
        elif self.received != total:
            failures.append(f"{self.received} of {total} bytes came")
        else:
            return self.received, self.seconds
        return None


def wait_for_sent(marks, machine, seconds):
    """The test's "sent" mark, or False once the test program ended without it."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and machine.poll() is None:
        if wait_for(marks / "sent", 0.5):
            return True
    return (marks / "sent").exists()


def receive_from_machine(marks, machine, failures, total=1 << 20):
    """The stream of total bytes from the machine, as Linux timed it:
    (bytes, seconds) or None."""
    listener = StreamListener(LINUX, PORT)
    (marks / "listening").touch()
    if not wait_for_sent(marks, machine, 300):
        listener.thread.join(timeout=1)
        reason = listener.fault or "Linux's side saw no fault"
        failures.append(f"the test ended without marking 'sent' ({reason})")
        listener.sock.close()
        return None
    sent, seconds = (marks / "sent").read_text().split()
    if int(sent) != total:
        failures.append(f"the test sent {sent} bytes of {total}")
    result = listener.check(total, failures)
    if result is not None:
        print(f"TCP stream: {sent} bytes from the machine; it took {float(seconds):.3f} s from connecting to "
              f"closing, Linux {result[1]:.3f} s from its accept to the close")
    return result


def check_tcp(marks, machine, failures):
    receive_from_machine(marks, machine, failures)
    return [f"> {LINUX}.{PORT}: Flags [S]", f"> {LINUX}.{PORT}: Flags [F."]
