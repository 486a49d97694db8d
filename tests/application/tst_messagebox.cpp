// The message box, the generic error report and the handler wrapper.
#include "application/DialogScript.h"
#include "application/MessageBox.h"
#include "core/Errors.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <new>
#include <stdexcept>
#include <string>

using zufall::test::DialogScript;
using namespace zufall::window;

class TestMessageBox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("zufallssequenzen")); }

    void fullStopRule_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("letter") << QByteArray("File not found") << QByteArray("File not found.");
        QTest::newRow("digit") << QByteArray("I/O error 28") << QByteArray("I/O error 28.");
        QTest::newRow("full stop") << QByteArray("Done.") << QByteArray("Done.");
        QTest::newRow("closing parenthesis") << QByteArray("List index out of bounds (0)")
                                             << QByteArray("List index out of bounds (0)");
        QTest::newRow("apostrophe") << QByteArray("'x'") << QByteArray("'x'");
        QTest::newRow("hyphen (45)") << QByteArray("a-") << QByteArray("a-");
        QTest::newRow("slash (47)") << QByteArray("a/") << QByteArray("a/.");
        QTest::newRow("blank") << QByteArray("a ") << QByteArray("a ");
        QTest::newRow("line end") << QByteArray("a\n") << QByteArray("a\n");
        QTest::newRow("exclamation mark") << QByteArray("a!") << QByteArray("a!");
        QTest::newRow("colon (58)") << QByteArray("a:") << QByteArray("a:.");
        QTest::newRow("tilde (126)") << QByteArray("a~") << QByteArray("a~.");
        QTest::newRow("non-ASCII last character") << QByteArray("gro\xC3\x9F") << QByteArray("gro\xC3\x9F.");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void fullStopRule()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, shown);
        QCOMPARE(ErrorReportText(message.toStdString()), QString::fromUtf8(shown));
    }

    void reportShowsTheStopSignAndTheApplicationTitle()
    {
        DialogScript script;
        ReportError("File not found");
        QCOMPARE(script.shown.size(), 1);
        const auto& box = script.shown[0];
        QVERIFY(box.isMessageBox);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.caption, QStringLiteral("zufallssequenzen"));
        QCOMPARE(box.text, QStringLiteral("File not found."));
        QCOMPARE(box.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
        QVERIFY(box.parentless);
        QCOMPARE(box.modality, Qt::ApplicationModal);
    }

    void handlerErrorsAreReported_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file error") << 0 << QStringLiteral("File access denied.");
        QTest::newRow("list error") << 1 << QStringLiteral("List index out of bounds (0)");
        QTest::newRow("other standard exception") << 2 << QStringLiteral("out of range.");
        QTest::newRow("not an exception class") << 3 << QStringLiteral("Unknown error.");
        QTest::newRow("memory ran out outside the core") << 4 << QStringLiteral("Out of memory.");
    }

    void handlerErrorsAreReported()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        DialogScript script;
        bool reachedEnd = false;
        RunHandler([&] {
            switch (kind) {
            case 0:
                throw zufall::EInOutError(zufall::EInOutError::Kind::AccessDenied, 13);
            case 1:
                throw zufall::EStringListError(0);
            case 2:
                throw std::out_of_range("out of range");
            case 4:
                throw std::bad_alloc();
            default:
                throw 42;
            }
            reachedEnd = true;
        });
        QVERIFY(!reachedEnd);
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(script.shown[0].icon, QMessageBox::Critical);
        QCOMPARE(script.shown[0].text, shown);
    }

    void handlerWithoutErrorShowsNothing()
    {
        DialogScript script;
        int runs = 0;
        RunHandler([&] { ++runs; });
        QCOMPARE(runs, 1);
        QCOMPARE(script.shown.size(), 0);
    }

    // A short report is still wide enough for its caption as a window
    // manager draws it: bold, in a bar that also holds an icon and buttons.
    void shortReportIsWideEnoughForItsCaption()
    {
        int width = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (QTest::qWaitForWindowExposed(box))
                width = box->width();
            box->button(QMessageBox::Ok)->click();
        });
        ReportError("Invalid filename.");

        QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        title.setBold(true);
        const QFontMetrics metrics(title);
        const int needed = metrics.horizontalAdvance(QStringLiteral("zufallssequenzen")) + 3 * metrics.height();
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    }

    // The real box, run by Qt: afterwards the window that was active and the
    // control that had the focus have it again.
    void realBoxGivesTheFocusBack()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* first = new QLineEdit(&window);
        auto* second = new QLineEdit(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        second->setFocus();
        QCOMPARE(QApplication::focusWidget(), second);

        QPointer<QMessageBox> seen;
        bool boxHadFocus = false;
        QTimer::singleShot(0, [&] {
            seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!seen)
                return;
            boxHadFocus = QTest::qWaitForWindowActive(seen.data());
            QTest::mouseClick(seen->button(QMessageBox::Ok), Qt::LeftButton);
        });
        ShowMessageBox(QMessageBox::Information, QStringLiteral("Information"), QStringLiteral("Text"));

        QVERIFY(boxHadFocus);
        QVERIFY(seen.isNull()); // gone with the call
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), second);
    }
};

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
