#include "app/questions.h"

#include <algorithm>
#include <utility>

namespace app {

void Questions::tell(dialogs::Question message) {
  record_.deinit();
  std::move(message).showIn(dialog_);
}

void Questions::notice(std::string text) {
  tell(dialogs::Question::message(std::move(text), {ui::DialogButton::ok}));
  answer_ = {};
}

void Questions::noticeWhenFree(std::string text) {
  // The same words showing, or waiting their turn, are not said twice: a
  // write that fails again (at the close, say) before the writer dismissed
  // its first notice.
  if (dialog_.visible && record_.kind() == dialogs::Kind::none && dialog_.title == text) return;
  if (std::find(waiting_.begin(), waiting_.end(), text) != waiting_.end()) return;
  if (!dialog_.visible && waiting_.empty()) {
    notice(std::move(text));
    return;
  }
  waiting_.push_back(std::move(text));
}

void Questions::showWaitingNotice() {
  if (dialog_.visible || waiting_.empty()) return;
  std::string text = std::move(waiting_.front());
  waiting_.erase(waiting_.begin());
  notice(std::move(text));
}

}  // namespace app
