// The headless transcript.
#include <HostPkg/ConsoleScreen.h>
#include <HostPkg/ConsoleTranscript.h>

namespace Host {

// Collects console output as UTF-8, holding a carriage return until the next character arrives: CR
// LF is stored as LF, a lone CR is kept.
void ConsoleTranscript::Put(CHAR16 Char) {
  if (PendingCr_) {
    PendingCr_ = false;
    if (Char != u'\n') {
      Append(u'\r');
    }
  }
  if (Char == u'\r') {
    PendingCr_ = true;
    return;
  }
  Append(Char);
}

void ConsoleTranscript::Append(CHAR16 Char) {
  AppendUtf8(Text_, Char);
}

void ConsoleTranscript::Flush() {
  if (Stream_ != nullptr && Streamed_ < Text_.size()) {
    std::fwrite(Text_.data() + Streamed_, 1, Text_.size() - Streamed_, Stream_);
    std::fflush(Stream_);
    Streamed_ = Text_.size();
  }
}

void ConsoleTranscript::Finish() {
  // A CR held at the end has no following character to settle it, so it is stored here.
  if (PendingCr_) {
    PendingCr_ = false;
    Append(u'\r');
  }
  Flush();
}

}  // namespace Host
