#include "app/questions.h"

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
