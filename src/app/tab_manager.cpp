// The tab set: opening files into tabs, switching, closing and saving, over the file loader and a listener.
//
// Each tab owns its text buffer (held by the set under the tab's serial
// number, the tab bar's per-tab data). Every buffer has its own change
// subscription naming its tab, so a change marks the tab that owns the buffer
// even when it is not the active one (a save-time reformat of a background
// tab).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <new>

#include "app/tab_manager.h"

#include "app/file_system.h"
#include "config/settings.h"
#include "editor/file_loader.h"
#include "log/log.h"
#include "utils/atomic_file.h"
#include "utils/byte_text.h"
#include "utils/read_file.h"
#include "utils/wyhash.h"

namespace app {

namespace {

constexpr auto kTabsLog = logging::scoped(logging::Scope::tabs);
constexpr auto kQorlLog = logging::scoped(logging::Scope::qorl);

// The text after the last "/", trailing "/" ignored.
std::string baseName(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

core::TextBuffer* TabManager::buffer(std::size_t index) noexcept {
  if (index >= bar_.tabs.size()) return nullptr;
  const auto it = buffers_.find(bar_.tabs[index].data);
  return it == buffers_.end() ? nullptr : it->second.get();
}

core::TextBuffer* TabManager::bufferOf(std::string_view path) noexcept {
  const auto index = bar_.findById(path);
  return index ? buffer(*index) : nullptr;
}

std::uint64_t TabManager::hashOfFileBytes(std::string_view bytes) noexcept { return utils::wyhash::hash(0, bytes); }

std::optional<std::uint64_t> TabManager::diskHash(std::size_t index) const noexcept {
  if (index >= bar_.tabs.size()) return std::nullopt;
  const auto it = disk_hashes_.find(bar_.tabs[index].data);
  if (it == disk_hashes_.end()) return std::nullopt;
  return it->second;
}

void TabManager::noteDiskBytes(std::size_t index, std::string_view bytes) { noteDiskHash(index, hashOfFileBytes(bytes)); }

void TabManager::noteDiskHash(std::size_t index, std::uint64_t hash) {
  if (index < bar_.tabs.size()) disk_hashes_[bar_.tabs[index].data] = hash;
}

std::optional<std::size_t> TabManager::indexOfSerial(std::uint64_t serial) const noexcept {
  for (std::size_t i = 0; i < bar_.tabs.size(); ++i) {
    if (bar_.tabs[i].data == serial) return i;
  }
  return std::nullopt;
}

Result<std::size_t> TabManager::open(std::string_view id, std::string_view title,
                                     std::unique_ptr<core::TextBuffer> buffer, float scroll) {
  const std::uint64_t serial = next_serial_++;
  core::TextBuffer& held = *buffer;
  try {
    buffers_.emplace(serial, std::move(buffer));
    auto& spans = mark_spans_[serial];
    spans = std::make_unique<core::SpanTracker>();
    held.attachTracker(spans.get());
    kept_folds_[serial] = std::make_unique<core::KeptFolds>();
  } catch (const std::bad_alloc&) {
    dropBuffer(serial);
    return std::unexpected(Error::OutOfMemory);
  }
  auto opened = bar_.openTab(id, title, serial, scroll);
  if (!opened) {
    dropBuffer(serial);
    return std::unexpected(opened.error());
  }
  return *bar_.active;
}

void TabManager::clear() noexcept {
  bar_.tabs.clear();
  bar_.active.reset();
  buffers_.clear();
  mark_spans_.clear();
  kept_folds_.clear();
  disk_hashes_.clear();
  edits_.clear();
  context_tab.reset();
}

core::SpanTracker* TabManager::markSpans(std::uint64_t serial) noexcept {
  const auto it = mark_spans_.find(serial);
  return it == mark_spans_.end() ? nullptr : it->second.get();
}

core::KeptFolds* TabManager::keptFolds(std::size_t index) noexcept {
  if (index >= bar_.tabs.size()) return nullptr;
  const auto it = kept_folds_.find(bar_.tabs[index].data);
  return it == kept_folds_.end() ? nullptr : it->second.get();
}

void TabManager::onBufferChanged(std::uint64_t serial) {
  const auto index = indexOfSerial(serial);
  if (!index) return;
  bar_.tabs[*index].modified = true;
  ++edits_[serial];
  if (parts_.listener) parts_.listener->bufferChanged(serial);
}

Result<std::size_t> TabManager::add(std::string_view id, std::string_view title,
                                    std::unique_ptr<core::TextBuffer> buffer, float scroll) {
  const std::uint64_t serial = next_serial_;
  core::TextBuffer& b = *buffer;
  auto index = open(id, title, std::move(buffer), scroll);
  if (!index) return std::unexpected(index.error());
  b.listeners.subscribe(this, [this, serial] { onBufferChanged(serial); });
  return *index;
}

Result<TabManager::Opened> TabManager::openFile(const std::string& path, const LoadHints& hints, float scroll) {
  if (const auto found = bar_.findById(path)) {
    (void)switchTo(*found, scroll);
    return Opened{*found, true, false};
  }
  const auto large = openThroughLoader(path, hints, scroll);
  if (!large) return std::unexpected(large.error());
  if (*large) return Opened{*bar_.active, false, true};
  auto text = utils::readWholeFile(AT_FDCWD, path, std::numeric_limits<std::size_t>::max());
  if (!text) {
    notice(couldNotOpen(path, text.error()));
    return std::unexpected(text.error());
  }
  std::unique_ptr<core::TextBuffer> buffer(new (std::nothrow) core::TextBuffer());
  if (!buffer) return std::unexpected(Error::OutOfMemory);
  // A load is neither an undo step nor a change.
  if (auto r = buffer->load(*text); !r) return std::unexpected(r.error());
  auto index = add(path, baseName(path), std::move(buffer), scroll);
  if (!index) return std::unexpected(index.error());
  noteDiskBytes(*index, *text);
  kTabsLog.info("opened: ", path);
  return Opened{*index, false, false};
}

std::string TabManager::couldNotOpen(std::string_view path, Error why) {
  return "Could not open " + baseName(path) + ": " + std::string(utils::describeFileError(why));
}

Result<bool> TabManager::openThroughLoader(const std::string& path, const LoadHints& hints, float scroll) {
  struct stat st {};
  if (!parts_.loader || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) < editor::FileLoader::kBackgroundBytes) {
    return false;
  }
  std::unique_ptr<core::TextBuffer> buffer(new (std::nothrow) core::TextBuffer());
  if (!buffer) return std::unexpected(Error::OutOfMemory);
  // Nothing to edit, save or reload until the text is in.
  buffer->read_only = true;
  const std::uint64_t serial = next_serial_;
  if (auto r = add(path, baseName(path), std::move(buffer), scroll); !r) return std::unexpected(r.error());
  // The widths the editor last drew with: the text mostly arrives wrapped
  // as it will be shown.
  parts_.loader->post(serial, path, hints.lex, hints.area);
  kTabsLog.info("opening: ", path);
  return true;
}

Result<TabManager::Opened> TabManager::openDocument(std::string_view id, std::string_view title,
                                                    std::string_view text, float scroll) {
  if (const auto found = bar_.findById(id)) {
    (void)switchTo(*found, scroll);
    return Opened{*found, true, false};
  }
  std::unique_ptr<core::TextBuffer> buffer(new (std::nothrow) core::TextBuffer());
  if (!buffer) return std::unexpected(Error::OutOfMemory);
  if (auto r = buffer->load(text); !r) return std::unexpected(r.error());
  buffer->read_only = true;
  auto index = add(id, title, std::move(buffer), scroll);
  if (!index) return std::unexpected(index.error());
  return Opened{*index, false, false};
}

bool TabManager::switchTo(std::size_t index, float scroll) {
  if (index >= bar_.tabs.size()) return false;
  if (hasActive()) bar_.tabs[*bar_.active].scroll = scroll;
  bar_.active = index;
  return true;
}

TabManager::Closing TabManager::closing(std::size_t index) const noexcept {
  if (index >= bar_.tabs.size()) return Closing::nothing;
  if (!bar_.tabs[index].modified) return Closing::close;
  return sending(index) ? Closing::after_save : Closing::ask;
}

std::optional<std::string> TabManager::forceClose(std::size_t index, float scroll) {
  if (index >= bar_.tabs.size()) return std::nullopt;
  const bool wasActive = bar_.active == index;
  std::string id = std::move(bar_.tabs[index].id);
  kTabsLog.info("closed: ", id);
  // The outgoing scroll, then the record and its buffer.
  if (hasActive() && !wasActive) bar_.tabs[*bar_.active].scroll = scroll;
  const std::uint64_t serial = bar_.tabs[index].data;
  if (parts_.loader) parts_.loader->forget(serial);
  bar_.tabs.erase(bar_.tabs.begin() + static_cast<std::ptrdiff_t>(index));
  dropBuffer(serial);
  if (context_tab && *context_tab >= bar_.tabs.size()) context_tab.reset();
  // The new active tab.
  if (bar_.tabs.empty()) {
    bar_.active.reset();
  } else if (wasActive) {
    bar_.active = index == 0 ? 0 : index - 1;
  } else if (bar_.active && index < *bar_.active) {
    bar_.active = *bar_.active - 1;
  }
  bar_.pressed.reset();
  bar_.drop_gap.reset();
  return id;
}

bool TabManager::loading(std::size_t index) const {
  return parts_.loader && index < bar_.tabs.size() && parts_.loader->loading(bar_.tabs[index].data);
}

TabManager::SaveStep TabManager::saveStep(std::size_t index, bool overOutsideChange) const {
  if (index >= bar_.tabs.size() || FileSystem::isBuiltin(bar_.tabs[index].id)) return SaveStep::refused;
  if (loading(index)) return SaveStep::loading;
  if (!parts_.writer && !overOutsideChange && changedOnDisk(index)) {
    kTabsLog.info("not written over an outside change: ", bar_.tabs[index].id);
    return SaveStep::outside_change;
  }
  return SaveStep::write;
}

namespace {

// What a save job works with on the writer's thread: all of it its own.
struct SaveJob {
  std::uint64_t serial = 0;
  std::uint64_t version = 0;
  std::string id;
  std::string title;
  core::TextSnapshot text;
  FileSystem::RewriteSettings settings;
  // The hash of what the file held when the tab last read or wrote it;
  // none: the file is written without looking.
  std::optional<std::uint64_t> known;
  bool count_locale = false;
  std::optional<std::string> project_root;
};

}  // namespace

Result<void> TabManager::post(std::size_t index, SaveOptions options) {
  core::TextBuffer* held = buffer(index);
  if (!held) return std::unexpected(Error::InvalidArgument);
  if (FileSystem::isBuiltin(bar_.tabs[index].id)) return std::unexpected(Error::NotRegularFile);
  const std::uint64_t serial = bar_.tabs[index].data;
  // A save ends the run of typing: what is typed after it undoes apart.
  held->history.endRun();
  auto job = std::make_shared<SaveJob>();
  try {
    job->serial = serial;
    job->version = edits_[serial];
    job->id = bar_.tabs[index].id;
    job->title = bar_.tabs[index].title;
    // The text as it is now: what is typed while it is written is neither
    // written unasked nor lost (the tab stays modified for it). Cheap: the
    // lines loaded with the file are shared, not copied.
    job->text = held->snapshot();
    job->settings = FileSystem::RewriteSettings::current();
    if (options.format) {
      job->settings.format_on_save = true;
      job->settings.stamp_ids_on_save = false;
    }
    // Without a writer's thread saveStep has looked already.
    if (parts_.writer && !options.over_outside_change) job->known = diskHash(index);
    job->count_locale = options.count_locale;
    job->project_root = std::move(options.project_root);
  } catch (const std::bad_alloc&) {
    notice("Could not save " + bar_.tabs[index].title + ": " +
           std::string(utils::describeWriteError(Error::OutOfMemory)));
    return std::unexpected(Error::OutOfMemory);
  }
  InFlight& flight = in_flight_[serial];
  ++flight.count;
  flight.version = job->version;
  ++saves_in_flight_;
  utils::WriteQueue::Job run = [shared = shared_, job]() -> Result<void> {
    SaveJob& j = *job;
    Saved saved;
    saved.serial = j.serial;
    saved.version = j.version;
    saved.id = j.id;
    saved.title = j.title;
    saved.what = j.settings.what();
    try {
      std::string typed = j.text.fileText();
      saved.typed_hash = hashOfFileBytes(typed);
      if (j.known) {
        // Another program's change since the tab last read or wrote the
        // file is never written over unasked. A file gone or unreadable
        // holds nothing a write could lose.
        if (auto bytes = utils::readWholeFile(AT_FDCWD, j.id, std::numeric_limits<std::size_t>::max())) {
          const std::uint64_t hash = hashOfFileBytes(*bytes);
          std::optional<std::uint64_t> ours;
          {
            std::lock_guard lock(shared->mutex);
            if (auto it = shared->written.find(j.serial); it != shared->written.end()) ours = it->second;
          }
          saved.outside_change = hash != *j.known && hash != ours;
        }
      }
      if (!saved.outside_change) {
        saved.outcome = utils::writeFileAtomic(j.id, typed);
        if (saved.outcome) {
          {
            std::lock_guard lock(shared->mutex);
            shared->written[j.serial] = saved.typed_hash;
          }
          const bool bom = j.text.lines.size() > 0 && j.text.lines[0].starts_with(utils::byte_text::kByteOrderMark);
          std::optional<std::string> rewritten =
              FileSystem::rewriteOnSave(j.id, j.settings, j.text.line_end, bom, typed);
          const std::string* onDisk = nullptr;
          if (rewritten) {
            if (auto r = utils::writeFileAtomic(j.id, *rewritten); !r) {
              saved.rewrite_failed = r.error();
            } else {
              const std::uint64_t hash = hashOfFileBytes(*rewritten);
              saved.rewritten_hash = hash;
              {
                std::lock_guard lock(shared->mutex);
                shared->written[j.serial] = hash;
              }
              onDisk = &*rewritten;
            }
          }
          // Counted from the text the file holds now.
          if (j.count_locale) saved.counts = ui::LocaleStats::count(j.id, onDisk ? *onDisk : typed, j.project_root);
          typed = {};  // a large text's bytes go before the next are made
          if (onDisk) {
            // The lines as the buffer holds them (a CR LF file's line ends
            // go), prepared against the text written, so that taking them
            // costs the window only the lines that differ.
            const bool crlf = j.text.line_end == core::LineEnd::crlf;
            if (crlf) saved.rewritten_bare_lf = core::TextBuffer::bareLineFeedsOf(*rewritten);
            auto prepared = core::PreparedText::prepare(
                j.text.lines, crlf ? core::TextBuffer::withoutLineEndCrs(*rewritten) : std::move(*rewritten));
            if (prepared) {
              if (auto b = core::line_diff::Baseline::of(prepared->after)) saved.baseline = std::move(*b);
              if (j.id.ends_with(".qorl")) {
                saved.colours = editor::CodeEditor::lexStory(*prepared->text);
                saved.line_counts.emplace().update(prepared->lines);
              }
              saved.rewritten = std::move(*prepared);
            }
          } else if (auto b = core::line_diff::Baseline::of(j.text.lines)) {
            saved.baseline = std::move(*b);
          }
        }
      }
    } catch (const std::bad_alloc&) {
      if (saved.outcome) saved.outcome = std::unexpected(Error::OutOfMemory);
    }
    // The snapshot's lines go here, not on the window's thread.
    j.text = {};
    std::lock_guard lock(shared->mutex);
    shared->saved.push_back(std::move(saved));
    return {};
  };
  if (!parts_.writer) {
    (void)run();
    return {};
  }
  // The empty completion wakes the frame loop, which takes the record.
  parts_.writer->post(std::move(run), [](const Result<void>&) {});
  return {};
}

std::vector<TabManager::Saved> TabManager::takeSaved() {
  std::vector<Saved> taken;
  std::lock_guard lock(shared_->mutex);
  taken.swap(shared_->saved);
  return taken;
}

Result<TabManager::Written> TabManager::write(std::size_t index, SaveOptions options) {
  if (auto r = post(index, std::move(options)); !r) return std::unexpected(r.error());
  if (parts_.writer) return Written{};
  std::vector<Saved> saved = takeSaved();
  Result<Written> outcome{Written{}};
  for (Saved& s : saved) outcome = land(s);
  return outcome;
}

void TabManager::release(std::vector<Saved> landed) {
  if (landed.empty() || !parts_.writer) return;
  // Freed when the job is let go, on the writer's thread; no completion,
  // so nothing wakes the window for it.
  try {
    parts_.writer->post([landed = std::move(landed)]() -> Result<void> { return {}; });
  } catch (const std::bad_alloc&) {
    // Not posted: the records go here after all.
  }
}

Result<TabManager::Written> TabManager::land(Saved& saved) {
  const std::uint64_t serial = saved.serial;
  if (auto it = in_flight_.find(serial); it != in_flight_.end() && --it->second.count == 0) in_flight_.erase(it);
  if (saves_in_flight_ > 0) --saves_in_flight_;
  Written written{};
  const auto index = indexOfSerial(serial);
  if (saved.outside_change) {
    kTabsLog.info("not written over an outside change: ", saved.id);
    written.outside_change = true;
    return written;
  }
  if (!saved.outcome) {
    kTabsLog.err("write ", saved.id, " failed: ", saved.outcome.error());
    std::string failure = saved.title + ": " + std::string(utils::describeWriteError(saved.outcome.error()));
    if (held_failures_) {
      held_failures_->push_back(std::move(failure));
    } else {
      notice("Could not save " + std::move(failure));
    }
    return std::unexpected(saved.outcome.error());
  }
  kTabsLog.info("saved: ", saved.id);
  // The tab may have closed meanwhile: its file holds the text all the same.
  core::TextBuffer* held = index ? buffer(*index) : nullptr;
  if (!held) return written;
  const bool untouched = edits_[serial] == saved.version;
  if (saved.rewrite_failed) {
    kQorlLog.warn(saved.what == "formatting" ? "format " : "stamp ", saved.id, " failed: ", *saved.rewrite_failed);
    written.rewrite_failed = saved.rewrite_failed;
  }
  noteDiskHash(*index, saved.rewritten_hash ? *saved.rewritten_hash : saved.typed_hash);
  if (untouched && saved.rewritten) {
    // The rewrite is on disk: the buffer takes it as one undo step (the
    // lines it replaces stay in the record).
    const bool crlf = held->line_end == core::LineEnd::crlf;
    auto moved = held->replaceWholeText(std::move(*saved.rewritten));
    if (moved) {
      held->setBareLineFeeds(crlf ? std::move(saved.rewritten_bare_lf) : std::vector<std::size_t>{});
      written.moved = std::move(*moved);
    }
  }
  // Clean when the tab holds what was written (nothing typed since; its own
  // rewrite's change signal just marked it).
  if (untouched && (!saved.rewritten_hash || written.moved)) {
    bar_.tabs[*index].modified = false;
    written.clean = true;
  }
  if (saved.rewrite_failed) {
    notice(saved.title + " was saved without " + std::string(saved.what) + ": " +
           std::string(utils::describeWriteError(*saved.rewrite_failed)));
  }
  return written;
}

void TabManager::settleWrites() {
  if (parts_.writer) parts_.writer->settle();
}

bool TabManager::sending(std::size_t index) const {
  if (index >= bar_.tabs.size()) return false;
  const std::uint64_t serial = bar_.tabs[index].data;
  const auto flight = in_flight_.find(serial);
  if (flight == in_flight_.end()) return false;
  const auto edits = edits_.find(serial);
  return flight->second.version == (edits == edits_.end() ? 0 : edits->second);
}

std::size_t TabManager::savesInFlight(std::size_t index) const {
  if (index >= bar_.tabs.size()) return 0;
  const auto flight = in_flight_.find(bar_.tabs[index].data);
  return flight == in_flight_.end() ? 0 : flight->second.count;
}

std::vector<std::string> TabManager::takeFailures() {
  std::vector<std::string> failures = held_failures_ ? std::move(*held_failures_) : std::vector<std::string>{};
  held_failures_.reset();
  return failures;
}

bool TabManager::changedOnDisk(std::size_t index) const {
  const auto known = diskHash(index);
  if (!known) return false;
  auto bytes = utils::readWholeFile(AT_FDCWD, bar_.tabs[index].id, std::numeric_limits<std::size_t>::max());
  // A file gone or unreadable holds nothing a write could lose.
  if (!bytes) return false;
  const std::uint64_t hash = hashOfFileBytes(*bytes);
  return hash != *known && !ownWrite(index, hash);
}

bool TabManager::ownWrite(std::size_t index, std::uint64_t hash) const {
  if (index >= bar_.tabs.size()) return false;
  const std::uint64_t serial = bar_.tabs[index].data;
  // A save in flight: what it wrote so far (the typed text, then its
  // rewrite) is the tab's own.
  if (in_flight_.find(serial) == in_flight_.end()) return false;
  std::lock_guard lock(shared_->mutex);
  const auto it = shared_->written.find(serial);
  return it != shared_->written.end() && it->second == hash;
}

void TabManager::noteWritten(std::size_t index) {
  const core::TextBuffer* written = buffer(index);
  if (!written) return;
  try {
    noteDiskBytes(index, written->fileText());
  } catch (const std::bad_alloc&) {
    // Not known: the next save writes without comparing.
  }
}

}  // namespace app
