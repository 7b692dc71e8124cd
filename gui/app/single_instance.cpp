/*
 * Lets only the first process per key take the lock file; that process then serves a local socket
 * with the same name. A later process connects and sends the query line, one line per file and an
 * empty line. It then waits for the query text to be echoed back, which records that it was heard.
 * The server echoes the query and emits activationRequested with the files. Start must run before
 * any connection can be served.
 */
#include "gui/app/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent) {
    // Without a key, the user id makes the names per user, so two users on one machine do not
    // block each other.
    const QString suffix = key.isEmpty() ? QString::number(::getuid()) : key;
    m_serverName = QString(kMutexName) + "-" + suffix;
    m_lock = std::make_unique<QLockFile>(QDir::temp().filePath(m_serverName + ".lock"));
    m_lock->setStaleLockTime(0);  // a lock left by a crashed program is detected by its pid
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Start(const QStringList& files) {
    if (!m_lock->tryLock(0)) {
        // Another instance holds the lock: ask it, at most 200 ms per step.
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(200)) {
            QByteArray query = QByteArray(kQueryName) + "\n";
            for (const QString& f : files) query += f.toUtf8() + "\n";
            query += "\n";
            socket.write(query);
            // Keeps flushing while data remains; each wait is capped at 200 ms, and the loop stops
            // on the first timeout.
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(200)) {
            }
            if (socket.waitForReadyRead(200))
                m_otherAnswered = socket.readLine().trimmed() == kQueryName;
        }
        // The result is false whether or not the other instance answered; OtherAnswered tells
        // which.
        return false;
    }
    // This process now holds the lock, so a socket left under this name can only come from an
    // instance that is gone. Removing it lets listen take the name.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);  // only our own user may ask
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
    m_server->listen(m_serverName);
    return true;
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            // Data can arrive in several pieces. The shared buffer belongs to this one connection
            // and collects the pieces across calls until the closing empty line arrives.
            if (!buffer->endsWith("\n\n")) return;  // query, files, empty line
            QList<QByteArray> lines = buffer->split('\n');
            if (lines.isEmpty() || lines.first() != kQueryName) {
                socket->disconnectFromServer();
                return;
            }
            socket->write(QByteArray(kQueryName) + "\n");
            socket->flush();
            QStringList files;
            // The split also yields empty entries from the closing "\n\n"; these are skipped.
            for (int i = 1; i < lines.size(); ++i)
                if (!lines[i].isEmpty()) files << QString::fromUtf8(lines[i]);
            // Cleared so that a further query on the same connection starts afresh.
            buffer->clear();
            emit activationRequested(files);
        });
    }
}
