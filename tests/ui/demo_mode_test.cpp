#include <QTest>

#include "app/demo_mode.h"
#include "app/window_title.h"
#include "ui/shell/startup_window.h"

// The demo session itself (its folder, the fake, the sign-in) is tested in tests/app; here,
// only that the windows carry its mark.
class DemoModeTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { kavro::app::set_window_title_suffix({}); }

    void the_launcher_is_titled_as_a_demo()
    {
        kavro::app::set_window_title_suffix(QString::fromLatin1(kavro::app::DEMO_TITLE_SUFFIX));
        kavro::ui::StartupWindow launcher({});
        QCOMPARE(launcher.windowTitle(), QStringLiteral("Project Kavro - Launcher (Demo)"));
    }
};

QTEST_MAIN(DemoModeTest)
#include "demo_mode_test.moc"
