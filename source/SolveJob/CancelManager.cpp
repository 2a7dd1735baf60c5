#include "SolveJob/CancelManager.h"

namespace CFDSolveJob {

CancelManager::CancelManager(QObject* parent) : QObject(parent)
{
    addChecker(new CancelCheckerCntrlCChecker(this));
}

void CancelManager::addChecker(CancelCheckerAbstract* checker)
{
    const std::scoped_lock lock(mutex_);
    connect(checker, &CancelCheckerAbstract::cancelRequested, this, &CancelManager::cancelRequested);
    connect(this, &CancelManager::cancelRequested, checker, &CancelCheckerAbstract::stop);
    checkers_.emplace_back(checker);
}

void CancelManager::addFileChecker(const std::string& path, ExistingCancelFile existing)
{
    addChecker(new CancelCheckerFileChecker(path, existing, this));
}

void CancelManager::addTimeOutChecker(std::chrono::milliseconds limit)
{
    addChecker(new CancelCheckerTimeOut(limit, this));
}

void CancelManager::addFolderChecker()
{
    addChecker(new CancelCheckerFolderChecker(this));
}

void CancelManager::startCheckers()
{
    const std::scoped_lock lock(mutex_);
    for (const auto& checker : checkers_)
        if (checker)
            checker->start();
}

void CancelManager::stopCheckers()
{
    const std::scoped_lock lock(mutex_);
    for (const auto& checker : checkers_)
        if (checker)
            checker->stop();
}

} // namespace CFDSolveJob
