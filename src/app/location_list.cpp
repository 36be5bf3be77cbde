// The list of places to jump to (a symbol's references, the bookmarks): the
// list shown with the highlighted row's lines in a preview. The jump to the
// chosen row is the application's (app/wiring.cpp).
#include "app/location_list.h"

#include <utility>

#include "app/dialog_answers.h"
#include "app/tab_manager.h"

namespace app {

void showLocationList(ui::Dialog& dialog, dialogs::ActiveDialog& record, TabManager& tabs, std::string title,
                      dialogs::LocationListDialog list) {
  // The dialog was reset and its rows filled by the caller.
  dialog.layout = ui::Dialog::Layout::location_list;
  dialog.title = std::move(title);
  dialog.selected_row = 0;
  dialog.first_visible_row = 0;
  record.set(dialogs::Kind::location_list, std::move(list));
  dialog_answers::refreshLocationPreview(record, dialog, tabs);
  dialog.show();
}

namespace dialog_answers {

void refreshLocationPreview(dialogs::ActiveDialog& record, ui::Dialog& dialog, TabManager& tabs) {
  if (const auto* list = record.as<dialogs::LocationListDialog>()) {
    list->updatePreview(dialog, [&tabs](std::string_view path) -> const core::TextBuffer* {
      return tabs.bufferOf(path);
    });
  }
}

}  // namespace dialog_answers

}  // namespace app
