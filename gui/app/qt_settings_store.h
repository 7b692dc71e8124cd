#pragma once
// The persistent settings in the user's QSettings (INI) store:
// organisation "Tremadur", application "VeloriumXP".

#include <QSettings>
#include <QStringList>

#include "core/settings/settings_store.h"

class QtSettingsStore : public SettingsStore {
public:
    QtSettingsStore();
    explicit QtSettingsStore(const QString& iniPath);  // tests: a file of their own

    std::int32_t ReadInt(const std::string& section, const std::string& name) override;
    std::string ReadString(const std::string& section, const std::string& name) override;
    void WriteInt(const std::string& section, const std::string& name, std::int32_t value) override;
    void WriteString(const std::string& section, const std::string& name, const std::string& value) override;

    // The list of recently used files, in its own group.
    // The first `count` entries of the recent-file list.
    QStringList ReadRecentFiles(int count);
    void WriteRecentFiles(const QStringList& files);
    // The main window's placement (empty before the first exit).
    QByteArray ReadFrameGeometry() { return m_settings.value("MainFrame/Geometry").toByteArray(); }
    void WriteFrameGeometry(const QByteArray& g) { m_settings.setValue("MainFrame/Geometry", g); }
    // Where the tool windows are docked or float (QMainWindow::saveState).
    QByteArray ReadToolLayout() { return m_settings.value("MainFrame/ToolLayout").toByteArray(); }
    void WriteToolLayout(const QByteArray& s) { m_settings.setValue("MainFrame/ToolLayout", s); }
    void Sync() { m_settings.sync(); }

private:
    QSettings m_settings;
};
