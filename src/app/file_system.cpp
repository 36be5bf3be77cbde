#include "app/file_system.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

#include "config/settings.h"
#include "frontend/formatter.h"
#include "frontend/token.h"
#include "log/log.h"
#include "module/format.h"
#include "module/module.h"
#include "stamp/stamp.h"
#include "utils/atomic_file.h"
#include "utils/byte_text.h"
#include "utils/errno_error.h"

namespace app {

namespace {

constexpr auto kTabsLog = logging::scoped(logging::Scope::tabs);
constexpr auto kQorlLog = logging::scoped(logging::Scope::qorl);

// Writes a rewrite of the file and puts it into the buffer once it is on
// disk; the buffer is left alone when the write fails, whose error then also
// goes to `writeFailed`.
Result<core::LineMap> rewrite(const std::string& path, core::TextBuffer& buffer, std::string_view text,
                              std::optional<Error>* writeFailed) {
  if (auto r = utils::writeFileAtomic(path, text); !r) {
    if (writeFailed) *writeFailed = r.error();
    return std::unexpected(r.error());
  }
  return FileSystem::replaceBufferContents(buffer, text);
}

// The same buffer's lines, unmoved.
core::LineMap unmoved(const core::TextBuffer& buffer) {
  core::LineMap map;
  map.old_lines = map.new_lines = buffer.lineCount();
  return map;
}

// The common course of a rewrite on save: `make` gives the file's new text
// from its absolute path (the file holds the buffer's text, written just
// before), none when it would change nothing; that text is written and put
// into the buffer. Any
// failure logs "VERB PATH failed: ERROR" and leaves the buffer alone. How
// the buffer's lines moved when it took the new text.
template <typename Make>
std::optional<core::LineMap> resaveRewritten(const std::string& path, core::TextBuffer& buffer, std::string_view verb,
                                             std::optional<Error>* writeFailed, Make&& make) {
  std::optional<core::LineMap> moved;
  auto run = [&]() -> Result<void> {
    auto absolute = FileSystem::absolutePath(path);
    if (!absolute) return std::unexpected(absolute.error());
    auto text = make(*absolute);
    if (!text) return std::unexpected(text.error());
    if (!*text) return {};
    auto map = rewrite(path, buffer, **text, writeFailed);
    if (!map) return std::unexpected(map.error());
    moved = std::move(*map);
    return {};
  };
  Result<void> r;
  try {
    r = run();
  } catch (const std::bad_alloc&) {
    r = std::unexpected(Error::OutOfMemory);
  }
  if (!r) kQorlLog.warn(verb, " ", path, " failed: ", r.error());
  return moved;
}

// The formatted text of a story source whose text is `source`, in the
// buffer's line ends; none when formatting changes nothing.
Result<std::optional<std::string>> formattedText(core::LineEnd lineEnd, bool bom, std::string_view source,
                                                 Result<std::string> formatted) {
  if (!formatted) return std::unexpected(formatted.error());
  // The formatter writes line feeds; the file keeps its own line ends. It
  // writes statements, so a byte-order mark the lexer passed over is put
  // back in front.
  std::string text = core::TextBuffer::withLineEnds(*formatted, lineEnd);
  constexpr std::string_view kBom = utils::byte_text::kByteOrderMark;
  if (bom && !text.starts_with(kBom)) text.insert(0, kBom);
  if (text == source) return std::nullopt;
  return text;
}

// The text of the story source at `absolute` with missing line IDs stamped
// in; `source` its text (none: read from the file); none when no ID was
// missing.
Result<std::optional<std::string>> stampedText(const std::string& path, const std::string& absolute,
                                               std::optional<std::string_view> source) {
  auto made = module::Module::init(absolute);
  if (!made) return std::unexpected(made.error());
  module::File& file = *(*made)->main_file;
  if (source) {
    if (source->size() > frontend::token::kMaxSourceBytes) return std::unexpected(Error::FileTooBig);
    file.setSource(*source);
  } else if (auto r = file.loadSource(); !r) {
    return std::unexpected(r.error());
  }
  if (!file.source) return std::unexpected(Error::FileSourceNotLoaded);
  // Only this file is stamped; its includes need not load.
  if (auto r = file.buildTree(/*checkIncludes=*/false); !r) return std::unexpected(r.error());
  if (!file.tree_built) return std::unexpected(Error::FileTreeNotLoaded);
  std::vector<stamp::InvalidMarker> invalid;
  auto stamped = stamp::Stamp::stampTree(*file.source, file.statements, &invalid);
  if (!stamped) return std::unexpected(stamped.error());
  // Markers that hold no valid ID are the writer's text and stay; the
  // diagnostics mark them in the editor.
  if (!invalid.empty()) {
    kQorlLog.warn("stamp ", path, ": left as written: ", stamp::describeInvalidMarkers(invalid, "line "));
  }
  if (*stamped == *file.source) return std::nullopt;  // no ID was missing
  return std::move(*stamped);
}

frontend::formatter::Options formatOptions(bool addIds, std::uint8_t tabWidth = config::Settings::program.tab_width) {
  frontend::formatter::Options options;
  options.indent_width = tabWidth;
  options.add_missing_ids = addIds;
  return options;
}

// Whether the buffer's first line starts with a byte-order mark.
bool startsWithBom(const core::TextBuffer& buffer) {
  return buffer.lineCount() > 0 && buffer.line(0).starts_with(utils::byte_text::kByteOrderMark);
}

}  // namespace

FileSystem::RewriteSettings FileSystem::RewriteSettings::current() noexcept {
  const auto& settings = config::Settings::program;
  return {settings.format_on_save, settings.stamp_ids_on_save, settings.tab_width};
}

std::optional<std::string> FileSystem::rewriteOnSave(const std::string& path, const RewriteSettings& settings,
                                                     core::LineEnd lineEnd, bool bom, std::string_view text) {
  if (!isStorySource(path) || !settings.any()) return std::nullopt;
  const std::string_view verb = settings.format_on_save ? "format" : "stamp";
  Result<std::optional<std::string>> made;
  try {
    auto absolute = absolutePath(path);
    if (!absolute) {
      made = std::unexpected(absolute.error());
    } else if (settings.format_on_save) {
      made = formattedText(lineEnd, bom, text,
                           module::format::formatSource(
                               *absolute, text, formatOptions(settings.stamp_ids_on_save, settings.tab_width)));
    } else {
      made = stampedText(path, *absolute, text);
    }
  } catch (const std::bad_alloc&) {
    made = std::unexpected(Error::OutOfMemory);
  }
  if (!made) {
    kQorlLog.warn(verb, " ", path, " failed: ", made.error());
    return std::nullopt;
  }
  return std::move(*made);
}

bool FileSystem::isBuiltin(std::string_view id) noexcept { return id.size() > 9 && id.starts_with("__builtin:"); }
bool FileSystem::isStorySource(std::string_view path) noexcept { return path.ends_with(".qorl"); }
bool FileSystem::isMarkdown(std::string_view path) noexcept { return path.ends_with(".md"); }

Result<std::string> FileSystem::absolutePath(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(utils::errorFromErrno(errno));
  return std::string(resolved.get());
}

Result<void> FileSystem::writeTabToDisk(const std::string& path, const core::TextBuffer& buffer) {
  Result<void> r;
  try {
    r = utils::writeFileAtomic(path, buffer.fileText());
  } catch (const std::bad_alloc&) {
    r = std::unexpected(Error::OutOfMemory);
  }
  if (!r) kTabsLog.err("write ", path, " failed: ", r.error());
  return r;
}

Result<void> FileSystem::writeAndRewrite(const std::string& path, core::TextBuffer& buffer,
                                         std::optional<core::LineMap>* rewritten, std::optional<Error>* rewriteFailed) {
  if (isBuiltin(path)) return std::unexpected(Error::NotRegularFile);
  // A save ends the run of typing: what is typed after it undoes apart.
  buffer.history.endRun();
  if (auto r = writeTabToDisk(path, buffer); !r) return r;
  std::optional<core::LineMap> moved;
  if (isStorySource(path)) {
    const auto& settings = config::Settings::program;
    if (settings.format_on_save) {
      moved = formatAndResave(path, buffer, settings.stamp_ids_on_save, rewriteFailed);
    } else if (settings.stamp_ids_on_save) {
      moved = stampAndResave(path, buffer, rewriteFailed);
    }
  }
  if (rewritten) *rewritten = std::move(moved);
  return {};
}

std::optional<core::LineMap> FileSystem::formatAndResave(const std::string& path, core::TextBuffer& buffer,
                                                         bool addIds, std::optional<Error>* writeFailed) {
  const auto make = [&](const std::string& absolute) -> Result<std::optional<std::string>> {
    return formattedText(buffer.line_end, startsWithBom(buffer), buffer.fileText(),
                         module::format::formatPath(absolute, formatOptions(addIds)));
  };
  return resaveRewritten(path, buffer, "format", writeFailed, make);
}

std::optional<core::LineMap> FileSystem::stampAndResave(const std::string& path, core::TextBuffer& buffer,
                                                        std::optional<Error>* writeFailed) {
  const auto make = [&](const std::string& absolute) -> Result<std::optional<std::string>> {
    return stampedText(path, absolute, std::nullopt);
  };
  return resaveRewritten(path, buffer, "stamp", writeFailed, make);
}

Result<core::LineMap> FileSystem::replaceBufferContents(core::TextBuffer& buffer, std::string_view fileText) {
  // The lines as the buffer holds them: a CR LF file's line ends go, and
  // its lone line feeds are remembered again afterwards.
  const bool crlf = buffer.line_end == core::LineEnd::crlf;
  auto moved = buffer.replaceWholeText(crlf ? core::TextBuffer::withoutLineEndCrs(fileText) : std::string(fileText));
  if (moved) buffer.setBareLineFeeds(crlf ? core::TextBuffer::bareLineFeedsOf(fileText) : std::vector<std::size_t>{});
  return moved;
}

Result<core::LineMap> FileSystem::reloadBuffer(core::TextBuffer& buffer, std::string_view text) {
  // The file may have changed its line ends too.
  buffer.line_end = core::TextBuffer::detectLineEnd(text);
  // A reload is not an edit: nothing recorded or announced, and it reaches
  // a read-only buffer as a load does.
  const bool recording = buffer.history.recording;
  const bool readOnly = buffer.read_only;
  buffer.history.recording = false;
  buffer.read_only = false;
  auto moved = replaceBufferContents(buffer, text);
  buffer.history.recording = recording;
  buffer.read_only = readOnly;
  if (!moved) {
    // Part of the text may have changed: take the whole file as a load does.
    if (auto r = buffer.load(text); !r) return std::unexpected(r.error());
    moved = unmoved(buffer);
  }
  buffer.history.undo_stack.clear();
  buffer.history.redo_stack.clear();
  buffer.history.group = 0;
  return moved;
}

}  // namespace app
