#pragma once

class QApplication;
class QString;

namespace kavro::ui {

inline constexpr const char* APP_FONT_FAMILY = "Segoe UI";
inline constexpr int APP_FONT_POINT_SIZE = 10;

// The application-wide dark style sheet. Rule order matters: the QLabel rule follows the
// QFrame rule so that labels (which are QFrames) lose the frame's box.
QString app_style_sheet();

// Application and tooltip fonts plus the style sheet; call once, before any window exists.
void apply_app_look(QApplication& app);

}  // namespace kavro::ui
