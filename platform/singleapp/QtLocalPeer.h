#pragma once

#include <QObject>
#include <QString>

// The sending side of a single-instance id: tells whether a process holds the id and sends it
// text messages. It only probes: it never takes the id itself, so a program may probe another
// program's id (the installer the client's) without keeping that program from starting.
class QtLocalPeer : public QObject {
    Q_OBJECT
public:
    explicit QtLocalPeer(QObject* parent = nullptr, const QString& appId = QString());
    // The holder of the id among the processes whose runtime folder is runtimeDir (another home's).
    QtLocalPeer(QObject* parent, const QString& appId, const QString& runtimeDir);

    QString applicationId() const { return id; }
    // True when another process holds the id now.
    bool isClient() const;
    // Sends to the process holding the id; true once it confirmed receipt within timeout ms.
    bool sendMessage(const QString& message, int timeout) const;

    // The socket a holder of the id listens on, in the current user's runtime folder.
    static QString socketPathFor(const QString& id);
    // The current user's runtime folder, or the temporary folder when the system names none.
    static QString runtimeFolder();
    static QString socketPathIn(const QString& runtimeDir, const QString& id);
    // A message as it travels: a 32-bit big-endian length and that many bytes of UTF-8.
    static QByteArray frame(const QString& message);
    static constexpr char kAck = 'A';
    static constexpr quint32 kMaxMessageBytes = 1 << 20;

private:
    QString id;
    QString socketPath;
};
