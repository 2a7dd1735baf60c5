#pragma once

#include <QLockFile>

#include <chrono>
#include <string>

namespace NestrelNS {

/// Keeps a second run off a model, through the file "<model>~". However long it is held, it is taken from its holder
/// only when that process is gone.
class ModelFileLock {
public:
    explicit ModelFileLock(const std::string& modelPath)
        : model_(QString::fromStdString(modelPath)), file_(model_ + '~')
    {
        file_.setStaleLockTime(0);
    }

    bool tryLock(std::chrono::milliseconds wait) { return file_.tryLock(static_cast<int>(wait.count())); }

    /// For the user: why the last try failed.
    std::string obstacle() const
    {
        qint64 process = -1;
        QString host;
        QString program;
        if (file_.getLockInfo(&process, &host, &program))
            return QString("Model file  %1 is locked by %2 [%3] on %4")
                .arg(model_, program, QString::number(process), host)
                .toStdString();
        // Text editors give their backups that name.
        if (file_.error() == QLockFile::LockFailedError)
            return model_.toStdString() + "~ has the name of the model's lock file, but is no lock. Move it away.";
        return "The lock file " + model_.toStdString() + "~ cannot be written.";
    }

private:
    QString model_;
    QLockFile file_;
};

} // namespace NestrelNS
