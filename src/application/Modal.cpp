#include "application/Modal.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace zufall::window {

namespace {

ModalRunner& InstalledRunner()
{
    static ModalRunner runner;
    return runner;
}

// Puts the focus back where the user left it. Qt hands activation back to
// some window when a modal one closes, but which one, and whether the
// focused control gets the focus again, depends on the window manager.
class FocusRestorer {
public:
    FocusRestorer()
        : m_window(QApplication::activeWindow())
        , m_focus(QApplication::focusWidget())
    {
    }
    ~FocusRestorer()
    {
        if (m_window)
            m_window->activateWindow();
        if (m_focus)
            m_focus->setFocus(Qt::OtherFocusReason);
    }
    FocusRestorer(const FocusRestorer&) = delete;
    FocusRestorer& operator=(const FocusRestorer&) = delete;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};

} // namespace

int RunModal(QDialog& dialog)
{
    const FocusRestorer restorer;
    if (const ModalRunner& runner = InstalledRunner())
        return runner(dialog);
    return dialog.exec();
}

ModalRunner SetModalRunner(ModalRunner runner)
{
    return std::exchange(InstalledRunner(), std::move(runner));
}

} // namespace zufall::window
