#pragma once

#include "SolveJob/CancelCheckers.h"

#include <QPointer>

#include <mutex>
#include <vector>

namespace CFDSolveJob {

/// Turns every way of asking a job to stop into one signal, which comes from the event loop of the manager's thread.
/// It answers to SIGINT and SIGTERM from its construction on. The first request stops all checkers.
class CancelManager : public QObject {
    Q_OBJECT

public:
    explicit CancelManager(QObject* parent = nullptr);

    /// The checker is not owned, and may be deleted at any time.
    void addChecker(CancelCheckerAbstract* checker);
    void addFileChecker(const std::string& path, ExistingCancelFile existing = ExistingCancelFile::Stale);
    void addTimeOutChecker(std::chrono::milliseconds limit);
    void addFolderChecker();

public slots:
    void startCheckers();
    /// From any thread.
    void stopCheckers();

signals:
    void cancelRequested(QString message);

private:
    std::recursive_mutex mutex_;
    std::vector<QPointer<CancelCheckerAbstract>> checkers_;
};

} // namespace CFDSolveJob
