// Damaged configuration files: random edits of valid files never crash a
// reader or let an exception escape; each gives a result or a clear error.
#include <gtest/gtest.h>

#include "config/project.h"
#include "config/settings.h"
#include "utils/random.h"

namespace {

std::string damage(std::string text, utils::random::Xoshiro256& rng) {
  const int edits = 1 + static_cast<int>(rng.below(4));
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const auto pos = rng.below(text.size());
    switch (rng.below(4)) {
      case 0:
        text[pos] = static_cast<char>(rng.below(256));
        break;
      case 1:
        text.erase(pos, 1 + rng.below(8));
        break;
      case 2:
        text.insert(pos, 1, "{}[]\",:0-e.\\tfn"[rng.below(15)]);
        break;
      default:
        text.resize(pos);
        break;
    }
  }
  return text;
}

TEST(DamagedFiles, ReadersNeverThrow) {
  config::UserSettings s;
  s.hotkey_overrides = {{"save", 'w', false, true, false, true}};
  s.helper_visibility_overrides = {{"find", false}};
  const std::string settings = config::Settings::formatUserSettings(s);
  const std::vector<config::Project::RecentProject> recents = {{"A", "/a", 1}, {"B", "/b", 2}};
  const std::string recentsText = config::Project::formatRecents(recents);
  const std::string projectText = "{\n  \"name\": \"N\",\n  \"description\": \"D\"\n}";

  utils::random::Xoshiro256 rng(7);
  int settingsOk = 0, recentsOk = 0;
  for (int i = 0; i < 3000; ++i) {
    EXPECT_NO_THROW({
      if (config::Settings::parseUserSettings(damage(settings, rng))) ++settingsOk;
      if (config::Project::parseRecents(damage(recentsText, rng))) ++recentsOk;
      (void)config::Project::parseProjectConfig(damage(projectText, rng));
    });
  }
  // Both outcomes occur, so the edits reach past the syntax check.
  EXPECT_GT(settingsOk, 0);
  EXPECT_LT(settingsOk, 3000);
  EXPECT_GT(recentsOk, 0);
}

}  // namespace
