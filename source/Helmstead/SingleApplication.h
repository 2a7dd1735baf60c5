#pragma once

#include <QApplication>
#include <QPointer>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

namespace SharedTools {

/// An application of which one process a user runs under one id. The first to take the id's lock file in the user's
/// runtime folder is the instance: it listens on a local socket that only its user may open, beside the lock. The
/// others send it plain texts, which it acknowledges before it hands them on, so that one that ends the instance at
/// once is still answered. A killed instance leaves a stale lock, which the next start takes over. A message that comes
/// before anything takes `messageReceived` (while the program builds its window, whose clients may wait for their
/// servers in an event loop of their own) is kept, and handed on once something connects to it.
class QtSingleApplication : public QApplication {
    Q_OBJECT

public:
    QtSingleApplication(const QString& id, int& argc, char** argv);
    ~QtSingleApplication() override;

    /// Whether another living process holds the id.
    bool isRunning();
    /// Takes the id and listens. False when another process holds it.
    bool becomeInstance();
    /// False when this process is the instance, or the instance did not acknowledge within the time.
    bool sendMessage(const QString& message, int timeoutMs);
    /// Raised and activated on each message, when it is shown; `activate` false only raises it.
    void setActivationWindow(QWidget* window, bool activate = true);
    QString id() const { return id_; }
    /// The socket's path.
    QString serverName() const;

signals:
    void messageReceived(const QString& message);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    void slot_newConnection();
    void handOn(const QString& message);

    QString id_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QPointer<QWidget> window_;
    bool activate_ = false;
    QStringList kept_; ///< received before anything took them
};

} // namespace SharedTools
