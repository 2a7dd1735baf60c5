#pragma once

#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

namespace ServiceGUI {

class ServiceTypeWidget;

/// Where one server of a service runs: a row of its type's list. Whether it answers is told by the kind of
/// instance that its service's client gives; a plain row answers nothing.
class ServiceInstanceAbstract : public QObject {
    Q_OBJECT

public:
    struct Address {
        QString host = "localhost";
        int port = 0;
        bool secure = false;
        bool ignoreSslErrors = false;
    };

    ServiceInstanceAbstract(ServiceTypeWidget* type, const Address& address);

    /// Its service type.
    ServiceTypeWidget* parent() const { return type_; }
    QString name() const { return QString("%1:%2").arg(address_.host).arg(address_.port); }
    const Address& address() const { return address_; }
    void setAddress(const Address& address);
    QString hostName() const { return address_.host; }
    int port() const { return address_.port; }
    bool usesSSL() const { return address_.secure; }
    bool ignoreSSLErrors() const { return address_.ignoreSslErrors; }

    /// Whether it can be used now: while it is probed, whether it answered the last probe.
    virtual bool isReady() const { return ready_; }
    /// Tries to reach its port every `intervalMs`, and at once; 0 stops.
    void setProbeInterval(int intervalMs);
    /// The state that it shows, such as that of its store connection.
    virtual void setStatusText(const QString& text);
    QString statusText() const { return status_; }

signals:
    void stateChanged();

protected:
    /// Called when the row's address has changed, before its state is told.
    virtual void addressChanged() {}
    /// Called after each probe, with whether its port answered.
    virtual void probed(bool) {}

private:
    void probe();
    void setReady(bool ready);

    ServiceTypeWidget* type_;
    Address address_;
    QString status_;
    bool ready_ = false;
    QTimer* probeTimer_ = nullptr;
    QTcpSocket* probeSocket_ = nullptr;
};

} // namespace ServiceGUI
