// The window's save-file dialog component: a remembered file name, a filter,
// and Qt's own file dialog to choose a name with.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace zufall::window {

/// Chooses the name of a file to write. Remembers the last chosen name for
/// as long as it lives; nothing of it is saved.
class SaveDialog : public QObject {
    Q_OBJECT

public:
    /// A dialog for `window`, over which it opens. The remembered name
    /// starts empty.
    explicit SaveDialog(QWidget* window);

    /// The name filter offered, in Qt's form "Description (*.ext)". Its
    /// patterns match file names without regard to case.
    QString filter() const { return m_filter; }
    void setFilter(const QString& filter) { m_filter = filter; }

    /// The remembered file name: empty, or the absolute path last chosen
    /// (as changed by setFileName since).
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    /// Shows Qt's own save dialog (not the desktop's, so that it behaves the
    /// same everywhere), modal for the whole application, with filter() as
    /// its one filter and fileName() pre-filled. It asks nothing when an
    /// existing file is chosen and adds no suffix to a typed name. Returns
    /// true when the user confirmed a name, which fileName() then holds as
    /// an absolute path; false when the dialog was cancelled, with
    /// fileName() unchanged.
    bool execute();

private:
    QString m_filter;
    QString m_fileName;
};

} // namespace zufall::window
