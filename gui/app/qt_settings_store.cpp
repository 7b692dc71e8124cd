/*
 * Maps the section/name settings interface onto a QSettings INI store, with each value keyed as
 * "section/name". The recent-file list lives in its own group under the keys File1, File2 and so
 * on. The default constructor uses the user-scope file for the organisation and application names;
 * the other constructor uses the given INI path.
 */
#include "gui/app/qt_settings_store.h"

#include "core/settings/app_settings.h"

namespace {
QString Key(const std::string& section, const std::string& name) {
    return QString::fromStdString(section) + "/" + QString::fromStdString(name);
}
constexpr const char* kRecentGroup = "Recent File List";
}  // namespace

QtSettingsStore::QtSettingsStore()
    : m_settings(QSettings::IniFormat, QSettings::UserScope, kSettingsOrganisation, kSettingsApplication) {}

QtSettingsStore::QtSettingsStore(const QString& iniPath) : m_settings(iniPath, QSettings::IniFormat) {}

std::int32_t QtSettingsStore::ReadInt(const std::string& section, const std::string& name) {
    bool ok = false;
    // Stored as 32-bit values; positions above 0x7FFFFFFF come back negative.
    const qlonglong v = m_settings.value(Key(section, name)).toLongLong(&ok);
    // The value is read as 64 bits and then cut through uint32, so stored values above 0x7FFFFFFF
    // survive: 4294967295 comes back as -1. A missing or non-numeric value gives 0.
    return ok ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v)) : 0;
}

std::string QtSettingsStore::ReadString(const std::string& section, const std::string& name) {
    return m_settings.value(Key(section, name)).toString().toStdString();
}

void QtSettingsStore::WriteInt(const std::string& section, const std::string& name, std::int32_t value) {
    m_settings.setValue(Key(section, name), value);
}

void QtSettingsStore::WriteString(const std::string& section, const std::string& name, const std::string& value) {
    m_settings.setValue(Key(section, name), QString::fromStdString(value));
}

QStringList QtSettingsStore::ReadRecentFiles(int count) {
    QStringList files;
    m_settings.beginGroup(kRecentGroup);
    for (int i = 1; i <= count; ++i) {
        const QString f = m_settings.value(QString("File%1").arg(i)).toString();
        // Empty slots are skipped, so the result can be shorter than `count` and has no gaps.
        if (!f.isEmpty()) files << f;
    }
    m_settings.endGroup();
    return files;
}

void QtSettingsStore::WriteRecentFiles(const QStringList& files) {
    m_settings.beginGroup(kRecentGroup);
    // Clearing the whole group first means that a shorter list leaves no stale FileN keys behind.
    m_settings.remove("");
    for (int i = 0; i < files.size(); ++i) m_settings.setValue(QString("File%1").arg(i + 1), files[i]);
    m_settings.endGroup();
}
