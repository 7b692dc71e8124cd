#pragma once
// One running program per user. The first start takes a lock file named after
// the program's mutex name and listens on a local socket; a later start finds
// the lock, asks the running program with the query text, hands over the files
// it was asked to open and exits. The running program answers with the same
// text and raises its window.

#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <memory>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kMutexName = "VELORIUMXP_VOLL-5B184784-7C59-4b43-8E48-EC1EC9F3C843";
    static constexpr const char* kQueryName = "UWM_ARE_YOU_VELORIUMXP-5B184784-7C59-4b43-8E48-EC1EC9F3C843";

    // `key` distinguishes independent groups (tests); empty: the user's own.
    explicit SingleInstance(const QString& key = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the only instance (it now answers queries). False when
    // another one runs; `files` were handed to it when it answered within 200 ms.
    bool Start(const QStringList& files);
    // Whether a running instance answered the last Start.
    bool OtherAnswered() const { return m_otherAnswered; }

signals:
    // A later start asked us to come to the front and open these files.
    void activationRequested(const QStringList& files);

private:
    void OnConnection();
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    bool m_otherAnswered = false;
};
