// Start-up and end of the window program.
#include "application/Application.h"
#include "application/Unit1.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    zufall::window::SetUpApplication(app);

    const auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    Form1->show();
    // Closing the window, by any means, closes the last window and ends the
    // loop with 0.
    const int exitCode = QApplication::exec();
    Form1 = nullptr;
    return exitCode;
}
