// Start-up: the application title, Qt's translations and the icon.
#include "application/Application.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QTranslator>

using namespace zufall::window;

class TestApplication : public QObject {
    Q_OBJECT

private slots:
    void title_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("title");
        QTest::newRow("the program") << QStringLiteral("/usr/bin/zufallssequenzen") << QStringLiteral("zufallssequenzen");
        QTest::newRow("capitals") << QStringLiteral("/opt/ZUFALLSSEQUENZEN") << QStringLiteral("Zufallssequenzen");
        QTest::newRow("two full stops") << QStringLiteral("/x/Zufall.Sequenzen.bin") << QStringLiteral("Zufall");
        QTest::newRow("full stop in a folder") << QStringLiteral("/a.b/ZUFALL") << QStringLiteral("Zufall");
        QTest::newRow("non-ASCII") << QStringLiteral("/x/\u00c4RGER.EXE") << QStringLiteral("\u00c4rger");
        QTest::newRow("first character outside the BMP")
            << QStringLiteral("/x/\U0001D400BC") << QStringLiteral("\U0001D400bc");
        QTest::newRow("name starting with a full stop") << QStringLiteral("/x/.hidden") << QString();
    }

    void title()
    {
        QFETCH(QString, executable);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(executable), title);
    }

    void qtTextsFollowTheLanguage_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("Abbrechen");
        QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << QStringLiteral("Annuler");
    }

    void qtTextsFollowTheLanguage()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, cancel);
        const QLocale previous;
        QLocale::setDefault(locale);
        QTranslator* translator = LoadQtTranslations(*QCoreApplication::instance());
        const auto restore = qScopeGuard([&] {
            if (translator) {
                QCoreApplication::removeTranslator(translator);
                delete translator;
            }
            QLocale::setDefault(previous);
        });
        QVERIFY(translator);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
    }

    void setUpNamesTheApplicationAndGivesTheIcon()
    {
        SetUpApplication(*qApp);
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("tst_application"));

        const QIcon icon = QApplication::windowIcon();
        QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
        const QImage image = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(32, 32));
        // 16 colours with a 1-bit mask: every pixel opaque or clear.
        QSet<QRgb> colours;
        bool clear = false;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb pixel = image.pixel(x, y);
                QVERIFY(qAlpha(pixel) == 0 || qAlpha(pixel) == 255);
                if (qAlpha(pixel) == 0)
                    clear = true;
                else
                    colours.insert(pixel);
            }
        }
        QVERIFY(clear);
        QVERIFY2(colours.size() > 1 && colours.size() <= 16, qPrintable(QString::number(colours.size())));
    }
};

QTEST_MAIN(TestApplication)
#include "tst_application.moc"
