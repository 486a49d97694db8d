// The main window: the target file, the length, the symbol list with its two
// editing buttons, and the button that starts a generation.
#pragma once

#include "application/SaveDialog.h"
#include "ui_Unit1.h"

#include <QWidget>

/// The main window. Its fields are its components, built from Unit1.ui
/// (labels, edit boxes, buttons, the list box, the rules) plus SaveDialog1;
/// its slots are the click handlers of the four buttons. It keeps no state
/// of its own: the symbol list lives in ListBox1 (one entry per row, the
/// selection as the marks), the target in Edit1, the length in Edit2.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    /// Builds the window with every component at its place and with its
    /// initial values, at 378,236 (the frame's top-left), keyboard focus on
    /// Button1.
    explicit TForm1(QWidget* parent = nullptr);

    zufall::window::SaveDialog* SaveDialog1;

public slots:
    /// "Browse...": chooses the target in SaveDialog1 and puts the name,
    /// with ".ptn" appended unless it already ends in exactly ".ptn", into
    /// Edit1. A cancelled dialog goes on with the name remembered from an
    /// earlier click; before any name was chosen it leaves Edit1 as it is.
    void Button1Click();
    /// "Vorgang starten...": writes the protein chain file named by Edit1
    /// with the length in Edit2 from the symbols of ListBox1, then shows
    /// the outcome's message box.
    void Button2Click();
    /// "--> add": appends the symbol in Edit3 to the list, unmarked, while
    /// the list holds fewer than 20; an empty Edit3 adds nothing.
    void Button3Click();
    /// "remove marked": removes the marked (selected) entries; the others
    /// keep their order.
    void Button4Click();
};

/// The program's one main window, set by main() while the window lives.
extern TForm1* Form1;
