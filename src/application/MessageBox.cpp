#include "MessageBox.h"

#include "Modal.h"

#include "Errors.h"

#include <QCoreApplication>
#include <QWidget>

#include <exception>
#include <new>
#include <string>

namespace zufall::window {

void ShowMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    // An error text echoes what the user typed; "<b>" in a length must show
    // as typed, not in bold.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    RunModal(box);
}

QString ErrorReportText(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return QString::fromStdString(text);
}

void ReportError(std::string_view message)
{
    // A handler that failed while a control held the mouse must not leave
    // the user with a pointer captured by it.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    ShowMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(), ErrorReportText(message));
}

void RunHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::bad_alloc&) {
        ReportError(zufall::EOutOfMemory().what());
    } catch (const std::exception& error) {
        ReportError(error.what());
    } catch (...) {
        ReportError("Unknown error");
    }
}

} // namespace zufall::window
