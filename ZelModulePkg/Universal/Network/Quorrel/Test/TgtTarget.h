// Linux's iSCSI target (tgtd) for the tests, on 127.0.0.1 at a port of its
// own with a control port of its own, and its logical unit 1 backed by a
// FAT image that mtools made. Needs root and the tgt package; Skip() names
// what is missing.
#pragma once

#include <HostPkg/TestFolder.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

class TgtTarget {
 public:
  static constexpr const char *kTargetName = "iqn.2026-01.org.zel:disk";
  static constexpr const char *kInitiatorName = "iqn.2026-01.org.zel:initiator";
  static constexpr const char *kInitiatorUser = "zeluser";
  static constexpr const char *kInitiatorSecret = "initiatorsecret1";
  static constexpr const char *kTargetUser = "zeltarget";
  static constexpr const char *kTargetSecret = "targetsecret0002";

  // Why the target cannot run here, or empty.
  static std::string Skip() {
    if (geteuid() != 0) {
      return "tgtd needs root";
    }
    if (std::system("command -v tgtd >/dev/null && command -v tgtadm >/dev/null && command -v mcopy >/dev/null") != 0) {
      return "tgtd, tgtadm or mtools is not installed";
    }
    return "";
  }

  // Output of a shell command; Ok tells whether it ended with status 0.
  static std::string Run(const std::string &Command, bool *Ok = nullptr) {
    std::string Output;
    FILE *Pipe = popen(("MTOOLS_SKIP_CHECK=1 " + Command + " 2>&1").c_str(), "r");
    char Buffer[4096];
    size_t Got;
    while (Pipe != nullptr && (Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0) {
      Output.append(Buffer, Got);
    }
    const int Raw = Pipe != nullptr ? pclose(Pipe) : -1;
    if (Ok != nullptr) {
      *Ok = WIFEXITED(Raw) && WEXITSTATUS(Raw) == 0;
    }
    return Output;
  }

  // A FAT16 image of Mebibytes MiB without a partition table, holding
  // HELLO.TXT.
  explicit TgtTarget(const std::string &Hello, unsigned Mebibytes = 16) {
    const unsigned Seed = static_cast<unsigned>(getpid());
    // Below Linux's ephemeral ports, where no other connection takes it.
    Port = static_cast<unsigned short>(20000 + Seed % 12000);
    ControlPort = 100 + Seed % 800;
    Image = (Folder.Path() / "lun.img").string();
    Run("truncate -s " + std::to_string(Mebibytes) + "M '" + Image + "' && mkfs.fat -F 16 -n ZELISCSI '" + Image + "'");
    const std::string Source = (Folder.Path() / "hello.txt").string();
    std::ofstream(Source) << Hello;
    Run("mcopy -i '" + Image + "' '" + Source + "' ::HELLO.TXT");
    Start();
    Admin("--op new --mode target --tid 1 -T " + std::string(kTargetName));
    Admin("--op new --mode logicalunit --tid 1 --lun 1 -b '" + Image + "'");
    Admin("--op bind --mode target --tid 1 -I ALL");
  }

  ~TgtTarget() { Stop(); }

  // Runs tgtd in the foreground as the test's child.
  void Start() {
    const std::string Log = (Folder.Path() / "tgtd.log").string();
    Daemon_ = fork();
    if (Daemon_ == 0) {
      // A test that dies takes its target with it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      FILE *Out = std::freopen(Log.c_str(), "a", stderr);
      (void)Out;
      const std::string Control = std::to_string(ControlPort);
      const std::string Portal = "portal=127.0.0.1:" + std::to_string(Port);
      execlp("tgtd", "tgtd", "-f", "-C", Control.c_str(), "--iscsi", Portal.c_str(), nullptr);
      _exit(127);
    }
    // Ready once the control channel answers.
    for (int Try = 0; Try < 100; Try++) {
      bool Ok = false;
      Run(AdminCommand("--op show --mode sys"), &Ok);
      if (Ok) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void Stop() {
    if (Daemon_ <= 0) {
      return;
    }
    // tgtd ignores SIGTERM while it holds sessions; its writes are already
    // in the backing file.
    kill(Daemon_, SIGKILL);
    waitpid(Daemon_, nullptr, 0);
    Daemon_ = -1;
  }

  // One-way CHAP: the target asks the initiator for kInitiatorUser's secret;
  // mutual also answers as kTargetUser.
  void RequireChap(bool Mutual) {
    Admin("--op new --mode account --user " + std::string(kInitiatorUser) + " --password " + kInitiatorSecret);
    Admin("--op bind --mode account --tid 1 --user " + std::string(kInitiatorUser));
    if (Mutual) {
      Admin("--op new --mode account --user " + std::string(kTargetUser) + " --password " + kTargetSecret);
      Admin("--op bind --mode account --tid 1 --user " + std::string(kTargetUser) + " --outgoing");
    }
  }

  std::string Admin(const std::string &Arguments) {
    bool Ok = false;
    std::string Output = Run(AdminCommand(Arguments), &Ok);
    Failures += Ok ? "" : Arguments + ": " + Output;
    return Output;
  }

  Host::TestFolder Folder;
  std::string Image;
  unsigned short Port = 0;
  unsigned ControlPort = 0;
  std::string Failures;

 private:
  std::string AdminCommand(const std::string &Arguments) const {
    return "tgtadm -C " + std::to_string(ControlPort) + " --lld iscsi " + Arguments;
  }

  pid_t Daemon_ = -1;
};
