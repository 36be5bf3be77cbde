// qorl tokens FILE: one token per line, "line:column kind text".
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "commands.h"
#include "frontend/lexer.h"

namespace qorl {

bool readWholeFile(std::string_view path, std::string& out) {
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Token offsets are 32-bit: larger texts are not sources.
  return !in.bad() && out.size() <= frontend::token::kMaxSourceBytes;
}

int runTokens(std::span<const std::string_view> args) {
  if (args.size() != 1) {
    std::fputs("usage: qorl tokens FILE\n", stderr);
    return 2;
  }
  std::string source;
  if (!readWholeFile(args[0], source)) {
    std::fprintf(stderr, "qorl: cannot read %.*s\n", static_cast<int>(args[0].size()), args[0].data());
    return 2;
  }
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
    if (t.type == TokenType::eof) break;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace qorl
