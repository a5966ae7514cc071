// tcpdump on the loopback side of a test's iSCSI portal, and the CHAP
// challenges its capture holds: every CHAP_C key each side sent, in the
// order sent, a retransmitted segment counted once.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// Runs tcpdump as a child process and later reads the CHAP challenges back from the pcap file it
// wrote. The constructor starts the child and waits for it to listen, Stop interrupts and reaps
// it, and Challenges walks the file record by record through the Ethernet, IPv4 and TCP headers.
// The traffic of interest must fall between construction and Stop, and Challenges belongs after
// Stop, when the file is complete.
class PortalCapture {
 public:
  struct Challenge {
    bool FromTarget;
    std::string Value;
  };

  static bool Available() { return std::system("command -v tcpdump >/dev/null") == 0; }

  // Captures TCP to and from Port on lo into File until Stop; ready once
  // tcpdump says it listens.
  PortalCapture(const std::string &File, unsigned short Port) : File_(File), Port_(Port) {
    const std::string Log = File + ".log";
    Dumper_ = fork();
    if (Dumper_ == 0) {
      // If the test process dies without Stop, the kernel kills tcpdump too.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      FILE *Out = std::freopen(Log.c_str(), "w", stderr);
      (void)Out;
      const std::string Filter = "tcp port " + std::to_string(Port);
      // Immediate mode: a capture stopped at once still holds every packet.
      execlp("tcpdump", "tcpdump", "-i", "lo", "--immediate-mode", "-U", "-n", "-s", "0", "-w", File.c_str(),
             Filter.c_str(), nullptr);
      // Reached only when execlp fails; _exit skips the exit handlers and stdio buffers copied
      // from the parent.
      _exit(127);
    }
    for (int Try = 0; Try < 100; Try++) {
      std::ifstream In(Log);
      const std::string Said((std::istreambuf_iterator<char>(In)), {});
      if (Said.find("listening on") != std::string::npos) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  ~PortalCapture() { Stop(); }

  void Stop() {
    // Covers a failed fork and a second call, such as the destructor's after an explicit Stop.
    // Passing -1 to kill would signal every process the user may signal.
    if (Dumper_ <= 0) {
      return;
    }
    kill(Dumper_, SIGINT);
    waitpid(Dumper_, nullptr, 0);
    Dumper_ = -1;
  }

  // The challenges in the file, or none when it is not an Ethernet capture.
  std::vector<Challenge> Challenges() const {
    std::ifstream In(File_, std::ios::binary);
    const std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)), {});
    std::vector<Challenge> Found;
    constexpr size_t kFileHeader = 24, kRecordHeader = 16, kEthernet = 14;
    if (Bytes.size() < kFileHeader || Le32(Bytes, 0) != 0xA1B2C3D4 || Le32(Bytes, 20) != 1) {
      return Found;
    }
    std::set<std::tuple<unsigned, unsigned, uint32_t>> Seen;
    for (size_t At = kFileHeader; At + kRecordHeader <= Bytes.size();) {
      const size_t Length = Le32(Bytes, At + 8);
      const size_t Frame = At + kRecordHeader;
      // At moves to the next record before any check, so each continue below skips just this
      // packet. A record cut short by the end of the file also ends the loop.
      At = Frame + Length;
      if (At > Bytes.size() || Length < kEthernet + 20 || Bytes[Frame + 12] != 0x08 || Bytes[Frame + 13] != 0) {
        continue;
      }
      const size_t Ip = Frame + kEthernet;
      const size_t IpHeader = (Bytes[Ip] & 0x0F) * 4u;
      const size_t IpTotal = Be16(Bytes, Ip + 2);
      if (Bytes[Ip + 9] != 6 || IpTotal > Length - kEthernet || IpHeader + 20 > IpTotal) {
        continue;
      }
      const size_t Tcp = Ip + IpHeader;
      const size_t TcpHeader = (Bytes[Tcp + 12] >> 4) * 4u;
      if (IpHeader + TcpHeader > IpTotal) {
        continue;
      }
      const unsigned Source = Be16(Bytes, Tcp), Destination = Be16(Bytes, Tcp + 2);
      const uint32_t Sequence = static_cast<uint32_t>(Be16(Bytes, Tcp + 4)) << 16 | Be16(Bytes, Tcp + 6);
      // Ends at the IP total length, not at the frame's end, so Ethernet padding is not taken for
      // payload.
      const std::string Payload(Bytes.begin() + static_cast<long>(Tcp + TcpHeader),
                                Bytes.begin() + static_cast<long>(Ip + IpTotal));
      // A retransmission repeats the ports and sequence number, so the insert fails. Empty
      // segments are dropped first: a bare ACK has the same sequence number as the sender's next
      // data segment and would hide it.
      if (Payload.empty() || !Seen.insert({Source, Destination, Sequence}).second) {
        continue;
      }
      for (size_t Key = Payload.find("CHAP_C="); Key != std::string::npos; Key = Payload.find("CHAP_C=", Key + 1)) {
        const size_t Start = Key + 7;
        const size_t End = Payload.find('\0', Start);
        // Without a closing NUL the value runs to the end of the segment.
        Found.push_back({Source == Port_, Payload.substr(Start, End == std::string::npos ? End : End - Start)});
      }
    }
    return Found;
  }

 private:
  static uint32_t Le32(const std::vector<uint8_t> &Bytes, size_t At) {
    return Bytes[At] | Bytes[At + 1] << 8 | Bytes[At + 2] << 16 | static_cast<uint32_t>(Bytes[At + 3]) << 24;
  }
  static unsigned Be16(const std::vector<uint8_t> &Bytes, size_t At) { return Bytes[At] << 8 | Bytes[At + 1]; }

  std::string File_;
  unsigned short Port_;
  pid_t Dumper_ = -1;
};
