// What the application's parts report has happened, for the frame to follow
// up on. A part posts a typed event instead of calling back into the
// application; the frame drains the queue once, after the pending command,
// and does what each event asks in one place (App::drainEvents,
// app/update.cpp). Events carry owned text: they outlive the call that
// posted them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace app {

// One report, typed by its kind; `id` is owned.
struct AppEvent {
  enum class Kind : std::uint8_t {
    // The program itself wrote project files (a save, Save All, formatting):
    // the file cache takes the writes and the next outside-change poll
    // waits its full interval, so it never asks about the program's own
    // work. Any number of these in one frame is followed up once.
    files_written,
    // A save found another program's change in a tab's file: the file cache
    // takes it now, so the poll does not ask about it a second time.
    outside_change_found,
    // The tab on file `id` left the strip; its text and tables were freed.
    tab_closed,
    // The sidebar shows the actors' folder: their names are read again.
    actors_shown,
  };
  Kind kind = Kind::files_written;
  std::string id;
};

// The queue the parts post to and the frame drains.
class AppEvents {
 public:
  void post(AppEvent::Kind kind, std::string id = {}) {
    AppEvent& event = pending_.emplace_back();
    event.kind = kind;
    event.id = std::move(id);
  }
  bool empty() const noexcept { return pending_.empty(); }
  // The events posted since the last take, in order; the queue is empty after.
  std::vector<AppEvent> take() { return std::exchange(pending_, {}); }
  // Takes the events of one kind out of the queue, the others staying in
  // order; true when there was one.
  bool takeAll(AppEvent::Kind kind) {
    return std::erase_if(pending_, [kind](const AppEvent& e) { return e.kind == kind; }) > 0;
  }

 private:
  std::vector<AppEvent> pending_;
};

}  // namespace app
