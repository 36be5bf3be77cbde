// qorl tokens FILE: one token per line, "line:column kind text".
#include <fcntl.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "commands.h"
#include "frontend/lexer.h"
#include "utils/read_file.h"

namespace qorl {

// AT_FDCWD makes a relative path start from the working folder, so it needs no absolutePath first.
// The size limit is the frontend's own kMaxSourceBytes.
std::optional<std::string> readSource(std::string_view path) {
  auto text = utils::readWholeFile(AT_FDCWD, std::string(path), frontend::token::kMaxSourceBytes,
                                   utils::Pipes::readToEnd);
  if (!text) {
    reportUnreadable(path, text.error());
    return std::nullopt;
  }
  return std::move(*text);
}

void reportUnreadable(std::string_view path, Error e) {
  const std::string_view name = errorName(e);
  const std::string_view why = utils::describeFileError(e);
  // The views carry explicit lengths because they need not end in NUL. With no description, the
  // brackets vanish too and the line ends after the error's name.
  std::fprintf(stderr, "qorl: cannot load %.*s: error.%.*s%s%.*s%s\n", static_cast<int>(path.size()), path.data(),
               static_cast<int>(name.size()), name.data(), why.empty() ? "" : " (", static_cast<int>(why.size()),
               why.data(), why.empty() ? "" : ")");
}

int runTokens(std::span<const std::string_view> args) {
  if (args.size() != 1) {
    return misuse("tokens");
  }
  const auto read = readSource(args[0]);
  if (!read) return 2;
  // Tokens take their text from this buffer through t.text(source), so it has to outlive the loop.
  const std::string& source = *read;
  using frontend::token::TokenType;
  auto lx = frontend::lexer::Lexer::init(source);
  std::string out;
  for (;;) {
    const auto t = lx.next(0);
    out += std::to_string(t.line);
    out += ':';
    out += std::to_string(t.column);
    out += ' ';
    out += frontend::token::name(t.type);
    out += ' ';
    out += t.text(source);
    out += '\n';
    // Tested after the line is appended, so the eof token is listed as the last line.
    if (t.type == TokenType::eof) break;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace qorl
