// A generated project on disk for the analysis benchmarks: `files` script
// files of about `linesPerFile` lines each in a scratch folder that is removed
// again. Each file is a story of its own that compiles cleanly (its boughs
// are numbered apart from the other files'); the first `sharedFiles` files
// also declare and use `shared_counter`, so a reference search has a name
// spread over that many files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "story_gen.h"

namespace bench {

class GeneratedProject {
 public:
  GeneratedProject(std::size_t files, std::size_t linesPerFile, std::size_t sharedFiles = 0) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-bench-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    std::size_t bough = 0;
    for (std::size_t f = 0; f < files; ++f) {
      std::string text = fileText(bough, linesPerFile, f < sharedFiles);
      const std::string path = root_ + "/chapter_" + std::to_string(f) + ".qorl";
      std::ofstream(path, std::ios::binary) << text;
      paths_.push_back(path);
      for (char c : text) lines_ += c == '\n';
    }
  }
  ~GeneratedProject() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  GeneratedProject(const GeneratedProject&) = delete;
  GeneratedProject& operator=(const GeneratedProject&) = delete;

  const std::string& root() const { return root_; }
  const std::vector<std::string>& paths() const { return paths_; }
  std::size_t lines() const { return lines_; }

  // About `lines` lines of one compilable story whose boughs are numbered
  // from `bough` on (advanced past the ones written).
  static std::string fileText(std::size_t& bough, std::size_t lines, bool shared) {
    std::string out;
    if (shared) out += "var shared_counter = 0\n";
    std::size_t count = shared ? 1 : 0;
    while (count < lines) {
      const std::size_t before = out.size();
      appendBough(out, bough++, true);
      if (shared) {
        out += "=== shared_" + std::to_string(bough) + " {\n";
        out += "    shared_counter += 1\n";
        out += "    :Narrator: \"Seen {shared_counter} times.\"\n";
        out += "}\n";
      }
      for (std::size_t k = before; k < out.size(); ++k) count += out[k] == '\n';
    }
    out += "=== chapter_" + std::to_string(bough) + " {\n    fin\n}\n";
    return out;
  }

 private:
  std::string root_;
  std::vector<std::string> paths_;
  std::size_t lines_ = 0;
};

}  // namespace bench
