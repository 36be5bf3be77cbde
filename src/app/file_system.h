// Saving tabs to disk and reloading them from it.
//
// A save writes the buffer's lines each followed by its line end as the file
// had it (the buffer keeps the file's style, LF or CR LF, and any lone line
// feed of a CR LF file; nothing after the last line; every other byte as it
// is) and then, for a story source, may rewrite the file once more: formatted
// ("Format On Save", which also adds missing line IDs when "Stamp Ids On Save"
// is on) or only stamped ("Stamp Ids On Save" alone); the rewrite keeps the
// file's line ends. The rewritten text also replaces the buffer's content as
// one undo step, so the editor shows what is on disk.
//
// Every write goes through utils::writeFileAtomic: the new text goes to a
// temporary file beside the target and is renamed over it, so a failed write
// (full disk, a folder we may not create files in) leaves the old file whole.
// The replaced file keeps its permission bits, and a symbolic link is written
// through and stays a link. A failed first write leaves the tab modified (the
// application then says so in the window).
//
// Built-in documents ("__builtin:" ids) are never written. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text_buffer.h"
#include "utils/result.h"

namespace app {

struct FileSystem {
  // Whether a tab id names a built-in document.
  static bool isBuiltin(std::string_view id) noexcept;
  // Whether a path is a story source (".qorl") or a markdown note (".md").
  static bool isStorySource(std::string_view path) noexcept;
  static bool isMarkdown(std::string_view path) noexcept;

  // Writes the buffer's file text to the path (relative paths against the
  // working folder). A failure logs "write PATH failed: ERROR" (error, scope
  // tabs) and is returned.
  static Result<void> writeTabToDisk(const std::string& path, const core::TextBuffer& buffer);

  // Steps of a save that need no application: the write, then the format or
  // stamp rewrite of a story source as the settings ask (their failures are
  // logged and do not fail the save). Succeeds when the text reached the
  // disk; NotRegularFile for a built-in document, else the write's error.
  // When a rewrite put a new text into the buffer, `rewritten` gets how its
  // lines moved; when the rewritten text could not be written (the typed
  // text is on disk, the rewrite is not), `rewriteFailed` gets why.
  static Result<void> writeAndRewrite(const std::string& path, core::TextBuffer& buffer,
                                      std::optional<core::LineMap>* rewritten = nullptr,
                                      std::optional<Error>* rewriteFailed = nullptr);

  // What a save's rewrite follows, taken from the settings on the window's
  // thread when the save is asked (the rewrite may be made elsewhere).
  struct RewriteSettings {
    bool format_on_save = false;
    bool stamp_ids_on_save = false;
    std::uint8_t tab_width = 4;
    static RewriteSettings current() noexcept;
    bool any() const noexcept { return format_on_save || stamp_ids_on_save; }
    // What the rewrite adds: "formatting" or "its new line IDs".
    std::string_view what() const noexcept { return format_on_save ? "formatting" : "its new line IDs"; }
  };
  // The text a save of a story source rewrites its file to, as `settings`
  // ask (formatted, or with missing line IDs stamped in), made in memory
  // from `text`, the file text about to be written there (its lines end as
  // `lineEnd` says; `bom`: its first line starts with a byte-order mark);
  // none when it would change nothing, for another kind of file, or when
  // the rewrite fails (logged as formatAndResave and stampAndResave log).
  // Reads no setting and no buffer: it runs on the writer's thread.
  static std::optional<std::string> rewriteOnSave(const std::string& path, const RewriteSettings& settings,
                                                  core::LineEnd lineEnd, bool bom, std::string_view text);

  // Formats the story source at `path` (already written from `buffer`) and,
  // when that changes it, writes the result and puts it into the buffer. A
  // file with syntax errors is left alone. Failures log "format PATH failed:
  // ERROR" (warning, scope qorl). Gives how the buffer's lines moved when it
  // took the formatted text. A failed write of the formatted text also goes
  // to `writeFailed`.
  static std::optional<core::LineMap> formatAndResave(const std::string& path, core::TextBuffer& buffer,
                                                      bool addIds, std::optional<Error>* writeFailed = nullptr);
  // The same with missing line IDs stamped in and nothing else changed;
  // failures log "stamp PATH failed: ERROR".
  static std::optional<core::LineMap> stampAndResave(const std::string& path, core::TextBuffer& buffer,
                                                     std::optional<Error>* writeFailed = nullptr);

  // Replaces the whole content with a file's text (in the buffer's line-end
  // style, as a rewrite of its file is) as one undo step that changes only
  // the lines that differ, with every cursor kept on its text
  // (core::TextBuffer::replaceWholeText). Undo brings the old text back with
  // the cursors as they were, and no selection they did not have.
  static Result<core::LineMap> replaceBufferContents(core::TextBuffer& buffer, std::string_view fileText);

  // Replaces the content with a file's text as a load does (nothing recorded
  // or announced, undo and redo emptied, group 0; the line-end style taken
  // from the text), changing only the lines that differ, with every cursor
  // kept on its text.
  static Result<core::LineMap> reloadBuffer(core::TextBuffer& buffer, std::string_view fileText);

  // The absolute path of a script: "/..." as it is, anything else resolved
  // against the working folder with its links.
  static Result<std::string> absolutePath(const std::string& path);
};

}  // namespace app
