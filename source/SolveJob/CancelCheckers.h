#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <string>

namespace CFDSolveJob {

/// One source of requests to stop a job.
class CancelCheckerAbstract : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    virtual void start() = 0;
    /// From any thread.
    virtual void stop() = 0;

signals:
    void cancelRequested(QString message);
};

/// Requests at every SIGINT or SIGTERM for as long as it lives, started or not.
class CancelCheckerCntrlCChecker final : public CancelCheckerAbstract {
public:
    explicit CancelCheckerCntrlCChecker(QObject* parent = nullptr);
    ~CancelCheckerCntrlCChecker() override;

    void start() override {}
    void stop() override {}
};

/// A checker that a timer drives.
class TimedCancelChecker : public CancelCheckerAbstract {
public:
    void stop() override;

protected:
    explicit TimedCancelChecker(QObject* parent) : CancelCheckerAbstract(parent), timer_(new QTimer(this)) {}

    QTimer* const timer_;
};

/// What a cancel file that is already there when its checker is made stands for.
enum class ExistingCancelFile {
    Stale,  ///< an earlier run left it: it is removed
    Request ///< whoever started this run has cleared earlier ones, so it asks this run to stop
};

/// Requests once when a file appears, and takes the file away.
class CancelCheckerFileChecker final : public TimedCancelChecker {
public:
    CancelCheckerFileChecker(std::string path, ExistingCancelFile existing, QObject* parent = nullptr);
    void start() override { timer_->start(); }

private:
    void checkFile();

    std::string path_;
};

/// Requests once when a folder that the run holds (`FileSystem::FolderGuard`) is renamed or deleted.
class CancelCheckerFolderChecker final : public TimedCancelChecker {
public:
    explicit CancelCheckerFolderChecker(QObject* parent = nullptr);
    void start() override { timer_->start(); }

private:
    void checkFolders();
};

/// Requests once when that much time has passed since its start.
class CancelCheckerTimeOut final : public TimedCancelChecker {
public:
    explicit CancelCheckerTimeOut(std::chrono::milliseconds limit, QObject* parent = nullptr);
    void start() override;

private:
    void waitForRest();
    void timeOut();

    std::chrono::milliseconds limit_;
    std::chrono::milliseconds rest_{};
};

} // namespace CFDSolveJob
