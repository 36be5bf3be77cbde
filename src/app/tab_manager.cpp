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
  return bar_.tabs[index].modified ? Closing::ask : Closing::close;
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
  if (!overOutsideChange && changedOnDisk(index)) {
    kTabsLog.info("not written over an outside change: ", bar_.tabs[index].id);
    return SaveStep::outside_change;
  }
  return SaveStep::write;
}

Result<TabManager::Written> TabManager::write(std::size_t index, SaveHooks hooks) {
  core::TextBuffer* held = buffer(index);
  if (!held) return std::unexpected(Error::InvalidArgument);
  if (FileSystem::isBuiltin(bar_.tabs[index].id)) return std::unexpected(Error::NotRegularFile);
  const std::uint64_t serial = bar_.tabs[index].data;
  const std::string id = bar_.tabs[index].id;
  const std::string title = bar_.tabs[index].title;
  // A save ends the run of typing: what is typed after it undoes apart.
  held->history.endRun();
  // Both texts are taken now: what is typed while they are written is
  // neither written unasked nor lost (the tab stays modified for it).
  std::string typed;
  std::optional<std::string> rewritten;
  try {
    typed = held->fileText();
    rewritten = FileSystem::rewriteOnSave(id, *held, typed);
  } catch (const std::bad_alloc&) {
    notice("Could not save " + title + ": " + std::string(utils::describeWriteError(Error::OutOfMemory)));
    return std::unexpected(Error::OutOfMemory);
  }
  const std::string_view what = config::Settings::program.format_on_save ? "formatting" : "its new line IDs";
  const std::uint64_t edits = edits_[serial];
  const std::uint64_t typedHash = hashOfFileBytes(typed);
  const std::optional<std::uint64_t> rewrittenHash =
      rewritten ? std::optional(hashOfFileBytes(*rewritten)) : std::nullopt;
  writing_.emplace(serial, typedHash);
  if (rewrittenHash) writing_.emplace(serial, *rewrittenHash);
  // The rewrite is written only after the typed text reached the disk.
  auto rewriteFailed = std::make_shared<std::optional<Error>>();
  auto rewriteText = std::make_shared<std::optional<std::string>>(std::move(rewritten));
  utils::WriteQueue::Job job = [id, typed = std::move(typed), rewriteText, rewriteFailed]() -> Result<void> {
    if (auto r = utils::writeFileAtomic(id, typed); !r) return r;
    if (*rewriteText) {
      if (auto r = utils::writeFileAtomic(id, **rewriteText); !r) *rewriteFailed = r.error();
    }
    return {};
  };
  auto outcome = std::make_shared<Result<Written>>(Written{});
  utils::WriteQueue::Done done = [this, serial, id, title, what, edits, typedHash, rewrittenHash, rewriteText,
                                  rewriteFailed, hooks = std::move(hooks), outcome](const Result<void>& r) mutable {
    *outcome = landed(serial, id, title, what, edits, typedHash, rewrittenHash, *rewriteText, *rewriteFailed, r,
                      hooks);
  };
  if (parts_.writer) {
    parts_.writer->post(std::move(job), std::move(done));
    return Written{};
  }
  done(job());
  return std::move(*outcome);
}

Result<TabManager::Written> TabManager::landed(std::uint64_t serial, const std::string& id, const std::string& title,
                                               std::string_view what, std::uint64_t edits, std::uint64_t typedHash,
                                               std::optional<std::uint64_t> rewrittenHash,
                                               const std::optional<std::string>& rewritten,
                                               std::optional<Error> rewriteFailed, const Result<void>& r,
                                               SaveHooks& hooks) {
  const auto forget = [&](std::uint64_t hash) {
    auto [from, to] = writing_.equal_range(serial);
    for (auto it = from; it != to; ++it) {
      if (it->second == hash) {
        writing_.erase(it);
        return;
      }
    }
  };
  forget(typedHash);
  if (rewrittenHash) forget(*rewrittenHash);
  Result<Written> outcome{Written{}};
  if (!r) {
    kTabsLog.err("write ", id, " failed: ", r.error());
    std::string failure = title + ": " + std::string(utils::describeWriteError(r.error()));
    if (held_failures_) {
      held_failures_->push_back(std::move(failure));
    } else {
      notice("Could not save " + std::move(failure));
    }
    outcome = std::unexpected(r.error());
    if (hooks.landed) hooks.landed(outcome);
    return outcome;
  }
  kTabsLog.info("saved: ", id);
  // The tab may have closed meanwhile: its file holds the text all the same.
  const auto index = indexOfSerial(serial);
  core::TextBuffer* held = index ? buffer(*index) : nullptr;
  if (!held) return outcome;
  const bool untouched = edits_[serial] == edits;
  Written written{};
  if (rewriteFailed) {
    if (rewrittenHash) kQorlLog.warn(what == "formatting" ? "format " : "stamp ", id, " failed: ", *rewriteFailed);
    written.rewrite_failed = rewriteFailed;
  }
  noteDiskHash(*index, rewritten && !rewriteFailed ? *rewrittenHash : typedHash);
  if (untouched && rewritten && !rewriteFailed) {
    // The rewrite is on disk: the buffer takes it as one undo step.
    if (hooks.before_rewrite) hooks.before_rewrite();
    auto moved = FileSystem::replaceBufferContents(*held, *rewritten);
    if (moved) written.moved = std::move(*moved);
  }
  // Clean when the tab holds what was written (nothing typed since; its own
  // rewrite's change signal just marked it).
  if (untouched) {
    bar_.tabs[*index].modified = false;
    written.clean = true;
  }
  if (rewriteFailed) {
    notice(title + " was saved without " + std::string(what) + ": " +
           std::string(utils::describeWriteError(*rewriteFailed)));
  }
  outcome = std::move(written);
  if (hooks.landed) hooks.landed(outcome);
  return outcome;
}

void TabManager::afterWrites(std::move_only_function<void()> then) {
  if (!parts_.writer) {
    then();
    return;
  }
  parts_.writer->post([]() -> Result<void> { return {}; }, [then = std::move(then)](const Result<void>&) mutable { then(); });
}

void TabManager::settleWrites() {
  if (parts_.writer) parts_.writer->settle();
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
  auto [from, to] = writing_.equal_range(bar_.tabs[index].data);
  return std::any_of(from, to, [hash](const auto& entry) { return entry.second == hash; });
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
