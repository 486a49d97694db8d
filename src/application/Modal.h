// The one way the window runs a modal dialog: message boxes, the error
// report and the save dialog all pass through RunModal, which is also the
// seam where tests stand in for the user.
#pragma once

#include <functional>

class QDialog;

namespace zufall::window {

/// Runs a modal dialog and gives back its result code (QDialog::DialogCode,
/// or the QMessageBox::StandardButton pressed).
using ModalRunner = std::function<int(QDialog&)>;

/// Runs `dialog` modally through the installed runner (QDialog::exec by
/// default) and gives back its result code. Afterwards, however the dialog
/// ended, the window that was active before and the control that had the
/// keyboard focus in it have the focus again.
int RunModal(QDialog& dialog);

/// Installs `runner` for every later RunModal and returns the one it
/// replaces. An empty runner restores QDialog::exec. Tests use it to see
/// what a dialog showed and to play the user's answer.
ModalRunner SetModalRunner(ModalRunner runner);

} // namespace zufall::window
