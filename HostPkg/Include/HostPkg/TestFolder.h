// A fresh folder under the system's temporary directory for one test, removed
// with everything in it when the object goes. Each one has a unique name, so
// tests that ctest runs in parallel never share (or delete) each other's
// folders.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace Host {

class TestFolder {
 public:
  explicit TestFolder(const std::string &Stem = "zel-test") {
    std::string Pattern = (std::filesystem::temp_directory_path() / (Stem + "-XXXXXX")).string();
    if (::mkdtemp(Pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a temporary folder from " + Pattern);
    }
    Path_ = Pattern;
  }
  ~TestFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(Path_, Ignored);
  }
  TestFolder(const TestFolder &) = delete;
  TestFolder &operator=(const TestFolder &) = delete;

  const std::filesystem::path &Path() const { return Path_; }
  std::string String() const { return Path_.string(); }
  std::filesystem::path operator/(const std::filesystem::path &Relative) const { return Path_ / Relative; }

 private:
  std::filesystem::path Path_;
};

}  // namespace Host
