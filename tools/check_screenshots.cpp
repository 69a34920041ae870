// Checks the pictures of `kavro --demo --screenshots DIR`:
//   kavro-check-screenshots DIR NAME.png...
// Fails when a picture is missing, unreadable, tiny or blank. Blank means one colour, or so
// nearly one colour that nothing but a stray pixel or two stands on it.
#include <algorithm>
#include <iostream>
#include <string>
#include <unordered_map>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QString>

namespace {

constexpr int MIN_SIDE = 64;
// Share of pixels that must differ from the most common colour.
constexpr double MIN_DETAIL_SHARE = 0.002;

QString problem_with(const QString& path)
{
    QImage image;
    if (!QFileInfo::exists(path)) {
        return QStringLiteral("missing");
    }
    if (!image.load(path)) {
        return QStringLiteral("not a readable image");
    }
    if (image.width() < MIN_SIDE || image.height() < MIN_SIDE) {
        return QString::fromStdString("too small (" + std::to_string(image.width()) + " x " + std::to_string(image.height()) + ")");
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

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: kavro-check-screenshots DIR NAME.png...\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QGuiApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        const QString problem = problem_with(dir.filePath(name));
        if (problem.isEmpty()) {
            std::cout << "ok      " << name.toStdString() << "\n";
        } else {
            std::cout << "FAILED  " << name.toStdString() << ": " << problem.toStdString() << "\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
