#include "HPCCore/NestrelJob.h"

#include "HPCServices/HandShake.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <csignal>

#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace HPCServices {

namespace {

/// A child in a process group of its own, on the given cores, that is told to stop (SIGTERM) when the queue dies,
/// however it dies: Nestrel passes that on to what it starts in turn.
class GroupProcess : public QProcess {
public:
    GroupProcess(std::vector<int> cores, QObject* parent)
        : QProcess(parent), cores_(std::move(cores)), parent_(::getpid())
    {
    }

protected:
    // Between fork and exec: system calls only.
    void setupChildProcess() override
    {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent_) // the queue died before that took effect
            ::_exit(EXIT_FAILURE);
        if (cores_.empty())
            return;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int core : cores_)
            CPU_SET(core, &set);
        ::sched_setaffinity(0, sizeof set, &set);
    }

private:
    std::vector<int> cores_;
    pid_t parent_;
};

QString stem(const QString& modelFile)
{
    const QFileInfo info(modelFile);
    return info.path() + "/" + info.completeBaseName();
}

QString socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

} // namespace

NestrelJob::NestrelJob(QObject* parent) : QueueJob(parent) {}

NestrelJob::~NestrelJob()
{
    if (isProcessRunning()) {
        process_->disconnect(this);
        ::kill(-static_cast<pid_t>(process_->processId()), SIGKILL);
        process_->waitForFinished(5000);
    }
    cleanUp();
}

QString NestrelJob::progressFileOf(const QString& modelFile)
{
    return stem(modelFile) + ".cfdprogress";
}
QString NestrelJob::exitCodeFileOf(const QString& modelFile)
{
    return stem(modelFile) + ".exitCode";
}
QString NestrelJob::logFileOf(const QString& modelFile)
{
    return stem(modelFile) + ".nestrel.log";
}
QStringList NestrelJob::runFilesOf(const QString& modelFile)
{
    return {progressFileOf(modelFile), exitCodeFileOf(modelFile), logFileOf(modelFile)};
}

void NestrelJob::writeCancelFile(const QString& modelFile)
{
    QFile cancel(stem(modelFile) + ".cancel");
    if (cancel.open(QIODevice::WriteOnly))
        cancel.write("cancel\n");
}

void NestrelJob::abandonRun()
{
    try {
        writeCancelFile(getNestrelModelFileName());
    } catch (const std::exception&) {
        // no model, no Nestrel to tell
    }
}

bool NestrelJob::isProcessRunning() const
{
    return process_ && process_->state() != QProcess::NotRunning;
}

int NestrelJob::processCount() const
{
    if (isProcessRunning())
        return static_cast<int>(std::max<std::size_t>(cores_.size(), 1)); // as -np says
    return std::max(numberOfCores(), 1);
}

void NestrelJob::start(const std::vector<int>& cores)
{
    modelFile_ = getNestrelModelFileName();
    if (!QFileInfo(modelFile_).isFile())
        throw std::runtime_error("Model File No longer Found : " + modelFile_.toStdString());
    cores_ = cores;
    cancelled_ = false;
    // Stale files of an earlier run would be taken for this one's.
    QFile::remove(exitCodeFileOf(modelFile_));
    QFile::remove(stem(modelFile_) + ".cancel");
    QFile::remove(progressFileOf(modelFile_));
    progress_.emplace(progressFileOf(modelFile_).toStdString());

    socketPath_ =
        socketFolder() + QStringLiteral("/orvix-queue-%1-%2").arg(QCoreApplication::applicationPid()).arg(getJobId());
    QLocalServer::removeServer(socketPath_);
    handShake_ = new QLocalServer(this);
    handShake_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!handShake_->listen(socketPath_))
        throw std::runtime_error("Cannot listen for Nestrel on " + socketPath_.toStdString());
    connect(handShake_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = handShake_->nextPendingConnection())
            serveHandShake(socket);
    });

    process_ = new GroupProcess(cores_, this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(getServerNameVariable(), getServerName());
    environment.insert(getJobVariable(), getJobId());
    process_->setProcessEnvironment(environment);
    process_->setWorkingDirectory(QFileInfo(modelFile_).path());
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardOutputFile(logFileOf(modelFile_));
    connect(process_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &NestrelJob::onFinished);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            cleanUp();
            fail("Nestrel could not be started: " + process_->errorString());
        }
    });
    progressTimer_ = new QTimer(this);
    connect(progressTimer_, &QTimer::timeout, this, &NestrelJob::readProgress);
    progressTimer_->start(250);

    const QString program = QCoreApplication::applicationDirPath() + "/Nestrel";
    const std::string encoded = HandShake::encodeServerText(socketPath_.toStdString());
    // The model is the second value of -cfdSolve itself; the rest comes over the socket.
    process_->start(program, {"-cfdSolve", QString::fromStdString(encoded), modelFile_});
    if (process_->waitForStarted(5000))
        changeState(JobState::Running);
}

void NestrelJob::serveHandShake(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto received = std::make_shared<std::string>();
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, received, answered] {
        *received += socket->readAll().toStdString();
        const std::size_t end = received->find('\n');
        if (end == std::string::npos)
            return;
        const std::string text = HandShake::decodeServerText(received->substr(0, end));
        received->erase(0, end + 1);
        if (!*answered && text == HandShake::greeting) {
            *answered = true;
            QStringList lines{
                QString::fromStdString(HandShake::identityLine(HandShake::ServerKind::QuorvaneSolverQueue)), "-np",
                QString::number(std::max<std::size_t>(cores_.size(), 1)), "-nt",
                QString::number(std::max<std::size_t>(cores_.size(), 1))};
            lines << solveOptions() << "-CFDProgress"
                  << "-exitCodeFile";
            socket->write(
                QByteArray::fromStdString(HandShake::encodeServerText(lines.join('\n').toStdString()) + "\n"));
        } else if (*answered && text == HandShake::acknowledgement) {
            socket->disconnectFromServer();
        }
    });
}

void NestrelJob::readProgress()
{
    if (!progress_)
        return;
    try {
        std::vector<Tools::Progress::ProgressInfo> records = progress_->readNew();
        if (!records.empty())
            writeProgress(records);
    } catch (const std::exception& failure) {
        progress_.reset(); // a damaged file is followed no further
        showMessage(Tools::Progress::LogLevel::Warning,
                    "The progress of the solve cannot be read: " + QString::fromUtf8(failure.what()));
    }
}

void NestrelJob::stop(const QString& reason)
{
    if (!isProcessRunning()) {
        QueueJob::stop(reason);
        return;
    }
    cancelled_ = true;
    // Nestrel run for a queue takes a cancel file that is already there when it starts as a request too: once will do.
    writeCancelFile(modelFile_);
}

void NestrelJob::kill(const QString& reason)
{
    if (!isProcessRunning()) {
        QueueJob::kill(reason);
        return;
    }
    cancelled_ = true;
    ::kill(-static_cast<pid_t>(process_->processId()), SIGKILL);
}

void NestrelJob::onFinished(int exitCode, QProcess::ExitStatus status)
{
    readProgress();
    QFile codeFile(exitCodeFileOf(modelFile_));
    bool fromFile = false;
    if (codeFile.open(QIODevice::ReadOnly)) {
        const int code = codeFile.readAll().trimmed().toInt(&fromFile);
        if (fromFile)
            exitCode = code;
    }
    cleanUp();
    setExitCode(status == QProcess::NormalExit || fromFile ? exitCode : 128 + SIGKILL);
    if (cancelled_) {
        changeState(JobState::Cancelled);
        return;
    }
    if (status != QProcess::NormalExit && !fromFile) {
        fail("Nestrel ended abnormally");
        return;
    }
    finish(exitCode);
}

void NestrelJob::cleanUp()
{
    if (progressTimer_)
        progressTimer_->stop();
    if (handShake_) {
        handShake_->close();
        handShake_->deleteLater();
        handShake_ = nullptr;
        QLocalServer::removeServer(socketPath_);
    }
}

} // namespace HPCServices
