/*
 * Files each yanked or deleted text into its slots and decides on a read whether a slot or the
 * clipboard answers. A write replaces the unnamed slot first, then notes what the clipboard holds,
 * then stores the text by kind and by name. A later unnamed read compares the clipboard with that
 * note to tell a fresh outside change from old content.
 */
#include "editor/vim/registers.h"

namespace editor::vim {

namespace {

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

RegisterSlot* Registers::slotFor(char name) noexcept {
  if (name == '"') return &unnamed;
  if (name == '0') return &yank;
  if (name >= '1' && name <= '9') return &deletes[static_cast<std::size_t>(name - '1')];
  if (name == '-') return &small_delete;
  if (name == '/') return &search;
  if (isLower(name)) return &named[static_cast<std::size_t>(name - 'a')];
  // Shares the lower-case slot, so reading "A" gives the same text as "a"; only recordWrite treats
  // the two differently.
  if (isUpper(name)) return &named[static_cast<std::size_t>(name - 'A')];
  return nullptr;
}

const RegisterSlot* Registers::slot(char name) const noexcept {
  return const_cast<Registers*>(this)->slotFor(name);
}

void Registers::recordWrite(std::optional<char> name, bool is_delete, std::string_view text, bool linewise) {
  if (name == '_') return;
  // `text` must not view a slot of this object: this assignment replaces the unnamed text while
  // `text` is still read below.
  unnamed = {std::string(text), linewise};
  // The clipboard as it stands after this write: reconciliation prefers it
  // over the unnamed slot only once it changes again.
  if (!name || *name == '*' || *name == '+') {
    if (clipboard && clipboard->setText(text)) {
      clipboard_at_write_ = std::string(text);
    } else {
      clipboard_at_write_.reset();
    }
  } else if (clipboard) {
    auto now = clipboard->getText();
    clipboard_at_write_ = now ? std::optional<std::string>(std::move(*now)) : std::nullopt;
  } else {
    clipboard_at_write_.reset();
  }
  if (!is_delete) {
    yank = {std::string(text), linewise};
  } else if (linewise || text.find('\n') != std::string_view::npos) {
    // Runs from the last slot down so that each text moves on before its place is overwritten: "8"
    // goes to "9" first, and the old "9" is dropped.
    for (std::size_t i = deletes.size() - 1; i > 0; --i) deletes[i] = std::move(deletes[i - 1]);
    deletes[0] = {std::string(text), linewise};
  } else {
    small_delete = {std::string(text), false};
  }
  if (!name) return;
  if (isLower(*name)) {
    named[static_cast<std::size_t>(*name - 'a')] = {std::string(text), linewise};
  } else if (isUpper(*name)) {
    RegisterSlot& s = named[static_cast<std::size_t>(*name - 'A')];
    if (s.text.empty()) {
      s = {std::string(text), linewise};
      return;
    }
    // Linewise text may lack a final break, so one is put between: linewise "ab" plus "cd" gives
    // "ab\ncd". The empty case returned above, which back() needs.
    if ((s.linewise || linewise) && s.text.back() != '\n') s.text.push_back('\n');
    s.text.append(text);
    s.linewise = s.linewise || linewise;
  }
}

RegisterText Registers::readUnnamedReconciled() {
  auto clip = clipboard ? clipboard->getText() : Result<std::string>(std::unexpected(Error::SdlError));
  if (!clip || clip->empty()) return RegisterText::borrowed(unnamed);
  // With equal text the slot is preferred because it still knows whether the text was linewise.
  if (*clip == unnamed.text) return RegisterText::borrowed(unnamed);
  // A clipboard unchanged since the last write keeps the newer unnamed text
  // (a write to a named register leaves the clipboard as it was).
  if (clipboard_at_write_ && *clip == *clipboard_at_write_ && !unnamed.text.empty()) {
    return RegisterText::borrowed(unnamed);
  }
  return RegisterText::fromClipboard(std::move(*clip));
}

RegisterText Registers::read(std::optional<char> name) {
  if (!name || *name == '"') return readUnnamedReconciled();
  if (*name == '*' || *name == '+') {
    auto clip = clipboard ? clipboard->getText() : Result<std::string>(std::unexpected(Error::SdlError));
    if (!clip) return {};
    return RegisterText::fromClipboard(std::move(*clip));
  }
  if (const RegisterSlot* s = slotFor(*name)) return RegisterText::borrowed(*s);
  return {};
}

}  // namespace editor::vim
