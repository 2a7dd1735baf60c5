#pragma once

#include <QLockFile>

#include <chrono>
#include <string>

namespace NestrelNS {

/// Keeps a second run off a model, through the file "<model>~". However long it is held, it is taken from its holder
/// only when that process is gone.
class ModelFileLock {
public:
    explicit ModelFileLock(const std::string& modelPath) : file_(QString::fromStdString(modelPath + '~'))
    {
        file_.setStaleLockTime(0);
    }

    bool tryLock(std::chrono::milliseconds wait) { return file_.tryLock(static_cast<int>(wait.count())); }

    /// "Nestrel [4711] on node7"; empty when that is not known.
    std::string holder() const
    {
        qint64 process = -1;
        QString host;
        QString program;
        if (!file_.getLockInfo(&process, &host, &program))
            return {};
        return QString("%1 [%2] on %3").arg(program, QString::number(process), host).toStdString();
    }

private:
    QLockFile file_;
};

} // namespace NestrelNS
