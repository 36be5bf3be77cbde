// The fixture the end-to-end tests share: the garden project and its
// configuration home, the real window, and named steps. Each step ends with
// a screenshot in the test's artifact folder, a failure inside it names the
// step, and the application's log is copied there when the test ends. The
// window is alone on a display of its own: no other test's window takes its
// focus or covers it while keys and frames go through it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "garden.h"
#include "log/log.h"
#include "support/own_display.h"
#include "window_driver.h"

namespace e2e {

inline constexpr const char* kSettings =
    R"({"window_width": 1280, "window_height": 800, "update_check_enabled": false})";

class E2E : public ::testing::Test {
 protected:
  void TearDown() override {
    closeWindow();
    garden.reset();
  }

  // The garden copy and its configuration home, with the log open.
  void makeGarden(const std::string& settingsJson = kSettings) {
    garden = std::make_unique<Garden>(settingsJson);
    artifacts = artifactDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // The application in its window (skips the test without a display).
  bool openWindow() {
    if (const std::string error = testsupport::useOwnDisplay(); !error.empty()) {
      ADD_FAILURE() << error;
      return false;
    }
    logging::Logger::initGlobal();
    std::string error;
    window = WindowDriver::open(error);
    EXPECT_TRUE(window) << error;
    return window != nullptr;
  }
  // Ends the last step, closes the application and keeps its log.
  void closeWindow() {
    endStep();
    window.reset();
    if (logging::Logger::global_instance.initialised() && !artifacts.empty()) {
      std::error_code ec;
      std::filesystem::copy_file(logging::Logger::global_instance.logPath(), artifacts + "/mirvel.log",
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
    logging::Logger::deinitGlobal();
  }

  // Starts a named step (ending the one before).
  void step(const std::string& name) {
    endStep();
    ++step_number_;
    step_name_ = name;
    trace_.emplace(__FILE__, __LINE__, "step " + std::to_string(step_number_) + ": " + name);
  }
  void endStep() {
    if (step_name_.empty()) return;
    if (window) {
      EXPECT_EQ(window->takeFailures(), "");
      char prefix[8];
      std::snprintf(prefix, sizeof prefix, "%02d-", step_number_);
      std::string slug;
      for (char c : step_name_) slug += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
      EXPECT_TRUE(window->screenshot(artifacts + "/" + prefix + slug.substr(0, 40) + ".png"));
    }
    step_name_.clear();
    trace_.reset();
  }

  // Frames until `done` holds; fails naming `what` and the frame's texts.
  template <class F>
  ::testing::AssertionResult within(int maxFrames, const char* what, F done) {
    if (window->waitUntil(done, maxFrames)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " did not happen within " << maxFrames
                                         << " frames; the last frame drew:\n"
                                         << window->dump();
  }

  // Frames until `done` holds, for at most `limit` of the clock: for work
  // on threads of the program's own, which a loaded machine may give little
  // time while frames go by quickly.
  template <class F>
  ::testing::AssertionResult withinTime(std::chrono::seconds limit, const char* what, F done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure() << what << " did not happen within " << limit.count()
                                             << " s; the last frame drew:\n"
                                             << window->dump();
      }
      window->frame();
    }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<Garden> garden;
  std::unique_ptr<WindowDriver> window;
  std::string artifacts;

 private:
  int step_number_ = 0;
  std::string step_name_;
  std::optional<::testing::ScopedTrace> trace_;
};

}  // namespace e2e
