// Stands in for the user at the window's modal dialogs: records what each
// dialog showed and plays the answer the test scripted.
#pragma once

#include "application/Modal.h"

#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <utility>

namespace zufall::test {

/// What one dialog showed when it was run.
struct ShownDialog {
    bool isMessageBox = false;
    bool parentless = false;
    Qt::WindowModality modality = Qt::NonModal;
    QString caption;
    // message boxes
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    Qt::TextFormat textFormat = Qt::AutoText;
    QList<QMessageBox::StandardButton> buttons;
    // file dialogs
    QFileDialog::Options options;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QStringList nameFilters;
    QString defaultSuffix;
    QString directory;
    QString prefilledName; ///< the text of the file name field
};

/// While it lives, every dialog the window runs through RunModal is
/// recorded instead of shown. Message boxes are answered with OK; file
/// dialogs with the next scripted answer, or cancelled when none is left.
class DialogScript {
public:
    using FileAnswer = std::function<int(QFileDialog&)>;

    DialogScript()
        : m_previous(window::SetModalRunner([this](QDialog& dialog) { return Run(dialog); }))
    {
    }
    ~DialogScript() { window::SetModalRunner(std::move(m_previous)); }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    /// The next file dialog is confirmed with the file `path`.
    void Confirm(const QString& path)
    {
        Answer([path](QFileDialog& dialog) {
            dialog.selectFile(path);
            return int(QDialog::Accepted);
        });
    }
    /// The next file dialog is cancelled.
    void Cancel()
    {
        Answer([](QFileDialog&) { return int(QDialog::Rejected); });
    }
    /// The next file dialog is answered by `answer`.
    void Answer(FileAnswer answer) { m_answers.push_back(std::move(answer)); }

    /// Every dialog shown so far, in order.
    QList<ShownDialog> shown;

private:
    int Run(QDialog& dialog)
    {
        ShownDialog seen;
        seen.parentless = dialog.parentWidget() == nullptr;
        seen.modality = dialog.windowModality();
        seen.caption = dialog.windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            seen.isMessageBox = true;
            seen.icon = box->icon();
            seen.text = box->text();
            seen.textFormat = box->textFormat();
            for (QAbstractButton* button : box->buttons())
                seen.buttons << box->standardButton(button);
            shown << seen;
            return QMessageBox::Ok;
        }
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        if (!files) {
            shown << seen;
            return QDialog::Rejected;
        }
        seen.options = files->options();
        seen.acceptMode = files->acceptMode();
        seen.fileMode = files->fileMode();
        seen.nameFilters = files->nameFilters();
        seen.defaultSuffix = files->defaultSuffix();
        seen.directory = files->directory().absolutePath();
        if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            seen.prefilledName = name->text();
        shown << seen;
        if (m_answers.empty())
            return QDialog::Rejected;
        const FileAnswer answer = std::move(m_answers.front());
        m_answers.pop_front();
        return answer(*files);
    }

    window::ModalRunner m_previous;
    std::deque<FileAnswer> m_answers;
};

} // namespace zufall::test
