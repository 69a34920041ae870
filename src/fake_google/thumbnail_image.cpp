/*
 * Builds a small PNG in memory that fades diagonally between two colours. gradient_png computes
 * raw RGB rows, compresses them with Qt and wraps them in checksummed chunks through the helpers.
 */
#include "fake_google/thumbnail_image.h"

#include <array>

namespace kavro::fake_google {

namespace {

std::uint32_t crc32(const QByteArray& data)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            }
            entries[n] = c;
        }
        return entries;
    }();
    // PNG's CRC starts with all bits set and is inverted at the end; readers reject a chunk whose
    // checksum differs.
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char byte : data) {
        crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFFU] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFU;
}

void append_u32(QByteArray& out, std::uint32_t value)
{
    // PNG stores integers with the high byte first, so 640 becomes 00 00 02 80.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(static_cast<char>((value >> shift) & 0xFFU));
    }
}

void append_chunk(QByteArray& png, const char* type, const QByteArray& data)
{
    // The length covers the data alone, while the CRC covers type and data.
    append_u32(png, static_cast<std::uint32_t>(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    png += typed;
    append_u32(png, crc32(typed));
}

int channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFFU); }

}  // namespace

// Colours are 0xRRGGBB. Width and height must be positive, as PNG allows no empty image.
QByteArray gradient_png(int width, int height, std::uint32_t from_rgb, std::uint32_t to_rgb)
{
    QByteArray header;
    append_u32(header, static_cast<std::uint32_t>(width));
    append_u32(header, static_cast<std::uint32_t>(height));
    header.append(char(8));     // bit depth
    header.append(char(2));     // colour type: RGB
    header.append(3, char(0));  // compression, filter, interlace

    QByteArray pixels;
    pixels.reserve((qsizetype{width} * 3 + 1) * height);
    // Equals x + y at the bottom-right pixel, which therefore gets exactly to_rgb. The minimum of
    // 1 avoids dividing by zero for a 1x1 image.
    const int span = std::max(1, width + height - 2);
    for (int y = 0; y < height; ++y) {
        pixels.append(char(0));  // filter: none
        for (int x = 0; x < width; ++x) {
            const int t = x + y;
            for (int shift : {16, 8, 0}) {
                const int from = channel(from_rgb, shift);
                const int to = channel(to_rgb, shift);
                // Multiplying before dividing keeps the integer steps: from 0 to 255 at t 104 of
                // 208 gives 127.
                pixels.append(static_cast<char>(from + (to - from) * t / span));
            }
        }
    }
    // qCompress writes a zlib stream after a four-byte length of its own.
    const QByteArray compressed = qCompress(pixels, 6).mid(4);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", compressed);
    append_chunk(png, "IEND", QByteArray());
    return png;
}

}  // namespace kavro::fake_google
