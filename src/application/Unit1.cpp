#include "application/Unit1.h"

#include "application/MessageBox.h"
#include "application/WindowFont.h"
#include "application/Windows1252Validator.h"

#include "core/Core.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QKeyEvent>
#include <QListWidgetItem>
#include <QLocale>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include <cmath>

#include <optional>
#include <string>
#include <vector>

TForm1* Form1 = nullptr;

using namespace zufall;
using zufall::window::RunHandler;
using zufall::window::ShowMessageBox;

namespace {

constexpr Qt::WindowFlags WindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// The frame's top-left corner on the screen, in the screen's own pixels.
constexpr QPoint DesignedPlace(378, 236);

// The classic three-dimensional look: Qt's built-in Windows style, whatever
// style the desktop asks for. Qt lays out a control's text in the reading
// order of the application, which a right-to-left translation of Qt's own
// texts turns around ("...Browse"); here each control's text follows the
// control's own direction, which is left to right everywhere but in Edit1.
class ClassicStyle : public QProxyStyle {
public:
    ClassicStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("windows")))
    {
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const Qt::LayoutDirection previous = painter->layoutDirection();
        painter->setLayoutDirection(option->direction);
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element == CE_PushButtonLabel && button) {
            // A caption may use the button's inner bevel line: "Browse..."
            // is wider in the stand-in font than in the one the 49-pixel
            // button was drawn for, and would be clipped at both ends.
            QStyleOptionButton wider = *button;
            wider.rect.adjust(-1, 0, 1, 0);
            QProxyStyle::drawControl(element, &wider, painter, widget);
        } else {
            QProxyStyle::drawControl(element, option, painter, widget);
        }
        painter->setLayoutDirection(previous);
    }

    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole textRole) const override
    {
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        // A bitmap face without a bold one is made bold by a second stroke
        // one pixel to the right, into the pixel its letter spacing added.
        if (window::IsSynthesisedBold(painter->font()))
            QProxyStyle::drawItemText(painter, rect.translated(1, 0), flags, palette, enabled, text, textRole);
    }
};

// One style for every window, kept until the application ends: widgets
// reach their style to the last moment of their destruction.
QStyle* Classic()
{
    static QStyle* const style = [] {
        QStyle* created = new ClassicStyle;
        created->setParent(QCoreApplication::instance());
        return created;
    }();
    return style;
}

// Enter and keypad Enter on a focused button click it, as Space does; Qt's
// push buttons outside a dialog leave Enter to their window. A held key
// clicks once, so that its repeats cannot start the work again behind the
// box the first click opened. Enter in an edit box still starts nothing:
// no button is a default button.
class EnterClicks : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = (key->key() == Qt::Key_Return && key->modifiers() == Qt::NoModifier)
                           || (key->key() == Qt::Key_Enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier);
        if (!enter)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && !key->isAutoRepeat())
            button->click();
        return true;
    }
};

// The logical place that Qt turns into `place` on a screen scaled by
// `ratio`: Qt scales window places as well as sizes, but the window keeps
// its place in screen pixels at every resolution.
QPoint Unscaled(QPoint place, qreal ratio)
{
    const auto axis = [ratio](int pixels) {
        int logical = static_cast<int>(std::lround(pixels / ratio));
        // Qt rounds logical * ratio to whole pixels; take the neighbour
        // that lands on the pixel where this one does not.
        for (const int candidate : {logical, logical - 1, logical + 1}) {
            if (std::lround(candidate * ratio) == pixels)
                return candidate;
        }
        return logical;
    };
    return {axis(place.x()), axis(place.y())};
}

QString RowText(const std::string& symbol)
{
    return QString::fromStdString(Windows1252ToUtf8(symbol));
}

// The list box's rows as the symbol list, marks included. Rows only ever
// hold code-page characters (the defaults, and Edit3 through its
// validator); a row that did not would end the handler with an error.
SymbolList SymbolsOf(const QListWidget& list)
{
    std::vector<std::string> entries;
    for (int row = 0; row < list.count(); ++row)
        entries.push_back(Utf8ToWindows1252(list.item(row)->text().toStdString()).value());
    SymbolList symbols(std::move(entries));
    for (int row = 0; row < list.count(); ++row)
        symbols.SetMarked(row, list.item(row)->isSelected());
    return symbols;
}

// Brings the rows in line with `symbols` after an operation that removed
// entries or appended them. Rows that stay are left alone, so the list box
// keeps its scroll position and current row as far as they still exist.
void Follow(QListWidget& list, const SymbolList& symbols)
{
    int row = 0;
    for (int index = 0; index < symbols.Count(); ++index, ++row) {
        const QString text = RowText(symbols.Entry(index));
        const bool marked = symbols.IsMarked(index);
        while (row < list.count()
               && (list.item(row)->text() != text || list.item(row)->isSelected() != marked))
            delete list.takeItem(row);
        if (row == list.count())
            list.addItem(text);
    }
    while (list.count() > row)
        delete list.takeItem(row);
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, WindowFlags)
    , SaveDialog1(new window::SaveDialog(this))
{
    setupUi(this);

    setStyle(Classic());
    for (QWidget* child : findChildren<QWidget*>())
        child->setStyle(Classic());

    // The layout was drawn for "MS Sans Serif" at 13 pixels of text
    // height: in it the labels are exactly as wide as their texts and
    // "Browse..." leaves room for the focus frame, and the layout keeps the
    // sizes it was drawn with. Other screens scale through Qt's device
    // pixel ratio.
    const QFont font = window::WindowFont(screen()->devicePixelRatio());
    setFont(font);
    Button2->setFont(window::BoldFont(font));
    // Labels size themselves to their text, so that a wider stand-in is not
    // cut.
    for (QLabel* label : {Label1, Label5, Label2})
        label->adjustSize();

    // The frame's top-left corner, not the client area's, in screen pixels.
    move(Unscaled(DesignedPlace, screen()->devicePixelRatio()));

    Edit3->setValidator(new window::Windows1252Validator(Edit3));

    // The target reads right to left where the user's language does, with
    // its text still aligned left; the window and every other control read
    // left to right everywhere (Unit1.ui fixes the window's direction, so
    // loading a right-to-left translation of Qt does not mirror it).
    if (QLocale().textDirection() == Qt::RightToLeft) {
        QKeyEvent toRightToLeft(QEvent::KeyPress, Qt::Key_Direction_R, Qt::NoModifier);
        QCoreApplication::sendEvent(Edit1, &toRightToLeft);
        Edit1->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    }

    Button1->setFocus();

    auto* enterClicks = new EnterClicks(this);
    for (QPushButton* button : {Button1, Button2, Button3, Button4})
        button->installEventFilter(enterClicks);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
}

void TForm1::Button1Click()
{
    RunHandler([this] {
        SaveDialog1->setFilter(QStringLiteral("Proteinkettendatei (*.ptn)"));
        SaveDialog1->execute(); // a cancel goes on with the remembered name
        const QString name = SaveDialog1->fileName();
        // Nothing chosen yet in this run: an empty target would only be
        // reported as missing later, so the field keeps what it holds.
        if (name.isEmpty())
            return;
        const QString extended = QFile::decodeName(
            QByteArray::fromStdString(EnsurePtnExtension(QFile::encodeName(name).toStdString())));
        if (extended != name)
            SaveDialog1->setFileName(extended);
        if (Edit1->text() != SaveDialog1->fileName())
            Edit1->setText(SaveDialog1->fileName());
    });
}

void TForm1::Button2Click()
{
    RunHandler([this] {
        const std::string target = QFile::encodeName(Edit1->text()).toStdString();
        switch (GenerateSequence(target, Edit2->text().toStdString(), SymbolsOf(*ListBox1))) {
        case Outcome::NoTarget:
            ShowMessageBox(QMessageBox::Warning, QStringLiteral("Fehler"),
                           QStringLiteral("Es wurde keine Zieldatei angegeben"));
            break;
        case Outcome::Completed:
            ShowMessageBox(QMessageBox::Information, QStringLiteral("Information"),
                           QStringLiteral("Zuf\u00e4llige Sequenz wurde erzeugt"));
            break;
        }
    });
}

void TForm1::Button3Click()
{
    RunHandler([this] {
        // Edit3's validator keeps other characters out; text set by code
        // could still hold one, and it is no symbol.
        const std::optional<std::string> symbol = Utf8ToWindows1252(Edit3->text().toStdString());
        if (!symbol)
            return;
        SymbolList symbols = SymbolsOf(*ListBox1);
        if (symbols.Add(*symbol))
            Follow(*ListBox1, symbols);
    });
}

void TForm1::Button4Click()
{
    RunHandler([this] {
        SymbolList symbols = SymbolsOf(*ListBox1);
        if (symbols.RemoveMarked() > 0)
            Follow(*ListBox1, symbols);
    });
}
