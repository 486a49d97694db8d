// Start-up of the program: the application title, Qt's own translations and
// the program's icon.
#pragma once

#include <QString>

class QApplication;
class QCoreApplication;
class QTranslator;

namespace zufall::window {

/// The application title for the executable at `executablePath`: its file
/// name without folder, cut before the first full stop, every character
/// after the first in lower case ("/opt/ZUFALL.Sequenzen.bin" -> "Zufall").
QString ApplicationTitle(const QString& executablePath);

/// Installs Qt's translations of its own texts (dialog and message box
/// buttons) for the default locale, which is the system's unless
/// QLocale::setDefault changed it. Returns the installed translator, owned
/// by `app`, or nullptr when Qt has no catalogue for the language (its texts
/// then stay English).
QTranslator* LoadQtTranslations(QCoreApplication& app);

/// Prepares `app` before the first window is created: the application name
/// becomes the application title (task switchers group windows by it and
/// the error report shows it), the program's icon becomes every window's
/// icon, and Qt's own texts follow the user's language. No application
/// display name is set: Qt would append it to every window caption.
void SetUpApplication(QApplication& app);

} // namespace zufall::window
