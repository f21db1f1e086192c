// A registry file of its own for one test: a fresh directory under $TMPDIR (or /tmp),
// named in $VELMORA_REGISTRY while the object lives, removed with its files afterwards.
#pragma once

#include <string>

namespace testing_support {

class TempRegistry {
 public:
  TempRegistry();
  ~TempRegistry();
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  const std::string& dir() const { return dir_; }
  const std::string& file() const { return file_; }
  // The file's bytes, empty when it does not exist.
  std::string ReadFile() const;
  void WriteFile(const std::string& text) const;

 private:
  std::string dir_;
  std::string file_;
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace testing_support
