// A palette host for tests: a project root, a binding table and the panel
// toggles' labels, all set by the test.
#pragma once

#include <map>
#include <string>

#include "input/key_bindings.h"
#include "platform/clipboard.h"
#include "ui/views/command_palette.h"

namespace viewtest {

struct FakePaletteHost : ui::PaletteHost {
  std::string root;
  input::BindingTable table = input::defaultKeyBindings();
  std::map<input::AppAction, std::string> toggles;  // missing: "Open <action label>"
  platform::MemoryClipboard clipboard;                     // for the query's keys

  std::string_view projectRoot() const override { return root; }
  const input::BindingTable& bindings() const override { return table; }
  std::string toggleLabel(input::AppAction action) const override {
    if (auto it = toggles.find(action); it != toggles.end()) return it->second;
    return "Open " + std::string(input::labelForAppAction(action));
  }
};

}  // namespace viewtest
