// VeloriumXP, the desktop program.
#include <QApplication>
#include <QCommandLineParser>
#include <clocale>

#include "gui/app/velorium_app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("VeloriumXP");
    QApplication::setOrganizationName("Tremadur");
    std::setlocale(LC_NUMERIC, "C");  // numbers in files and settings use a decimal point

    QCommandLineParser parser;
    parser.setApplicationDescription("Bildbearbeitung für CCD-Astronomie");
    parser.addHelpOption();
    QCommandLineOption noSplash("no-splash", "Startet ohne Begrüßungsfenster (für Skripte).");
    parser.addOption(noSplash);
    parser.addPositionalArgument("dateien", "Bilder, die geöffnet werden.", "[dateien...]");
    parser.process(application);

    CWinVeloriumApp app;
    StartOptions options;
    options.files = parser.positionalArguments();
    options.splash = !parser.isSet(noSplash);
    if (!app.Start(options)) return 0;
    const int result = application.exec();
    app.Shutdown();
    return result;
}
