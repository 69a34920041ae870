// The view buttons as a screen reader on Linux meets them: through AT-SPI, on a private
// session bus and a private X server started here. Where either cannot start (no dbus-daemon,
// no Xvfb, no python3 with its dbus module), every case is skipped.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "ui/main_window.h"
#include "ui/main_window_support.h"
#include "ui/main_window_views.h"

using kavro::test::FakeEnvironment;
using kavro::ui::MainWindow;

namespace {

// Walks every application on the accessibility bus: a line per node, "depth TAB role TAB
// name TAB state bits".
constexpr const char* WALKER = R"(
import dbus
bus = dbus.SessionBus()
address = bus.get_object('org.a11y.Bus', '/org/a11y/bus').GetAddress(dbus_interface='org.a11y.Bus')
a11y = dbus.bus.BusConnection(str(address))
ACC = 'org.a11y.atspi.Accessible'
def walk(name, path, depth):
    node = a11y.get_object(name, path)
    role = str(node.GetRoleName(dbus_interface=ACC))
    label = str(node.Get(ACC, 'Name', dbus_interface='org.freedesktop.DBus.Properties'))
    words = node.GetState(dbus_interface=ACC)
    bits = [i for i in range(64) if (int(words[i // 32]) >> (i % 32)) & 1]
    print('%d\t%s\t%s\t%s' % (depth, role, label, ','.join(map(str, bits))))
    if depth < 60:
        for child_name, child_path in node.GetChildren(dbus_interface=ACC):
            walk(str(child_name), str(child_path), depth + 1)
root = a11y.get_object('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root')
for name, path in root.GetChildren(dbus_interface=ACC):
    walk(str(name), str(path), 0)
)";

constexpr int ATSPI_SELECTED = 23;

struct Desk
{
    std::unique_ptr<QTemporaryDir> runtime;
    std::unique_ptr<QProcess> bus;
    std::unique_ptr<QProcess> display;
    QString python;
    QString why_not;
};

Desk& desk()
{
    static Desk d;
    return d;
}

QString first_line(QProcess& process)
{
    if (!process.waitForStarted(5000)) {
        return {};
    }
    while (!process.canReadLine() && process.waitForReadyRead(5000)) {
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

// Starts the bus and the X server and points this process at them; false with the reason.
bool start_desk()
{
    Desk& d = desk();
    const QString dbus_daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    d.python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (dbus_daemon.isEmpty() || xvfb.isEmpty() || d.python.isEmpty()) {
        d.why_not = QStringLiteral("dbus-daemon, Xvfb or /usr/bin/python3 is missing");
        return false;
    }
    if (QProcess::execute(d.python, {QStringLiteral("-c"), QStringLiteral("import dbus")}) != 0) {
        d.why_not = QStringLiteral("python3 has no dbus module");
        return false;
    }
    // The accessibility bus's socket goes under the runtime folder: a private one keeps it
    // apart from any other session on the machine.
    d.runtime = std::make_unique<QTemporaryDir>();
    qputenv("XDG_RUNTIME_DIR", d.runtime->path().toUtf8());
    d.bus = std::make_unique<QProcess>();
    d.bus->start(dbus_daemon,
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    const QString address = first_line(*d.bus);
    if (address.isEmpty()) {
        d.why_not = QStringLiteral("the session bus did not start");
        return false;
    }
    d.display = std::make_unique<QProcess>();
    d.display->start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1600x1000x24")});
    const QString display = first_line(*d.display);
    if (display.isEmpty()) {
        d.why_not = QStringLiteral("Xvfb did not start");
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    qputenv("DISPLAY", (QStringLiteral(":") + display).toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return true;
}

void stop_desk()
{
    for (QProcess* process : {desk().display.get(), desk().bus.get()}) {
        if (process != nullptr && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }
}

struct Node
{
    int depth;
    QString role;
    QString name;
    QList<int> states;
};

QList<Node> read_tree()
{
    QProcess walker;
    walker.start(desk().python, {QStringLiteral("-c"), QString::fromLatin1(WALKER)});
    // The application answers the walker from its event loop, which must keep running.
    if (!QTest::qWaitFor([&walker] { return walker.state() == QProcess::NotRunning; }, 30000)) {
        walker.kill();
        walker.waitForFinished(3000);
    }
    QList<Node> nodes;
    for (const QString& line : QString::fromUtf8(walker.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() != 4) {
            continue;
        }
        Node node{parts[0].toInt(), parts[1], parts[2], {}};
        for (const QString& bit : parts[3].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            node.states << bit.toInt();
        }
        nodes << node;
    }
    if (nodes.isEmpty()) {
        qWarning().noquote() << walker.readAllStandardError();
    }
    return nodes;
}

}  // namespace

class AtspiTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!desk().why_not.isEmpty()) {
            QSKIP(qPrintable(desk().why_not));
        }
        QVERIFY(m_home.isValid());
        kavro::test::use_scratch_home(m_home);
    }

    void view_buttons_are_page_tabs_on_the_bus()
    {
        FakeEnvironment env;
        kavro::test::write_fresh_caches();
        MainWindow window(env.creds, kavro::ui::default_main_window_views());
        QVERIFY(kavro::test::activate(window));
        window.nav_buttons[1]->click();

        // The bridge joins the accessibility bus from the event loop, some time after the start.
        QList<Node> nodes;
        for (int attempt = 0; attempt < 20 && nodes.isEmpty(); ++attempt) {
            QTest::qWait(250);
            nodes = read_tree();
        }
        if (nodes.isEmpty()) {
            QSKIP("nothing registered on the accessibility bus here");
        }
        QStringList tabs;
        QStringList selected;
        int lists = 0;
        for (const Node& node : nodes) {
            if (node.role == QLatin1String("page tab list")) {
                ++lists;
            }
            if (node.role == QLatin1String("page tab")) {
                tabs << node.name;
                if (node.states.contains(ATSPI_SELECTED)) {
                    selected << node.name;
                }
            }
            QVERIFY2(node.role != QLatin1String("check box"), qPrintable(node.name));
        }
        // One list; the hidden tab bar would add a second set of tabs of the same names.
        QCOMPARE(lists, 1);
        QCOMPARE(tabs.size(), static_cast<qsizetype>(window.nav_buttons.size()));
        QCOMPARE(tabs.at(0), window.nav_buttons[0]->text());
        QCOMPARE(selected, QStringList{window.nav_buttons[1]->text()});
    }

private:
    QTemporaryDir m_home;
};

int main(int argc, char** argv)
{
    // ctest runs every widget test with "-platform offscreen"; with the private X server up,
    // that choice is dropped for its xcb platform, the one with the AT-SPI bridge.
    const bool up = start_desk();
    if (!up) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (up && std::string(argv[i]) == "-platform" && i + 1 < argc) {
            ++i;
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    int status = 0;
    {
        QApplication app(count, args.data());
        AtspiTest test;
        status = QTest::qExec(&test, count, args.data());
    }
    stop_desk();
    return status;
}

#include "atspi_test.moc"
