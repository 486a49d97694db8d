// The window's font: "MS Sans Serif" at 13 pixels, the face the window was
// laid out for, from Debian's fonts-wine; a stand-in where that cannot be
// drawn; and the bold of the start button.
#pragma once

#include <QFont>
#include <QString>

namespace zufall::window {

/// Where Debian's fonts-wine installs "MS Sans Serif": bitmap strikes of
/// 13, 16 and 20 pixels, regular only.
inline constexpr const char* MsSansSerifFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";

/// The font of the window's controls on a screen whose device pixel ratio
/// is `devicePixelRatio`: "MS Sans Serif" at 13 pixels, loaded from
/// `fontFile` into the application's fonts (once per file), when the file
/// holds that family and the screen is unscaled (ratio 1); otherwise
/// Liberation Sans (or DejaVu Sans) at 11 pixels. The first has a text
/// height of 13 pixels, the one the window's layout was drawn for; the
/// stand-in's lines are at most that high. Neither is smoothed, so an
/// umlaut keeps its two dots.
[[nodiscard]] QFont WindowFont(qreal devicePixelRatio,
                               const QString& fontFile = QString::fromLatin1(MsSansSerifFile));

/// `font` in bold. A bitmap family without a bold face is made bold as the
/// classic desktop makes one bold: each character one pixel wider (a
/// letter spacing of one pixel, which the font's metrics include), and,
/// where the window's style draws the text, every glyph struck twice one
/// pixel apart (see IsSynthesisedBold).
[[nodiscard]] QFont BoldFont(QFont font);

/// Whether text in `font` is drawn struck twice, one pixel apart: bold is
/// asked for and the family that `font` resolves to is a bitmap font with
/// no bold face (Qt emboldens outline faces itself).
[[nodiscard]] bool IsSynthesisedBold(const QFont& font);

} // namespace zufall::window
