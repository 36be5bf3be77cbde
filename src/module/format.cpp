#include "module/format.h"

#include <new>

#include "frontend/token.h"
#include "frontend/tree_equal.h"
#include "module/module.h"

namespace module::format {

using frontend::formatter::commentTexts;
using frontend::formatter::formatFile;
using frontend::formatter::Options;
namespace ast = frontend::ast;

namespace {

// A module holding `text` as the file at the same place as `file`, with its
// tree built (its includes are not loaded).
Result<std::unique_ptr<Module>> reparse(const File& file, std::string_view text) {
  const Module& owner = *file.module;
  std::unique_ptr<Module> m;
  if (owner.root_path.empty()) {
    m = Module::initWithoutRoot();
    auto f = m->addFileAtPath(file.path);
    if (!f) return std::unexpected(f.error());
  } else {
    std::string path = owner.root_path;
    if (path.back() != '/') path += '/';
    path += file.path;
    auto made = Module::init(path);
    if (!made) return std::unexpected(made.error());
    m = std::move(*made);
  }
  m->main_file->setSource(text);
  // Only this file's own text is compared: its includes need not exist.
  if (auto r = m->main_file->buildTree(/*checkIncludes=*/false); !r) {
    return std::unexpected(r.error() == Error::ParserError ? Error::UnfaithfulFormat : r.error());
  }
  return m;
}

}  // namespace

Result<std::string> formatParsedFile(File& file, Options options) {
  if (!file.source) return std::unexpected(Error::FileSourceNotLoaded);
  if (!file.tree_built) return std::unexpected(Error::FileTreeNotLoaded);
  auto out = formatFile(*file.source, file.statements, options);
  if (!out) return out;
  try {
    // The new text must hold the same story, every comment, and be a fixed
    // point of the formatter; anything else is a fault of ours, and the
    // original text stays.
    auto check = reparse(file, *out);
    if (!check) return std::unexpected(check.error());
    const File& again = *(*check)->main_file;
    if (!ast::sameProgram(file.statements, again.statements)) return std::unexpected(Error::UnfaithfulFormat);
    if (commentTexts(*file.source) != commentTexts(*again.source)) return std::unexpected(Error::UnfaithfulFormat);
    auto second = formatFile(*again.source, again.statements, options);
    if (!second) return second;
    if (*second != *out) return std::unexpected(Error::UnfaithfulFormat);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  return out;
}

Result<std::string> formatPath(std::string_view path, Options options,
                               std::unique_ptr<Module>* diagnostics) {
  auto made = Module::init(path);
  if (!made) return std::unexpected(made.error());
  auto& m = *made;
  if (auto r = m->main_file->loadSource(); !r) return std::unexpected(r.error());
  // One file is formatted: its includes are neither loaded nor checked, so a
  // missing or broken included file does not stop it.
  if (auto r = m->main_file->buildTree(/*checkIncludes=*/false); !r) {
    if (diagnostics) *diagnostics = std::move(m);
    return std::unexpected(r.error());
  }
  return formatParsedFile(*m->main_file, options);
}

Result<std::string> formatSource(std::string_view path, std::string_view text, Options options) {
  if (text.size() > frontend::token::kMaxSourceBytes) return std::unexpected(Error::FileTooBig);
  auto made = Module::init(path);
  if (!made) return std::unexpected(made.error());
  auto& m = *made;
  m->main_file->setSource(text);
  if (auto r = m->main_file->buildTree(/*checkIncludes=*/false); !r) return std::unexpected(r.error());
  return formatParsedFile(*m->main_file, options);
}

Result<std::string> formatText(std::string_view text, Options options) {
  auto m = Module::initWithoutRoot();
  auto f = m->addFileAtPath("");
  if (!f) return std::unexpected(f.error());
  (*f)->setSource(text);
  if (auto r = (*f)->buildTree(); !r) return std::unexpected(r.error());
  return formatParsedFile(**f, options);
}

}  // namespace module::format
