// VeloriumXP, the desktop program.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <clocale>

#include "gui/app/velorium_app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("VeloriumXP");
    QApplication::setOrganizationName("Tremadur");
    QApplication::setApplicationVersion(QT_STRINGIFY(VELORIUM_VERSION));
    QGuiApplication::setDesktopFileName("de.tremadur.VeloriumXP");
    QIcon icon;  // PNG sizes: the SVG needs an image plugin that may be missing
    for (const char* size : {"32", "64", "256"}) icon.addFile(QString(":/icons/veloriumxp-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    std::setlocale(LC_NUMERIC, "C");  // numbers in files and settings use a decimal point

    QCommandLineParser parser;
    parser.setApplicationDescription("Bildbearbeitung für CCD-Astronomie");
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption noSplash("no-splash", "Startet ohne Begrüßungsfenster (für Skripte).");
    parser.addOption(noSplash);
    parser.addPositionalArgument("dateien", "Bilder, die geöffnet werden.", "[dateien...]");
    parser.process(application);

    CWinVeloriumApp app;
    StartOptions options;
    // Relative names mean the shell's folder: the start changes to the stored
    // working folder, and a running instance has a folder of its own.
    for (const QString& file : parser.positionalArguments()) options.files << QFileInfo(file).absoluteFilePath();
    options.splash = !parser.isSet(noSplash);
    if (!app.Start(options)) return 0;
    const int result = application.exec();
    app.Shutdown();
    return result;
}
