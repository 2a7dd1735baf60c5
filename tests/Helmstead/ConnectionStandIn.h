#pragma once

#include <QObject>

/// Stands in for a solver queue's connection: it reports job counts and connection states as one does.
class ConnectionStandIn : public QObject {
    Q_OBJECT

public:
    void report(int count) { emit updateRunningJobs(count); }
    void changeState(int state) { emit onConnectionStateChange(state); }

signals:
    void updateRunningJobs(int count);
    void onConnectionStateChange(int state);
};
