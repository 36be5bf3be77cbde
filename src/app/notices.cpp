/*
 * Puts each message into the one shared dialog, replacing what it held, or queues it in order for
 * showWaiting to show.
 */
#include "app/notices.h"

#include <utility>

namespace app {

void Notices::show(std::string text) {
  record_.deinit();
  dialog_.reset();
  dialog_.layout = ui::Dialog::Layout::message;
  dialog_.title = std::move(text);
  dialog_.buttons = {ui::DialogButton::ok};
  dialog_.show();
  answer_ = {};
}

void Notices::showWhenFree(std::string text) {
  // An older message still queued goes first, even with the dialog closed.
  if (!dialog_.visible && waiting_.empty()) {
    show(std::move(text));
    return;
  }
  waiting_.push_back(std::move(text));
}

void Notices::showWaiting() {
  if (dialog_.visible || waiting_.empty()) return;
  std::string text = std::move(waiting_.front());
  waiting_.erase(waiting_.begin());
  show(std::move(text));
}

}  // namespace app
