// Checks the pictures of `kavro --demo --screenshots DIR`:
//   kavro-check-screenshots DIR NAME.png[=WIDTHxHEIGHT]...
// Fails when a picture is missing, unreadable, tiny or blank, or not of the size given after
// its name. Blank means one colour, or so nearly one colour that nothing but a stray pixel or
// two stands on it. A NAME.txt is the contrast report written beside the pictures: one text
// shade a line, its ratio first; it fails when it is empty or a ratio is below 4.5.
#include <algorithm>
#include <iostream>
#include <string>
#include <unordered_map>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace {

// Applies to each side, even when the expected size matches: a 32 x 32 picture asked for as 32x32
// still fails.
constexpr int MIN_SIDE = 64;
// Share of pixels that must differ from the most common colour.
constexpr double MIN_DETAIL_SHARE = 0.002;

constexpr double MIN_CONTRAST = 4.5;

QString contrast_problem(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QStringLiteral("missing");
    }
    QStringList low;
    int lines = 0;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        ++lines;
        bool ok = false;
        const double ratio = line.section(QLatin1Char('\t'), 0, 0).toDouble(&ok);
        if (!ok || ratio < MIN_CONTRAST) {
            low << line.section(QLatin1Char('\t'), 1, 1) + QStringLiteral(" (") +
                       line.section(QLatin1Char('\t'), 0, 0) + QStringLiteral(":1)");
        }
    }
    if (lines == 0) {
        return QStringLiteral("no text shades listed");
    }
    return low.isEmpty() ? QString() : QStringLiteral("below 4.5:1: ") + low.join(QStringLiteral(", "));
}

QString problem_with(const QString& path, const QSize& expected_size)
{
    if (path.endsWith(QStringLiteral(".txt"))) {
        return contrast_problem(path);
    }
    QImage image;
    if (!QFileInfo::exists(path)) {
        return QStringLiteral("missing");
    }
    if (!image.load(path)) {
        return QStringLiteral("not a readable image");
    }
    if (expected_size.isValid() && image.size() != expected_size) {
        return QString::fromStdString(
            "of size " + std::to_string(image.width()) + " x " + std::to_string(image.height()) + ", not " +
            std::to_string(expected_size.width()) + " x " + std::to_string(expected_size.height()));
    }
    if (image.width() < MIN_SIDE || image.height() < MIN_SIDE) {
        return QString::fromStdString("too small (" + std::to_string(image.width()) + " x " +
                                      std::to_string(image.height()) + ")");
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    std::unordered_map<QRgb, qint64> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            ++counts[line[x]];
        }
    }
    if (counts.size() < 2) {
        return QStringLiteral("blank (a single colour)");
    }
    qint64 most = 0;
    for (const auto& [colour, count] : counts) {
        most = std::max(most, count);
    }
    const qint64 total = static_cast<qint64>(image.width()) * image.height();
    if (static_cast<double>(total - most) < MIN_DETAIL_SHARE * static_cast<double>(total)) {
        return QStringLiteral("blank (almost a single colour)");
    }
    return {};
}

}  // namespace

// Exits with 0 if all pictures pass, 1 if at least one fails, and 2 for bad arguments. A failed
// picture doesn't stop the loop, but a malformed size does.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: kavro-check-screenshots DIR NAME.png...\n";
        return 2;
    }
    // Must precede the QGuiApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QGuiApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // "main.png=1280x800" splits into the name "main.png" and the sides 1280 and 800; without
        // "=" the whole argument is the name.
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        QSize expected_size;
        if (arg.contains(QLatin1Char('='))) {
            const QStringList sides = arg.section(QLatin1Char('='), 1).split(QLatin1Char('x'));
            if (sides.size() == 2) {
                expected_size = QSize(sides[0].toInt(), sides[1].toInt());
            }
            // Both tests are needed: "=1280" leaves the size invalid, while "=axb" becomes 0 x 0,
            // because toInt gives 0 for text, and that is valid but empty.
            if (!expected_size.isValid() || expected_size.isEmpty()) {
                std::cerr << "kavro-check-screenshots: bad size in " << arg.toStdString() << "\n";
                return 2;
            }
        }
        const QString problem = problem_with(dir.filePath(name), expected_size);
        if (problem.isEmpty()) {
            std::cout << "ok      " << name.toStdString() << "\n";
        } else {
            std::cout << "FAILED  " << name.toStdString() << ": " << problem.toStdString() << "\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
