#include "application/MessageBox.h"

#include "application/Modal.h"

#include "core/Errors.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QWidget>

#include <exception>
#include <new>
#include <string>

namespace zufall::window {

int CaptionWidth(const QString& caption)
{
    // Window managers draw captions in their own font, mostly a bold one at
    // about the size of the title font; the bar also holds the icon and up
    // to three buttons, about a line height square each.
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(caption) + 4 * metrics.height();
}

void ShowMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    // An error text echoes what the user typed; "<b>" in a length must show
    // as typed, not in bold.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // Qt sizes the box to its text alone: a short text would leave the
    // caption cut to "zufa...zen".
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(CaptionWidth(caption), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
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
