#pragma once

#include <cstdint>

#include <QByteArray>

// Thumbnails for the fake's videos without QtGui: a PNG, written by hand, of a diagonal
// two-colour gradient, so each video's picture differs and any image reader can load it.
namespace kavro::fake_google {

QByteArray gradient_png(int width, int height, std::uint32_t from_rgb, std::uint32_t to_rgb);

}  // namespace kavro::fake_google
