// The main window, driven through its real controls: its initial state and
// font, the four click handlers, the keyboard, and the reading order of the
// target.
#include "application/Application.h"
#include "application/DialogScript.h"
#include "application/Unit1.h"
#include "application/WindowFont.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

using zufall::test::DialogScript;
using zufall::test::ShownDialog;

namespace {

const QString Defaults = QStringLiteral("a c d e f g h i k l m n p q r s t v w y");

QString Rows(const QListWidget& list)
{
    QStringList rows;
    for (int row = 0; row < list.count(); ++row)
        rows << list.item(row)->text();
    return rows.join(u' ');
}

QString MarkedRows(const QListWidget& list)
{
    QStringList rows;
    for (int row = 0; row < list.count(); ++row) {
        if (list.item(row)->isSelected())
            rows << list.item(row)->text();
    }
    return rows.join(u' ');
}

// Types `text` into `widget` one character at a time, as a keyboard (or an
// input method, for characters no key has) would deliver it.
void Type(QWidget* widget, const QString& text)
{
    for (const char32_t character : text.toUcs4())
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(&character, 1), Qt::NoModifier);
}

// The window as drawn, with Edit1 blacked out: under a right-to-left user
// locale it is the one control that may look different.
QImage PictureBesidesTheTarget(TForm1& form)
{
    QImage picture = form.grab().toImage();
    QPainter painter(&picture);
    painter.fillRect(form.Edit1->geometry(), Qt::black);
    return picture;
}

// The pixels where two pictures of one size differ, as a region.
QRegion Differing(const QImage& one, const QImage& other)
{
    QRegion region;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            if (one.pixel(x, y) != other.pixel(x, y))
                region += QRect(x, y, 1, 1);
        }
    }
    return region;
}

// The dark pixels of a picture, its ink.
QRect InkBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 100)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestUnit1 : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_scratch;
    QString m_previousDir;
    std::unique_ptr<TForm1> m_form;

    template <class T>
    T* Component(const char* name) const
    {
        return m_form->findChild<T*>(QLatin1StringView(name));
    }
    QString Scratch(const QString& name) const { return m_scratch->filePath(name); }
    // The second runs of some tests put the window on a screen scaled by
    // 1.5 (QT_SCALE_FACTOR).
    bool Unscaled() const { return m_form->devicePixelRatioF() == 1.0; }

    void Click(const char* button)
    {
        auto* target = Component<QPushButton>(button);
        QVERIFY2(target, button);
        QTest::mouseClick(target, Qt::LeftButton);
    }
    void SetText(const char* edit, const QString& text)
    {
        auto* target = Component<QLineEdit>(edit);
        QVERIFY2(target, edit);
        target->setText(text);
    }
    // A click on a row of the list box, as the user would, with `modifiers`
    // deciding what happens to the other marks.
    void ClickRow(int row, Qt::KeyboardModifiers modifiers)
    {
        auto* list = Component<QListWidget>("ListBox1");
        QVERIFY(list);
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualItemRect(list->item(row)).center());
    }
    static void ExpectBox(const ShownDialog& box, QMessageBox::Icon icon, const QString& caption,
                          const QString& text)
    {
        QVERIFY(box.isMessageBox);
        QCOMPARE(box.icon, icon);
        QCOMPARE(box.caption, caption);
        QCOMPARE(box.text, text);
        QCOMPARE(box.textFormat, Qt::PlainText);
        QCOMPARE(box.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
        QVERIFY(box.parentless);
        QCOMPARE(box.modality, Qt::ApplicationModal);
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(
            zufall::window::ApplicationTitle(QCoreApplication::applicationFilePath()));
    }

    void init()
    {
        m_scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(m_scratch->isValid());
        // Relative targets resolve against the current directory.
        m_previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_scratch->path()));
        m_form = std::make_unique<TForm1>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

    void cleanup()
    {
        m_form.reset();
        QDir::setCurrent(m_previousDir);
        m_scratch.reset();
    }

    // --- initial state -------------------------------------------------

    void initialComponents_data()
    {
        QTest::addColumn<QByteArray>("className");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // Labels size themselves to their text: only their place is fixed.
        QTest::newRow("Label1") << QByteArray("QLabel") << QRect(8, 80, 165, 13)
                                << QStringLiteral("Bitte L\u00e4nge der Sequenz angeben:");
        QTest::newRow("Label5") << QByteArray("QLabel") << QRect(8, 8, 156, 13)
                                << QStringLiteral("Bitte geben Sie eine Zieldatei an:");
        QTest::newRow("Label2") << QByteArray("QLabel") << QRect(8, 144, 206, 13)
                                << QStringLiteral("Bitte die vorkommenden Symbole festlegen:");
        QTest::newRow("Button1") << QByteArray("QPushButton") << QRect(192, 24, 49, 25) << QStringLiteral("Browse...");
        QTest::newRow("Edit1") << QByteArray("QLineEdit") << QRect(8, 24, 177, 21) << QStringLiteral("<Zieldatei>");
        QTest::newRow("Button2") << QByteArray("QPushButton") << QRect(24, 232, 193, 33)
                                 << QStringLiteral("Vorgang starten...");
        QTest::newRow("Panel1") << QByteArray("QFrame") << QRect(0, 64, 249, 2) << QString();
        QTest::newRow("Edit2") << QByteArray("QLineEdit") << QRect(8, 96, 177, 21) << QStringLiteral("2000");
        QTest::newRow("Panel2") << QByteArray("QFrame") << QRect(-4, 224, 249, 2) << QString();
        QTest::newRow("Panel3") << QByteArray("QFrame") << QRect(-4, 128, 249, 2) << QString();
        QTest::newRow("ListBox1") << QByteArray("QListWidget") << QRect(8, 160, 113, 49) << Defaults;
        QTest::newRow("Edit3") << QByteArray("QLineEdit") << QRect(136, 160, 41, 21) << QString();
        QTest::newRow("Button4") << QByteArray("QPushButton") << QRect(136, 188, 97, 21)
                                 << QStringLiteral("remove marked");
        QTest::newRow("Button3") << QByteArray("QPushButton") << QRect(184, 160, 49, 21) << QStringLiteral("--> add");
    }

    void initialComponents()
    {
        QFETCH(QByteArray, className);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        auto* widget = Component<QWidget>(QTest::currentDataTag());
        QVERIFY(widget);
        QCOMPARE(QByteArray(widget->metaObject()->className()), className);
        QCOMPARE(widget->parentWidget(), m_form.get());

        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), text);
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
            // In the face the layout was made for, a label is exactly as
            // large as the layout says; in the stand-in it fits its text.
            if (Unscaled()) {
                QCOMPARE(label->geometry(), geometry);
                QCOMPARE(label->fontMetrics().horizontalAdvance(text), geometry.width());
                return;
            }
            QCOMPARE(label->pos(), geometry.topLeft());
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
            QVERIFY(label->height() >= label->fontMetrics().height());
            return;
        }
        QCOMPARE(widget->geometry(), geometry);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QCOMPARE(button->text(), text);
            // No default button: Enter in an edit box starts nothing.
            QVERIFY(!button->isDefault() && !button->autoDefault());
            QCOMPARE(button->font().bold(), button->objectName() == u"Button2");
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            QCOMPARE(edit->text(), text);
            QCOMPARE(edit->maxLength(), edit->objectName() == u"Edit3" ? 1 : 32767);
        } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
            QCOMPARE(Rows(*list), text);
            QCOMPARE(MarkedRows(*list), QString());
            QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        } else if (auto* panel = qobject_cast<QFrame*>(widget)) {
            QCOMPARE(panel->frameShape(), QFrame::Panel);
            QCOMPARE(panel->frameShadow(), QFrame::Raised);
            QCOMPARE(panel->focusPolicy(), Qt::NoFocus);
        }
    }

    void initialWindow()
    {
        TForm1& form = *m_form;
        QCOMPARE(form.objectName(), QStringLiteral("Form1"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Zufallssequenzen"));
        QCOMPARE(form.frameGeometry().topLeft(), QPoint(378, 236));
        QCOMPARE(form.size(), QSize(245, 272));
        QCOMPARE(form.minimumSize(), QSize(245, 272));
        QCOMPARE(form.maximumSize(), QSize(245, 272));
        // A window, not a dialog (a parentless dialog is transient and some
        // taskbars hide it), with a close button and no minimize/maximize.
        QCOMPARE(form.windowType(), Qt::Window);
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(QApplication::focusWidget(), Component<QWidget>("Button1"));

        // The window holds its fourteen controls and nothing else.
        QStringList children;
        for (QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            children << child->objectName();
        children.sort();
        QCOMPARE(children, QStringList({"Button1", "Button2", "Button3", "Button4", "Edit1", "Edit2", "Edit3",
                                        "Label1", "Label2", "Label5", "ListBox1", "Panel1", "Panel2", "Panel3"}));
        QVERIFY(form.SaveDialog1);
        QCOMPARE(form.SaveDialog1->fileName(), QString());
    }

    // The window's place is given in the screen's own pixels and is not
    // scaled with the screen: at a scale factor of 1.5 (QT_SCALE_FACTOR, as
    // the second run of this test sets it) Qt would put a window moved to
    // 378,236 at 567,354. Only the client area grows.
    void placeInScreenPixels()
    {
        const qreal ratio = m_form->devicePixelRatioF();
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
            QCOMPARE(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
        QCOMPARE((QPointF(m_form->frameGeometry().topLeft()) * ratio).toPoint(), QPoint(378, 236));
        QCOMPARE(m_form->size(), QSize(245, 272));
    }

    // On the screen, each control stands where the layout puts it, scaled
    // with the screen: the window's picture, in the screen's pixels, shows
    // at the control's place times the ratio what the control draws of
    // itself, over the size the layout gives it times the ratio (a label's
    // size follows its text).
    void controlsDrawnAtTheirPlaces_data() { initialComponents_data(); }

    void controlsDrawnAtTheirPlaces()
    {
        QFETCH(QRect, geometry);
        const qreal ratio = m_form->devicePixelRatioF();
        const QImage window = m_form->grab().toImage();
        QCOMPARE(window.size(), (QSizeF(245, 272) * ratio).toSize());
        auto* control = Component<QWidget>(QTest::currentDataTag());
        const QImage own = control->grab().toImage();
        if (!qobject_cast<QLabel*>(control))
            QCOMPARE(own.size(), (QSizeF(geometry.size()) * ratio).toSize());
        const QPoint origin = (QPointF(geometry.topLeft()) * ratio).toPoint();
        const QRect place = QRect(origin, own.size()) & window.rect(); // the rules reach past the edges
        QVERIFY(!place.isEmpty());
        QVERIFY(Differing(window.copy(place), own.copy(place.translated(-origin))).isEmpty());
    }

    // Every control draws in "MS Sans Serif" at 13 pixels of text height,
    // the face and height the layout was made for; on a scaled screen,
    // where Qt cannot scale a bitmap strike, in a scalable stand-in whose
    // lines fit the layout's 13 pixels.
    void windowFont()
    {
        QVERIFY2(!Unscaled() || QFile::exists(QLatin1StringView(zufall::window::MsSansSerifFile)),
                 "fonts-wine is not installed (scripts/setup.sh installs it)");
        const QList<QWidget*> controls = m_form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(controls.size(), 14);
        for (QWidget* control : controls) {
            const QFontInfo font(control->font());
            const QByteArray name = control->objectName().toUtf8();
            if (Unscaled()) {
                QVERIFY2(font.family() == u"MS Sans Serif", qPrintable(name + ": " + font.family()));
                QCOMPARE(font.pixelSize(), 13);
                QCOMPARE(QFontMetrics(control->font()).height(), 13);
            } else {
                QVERIFY2(font.family() == u"Liberation Sans" || font.family() == u"DejaVu Sans",
                         qPrintable(name + ": " + font.family()));
                QCOMPARE(font.pixelSize(), 11);
                QVERIFY(QFontMetrics(control->font()).height() <= 13);
            }
            QCOMPARE(control->font().bold(), name == "Button2");
        }
    }

    // The face is loaded from its file; where that holds no "MS Sans
    // Serif", or the screen is scaled, the stand-in takes its place.
    void windowFontFromItsFile_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("msSansSerif");
        const QString fontsWine = QString::fromLatin1(zufall::window::MsSansSerifFile);
        QTest::newRow("fonts-wine") << 1.0 << fontsWine << true;
        QTest::newRow("fonts-wine, screen scaled by 1.5") << 1.5 << fontsWine << false;
        QTest::newRow("fonts-wine, screen scaled by 2") << 2.0 << fontsWine << false;
        QTest::newRow("no such file") << 1.0 << QStringLiteral("/nonexistent/ms_sans_serif.ttf") << false;
        QTest::newRow("no font in the file") << 1.0 << QCoreApplication::applicationFilePath() << false;
    }

    void windowFontFromItsFile()
    {
        QFETCH(qreal, ratio);
        QFETCH(QString, file);
        QFETCH(bool, msSansSerif);
        const QFont font = zufall::window::WindowFont(ratio, file);
        const QFontInfo resolved(font);
        if (msSansSerif) {
            QCOMPARE(resolved.family(), QStringLiteral("MS Sans Serif"));
            QCOMPARE(resolved.pixelSize(), 13);
            QCOMPARE(QFontMetrics(font).height(), 13);
        } else {
            QVERIFY2(resolved.family() == u"Liberation Sans" || resolved.family() == u"DejaVu Sans",
                     qPrintable(resolved.family()));
            QCOMPARE(resolved.pixelSize(), 11);
            QVERIFY(QFontMetrics(font).height() <= 13);
        }
        QVERIFY(!resolved.bold());
        // Asked for again, the same file gives the same face.
        QCOMPARE(QFontInfo(zufall::window::WindowFont(ratio, file)).family(), resolved.family());
    }

    // Bold where the face has a bold of its own; "MS Sans Serif" has none
    // and is made bold as the classic desktop does it: every character one
    // pixel wider and struck twice, one pixel apart.
    void boldFont_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<bool>("synthesised");
        QTest::newRow("MS Sans Serif") << 1.0 << true;
        QTest::newRow("stand-in") << 1.5 << false;
    }

    void boldFont()
    {
        QFETCH(qreal, ratio);
        QFETCH(bool, synthesised);
        const QFont regular = zufall::window::WindowFont(ratio);
        const QFont bold = zufall::window::BoldFont(regular);
        QVERIFY(bold.bold());
        QCOMPARE(zufall::window::IsSynthesisedBold(bold), synthesised);
        QVERIFY(!zufall::window::IsSynthesisedBold(regular));
        QCOMPARE(QFontInfo(bold).family(), QFontInfo(regular).family());
        const QString text = QStringLiteral("Vorgang starten...");
        const int regularWidth = QFontMetrics(regular).horizontalAdvance(text);
        const int boldWidth = QFontMetrics(bold).horizontalAdvance(text);
        if (synthesised) {
            // Each character one pixel wider: Qt joins no "..." into an
            // ellipsis once letters are spaced, so the sum is over single
            // characters.
            int characters = 0;
            for (const QChar character : text)
                characters += QFontMetrics(regular).horizontalAdvance(character);
            QCOMPARE(boldWidth, characters + int(text.size()));
        } else {
            QVERIFY(QFontInfo(bold).bold());
            QVERIFY2(boldWidth > regularWidth, qPrintable(QString::number(boldWidth)));
        }
    }

    // The start button's caption struck twice: wherever one stroke puts
    // ink, the pixel to its right is ink too, and nothing else is; on the
    // button itself each point of "..." is two pixels wide.
    void startButtonDrawnBold()
    {
        auto* button = Component<QPushButton>("Button2");
        const QRect area(0, 0, 120, 16);
        QPalette palette;
        palette.setColor(QPalette::WindowText, Qt::black);
        const auto draw = [&](bool throughTheStyle) {
            QImage image(area.size(), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(button->font());
            painter.setPen(Qt::black);
            if (throughTheStyle)
                button->style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette, true,
                                              button->text(), QPalette::WindowText);
            else
                painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, button->text());
            return image;
        };
        const QImage once = draw(false);
        const QImage struck = draw(true);
        const auto dark = [](const QImage& image, int x, int y) {
            return x >= 0 && qGray(image.pixel(x, y)) < 100;
        };
        int inked = 0;
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const bool expected = dark(once, x, y) || dark(once, x - 1, y);
                QVERIFY2(dark(struck, x, y) == expected, qPrintable(QStringLiteral("at %1,%2").arg(x).arg(y)));
                inked += expected;
            }
        }
        QVERIFY(inked > 0);

        const QImage image = button->grab().toImage();
        const QRect ink = InkBounds(image);
        int row = ink.bottom(); // of the points: the lowest ink of the last column
        while (row > ink.top() && !dark(image, ink.right(), row))
            --row;
        QString points; // the caption's last ten columns on that row
        for (int x = ink.right() - 9; x <= ink.right(); ++x)
            points += dark(image, x, row) ? u'#' : u'.';
        QCOMPARE(points, QStringLiteral("##..##..##"));
    }

    // "Browse..." lies inside its button, clear of the bevels, and inside
    // the focus frame the button shows at start without touching it. The
    // caption's pixels are those that change when the text is removed, the
    // frame's those that change when the focus leaves.
    void browseCaptionInsideItsFocusFrame()
    {
        auto* button = Component<QPushButton>("Button1");
        QCOMPARE(QApplication::focusWidget(), button);
        const QImage shown = button->grab().toImage();
        button->setText(QString());
        const QImage withoutCaption = button->grab().toImage();
        button->setText(QStringLiteral("Browse..."));
        Component<QWidget>("Edit1")->setFocus();
        const QImage withoutFocus = button->grab().toImage();
        button->setFocus();

        const QRegion caption = Differing(shown, withoutCaption);
        const QRegion frame = Differing(shown, withoutFocus);
        QVERIFY(!caption.isEmpty());
        QVERIFY(!frame.isEmpty());
        QVERIFY2(!caption.intersects(frame), "the caption touches the focus frame");
        const QRect text = caption.boundingRect();
        const QRect inside = frame.boundingRect().adjusted(1, 1, -1, -1);
        QString where;
        QDebug(&where) << "caption" << text << "inside the frame" << inside;
        QVERIFY2(inside.contains(text), qPrintable(where));
        QVERIFY(shown.rect().adjusted(2, 2, -2, -2).contains(frame.boundingRect()));
    }

    // A raised panel two pixels high: a light line over a dark one, and the
    // three of them run across the whole width of the window.
    void panelsAreRaisedRulesAcrossTheWindow()
    {
        const QImage image = m_form->grab().toImage();
        const QRgb background = m_form->palette().color(QPalette::Window).rgb();
        const QRgb light = m_form->palette().color(QPalette::Light).rgb();
        const QRgb dark = m_form->palette().color(QPalette::Dark).rgb();
        for (const int top : {64, 128, 224}) {
            QCOMPARE(image.pixel(122, top), light);
            QCOMPARE(image.pixel(122, top + 1), dark);
            for (const int x : {0, 244}) {
                QVERIFY(image.pixel(x, top) != background);
                QVERIFY(image.pixel(x, top + 1) != background);
            }
            QCOMPARE(image.pixel(122, top - 1), background);
            QCOMPARE(image.pixel(122, top + 2), background);
        }
    }

    // The classic three-dimensional look: edit boxes and the list box sunk
    // in two-pixel bevels, the buttons raised out of them, whatever style
    // the desktop asks for.
    void classicLook_data()
    {
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QList<QPalette::ColorRole>>("bevel"); // outer and inner top-left, inner and outer bottom-right
        const QList<QPalette::ColorRole> sunken{QPalette::Dark, QPalette::Shadow, QPalette::Button, QPalette::Light};
        const QList<QPalette::ColorRole> raised{QPalette::Light, QPalette::Button, QPalette::Dark, QPalette::Shadow};
        for (const char* edit : {"Edit1", "Edit2", "Edit3", "ListBox1"})
            QTest::newRow(edit) << QByteArray(edit) << sunken;
        for (const char* button : {"Button2", "Button3", "Button4"})
            QTest::newRow(button) << QByteArray(button) << raised;
    }

    void classicLook()
    {
        QFETCH(QByteArray, control);
        QFETCH(QList<QPalette::ColorRole>, bevel);
        auto* widget = Component<QWidget>(control.constData());
        const QImage image = widget->grab().toImage();
        const QPalette& palette = widget->palette();
        const int right = image.width() - 1;
        const int bottom = image.height() - 1;
        QCOMPARE(image.pixel(0, 0), palette.color(bevel[0]).rgb());
        QCOMPARE(image.pixel(1, 1), palette.color(bevel[1]).rgb());
        QCOMPARE(image.pixel(right - 1, bottom - 1), palette.color(bevel[2]).rgb());
        QCOMPARE(image.pixel(right, bottom), palette.color(bevel[3]).rgb());
    }

    // In the window's font an umlaut keeps two dots, each dark and with
    // background between them, where smoothed glyphs would melt them into
    // one grey bar (an a-umlaut that reads like an a with a macron); in the
    // labels and list rows and in the bold start button alike.
    void umlautsShowTwoDots_data()
    {
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QString>("letter");
        for (const char* control : {"Label1", "ListBox1", "Button2"}) {
            for (const QChar letter : QStringLiteral("\u00e4\u00f6\u00fc\u00c4\u00d6\u00dc"))
                QTest::addRow("%s %s", control, qPrintable(QString(letter))) << QByteArray(control) << QString(letter);
        }
    }

    void umlautsShowTwoDots()
    {
        QFETCH(QByteArray, control);
        QFETCH(QString, letter);
        // Drawn the way the window's style draws a caption, so that the
        // start button's second stroke is in the picture.
        const QWidget* widget = Component<QWidget>(control.constData());
        QImage image(24, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(widget->font());
        QPalette palette;
        palette.setColor(QPalette::WindowText, Qt::black);
        widget->style()->drawItemText(&painter, QRect(4, 2, 20, 20), Qt::AlignLeft | Qt::AlignVCenter, palette, true,
                                      letter, QPalette::WindowText);
        painter.end();

        const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 100; };
        const auto light = [&](int x, int y) { return qGray(image.pixel(x, y)) > 200; };
        int top = 0; // the dots are the topmost ink
        while (top < image.height() && [&] {
            for (int x = 0; x < image.width(); ++x) {
                if (dark(x, top))
                    return false;
            }
            return true;
        }())
            ++top;
        QVERIFY2(top < image.height(), "no dark ink at all");
        QString row; // the dots' row: '#' dark, ' ' background, '+' between
        for (int x = 0; x < image.width(); ++x)
            row += dark(x, top) ? u'#' : light(x, top) ? u' ' : u'+';
        QVERIFY2(QRegularExpression(QStringLiteral("^ *#+ +#+ *$")).match(row).hasMatch(), qPrintable(row));
    }

    // The list box's scroll bar has arrows and a thumb that shows where in
    // the twenty entries the list stands.
    void listScrollBarHasAThumb()
    {
        auto* list = Component<QListWidget>("ListBox1");
        QScrollBar* bar = list->verticalScrollBar();
        QVERIFY(bar->isVisible());
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.pageStep = bar->pageStep();
        option.sliderPosition = option.sliderValue = bar->value();
        option.subControls = QStyle::SC_All;
        const auto part = [&](QStyle::SubControl control) {
            return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, control, bar);
        };
        const QRect thumb = part(QStyle::SC_ScrollBarSlider);
        QVERIFY2(thumb.height() >= 4, qPrintable(QString::number(thumb.height())));
        QVERIFY(part(QStyle::SC_ScrollBarSubLine).bottom() < thumb.top());
        QVERIFY(thumb.bottom() < part(QStyle::SC_ScrollBarAddLine).top());
        // Drawn raised like a button, with a dark edge below it.
        const QImage image = bar->grab().toImage();
        const QRgb shadow = bar->palette().color(QPalette::Shadow).rgb();
        QCOMPARE(image.pixel(thumb.bottomRight()), shadow);
        QVERIFY(image.pixel(thumb.right(), thumb.bottom() + 1) != shadow);
        QCOMPARE(image.pixel(thumb.topLeft()), bar->palette().color(QPalette::Button).rgb());
        QCOMPARE(image.pixel(thumb.topLeft() + QPoint(1, 1)), bar->palette().color(QPalette::Light).rgb());

        // Scrolled to the end, the thumb stands at the bottom of its track.
        list->scrollToBottom();
        option.sliderPosition = option.sliderValue = bar->value();
        QCOMPARE(part(QStyle::SC_ScrollBarSlider).bottom(), part(QStyle::SC_ScrollBarAddPage).bottom());
    }

    void tabOrder()
    {
        QStringList visited;
        for (int step = 0; step < 8; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited.join(u' '), QStringLiteral("Edit1 Button2 Edit2 ListBox1 Edit3 Button4 Button3 Button1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Button3"));
    }

    void keysThatStartNothing()
    {
        DialogScript script;
        for (const char* edit : {"Edit1", "Edit2", "Edit3"}) {
            Component<QWidget>(edit)->setFocus();
            QTest::keyClick(Component<QWidget>(edit), Qt::Key_Return);
            QTest::keyClick(Component<QWidget>(edit), Qt::Key_Enter, Qt::KeypadModifier);
            QTest::keyClick(Component<QWidget>(edit), Qt::Key_Escape);
        }
        QCOMPARE(script.shown.size(), 0);
        QVERIFY(m_form->isVisible());
    }

    // Space, Return and keypad Enter on the focused button click it, each
    // press once, and start its handler.
    void keysThatClickTheFocusedButton_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        for (const char* button : {"Button1", "Button2", "Button3", "Button4"}) {
            const QByteArray name(button);
            QTest::addRow("%s Space", button) << name << int(Qt::Key_Space) << Qt::KeyboardModifiers();
            QTest::addRow("%s Return", button) << name << int(Qt::Key_Return) << Qt::KeyboardModifiers();
            QTest::addRow("%s keypad Enter", button)
                << name << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
        }
    }

    void keysThatClickTheFocusedButton()
    {
        QFETCH(QByteArray, button);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        DialogScript script;
        auto* list = Component<QListWidget>("ListBox1");
        ClickRow(0, Qt::NoModifier); // "a", for remove marked
        Click("Button4");
        SetText("Edit3", QStringLiteral("x")); // for add
        SetText("Edit1", QStringLiteral("kette.ptn"));
        auto* target = Component<QPushButton>(button.constData());
        QSignalSpy clicks(target, &QAbstractButton::clicked);
        QCOMPARE(list->count(), 19);
        ClickRow(0, Qt::NoModifier); // "c"
        script.shown.clear();

        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(QApplication::focusWidget(), target);
        if (button == "Button1") {
            QCOMPARE(script.shown.size(), 1);
            QVERIFY(!script.shown[0].isMessageBox); // the save dialog
        } else if (button == "Button2") {
            QCOMPARE(script.shown.size(), 1);
            QCOMPARE(script.shown[0].icon, QMessageBox::Information);
            QCOMPARE(ReadAll(Scratch(QStringLiteral("kette.ptn"))).size(), 2000);
        } else {
            QCOMPARE(script.shown.size(), 0);
            QCOMPARE(Rows(*list), button == "Button3" ? QStringLiteral("c d e f g h i k l m n p q r s t v w y x")
                                                      : QStringLiteral("d e f g h i k l m n p q r s t v w y"));
        }
    }

    // A held key repeats its presses; only the first clicks, so that the
    // repeats do not start the work again once its box is closed. Enter
    // with a modifier is no click.
    void heldOrModifiedEnterClicksOnce()
    {
        DialogScript script;
        auto* button = Component<QPushButton>("Button2");
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        button->setFocus();
        for (const bool repeat : {false, true, true}) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), repeat);
            QApplication::sendEvent(button, &press);
        }
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(button, &release);
        QCOMPARE(clicks.size(), 1);
        QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(button, Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(script.shown.size(), 1);
    }

    // --- Button2: generation -----------------------------------------------

    void startWithoutTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("placeholder") << QStringLiteral("<Zieldatei>");
        QTest::newRow("empty") << QString();
    }

    void startWithoutTarget()
    {
        QFETCH(QString, target);
        DialogScript script;
        SetText("Edit1", target);
        Click("Button2");
        QCOMPARE(script.shown.size(), 1);
        ExpectBox(script.shown[0], QMessageBox::Warning, QStringLiteral("Fehler"),
                  QStringLiteral("Es wurde keine Zieldatei angegeben"));
        QCOMPARE(QDir(m_scratch->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void startWritesTheTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("relative") << QStringLiteral("kette.ptn");
        QTest::newRow("no suffix is added") << QStringLiteral("kette");
        QTest::newRow("non-ASCII name") << QStringLiteral("K\u00fcrbis.ptn");
    }

    void startWritesTheTarget()
    {
        QFETCH(QString, target);
        DialogScript script;
        SetText("Edit1", target);
        Click("Button2");
        QCOMPARE(script.shown.size(), 1);
        ExpectBox(script.shown[0], QMessageBox::Information, QStringLiteral("Information"),
                  QStringLiteral("Zuf\u00e4llige Sequenz wurde erzeugt"));
        const QByteArray written = ReadAll(Scratch(target));
        QCOMPARE(written.size(), 2000);
        for (const char byte : written)
            QVERIFY2(QByteArray("acdefghiklmnpqrstvwy").contains(byte), written.constData());
    }

    void errorReport_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("length");
        QTest::addColumn<bool>("emptyList");
        QTest::addColumn<QString>("report");
        QTest::newRow("invalid length") << QStringLiteral("kette.ptn") << QStringLiteral("2000 ") << false
                                        << QStringLiteral("'2000 ' is not a valid integer value.");
        QTest::newRow("length that looks like markup")
            << QStringLiteral("kette.ptn") << QStringLiteral("<b>7</b>") << false
            << QStringLiteral("'<b>7</b>' is not a valid integer value.");
        QTest::newRow("non-ASCII length") << QStringLiteral("kette.ptn") << QStringLiteral("zw\u00f6lf") << false
                                          << QStringLiteral("'zw\u00f6lf' is not a valid integer value.");
        QTest::newRow("missing folder") << QStringLiteral("fehlt/kette.ptn") << QStringLiteral("2000") << false
                                        << QStringLiteral("Invalid filename.");
        QTest::newRow("empty list") << QStringLiteral("kette.ptn") << QStringLiteral("2000") << true
                                    << QStringLiteral("List index out of bounds (0)");
        QTest::newRow("folder as target") << QStringLiteral(".") << QStringLiteral("2000") << false
                                          << QStringLiteral("File access denied.");
        QTest::newRow("full device") << QStringLiteral("/dev/full") << QStringLiteral("2000") << false
                                     << QStringLiteral("I/O error 28.");
        QTest::newRow("name too long") << QString(300, QLatin1Char('n')) << QStringLiteral("2000") << false
                                       << QStringLiteral("I/O error 36.");
        QTest::newRow("dangling link") << QStringLiteral("verweis.ptn") << QStringLiteral("2000") << false
                                       << QStringLiteral("Invalid filename.");
    }

    void errorReport()
    {
        QFETCH(QString, target);
        QFETCH(QString, length);
        QFETCH(bool, emptyList);
        QFETCH(QString, report);
        DialogScript script;
        QVERIFY(QFile::link(QStringLiteral("fehlt/kette.ptn"), QStringLiteral("verweis.ptn")));
        if (emptyList) {
            Component<QListWidget>("ListBox1")->selectAll();
            Click("Button4");
        }
        SetText("Edit1", target);
        SetText("Edit2", length);
        Click("Button2");
        QCOMPARE(script.shown.size(), 1);
        ExpectBox(script.shown[0], QMessageBox::Critical, QCoreApplication::applicationName(), report);

        // The window is usable at once: mend the inputs and start again.
        SetText("Edit1", QStringLiteral("gut.ptn"));
        SetText("Edit2", QStringLiteral("12"));
        SetText("Edit3", QStringLiteral("x"));
        Click("Button3");
        Click("Button2");
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(script.shown[1].icon, QMessageBox::Information);
        QCOMPARE(ReadAll(Scratch(QStringLiteral("gut.ptn"))).size(), 12);
    }

    void targetFolderRemovedBetweenTwoGenerations()
    {
        DialogScript script;
        QVERIFY(QDir().mkdir(QStringLiteral("daten")));
        SetText("Edit1", QStringLiteral("daten/kette.ptn"));
        Click("Button2");
        QVERIFY(QDir(QStringLiteral("daten")).removeRecursively());
        Click("Button2");
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(script.shown[0].icon, QMessageBox::Information);
        ExpectBox(script.shown[1], QMessageBox::Critical, QCoreApplication::applicationName(),
                  QStringLiteral("Invalid filename."));
        QVERIFY(!QDir(QStringLiteral("daten")).exists());
    }

    // --- Button3 and Button4: the symbol list ---------------------------------

    void addAppendsUpToTwenty()
    {
        auto* list = Component<QListWidget>("ListBox1");
        SetText("Edit3", QStringLiteral("x"));
        Click("Button3");
        QCOMPARE(Rows(*list), Defaults); // full from the start

        ClickRow(1, Qt::NoModifier);                // "c"
        ClickRow(3, Qt::ShiftModifier);             // through "e"
        Click("Button4");
        QCOMPARE(Rows(*list), QStringLiteral("a f g h i k l m n p q r s t v w y"));
        QCOMPARE(MarkedRows(*list), QString());

        ClickRow(0, Qt::NoModifier); // mark "a": adding leaves it marked
        SetText("Edit3", QStringLiteral("B"));
        Click("Button3");
        Click("Button3");
        QCOMPARE(Rows(*list), QStringLiteral("a f g h i k l m n p q r s t v w y B B"));
        QCOMPARE(MarkedRows(*list), QStringLiteral("a"));
        SetText("Edit3", QString());
        Click("Button3");
        QCOMPARE(list->count(), 19);
        SetText("Edit3", QStringLiteral(" "));
        Click("Button3");
        Click("Button3");
        QCOMPARE(Rows(*list), QStringLiteral("a f g h i k l m n p q r s t v w y B B  "));
        QCOMPARE(Component<QLineEdit>("Edit3")->text(), QStringLiteral(" "));
    }

    void removeMarked_data()
    {
        QTest::addColumn<QList<int>>("marked");
        QTest::addColumn<QString>("remaining");
        QTest::newRow("none") << QList<int>{} << Defaults;
        QTest::newRow("adjacent c d e") << QList<int>{1, 2, 3} << QStringLiteral("a f g h i k l m n p q r s t v w y");
        QTest::newRow("first and last") << QList<int>{0, 19} << QStringLiteral("c d e f g h i k l m n p q r s t v w");
        QList<int> all;
        for (int row = 0; row < 20; ++row)
            all << row;
        QTest::newRow("all") << all << QString();
    }

    void removeMarked()
    {
        QFETCH(QList<int>, marked);
        QFETCH(QString, remaining);
        auto* list = Component<QListWidget>("ListBox1");
        for (const int row : marked)
            ClickRow(row, Qt::ControlModifier);
        QCOMPARE(list->selectedItems().size(), marked.size());
        Click("Button4");
        QCOMPARE(Rows(*list), remaining);
        QCOMPARE(MarkedRows(*list), QString());

        // An emptied list takes symbols again.
        SetText("Edit3", QStringLiteral("q"));
        Click("Button3");
        const qsizetype left = remaining.isEmpty() ? 0 : remaining.split(u' ').size();
        QCOMPARE(list->count(), qMin(left + 1, qsizetype(20)));
    }

    void symbolFieldRefusesWhatTheFileCannotHold_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("accepted");
        QTest::newRow("letter") << QStringLiteral("x") << QStringLiteral("x");
        QTest::newRow("one character only") << QStringLiteral("xy") << QStringLiteral("x");
        QTest::newRow("umlaut") << QStringLiteral("\u00e4") << QStringLiteral("\u00e4");
        QTest::newRow("euro sign (byte 80)") << QStringLiteral("\u20ac") << QStringLiteral("\u20ac");
        QTest::newRow("Greek omega") << QStringLiteral("\u03a9") << QString();
        QTest::newRow("s with circumflex") << QStringLiteral("\u015d") << QString();
        QTest::newRow("outside the BMP") << QStringLiteral("\U0001F600") << QString();
        QTest::newRow("refused, then a letter") << QStringLiteral("\u03a9a") << QStringLiteral("a");
    }

    void symbolFieldRefusesWhatTheFileCannotHold()
    {
        QFETCH(QString, typed);
        QFETCH(QString, accepted);
        auto* edit = Component<QLineEdit>("Edit3");
        edit->setFocus();
        Type(edit, typed);
        QCOMPARE(edit->text(), accepted);
    }

    void addedSymbolIsWrittenAsItsCodePageByte_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("umlaut") << QStringLiteral("\u00e4") << QByteArray("\xE4\xE4\xE4");
        QTest::newRow("euro sign") << QStringLiteral("\u20ac") << QByteArray("\x80\x80\x80");
        QTest::newRow("blank") << QStringLiteral(" ") << QByteArray("   ");
    }

    void addedSymbolIsWrittenAsItsCodePageByte()
    {
        QFETCH(QString, symbol);
        QFETCH(QByteArray, bytes);
        DialogScript script;
        Component<QListWidget>("ListBox1")->selectAll();
        Click("Button4");
        auto* edit = Component<QLineEdit>("Edit3");
        edit->setFocus();
        Type(edit, symbol);
        Click("Button3");
        QCOMPARE(Rows(*Component<QListWidget>("ListBox1")), symbol);
        SetText("Edit1", QStringLiteral("eins.ptn"));
        SetText("Edit2", QStringLiteral("3"));
        Click("Button2");
        QCOMPARE(ReadAll(Scratch(QStringLiteral("eins.ptn"))), bytes);
    }

    // --- Button1: target file choice ------------------------------------------

    void browse_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("target");
        QTest::newRow("no suffix") << QStringLiteral("kette") << QStringLiteral("kette.ptn");
        QTest::newRow(".ptn") << QStringLiteral("kette.ptn") << QStringLiteral("kette.ptn");
        QTest::newRow(".PTN counts as none") << QStringLiteral("kette.PTN") << QStringLiteral("kette.PTN.ptn");
        QTest::newRow("other extension") << QStringLiteral("kette.txt") << QStringLiteral("kette.txt.ptn");
        QTest::newRow("ptn without full stop") << QStringLiteral("kettenptn") << QStringLiteral("kettenptn.ptn");
    }

    void browse()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, target);
        DialogScript script;
        script.Confirm(Scratch(chosen));
        Click("Button1");
        QCOMPARE(Component<QLineEdit>("Edit1")->text(), Scratch(target));
        QCOMPARE(m_form->SaveDialog1->fileName(), Scratch(target));

        QCOMPARE(script.shown.size(), 1);
        const ShownDialog& dialog = script.shown[0];
        QVERIFY(!dialog.isMessageBox);
        QCOMPARE(dialog.nameFilters, QStringList{QStringLiteral("Proteinkettendatei (*.ptn)")});
        QVERIFY(dialog.options.testFlag(QFileDialog::DontUseNativeDialog));
        QVERIFY(dialog.options.testFlag(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(dialog.acceptMode, QFileDialog::AcceptSave);
        QCOMPARE(dialog.fileMode, QFileDialog::AnyFile);
        QCOMPARE(dialog.defaultSuffix, QString());
        QCOMPARE(dialog.modality, Qt::ApplicationModal);
        QCOMPARE(dialog.prefilledName, QString());

        // A target typed by hand meanwhile; the next dialog shows the
        // remembered name, and a cancel puts it back into the field.
        SetText("Edit1", QStringLiteral("anders.ptn"));
        script.Cancel();
        Click("Button1");
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(script.shown[1].directory, QDir(m_scratch->path()).absolutePath());
        QCOMPARE(script.shown[1].prefilledName, target);
        QCOMPARE(Component<QLineEdit>("Edit1")->text(), Scratch(target));
        QCOMPARE(m_form->SaveDialog1->fileName(), Scratch(target));
    }

    void browseCancelledBeforeAnyChoice_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("placeholder") << QStringLiteral("<Zieldatei>");
        QTest::newRow("typed") << QStringLiteral("eigene.ptn");
    }

    void browseCancelledBeforeAnyChoice()
    {
        QFETCH(QString, target);
        DialogScript script;
        SetText("Edit1", target);
        script.Cancel();
        Click("Button1");
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(Component<QLineEdit>("Edit1")->text(), target);
        QCOMPARE(m_form->SaveDialog1->fileName(), QString());
    }

    void browseListsPtnFilesInAnyCase()
    {
        for (const char* name : {"a.ptn", "b.PTN", "c.Ptn", "d.txt", "eptn"}) {
            QFile file(Scratch(QLatin1StringView(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QStringList listed;
        DialogScript script;
        script.Answer([&listed](QFileDialog& dialog) {
            auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
            if (!view)
                return int(QDialog::Rejected);
            // The folder is read in the background.
            const auto rows = [view] { return view->model()->rowCount(view->rootIndex()); };
            if (QTest::qWaitFor([&] { return rows() >= 3; }, 5000))
                QTest::qWait(100);
            for (int row = 0; row < rows(); ++row)
                listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
            return int(QDialog::Rejected);
        });
        m_form->SaveDialog1->setFileName(Scratch(QStringLiteral("neu.ptn")));
        Click("Button1");
        listed.sort();
        QCOMPARE(listed, QStringList({"a.ptn", "b.PTN", "c.Ptn"}));
    }

    // --- reading order of the target -----------------------------------------

    void targetReadingOrder_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << false;
        QTest::newRow("Arabic") << QLocale(QLocale::Arabic, QLocale::Egypt) << true;
        QTest::newRow("Hebrew") << QLocale(QLocale::Hebrew, QLocale::Israel) << true;
    }

    void targetReadingOrder()
    {
        QFETCH(QLocale, locale);
        QFETCH(bool, rightToLeft);
        const QLocale previous;
        const QImage leftToRight = PictureBesidesTheTarget(*m_form); // no translation loaded yet
        m_form.reset();
        QLocale::setDefault(locale);
        // Qt's translation for the language turns the application's layout
        // right to left too; the window must not follow it.
        QTranslator* translator = zufall::window::LoadQtTranslations(*QCoreApplication::instance());
        const auto restore = qScopeGuard([&] {
            if (translator) {
                QCoreApplication::removeTranslator(translator);
                delete translator;
            }
            QLocale::setDefault(previous);
        });
        QVERIFY(translator);
        QCOMPARE(QGuiApplication::layoutDirection() == Qt::RightToLeft, rightToLeft);

        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        for (QWidget* widget : form.findChildren<QWidget*>())
            QVERIFY2(widget->layoutDirection() == Qt::LeftToRight, qPrintable(widget->objectName()));
        QCOMPARE(form.layoutDirection(), Qt::LeftToRight);
        QCOMPARE(form.Button1->geometry(), QRect(192, 24, 49, 25));
        // Every pixel but those of Edit1 as without the translation: the
        // buttons' captions too ("Browse...", not "...Browse").
        QCOMPARE(PictureBesidesTheTarget(form), leftToRight);
        QCOMPARE(form.Edit1->alignment().testFlag(Qt::AlignAbsolute), rightToLeft);
        QVERIFY(form.Edit1->alignment().testFlag(Qt::AlignLeft));

        // Left moves toward the end of the text where it reads right to left.
        for (QLineEdit* edit : {form.Edit1, form.Edit2}) {
            edit->setFocus();
            edit->setText(QStringLiteral("abc"));
            edit->setCursorPosition(0);
            QTest::keyClick(edit, Qt::Key_Left);
            QCOMPARE(edit->cursorPosition(), edit == form.Edit1 && rightToLeft ? 1 : 0);
        }
    }
};

QTEST_MAIN(TestUnit1)
#include "tst_unit1.moc"
