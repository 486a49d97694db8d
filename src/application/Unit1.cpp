#include "Unit1.h"

#include "MessageBox.h"
#include "Windows1252Validator.h"

#include "Generation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QKeyEvent>
#include <QListWidgetItem>
#include <QLocale>

#include <optional>
#include <string>
#include <vector>

TForm1* Form1 = nullptr;

using namespace zufall;
using zufall::window::RunHandler;
using zufall::window::ShowMessageBox;

namespace {

constexpr Qt::WindowFlags WindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

QString RowText(const std::string& symbol)
{
    return QString::fromStdString(Windows1252ToUtf8(symbol));
}

// The list box's rows as the symbol list, marks included. Rows only ever
// hold code-page characters (the defaults, and Edit3 through its
// validator); a row that did not would end the handler with an error.
SymbolList SymbolsOf(const QListWidget& list)
{
    std::vector<std::string> entries;
    for (int row = 0; row < list.count(); ++row)
        entries.push_back(Utf8ToWindows1252(list.item(row)->text().toStdString()).value());
    SymbolList symbols(std::move(entries));
    for (int row = 0; row < list.count(); ++row)
        symbols.SetMarked(row, list.item(row)->isSelected());
    return symbols;
}

// Brings the rows in line with `symbols` after an operation that removed
// entries or appended them. Rows that stay are left alone, so the list box
// keeps its scroll position and current row as far as they still exist.
void Follow(QListWidget& list, const SymbolList& symbols)
{
    int row = 0;
    for (int index = 0; index < symbols.Count(); ++index, ++row) {
        const QString text = RowText(symbols.Entry(index));
        const bool marked = symbols.IsMarked(index);
        while (row < list.count()
               && (list.item(row)->text() != text || list.item(row)->isSelected() != marked))
            delete list.takeItem(row);
        if (row == list.count())
            list.addItem(text);
    }
    while (list.count() > row)
        delete list.takeItem(row);
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, WindowFlags)
    , SaveDialog1(new window::SaveDialog(this))
{
    setupUi(this);

    // The layout was drawn for an 11-pixel sans serif with 13-pixel lines at
    // 96 dpi. Liberation Sans has Arial's metrics and comes closest; labels
    // and list rows come out 13 pixels high with it. Other screens scale
    // through Qt's device pixel ratio.
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    setFont(font);
    // Labels size themselves to their text, so that a wider font is not cut.
    for (QLabel* label : {Label1, Label5, Label2})
        label->adjustSize();

    // The frame's top-left corner, not the client area's.
    move(378, 236);

    Edit3->setValidator(new window::Windows1252Validator(Edit3));

    // The target reads right to left where the user's language does, with
    // its text still aligned left; the window and every other control read
    // left to right everywhere (Unit1.ui fixes the window's direction, so
    // loading a right-to-left translation of Qt does not mirror it).
    if (QLocale().textDirection() == Qt::RightToLeft) {
        QKeyEvent toRightToLeft(QEvent::KeyPress, Qt::Key_Direction_R, Qt::NoModifier);
        QCoreApplication::sendEvent(Edit1, &toRightToLeft);
        Edit1->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    }

    Button1->setFocus();

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
}

void TForm1::Button1Click()
{
    RunHandler([this] {
        SaveDialog1->setFilter(QStringLiteral("Proteinkettendatei (*.ptn)"));
        SaveDialog1->execute(); // a cancel goes on with the remembered name
        const QString name = SaveDialog1->fileName();
        // Nothing chosen yet in this run: an empty target would only be
        // reported as missing later, so the field keeps what it holds.
        if (name.isEmpty())
            return;
        const QString extended = QFile::decodeName(
            QByteArray::fromStdString(EnsurePtnExtension(QFile::encodeName(name).toStdString())));
        if (extended != name)
            SaveDialog1->setFileName(extended);
        if (Edit1->text() != SaveDialog1->fileName())
            Edit1->setText(SaveDialog1->fileName());
    });
}

void TForm1::Button2Click()
{
    RunHandler([this] {
        const std::string target = QFile::encodeName(Edit1->text()).toStdString();
        switch (GenerateSequence(target, Edit2->text().toStdString(), SymbolsOf(*ListBox1))) {
        case Outcome::NoTarget:
            ShowMessageBox(QMessageBox::Warning, QStringLiteral("Fehler"),
                           QStringLiteral("Es wurde keine Zieldatei angegeben"));
            break;
        case Outcome::Completed:
            ShowMessageBox(QMessageBox::Information, QStringLiteral("Information"),
                           QStringLiteral("Zuf\u00e4llige Sequenz wurde erzeugt"));
            break;
        }
    });
}

void TForm1::Button3Click()
{
    RunHandler([this] {
        // Edit3's validator keeps other characters out; text set by code
        // could still hold one, and it is no symbol.
        const std::optional<std::string> symbol = Utf8ToWindows1252(Edit3->text().toStdString());
        if (!symbol)
            return;
        SymbolList symbols = SymbolsOf(*ListBox1);
        if (symbols.Add(*symbol))
            Follow(*ListBox1, symbols);
    });
}

void TForm1::Button4Click()
{
    RunHandler([this] {
        SymbolList symbols = SymbolsOf(*ListBox1);
        if (symbols.RemoveMarked() > 0)
            Follow(*ListBox1, symbols);
    });
}
