#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One running player per user: the first start listens on a local socket; a later
// start hands its song paths to it and exits. A socket left behind by a crash answers
// no one: the next start removes it and becomes the first instance.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The per-user socket: in XDG_RUNTIME_DIR when set, else in the temporary folder
    // with the user id in its name.
    static QString defaultName();

    explicit SingleInstance(const QString& name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True: this process is the first instance and now listens. False: a running
    // instance took `paths` (absolute) and was asked to come to the front.
    bool claim(const QStringList& paths = {});
    bool isListening() const;
    QString name() const { return name_; }

signals:
    // Another start asked this one to come to the front and open `paths`.
    void activationRequested(const QStringList& paths);

private:
    bool forwardTo(const QStringList& paths);
    void acceptConnections();
    void finishConnection(QLocalSocket* socket);

    QString name_;
    QLocalServer* server_ = nullptr;
};
