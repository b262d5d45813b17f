#ifndef PRECOMMA_STRING_SINK_H_
#define PRECOMMA_STRING_SINK_H_

#include <string>
#include <string_view>

#include "rewrite/byte_sink.h"

namespace precomma {

/// Collects output in a string, through a buffer small enough to overflow often, yet large enough
/// for fixed-size runs.
class StringSink : public ByteSink {
 public:
  StringSink() { SetBuffer(buffer_, buffer_ + sizeof buffer_); }

  /// Everything put so far.
  std::string Text() {
    text_.append(Buffered());
    Clear();
    return text_;
  }

 private:
  void Overflow(std::string_view bytes) override {
    text_.append(Buffered()).append(bytes);
    Clear();
  }

  char buffer_[150];
  std::string text_;
};

}  // namespace precomma

#endif  // PRECOMMA_STRING_SINK_H_
