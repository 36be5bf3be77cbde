// A tab set over a temporary folder, with a configuration home of its own
// and the settings, the log and the atomic writes' calls put back around
// each test: the fixture of the tests that build the tab set, or the open
// documents over it, without the application.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/open_documents.h"
#include "app/tab_manager.h"
#include "config/settings.h"
#include "editor/file_loader.h"
#include "log/log.h"
#include "support/test_support.h"
#include "utils/atomic_file.h"

namespace testsupport {

class TabSetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Settings::program = {};
    logging::Logger::initGlobal();
  }
  void TearDown() override {
    utils::atomicWriteCalls() = saved_calls_;
    config::Settings::program = {};
    logging::Logger::deinitGlobal();
  }
  std::string file(const std::string& name, const std::string& text) {
    testsupport::writeAll(folder / name, text);
    return folder / name;
  }
  core::TextBuffer& buffer(std::size_t i) { return *tabs.buffer(i); }
  // Types `text` at the start of the tab's text.
  void edit(std::size_t i, std::string_view text) {
    buffer(i).primary() = core::Cursor::at(0, 0);
    ASSERT_TRUE(buffer(i).insertText(text));
  }
  // The tabs' file names, in strip order.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& t : tabs.bar().tabs) out.push_back(std::filesystem::path(t.id).filename().string());
    return out;
  }
  std::string logText() const { return testsupport::readAll(home / "mirvel/mirvel.log"); }

  testsupport::TempDir home;
  testsupport::EnvVar config_home{"XDG_CONFIG_HOME", home.path()};
  testsupport::TempDir folder;
  editor::FileLoader loader;
  std::vector<std::string> notices;        // what the tab set told through its notice sink
  std::vector<std::uint64_t> changed;      // the serials of the buffers that changed
  // Keeps what the tab set tells in the two lists above.
  struct Recorder final : app::TabManager::Listener {
    explicit Recorder(TabSetFixture& f) : fixture(f) {}
    void notice(std::string text) override { fixture.notices.push_back(std::move(text)); }
    void bufferChanged(std::uint64_t serial) override { fixture.changed.push_back(serial); }
    TabSetFixture& fixture;
  } recorder{*this};
  // The open documents' records: the tab set, and the marks and editor the
  // documents' tests use.
  app::OpenDocuments docs{{.loader = &loader, .listener = &recorder}};
  app::TabManager& tabs = docs.tabs;
  utils::AtomicWriteCalls saved_calls_ = utils::atomicWriteCalls();
};

}  // namespace testsupport
