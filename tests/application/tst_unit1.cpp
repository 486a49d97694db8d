// The main window, driven through its real controls: its initial state, the
// four click handlers, the keyboard, and the reading order of the target.
#include "Application.h"
#include "DialogScript.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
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
            QCOMPARE(label->pos(), geometry.topLeft());
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
            QVERIFY(label->height() >= label->fontMetrics().height());
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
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

        const QFontInfo font(form.font());
        QVERIFY2(font.family() == u"Liberation Sans" || font.family() == u"DejaVu Sans", qPrintable(font.family()));
        QCOMPARE(font.pixelSize(), 11);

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
            QTest::keyClick(Component<QWidget>(edit), Qt::Key_Escape);
        }
        QCOMPARE(script.shown.size(), 0);
        QVERIFY(m_form->isVisible());

        // Space on a focused button is a click.
        Component<QWidget>("Button2")->setFocus();
        QTest::keyClick(Component<QWidget>("Button2"), Qt::Key_Space);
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
        QCOMPARE(form.layoutDirection(), Qt::LeftToRight);
        QCOMPARE(form.Button1->geometry(), QRect(192, 24, 49, 25));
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
