// A store rewrite killed at any moment leaves the old store or the new one.
#include <HostPkg/TestFolder.h>
#include <HostPkg/Machine.h>
#include <HostPkg/Variables.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr UINT32 kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
EFI_GUID gVendor = {0xabba48d1, 0x7caf, 0x4543, {0xa3, 0xcd, 0xaa, 0x6b, 0x75, 0x2b, 0xd1, 0x4c}};
CHAR16 gBigName[] = u"Big";
CHAR16 gAnchorName[] = u"Anchor";
const std::string gAnchor = "written once, before any kill";

// Generation K of the large variable: its size alternates, its first eight
// bytes hold K and every other byte depends on K and its position, so a mix
// of two generations or a cut one shows.
std::string Generation(UINT64 K) {
  std::string Value(K % 2 == 0 ? 120 * 1024 : 72 * 1024 + 5, '\0');
  std::memcpy(Value.data(), &K, sizeof(K));
  for (std::size_t Index = sizeof(K); Index < Value.size(); Index++) {
    Value[Index] = static_cast<char>((K * 131 + Index * 7) & 0xFF);
  }
  return Value;
}

std::unique_ptr<Host::Machine> NewMachine(const std::string &Store) {
  Host::MachineConfig Config;
  Config.VariableFile = Store;
  Config.VirtualClock = true;
  auto Machine = std::make_unique<Host::Machine>(Config);
  Machine->ThrowOnTerminate = true;
  return Machine;
}

// Returns the generation stored, or fails the test when the value is not
// exactly one generation.
UINT64 StoredGeneration(Host::Machine &M) {
  std::string Buffer(Host::VariableStore::kMaximumVariableSize, '\0');
  UINTN Size = Buffer.size();
  EFI_STATUS Status = M.RuntimeServices()->GetVariable(gBigName, &gVendor, nullptr, &Size, Buffer.data());
  if (Status == EFI_NOT_FOUND) {
    return 0;
  }
  EXPECT_EQ(Status, EFI_SUCCESS);
  Buffer.resize(Size);
  UINT64 K = 0;
  if (Size >= sizeof(K)) {
    std::memcpy(&K, Buffer.data(), sizeof(K));
  }
  EXPECT_TRUE(Buffer == Generation(K)) << "torn value: " << Size << " bytes claiming generation " << K;
  return K;
}

[[noreturn]] void WriteForever(const std::string &Store, int Ready) {
  auto M = NewMachine(Store);
  UINT64 K = StoredGeneration(*M);
  for (bool First = true;; First = false) {
    std::string Value = Generation(++K);
    if (M->RuntimeServices()->SetVariable(gBigName, &gVendor, kAttributes, Value.size(), Value.data()) != EFI_SUCCESS) {
      _exit(3);
    }
    if (First) {
      char Byte = 1;
      if (::write(Ready, &Byte, 1) != 1) {
        _exit(4);
      }
    }
  }
}

TEST(VariablesAtomicity, AKilledWriterLeavesTheOldOrTheNewStoreWhole) {
  const Host::TestFolder Scratch("zel-atomic");
  const std::filesystem::path &Folder = Scratch.Path();
  const std::string Store = (Folder / "store").string();
  {
    auto M = NewMachine(Store);
    ASSERT_EQ(M->RuntimeServices()->SetVariable(gAnchorName, &gVendor, kAttributes, gAnchor.size(),
                                                const_cast<char *>(gAnchor.data())),
              EFI_SUCCESS);
  }
  const unsigned Seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(Seed));
  std::mt19937 Random(Seed);
  std::uniform_int_distribution<int> Delay(0, 4000);  // microseconds

  constexpr int kKills = 60;
  UINT64 Last = 0;
  int KilledMidRewrite = 0;
  for (int Kill = 0; Kill < kKills && !HasFailure(); Kill++) {
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      ::close(Pipe[0]);
      WriteForever(Store, Pipe[1]);
    }
    ::close(Pipe[1]);
    char Byte = 0;
    ASSERT_EQ(::read(Pipe[0], &Byte, 1), 1) << "the writer died before its first write";
    ::close(Pipe[0]);
    ::usleep(static_cast<useconds_t>(Delay(Random)));
    ::kill(Child, SIGKILL);
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) << "the writer stopped by itself";
    KilledMidRewrite += std::filesystem::exists(Store + ".tmp");

    // A corrupt store would end this process here with its message.
    auto M = NewMachine(Store);
    UINT64 K = StoredGeneration(*M);
    EXPECT_GT(K, Last) << "a completed write was lost";
    Last = K;
    std::string Anchor(64, '\0');
    UINTN Size = Anchor.size();
    ASSERT_EQ(M->RuntimeServices()->GetVariable(gAnchorName, &gVendor, nullptr, &Size, Anchor.data()), EFI_SUCCESS);
    EXPECT_EQ(Anchor.substr(0, Size), gAnchor);
  }
  // Kills that found a half-written temporary file prove the test reached
  // the window it is about.
  EXPECT_GT(KilledMidRewrite, 0);
  RecordProperty("KilledMidRewrite", KilledMidRewrite);
  RecordProperty("Generations", static_cast<int>(Last));
}

}  // namespace
