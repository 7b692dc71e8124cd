#include "gui/app/velorium_app.h"

#include <QApplication>
#include <algorithm>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "core/image/bayer_pattern.h"
#include "core/settings/window_points.h"
#include "gui/app/main_frame.h"
#include "gui/app/memory_dialog.h"
#include "gui/app/qt_settings_store.h"
#include "gui/app/qt_translations.h"
#include "gui/app/screen_metrics.h"
#include "gui/app/single_instance.h"
#include "gui/app/tool_manager.h"
#include "gui/app/splash_window.h"
#include "gui/image/new_picture_dialog.h"

namespace {
CWinVeloriumApp* g_app = nullptr;
}  // namespace

CWinVeloriumApp& App() { return *g_app; }

CWinVeloriumApp::CWinVeloriumApp() { g_app = this; }

CWinVeloriumApp::~CWinVeloriumApp() {
    m_frame.reset();
    if (g_app == this) g_app = nullptr;
}

bool CWinVeloriumApp::Start(const StartOptions& options) {
    // 1. One instance per user: a later start hands its files over and exits.
    m_instance = std::make_unique<SingleInstance>(options.instanceKey);
    if (!m_instance->Start(options.files)) return false;

    // 2. The resources are built in; Qt's own dialogs get their German texts.
    InstallQtTranslations();

    // 3.–5. Settings store, executable path, working folder.
    m_store = options.settingsFile.isEmpty() ? std::make_unique<QtSettingsStore>()
                                             : std::make_unique<QtSettingsStore>(options.settingsFile);
    m_settings.ReadAll(*m_store);
    SetAssumedBottomUp(m_settings.m_Reg_nDebayer_nRowOrder == 2);
    m_settings.m_Reg_strEXEPath = QCoreApplication::applicationFilePath().toStdString();
    const QString folder = QString::fromStdString(m_settings.m_Reg_strMainfolder);
    if (!folder.isEmpty() && QDir(folder).exists()) QDir::setCurrent(folder);

    // 6. Splash for 2.5 s (skipped by scripts and tests).
    std::unique_ptr<SplashWindow> splash;
    if (options.splash) {
        splash = std::make_unique<SplashWindow>();
        splash->show();
        splash->WaitShown(2500);
    }

    // 9. Recent files; 11. main window.
    m_recent = m_store->ReadRecentFiles(RecentFileCount());
    m_frame = std::make_unique<CMainFrame>(*this);
    m_frame->RebuildRecentFilesMenu();
    connect(m_instance.get(), &SingleInstance::activationRequested, m_frame.get(), [this](const QStringList& files) {
        if (m_frame->isMinimized()) m_frame->showNormal();
        m_frame->raise();
        m_frame->activateWindow();
        m_frame->OpenFiles(files);
    });

    // 13. Tool positions that lie off the screen move to its edge.
    const QSize screen = ToolScreenSize();
    CorrectWindowPoints(m_settings, screen.width(), screen.height());

    // 17., then 15.: the windows of the files named on the command line are
    // fitted into the shown main window; a file that cannot be opened ends the start.
    splash.reset();
    const QByteArray geometry = m_store->ReadFrameGeometry();
    if (!geometry.isEmpty() && m_frame->restoreGeometry(geometry)) m_frame->show();
    else m_frame->showMaximized();  // the first start uses the whole screen
    // The tools that were open at the last exit open again, docked or floating as they were.
    m_frame->Tools().CreateDocks(m_store->ReadToolLayout());
    m_frame->Tools().OpenFromBits(m_settings.m_Reg_Tools_bIn_bPh_bHi_bSk_bZN);
    QCoreApplication::processEvents();
    return m_frame->OpenFiles(options.files);
}

void CWinVeloriumApp::Shutdown() {
    if (!m_store) return;
    m_settings.m_Reg_strMainfolder = QDir::currentPath().toStdString();
    m_settings.WriteAll(*m_store);
    m_store->WriteRecentFiles(m_recent);
    if (m_frame) {
        m_store->WriteFrameGeometry(m_frame->saveGeometry());
        m_store->WriteToolLayout(m_frame->saveState());
    }
    m_store->Sync();
}

void CWinVeloriumApp::AddRecentFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_recent.removeAll(absolute);
    m_recent.prepend(absolute);
    while (m_recent.size() > RecentFileCount()) m_recent.removeLast();
    if (m_frame) m_frame->RebuildRecentFilesMenu();
}

int CWinVeloriumApp::RecentFileCount() const { return std::clamp(m_settings.m_Reg_nRecentFiles_n, 1, 32); }

QString CWinVeloriumApp::WorkingFolder() const { return QDir::currentPath(); }

void CWinVeloriumApp::SetWorkingFolder(const QString& folder) {
    if (!folder.isEmpty()) QDir::setCurrent(folder);
}

void CWinVeloriumApp::OnFileNew() {
    CNewPictureDlg dialog(m_settings, m_frame.get());
    if (dialog.exec() != QDialog::Accepted) return;
    m_request = NewDocumentRequest{};
    m_request.type = static_cast<ImageType>(m_settings.m_Reg_nNewPicture_nType);
    m_request.width = static_cast<std::uint16_t>(m_settings.m_Reg_nNewPicture_nSizeX);
    m_request.height = static_cast<std::uint16_t>(m_settings.m_Reg_nNewPicture_nSizeY);
    m_request.layerCount = static_cast<std::uint16_t>(m_settings.m_Reg_nNewPicture_nLayers);
    m_request.withOverlay = m_settings.m_Reg_nNewPicture_bOverlay != 0;
    m_frame->CreateNewDocument(m_request, QString());
}

void CWinVeloriumApp::OnAppAbout() {
    QMessageBox::about(m_frame.get(), "Info über VeloriumXP",
                       "<h3>VeloriumXP</h3>"
                       "<p>Version " QT_STRINGIFY(VELORIUM_VERSION) "</p>"
                       "<p>Öffnen, Anzeigen, Vermessen, Korrigieren und Kombinieren von Bildern "
                       "astronomischer CCD-Kameras.</p>");
}

void CWinVeloriumApp::OnMemorySettings() {
    MemoryDialog dialog(m_settings.m_Reg_nSettings_Ram, m_settings.m_Reg_nUndo_MB, m_frame.get());
    if (dialog.exec() != QDialog::Accepted) return;
    m_settings.m_Reg_nSettings_Ram = dialog.Value();
    m_settings.m_Reg_nUndo_MB = dialog.UndoValue();
}
