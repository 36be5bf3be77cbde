// The system clipboard behind a small interface, so that text fields, the editor
// and the vim registers share one clipboard and tests can use one in memory.
#pragma once

#include <string>
#include <string_view>

#include "utils/result.h"

namespace platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Puts the text on the clipboard. Error: SdlError (logged by the platform).
  virtual Result<void> setText(std::string_view text) = 0;
  // The clipboard's text. An empty clipboard or a failure is an error (SdlError),
  // logged by the platform; the caller then changes nothing.
  virtual Result<std::string> getText() = 0;
};

// The desktop's clipboard through SDL (its video subsystem must be running).
class SdlClipboard final : public Clipboard {
 public:
  Result<void> setText(std::string_view text) override;
  Result<std::string> getText() override;
};

// A clipboard held in memory, for tests and headless use. An empty text reads as
// the failure an empty system clipboard gives.
class MemoryClipboard final : public Clipboard {
 public:
  Result<void> setText(std::string_view text) override {
    text_.assign(text);
    ++writes_;
    return {};
  }
  Result<std::string> getText() override {
    if (text_.empty()) return std::unexpected(Error::SdlError);
    return text_;
  }
  const std::string& text() const noexcept { return text_; }
  int writes() const noexcept { return writes_; }

 private:
  std::string text_;
  int writes_ = 0;
};

}  // namespace platform
