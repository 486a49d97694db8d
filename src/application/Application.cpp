#include "application/Application.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// Q_INIT_RESOURCE may not stand in a namespace. The icon lives in this
// static library, and nothing else would pull its resource in.
static void InitResources()
{
    Q_INIT_RESOURCE(zufallssequenzen);
}

namespace zufall::window {

QString ApplicationTitle(const QString& executablePath)
{
    QString title = QFileInfo(executablePath).fileName();
    const qsizetype stop = title.indexOf(u'.');
    if (stop >= 0)
        title.truncate(stop);
    // The first character stays as it is, whole even outside the BMP.
    const qsizetype first = !title.isEmpty() && title.front().isHighSurrogate() ? 2 : 1;
    return title.left(first) + title.mid(first).toLower();
}

QTranslator* LoadQtTranslations(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

void SetUpApplication(QApplication& app)
{
    InitResources();
    QCoreApplication::setApplicationName(ApplicationTitle(QCoreApplication::applicationFilePath()));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zufallssequenzen.xpm")));
    // Wayland compositors match windows to their desktop entry (and its
    // icon) by this name; X11 ones use the window class, the title above.
    QGuiApplication::setDesktopFileName(QStringLiteral("de.zufallssequenzen.zufallssequenzen"));
    LoadQtTranslations(app);
}

} // namespace zufall::window
