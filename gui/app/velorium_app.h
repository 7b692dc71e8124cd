#pragma once
// The application object: start-up and shutdown, the persistent settings,
// the request for new documents and the application-wide commands.

#include <QObject>
#include <QStringList>
#include <memory>

#include "core/image/new_document_request.h"
#include "core/settings/app_settings.h"

class CMainFrame;
class QtSettingsStore;
class SingleInstance;

struct StartOptions {
    QStringList files;       // opened after start-up
    bool splash = true;      // show the splash window for 2.5 s
    QString settingsFile;    // tests: an INI file instead of the user's store
    QString instanceKey;     // tests: a single-instance group of their own
};

class CWinVeloriumApp : public QObject {
    Q_OBJECT
public:
    CWinVeloriumApp();
    ~CWinVeloriumApp() override;

    // Runs the start-up. False when the program must exit (another instance
    // runs, or a file named on the command line could not be opened).
    bool Start(const StartOptions& options);
    // Writes the settings back (the working folder from the current directory).
    void Shutdown();

    AppSettings& Settings() { return m_settings; }
    // The persistent store itself, for tools that keep settings of their own.
    QtSettingsStore* Store() const { return m_store.get(); }
    NewDocumentRequest& Request() { return m_request; }
    // The layers the filters process (bit l = layer l, 0 = all); lives for
    // the session only.
    std::uint32_t& FilterLayerMask() { return m_filterLayerMask; }
    CMainFrame* Frame() const { return m_frame.get(); }

    QStringList RecentFiles() const { return m_recent; }
    void AddRecentFile(const QString& path);
    // Entries of the recent-file list (the setting, 1 … 32).
    int RecentFileCount() const;

    // Application commands.
    void OnFileNew();
    void OnAppAbout();
    void OnMemorySettings();

    // The folder file dialogs start in.
    QString WorkingFolder() const;
    void SetWorkingFolder(const QString& folder);

private:
    AppSettings m_settings;
    NewDocumentRequest m_request;
    std::uint32_t m_filterLayerMask = 0;
    std::unique_ptr<QtSettingsStore> m_store;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<CMainFrame> m_frame;
    QStringList m_recent;
};

// The one application object of the running program.
CWinVeloriumApp& App();
