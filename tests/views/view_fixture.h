// Shared pieces of the view tests: a scratch project on disk and a recording
// canvas with the embedded interface font, so positions follow fixed metrics.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "embedded/assets.h"
#include "rendering/recording_canvas.h"
#include "support/test_support.h"

namespace viewtest {

// Creates each path below `root`: a trailing "/" makes a folder, anything
// else a file holding `text`.
inline void makeTree(const std::string& root, const std::vector<std::string>& paths, const std::string& text = "") {
  for (const std::string& p : paths) {
    if (p.ends_with('/')) {
      std::filesystem::create_directories(root + "/" + p);
    } else {
      testsupport::writeAll(root + "/" + p, text);
    }
  }
}

inline std::unique_ptr<rendering::RecordingCanvas> canvasWithUiFont(float size = 15.0f) {
  auto created = rendering::RecordingCanvas::create();
  if (!created) return nullptr;
  auto canvas = std::move(*created);
  if (!canvas->updateAtlas(rendering::FontSlot::ui, embedded::assets::find("fonts/Barlow-Medium.ttf"), size)) {
    return nullptr;
  }
  return canvas;
}

}  // namespace viewtest
