#include "application/SaveDialog.h"

#include "application/Modal.h"

#include <QFileDialog>
#include <QStringList>
#include <QWidget>

namespace zufall::window {

SaveDialog::SaveDialog(QWidget* window)
    : QObject(window)
{
}

bool SaveDialog::execute()
{
    QFileDialog dialog(qobject_cast<QWidget*>(parent()));
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setNameFilter(m_filter);
    if (!m_fileName.isEmpty())
        dialog.selectFile(m_fileName);

    if (RunModal(dialog) != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    m_fileName = chosen.first();
    return true;
}

} // namespace zufall::window
