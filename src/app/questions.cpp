#include "app/questions.h"

#include <utility>

namespace app {

void Questions::notice(std::string text) {
  record_.deinit();
  dialog_.reset();
  dialog_.layout = ui::Dialog::Layout::message;
  dialog_.title = std::move(text);
  dialog_.buttons = {ui::DialogButton::ok};
  dialog_.show();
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
