// The "// run: --bough B --choose 1,2 --seed N" line a story in the
// repository may carry, telling a test how to play it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

struct RunArgs {
  std::optional<std::string> bough;
  std::vector<std::size_t> picks;
  std::optional<std::uint64_t> seed;
};

// The story's run line; none when it has none.
inline std::optional<RunArgs> runHeader(const std::string& source) {
  std::size_t at = source.starts_with("// run:") ? 0 : source.find("\n// run:");
  if (at == std::string::npos) return std::nullopt;
  if (at > 0) ++at;
  RunArgs args;
  const std::size_t end = source.find('\n', at);
  std::istringstream words(source.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7));
  for (std::string w, v; words >> w >> v;) {
    if (w == "--bough") args.bough = v;
    if (w == "--seed") args.seed = std::stoull(v);
    if (w == "--choose") {
      std::istringstream list(v);
      for (std::string n; std::getline(list, n, ',');) args.picks.push_back(std::stoul(n));
    }
  }
  return args;
}

}  // namespace testsupport
