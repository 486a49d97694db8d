// The application's message box and the generic error report: how the
// window tells the user about an outcome and about an error that ended a
// click handler.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <string_view>

namespace zufall::window {

/// The width that a window needs for `caption` to show whole in its caption
/// bar, with the bar's icon and buttons: an estimate, since the window
/// manager draws the bar in a font of its own.
int CaptionWidth(const QString& caption);

/// Shows a message box with `icon`, `caption`, `text` (plain text, never
/// read as markup) and one OK button, and waits until it is closed. The box
/// has no parent (it belongs to the application, not to a window) and is
/// modal for the whole application, and at least CaptionWidth(`caption`)
/// wide. Afterwards the window that was active
/// and its focused control have the focus again.
void ShowMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text);

/// The text the error report shows for `message` (UTF-8): the message, with
/// a full stop appended when it is not empty and its last byte, taken as
/// unsigned, is above 46 ('.'). So "File not found" gets one; a message
/// ending in '.', a blank, a control character or one of "!\"#$%&'()*+,-"
/// (a closing parenthesis among them) gets none; a non-ASCII last character
/// gets one.
QString ErrorReportText(std::string_view message);

/// The generic error report: releases a mouse grab in progress, then shows
/// ErrorReportText(`message`) with the critical icon, one OK button and the
/// application name (the application title) as caption.
void ReportError(std::string_view message);

/// Runs a click handler. An exception that leaves it is shown by
/// ReportError (with what() as the message) and goes no further, so none
/// crosses Qt's event dispatch; the window stays usable.
void RunHandler(const std::function<void()>& handler);

} // namespace zufall::window
