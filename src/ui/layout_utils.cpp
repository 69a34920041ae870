#include "ui/layout_utils.h"

#include <QLayout>
#include <QLayoutItem>
#include <QWidget>

namespace kavro::ui {

void clear_layout(QLayout* layout)
{
    if (layout == nullptr) {
        return;
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->setParent(nullptr);
            widget->deleteLater();
            delete item;
        } else if (QLayout* nested = item->layout()) {
            // The item is the nested layout itself; deferring its deletion, like the
            // widgets', leaves callers holding a pointer until the event loop runs.
            clear_layout(nested);
            nested->deleteLater();
        } else {
            delete item;
        }
    }
}

}  // namespace kavro::ui
