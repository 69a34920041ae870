#pragma once

class QLayout;

namespace kavro::ui {

// Empties `layout`: every widget is detached from its parent and deleted later, nested
// layouts are emptied the same way and deleted later, spacers are dropped. Null is ignored.
void clear_layout(QLayout* layout);

}  // namespace kavro::ui
