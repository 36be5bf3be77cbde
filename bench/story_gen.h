// Generates a synthetic story of the requested size for the benchmarks: many
// boughs with dialogue, tags, forks and choices, variables, functions,
// loops, conditions and expressions. Every generated text parses cleanly.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// With `compilable` set, every name the bough uses is declared, so the text
// also compiles (the compile benchmark); the line count stays the same.
inline void appendBough(std::string& out, std::size_t i, bool compilable = false) {
  const std::string n = std::to_string(i);
  if (compilable)
    out += "var not_seen_" + n + " = false\n";
  else
    out += "// Chapter " + n + ": the long road\n";
  out += "var gold_" + n + " = " + std::to_string(i % 97) + "\n";
  out += "fn reward_" + n + " |a, b| {\n";
  out += "    return a * 2 + b - (a % 3) / 1.5\n";
  out += "}\n";
  out += "=== chapter_" + n + " {\n";
  out += "    :Narrator: \"The road bends near mile " + n + ".\" #travel #dusk\n";
  out += "    :Mara: \"You carry {gold_" + n + "} coins, friend.\" #warm\n";
  out += "    gold_" + n + " += reward_" + n + "(2, gold_" + n + ")\n";
  out += "    if gold_" + n + " > 10 and not_seen_" + n + " == false {\n";
  out += "        :Mara: \"Rich today!\"\n";
  out += "    } else {\n";
  out += "        :: \"Nothing to see.\"\n";
  out += "    }\n";
  out += "    const items_" + n + " = List{1, 2, 3, gold_" + n + "}\n";
  out += "    for 1..3 |k| {\n";
  out += "        :Narrator: \"Step {k} of {items_" + n + "[k]}.\"\n";
  out += "    }\n";
  out += "    fork^ crossroads_" + n + " {\n";
  out += "        ~ \"Go north\" #north {\n";
  out += "            => chapter_" + std::to_string(i + 1) + "\n";
  out += "        }\n";
  out += "        ~* \"Rest a while\" {\n";
  out += "            :Narrator: \"You rest.\"\n";
  out += "            =>^ chapter_" + n + ".crossroads_" + n + "\n";
  out += "        }\n";
  out += "        ~ \"Turn back\" => chapter_" + n + "\n";
  out += "    }\n";
  out += "}\n";
}

// About `bytes` bytes of story.
inline std::string generateStory(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 2048);
  for (std::size_t i = 0; out.size() < bytes; ++i) appendBough(out, i);
  return out;
}

// About `lines` lines of story. A compilable story ends with the bough the
// last chapter diverts to.
inline std::string generateStoryLines(std::size_t lines, std::size_t* actualLines = nullptr, bool compilable = false) {
  std::string out;
  std::size_t count = 0;
  std::size_t i = 0;
  for (; count < lines; ++i) {
    const std::size_t before = out.size();
    appendBough(out, i, compilable);
    for (std::size_t k = before; k < out.size(); ++k) count += out[k] == '\n';
  }
  if (compilable) {
    out += "=== chapter_" + std::to_string(i) + " {\n    fin\n}\n";
    count += 3;
  }
  if (actualLines) *actualLines = count;
  return out;
}

}  // namespace bench
