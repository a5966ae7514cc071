// The size request against the MTFTP4 driver image, with the test as the
// TFTP server: what is asked, which answered option counts, and how each
// caller's reader judges the value (the shell's tftp takes plain decimal
// only and calls anything else a server's fault; the boot loader reads
// digits after blanks and takes a size past 64 bits as none).
#include "../../../Mtftp4Dxe/Test/TftpPeer.h"
#include "TftpChecks.h"

#include <Library/BdsLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/TftpFileSizeLib.h>
#include <Protocol/Mtftp4.h>

namespace TftpTest {
namespace {

constexpr UINT64 kUntouched = 77777;

struct Verdict {
  EFI_STATUS Status;
  UINT64 Size;  // kUntouched when the status is an error
};

struct AnswerCase {
  const char *Name;
  std::vector<UINT8> Answer;  // the server's first packet
  Verdict Shell;
  Verdict Loader;
};

class TftpFileSizeTest : public UdpTest::DriverFixture {
 protected:
  void SetUp() override {
    Boot({"Udp4Dxe", "Mtftp4Dxe"});
    RunLibraryConstructors(Machine_->ImageHandle(), Machine_->SystemTable());
  }

  EFI_MTFTP4_PROTOCOL *Tftp() {
    EFI_MTFTP4_PROTOCOL *Child =
        ChildOf<EFI_MTFTP4_PROTOCOL>(&gEfiMtftp4ServiceBindingProtocolGuid, &gEfiMtftp4ProtocolGuid);
    EFI_MTFTP4_CONFIG_DATA Config{};
    Config.UseDefaultSetting = TRUE;
    Config.ServerIp = UdpTest::Ip(kServer);
    Config.InitialServerPort = 69;
    Config.TryCount = 1;
    Config.TimeoutValue = 1;
    EXPECT_EQ(Child->Configure(Child, &Config), EFI_SUCCESS);
    return Child;
  }

  // The server answers every read request with Answer and keeps the
  // requests it saw.
  void Answer(const std::vector<UINT8> &Packet) {
    Requests.clear();
    Ip4->OnSent = [this, Packet](const Datagram &Sent) {
      auto Request = ReadClientPacket(Sent);
      if (Request && Request->Opcode == 1) {
        Requests.push_back(*Request);
        Ip4->Deliver(FromServer(Request->FromPort, Packet));
      }
    };
  }

  std::vector<ClientPacket> Requests;
};

std::vector<UINT8> ErrorBytes(UINT16 Code, const std::string &Message) {
  std::vector<UINT8> Packet = {0, 5, static_cast<UINT8>(Code >> 8), static_cast<UINT8>(Code)};
  Packet.insert(Packet.end(), Message.begin(), Message.end());
  Packet.push_back(0);
  return Packet;
}

TEST_F(TftpFileSizeTest, AsksForTheSizeWithTsizeZeroAndEachCallerJudgesTheAnswer) {
  const UINT64 Max = 0xFFFFFFFFFFFFFFFFull;
  const Verdict NoTsize = {EFI_UNSUPPORTED, kUntouched};
  const Verdict ShellRefuses = {EFI_PROTOCOL_ERROR, kUntouched};
  const AnswerCase Cases[] = {
      {"a plain size", OackBytes({{"tsize", "1234"}}), {EFI_SUCCESS, 1234}, {EFI_SUCCESS, 1234}},
      {"after another option", OackBytes({{"blksize", "8"}, {"tsize", "9"}}), {EFI_SUCCESS, 9}, {EFI_SUCCESS, 9}},
      {"the first of two", OackBytes({{"tsize", "5"}, {"tsize", "6"}}), {EFI_SUCCESS, 5}, {EFI_SUCCESS, 5}},
      {"a name that begins with tsize", OackBytes({{"tsizes", "70"}}), {EFI_SUCCESS, 70}, {EFI_SUCCESS, 70}},
      {"the largest size", OackBytes({{"tsize", "18446744073709551615"}}), {EFI_SUCCESS, Max}, {EFI_SUCCESS, Max}},
      {"no tsize answered", OackBytes({{"blksize", "512"}}), NoTsize, NoTsize},
      {"blanks first", OackBytes({{"tsize", " \t42"}}), ShellRefuses, {EFI_SUCCESS, 42}},
      {"not decimal", OackBytes({{"tsize", "0x258"}}), ShellRefuses, {EFI_SUCCESS, 0}},
      {"empty", OackBytes({{"tsize", ""}}), ShellRefuses, {EFI_SUCCESS, 0}},
      {"past 64 bits", OackBytes({{"tsize", "18446744073709551616"}}), ShellRefuses, NoTsize},
      {"the server's error", ErrorBytes(1, "no such file"), {EFI_TFTP_ERROR, kUntouched}, {EFI_TFTP_ERROR, kUntouched}},
  };
  EFI_MTFTP4_PROTOCOL *Child = Tftp();
  CHAR8 Name[] = "boot.img";
  for (const AnswerCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Answer(Case.Answer);
    UINT64 Size = kUntouched;
    EXPECT_EQ(TftpRequestFileSize(Child, Name, TftpParseTsize, EFI_PROTOCOL_ERROR, &Size), Case.Shell.Status);
    EXPECT_EQ(Size, Case.Shell.Size);
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].ToPort, 69);
    EXPECT_EQ(Requests[0].Strings, (std::vector<std::string>{"boot.img", "octet", "tsize", "0"}));

    Size = kUntouched;
    EXPECT_EQ(TftpGetFileSize(Child, Name, &Size), Case.Loader.Status);
    EXPECT_EQ(Size, Case.Loader.Size);
    EXPECT_EQ(Requests.size(), 2u);
  }
  Ip4->OnSent = nullptr;
}

// A reader that records what it was handed.
struct SeenValue {
  std::string Bytes;
};
SeenValue *gSeen = nullptr;

BOOLEAN EFIAPI RecordValue(IN CONST CHAR8 *Value, IN UINTN Length, OUT UINT64 *Size) {
  gSeen->Bytes.assign(Value, Length);
  *Size = 1;
  return TRUE;
}

TEST_F(TftpFileSizeTest, TheReaderGetsTheValueBoundedByTheEndOfTheAnswer) {
  EFI_MTFTP4_PROTOCOL *Child = Tftp();
  Answer(OackBytes({{"tsize", "321"}, {"blksize", "8"}}));
  SeenValue Seen;
  gSeen = &Seen;
  CHAR8 Name[] = "boot.img";
  UINT64 Size = 0;
  EXPECT_EQ(TftpRequestFileSize(Child, Name, RecordValue, EFI_PROTOCOL_ERROR, &Size), EFI_SUCCESS);
  const char Rest[] =
      "321\0blksize\0"
      "8";  // the value, then the answer's last pair
  EXPECT_EQ(Seen.Bytes, std::string(Rest, sizeof(Rest)));
  gSeen = nullptr;
  Ip4->OnSent = nullptr;
}

TEST_F(TftpFileSizeTest, AMalformedAnswerGivesNoSize) {
  EFI_MTFTP4_PROTOCOL *Child = Tftp();
  const std::vector<UINT8> NameWithoutValue = {0, 6, 't', 's', 'i', 'z', 'e', 0};
  Answer(NameWithoutValue);
  CHAR8 Name[] = "boot.img";
  UINT64 Size = kUntouched;
  EXPECT_TRUE(EFI_ERROR(TftpRequestFileSize(Child, Name, TftpParseTsize, EFI_PROTOCOL_ERROR, &Size)));
  EXPECT_EQ(Size, kUntouched);
  EXPECT_TRUE(EFI_ERROR(TftpGetFileSize(Child, Name, &Size)));
  EXPECT_EQ(Size, kUntouched);
  Ip4->OnSent = nullptr;
}

}  // namespace
}  // namespace TftpTest
