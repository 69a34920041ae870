#pragma once

#include <QApplication>

namespace kavro::ui {

// The application object. An exception escaping an event handler is logged at CRITICAL as
// "Uncaught exception" with its report, and the event loop goes on running.
class KavroApplication final : public QApplication
{
    Q_OBJECT
public:
    KavroApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kavro::ui
