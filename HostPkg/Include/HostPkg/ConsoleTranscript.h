// The headless transcript: every character the console showed, in order,
// as UTF-8, with the CR of each CR LF pair dropped.
#pragma once

#include <Uefi.h>

#include <cstdio>
#include <string>

namespace Host {

class ConsoleTranscript {
 public:
  // With a Stream, the text is also written there as it comes ("-" runs).
  explicit ConsoleTranscript(std::FILE *Stream = nullptr) : Stream_(Stream) {}

  void Put(CHAR16 Char);
  // Sends what is complete to the stream.
  void Flush();
  // Settles a CR still waiting to see whether an LF follows.
  void Finish();

  // The text so far; a CR still waiting is not part of it yet.
  const std::string &Text() const { return Text_; }

 private:
  void Append(CHAR16 Char);

  std::string Text_;
  std::size_t Streamed_ = 0;
  bool PendingCr_ = false;
  std::FILE *Stream_;
};

}  // namespace Host
