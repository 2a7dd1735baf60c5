#include "ServiceGUI/ServiceInstance.h"

#include "ServiceGUI/ServiceTypeWidget.h"

#include <QTcpSocket>
#include <QTimer>

namespace ServiceGUI {

ServiceInstanceAbstract::ServiceInstanceAbstract(ServiceTypeWidget* type, const Address& address)
    : QObject(type), type_(type), address_(address)
{
}

void ServiceInstanceAbstract::setAddress(const Address& address)
{
    address_ = address;
    addressChanged();
    emit stateChanged();
    if (probeTimer_)
        probe();
}

void ServiceInstanceAbstract::setProbeInterval(int intervalMs)
{
    if (intervalMs <= 0) {
        delete probeTimer_;
        probeTimer_ = nullptr;
        return;
    }
    if (!probeTimer_) {
        probeTimer_ = new QTimer(this);
        connect(probeTimer_, &QTimer::timeout, this, &ServiceInstanceAbstract::probe);
    }
    probeTimer_->start(intervalMs);
    probe();
}

void ServiceInstanceAbstract::probe()
{
    if (probeSocket_)
        return; // the last one has not ended yet
    probeSocket_ = new QTcpSocket(this);
    const auto finish = [this](bool reached) {
        setReady(reached);
        probeSocket_->abort();
        probeSocket_->deleteLater();
        probeSocket_ = nullptr;
        probed(reached);
    };
    connect(probeSocket_, &QTcpSocket::connected, this, [finish] { finish(true); });
    connect(probeSocket_, &QTcpSocket::errorOccurred, this, [finish] { finish(false); });
    probeSocket_->connectToHost(address_.host, static_cast<quint16>(address_.port));
}

void ServiceInstanceAbstract::setReady(bool ready)
{
    if (ready == ready_)
        return;
    ready_ = ready;
    emit stateChanged();
}

void ServiceInstanceAbstract::setStatusText(const QString& text)
{
    if (text == status_)
        return;
    status_ = text;
    emit stateChanged();
}

} // namespace ServiceGUI
