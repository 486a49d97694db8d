#include "application/WindowFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QStringList>

namespace zufall::window {

namespace {

const QString MsSansSerif = QStringLiteral("MS Sans Serif");

// The families in `fontFile`, loaded on first use. Debian's fontconfig
// hides bitmap fonts (70-no-bitmaps.conf), so the file is handed to Qt
// itself rather than looked up; each file is added once, however many
// windows are built.
QStringList FamiliesIn(const QString& fontFile)
{
    static QHash<QString, QStringList> loaded;
    const auto known = loaded.constFind(fontFile);
    if (known != loaded.cend())
        return *known;
    const int id = QFontDatabase::addApplicationFont(fontFile);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    loaded.insert(fontFile, families);
    return families;
}

bool HasBoldFace(const QString& family)
{
    for (const QString& style : QFontDatabase::styles(family)) {
        if (QFontDatabase::weight(family, style) >= QFont::DemiBold)
            return true;
    }
    return false;
}

} // namespace

QFont WindowFont(qreal devicePixelRatio, const QString& fontFile)
{
    QFont font;
    // Qt draws a bitmap strike unscaled at scaled glyph positions, so on a
    // scaled screen 13-pixel letters would stand apart in a wider layout;
    // there, and without the file, a scalable face stands in.
    if (devicePixelRatio == 1.0 && FamiliesIn(fontFile).contains(MsSansSerif)) {
        font.setFamilies({MsSansSerif});
        font.setPixelSize(13);
    } else {
        // Liberation Sans has Arial's metrics, the closest to the layout's;
        // at 11 pixels its lines (12 high) fit the layout's 13.
        font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        font.setPixelSize(11);
    }
    // Smoothed 11-pixel glyphs melt the two dots of an umlaut into one grey
    // bar; fully hinted and not smoothed, as on the classic desktop, they
    // stay two dots. A bitmap strike is drawn as it is either way.
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

QFont BoldFont(QFont font)
{
    font.setBold(true);
    if (IsSynthesisedBold(font))
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

bool IsSynthesisedBold(const QFont& font)
{
    // Qt emboldens an outline face that has no bold itself, but never a
    // bitmap strike.
    const QString family = QFontInfo(font).family();
    return font.bold() && !QFontDatabase::isScalable(family) && !HasBoldFace(family);
}

} // namespace zufall::window
