#include "app/file_system.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

#include "config/settings.h"
#include "frontend/formatter.h"
#include "log/log.h"
#include "module/module.h"
#include "stamp/stamp.h"
#include "utils/atomic_file.h"
#include "utils/errno_error.h"

namespace app {

namespace {

constexpr auto kTabsLog = logging::scoped(logging::Scope::tabs);
constexpr auto kQorlLog = logging::scoped(logging::Scope::qorl);

// Writes a rewrite of the file and puts it into the buffer once it is on
// disk; the buffer is left alone when the write fails.
Result<void> rewrite(const std::string& path, core::TextBuffer& buffer, std::string_view text) {
  if (auto r = utils::writeFileAtomic(path, text); !r) return r;
  return FileSystem::replaceBufferContents(buffer, text);
}

}  // namespace

bool FileSystem::isBuiltin(std::string_view id) noexcept { return id.size() > 9 && id.starts_with("__builtin:"); }
bool FileSystem::isStorySource(std::string_view path) noexcept { return path.ends_with(".qorl"); }
bool FileSystem::isMarkdown(std::string_view path) noexcept { return path.ends_with(".md"); }

Result<std::string> FileSystem::absolutePath(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(utils::errorFromErrno(errno));
  return std::string(resolved.get());
}

bool FileSystem::writeTabToDisk(const std::string& path, const core::TextBuffer& buffer) {
  Result<void> r;
  try {
    r = utils::writeFileAtomic(path, buffer.text());
  } catch (const std::bad_alloc&) {
    r = std::unexpected(Error::OutOfMemory);
  }
  if (!r) {
    kTabsLog.err("write ", path, " failed: ", r.error());
    return false;
  }
  return true;
}

bool FileSystem::writeAndRewrite(const std::string& path, core::TextBuffer& buffer) {
  if (isBuiltin(path)) return false;
  if (!writeTabToDisk(path, buffer)) return false;
  if (isStorySource(path)) {
    const auto& settings = config::Settings::program;
    if (settings.format_on_save) {
      formatAndResave(path, buffer, settings.stamp_ids_on_save);
    } else if (settings.stamp_ids_on_save) {
      stampAndResave(path, buffer);
    }
  }
  return true;
}

void FileSystem::formatAndResave(const std::string& path, core::TextBuffer& buffer, bool addIds) {
  auto run = [&]() -> Result<void> {
    auto absolute = absolutePath(path);
    if (!absolute) return std::unexpected(absolute.error());
    frontend::formatter::Options options;
    options.indent_width = config::Settings::program.tab_width;
    options.add_missing_ids = addIds;
    auto formatted = frontend::formatter::formatPath(*absolute, options);
    if (!formatted) return std::unexpected(formatted.error());
    // The file holds the buffer's text: it was written just before.
    if (*formatted == buffer.text()) return {};
    return rewrite(path, buffer, *formatted);
  };
  Result<void> r;
  try {
    r = run();
  } catch (const std::bad_alloc&) {
    r = std::unexpected(Error::OutOfMemory);
  }
  if (!r) kQorlLog.warn("format ", path, " failed: ", r.error());
}

void FileSystem::stampAndResave(const std::string& path, core::TextBuffer& buffer) {
  auto run = [&]() -> Result<void> {
    auto absolute = absolutePath(path);
    if (!absolute) return std::unexpected(absolute.error());
    auto made = module::Module::init(*absolute);
    if (!made) return std::unexpected(made.error());
    module::File& file = *(*made)->main_file;
    if (auto r = file.loadSource(); !r) return std::unexpected(r.error());
    if (!file.source) return std::unexpected(Error::FileSourceNotLoaded);
    // Only this file is stamped; its includes need not load.
    if (auto r = file.buildTree(/*checkIncludes=*/false); !r) return std::unexpected(r.error());
    if (!file.tree_built) return std::unexpected(Error::FileTreeNotLoaded);
    auto stamped = stamp::Stamp::stampTree(*file.source, file.statements);
    if (!stamped) return std::unexpected(stamped.error());
    if (*stamped == *file.source) return {};  // no ID was missing
    return rewrite(path, buffer, *stamped);
  };
  Result<void> r;
  try {
    r = run();
  } catch (const std::bad_alloc&) {
    r = std::unexpected(Error::OutOfMemory);
  }
  if (!r) kQorlLog.warn("stamp ", path, " failed: ", r.error());
}

Result<void> FileSystem::replaceBufferContents(core::TextBuffer& buffer, std::string_view text) {
  buffer.cursors.collapse();
  const core::Cursor remembered = buffer.primary();
  core::UndoGroup group(buffer);
  core::Cursor& c = buffer.primary();
  c = core::Cursor{};
  const std::size_t last = buffer.lineCount() - 1;
  c.setAnchor(last, buffer.line(last).size());
  buffer.deleteSelection();
  if (auto r = buffer.insertText(text); !r) return r;
  auto clampLine = [&](std::size_t line) { return std::min(line, buffer.lineCount() - 1); };
  core::Cursor& after = buffer.primary();
  after = core::Cursor{};
  after.line = clampLine(remembered.line);
  after.col = std::min(remembered.col, buffer.line(after.line).size());
  if (remembered.anchor_line) {
    const std::size_t anchorLine = clampLine(*remembered.anchor_line);
    after.setAnchor(anchorLine, std::min(remembered.anchor_col.value_or(0), buffer.line(anchorLine).size()));
  }
  return {};
}

Result<void> FileSystem::reloadBuffer(core::TextBuffer& buffer, std::string_view text) {
  const core::Position remembered = buffer.primary().position();
  if (auto r = buffer.load(text); !r) return r;
  buffer.history.group = 0;
  core::Cursor& c = buffer.primary();
  c = core::Cursor{};
  c.line = std::min(remembered.line, buffer.lineCount() - 1);
  c.col = std::min(remembered.col, buffer.line(c.line).size());
  c.setAnchor(c.line, c.col);
  return {};
}

}  // namespace app
