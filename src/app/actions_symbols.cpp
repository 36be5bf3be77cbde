#include "app/actions_impl.h"

#include "app/app.h"

namespace app::actions::impl {

void gotoDefinition(App&) {}
void findReferences(App&) {}
void renameSymbol(App&) {}
void quickFix(App&) {}

}  // namespace app::actions::impl
