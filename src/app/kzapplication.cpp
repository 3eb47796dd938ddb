#include "app/kzapplication.h"

#include <QApplication>
#include <QMainWindow>

int kzRunApplication(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KAZUV2"));
    QApplication::setApplicationVersion(QStringLiteral("225"));

    // Bare window until the application spine (settings, solution, main window) is in place.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("KAZUV2 - application spine not built yet"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
