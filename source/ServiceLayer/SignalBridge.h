#pragma once

#include <QObject>

class QSocketNotifier;

/// Turns SIGTERM, SIGINT and SIGHUP into Qt signals on the thread that made it. One may exist at a time.
class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override;

signals:
    void terminateRequested();
    void hangUpRequested();

private:
    void readSignal();
    QSocketNotifier* notifier_ = nullptr;
};
