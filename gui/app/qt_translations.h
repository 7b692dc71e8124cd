#pragma once
// Qt's own dialogs (file, print, colour and message dialogs, the standard
// buttons, the MDI window menus) speak German: Qt's translations from the
// system's translation folder are installed once per process.

// True when Qt's German translation was found and installed.
bool InstallQtTranslations();
