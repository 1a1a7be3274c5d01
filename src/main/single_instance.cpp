/*
 * Keeps one player per user through a named local socket plus a lock file. claim first tries to
 * hand the paths to a running instance and returns false if one answers; otherwise it replaces any
 * stale socket and listens. A message is a compact JSON array of "activate" followed by paths. The
 * server gathers each connection's bytes in a dynamic property until the client disconnects, then
 * parses them once and emits activationRequested.
 */
#include "main/single_instance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

namespace {
constexpr int kConnectTimeoutMs = 500;
constexpr int kWriteTimeoutMs = 1000;
// Cap on one incoming message; a client sending more is aborted.
constexpr qint64 kMaxMessageBytes = 1 << 20;
// Dynamic property on each accepted socket that holds the bytes received so far.
const char kBufferProperty[] = "sorvaneBuffer";
} // namespace

QString SingleInstance::defaultName()
{
    // The per-user runtime directory is used when set and present; otherwise the temp directory,
    // with the user id in the name so users do not share a socket.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/cn.sorvane.player.single");
    return QDir::tempPath() + QStringLiteral("/cn.sorvane.player.single-%1").arg(::getuid());
}

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), name_(name)
{
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close(); // removes the socket file
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

bool SingleInstance::claim(const QStringList& paths)
{
    // Two starts at the same moment must not both remove and re-create the socket.
    QLockFile lock(name_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(0); // a lock whose process is gone is taken over
    // Waits up to 3 seconds; without the lock, the claim still goes ahead.
    const bool locked = lock.tryLock(3000);

    // Forwarding and re-creating the server both happen while the lock is held.
    if (forwardTo(paths))
        return false;

    // Nobody answered: what is there is left over from a crash.
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket to the current user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    // Without a socket the program still runs, as the only instance it knows of.
    server_->listen(name_);
    if (locked)
        lock.unlock();
    return true;
}

bool SingleInstance::forwardTo(const QStringList& paths)
{
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    QJsonArray message{QStringLiteral("activate")};
    for (const QString& p : paths)
        message.append(p);
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact));
    socket.flush();
    // Waits until everything is written or a wait times out.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kWriteTimeoutMs)) {
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWriteTimeoutMs);
    // True once connected, even when the message could not be written in full.
    return true;
}

void SingleInstance::acceptConnections()
{
    // All pending connections are taken in one call.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [socket] {
            QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
            if (buffer.size() > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            socket->setProperty(kBufferProperty, buffer);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finishConnection(socket); });
        // Bytes that arrived before the readyRead connection existed are stored here.
        if (socket->bytesAvailable() > 0)
            socket->setProperty(kBufferProperty, socket->readAll());
        // A client that is already unconnected is finished at once.
        if (socket->state() == QLocalSocket::UnconnectedState)
            finishConnection(socket);
    }
}

void SingleInstance::finishConnection(QLocalSocket* socket)
{
    // The sorvaneDone flag makes a second call for the same socket do nothing.
    if (socket->property("sorvaneDone").toBool())
        return;
    socket->setProperty("sorvaneDone", true);
    const QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    // deleteLater, because this may run inside the socket's own disconnected signal.
    socket->deleteLater();
    // Invalid JSON or a non-array gives an empty array, which is ignored.
    const QJsonArray message = QJsonDocument::fromJson(buffer).array();
    if (message.isEmpty() || message.first().toString() != QLatin1String("activate"))
        return;
    QStringList paths;
    for (qsizetype i = 1; i < message.size(); ++i) {
        const QString p = message.at(i).toString();
        // Non-string entries convert to empty strings and are dropped with empty ones.
        if (!p.isEmpty())
            paths.append(p);
    }
    emit activationRequested(paths);
}
