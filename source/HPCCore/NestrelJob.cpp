#include "HPCCore/NestrelJob.h"

#include "HPCServices/HandShake.h"
#include "HPCServices/SolveArchive.h"
#include "ServiceLayer/PrivateData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace HPCServices {

namespace {

/// A child in a process group of its own, on the given cores, that is told to stop (SIGTERM) when the queue dies,
/// however it dies: Nestrel passes that on to what it starts in turn.
class GroupProcess : public QProcess {
public:
    GroupProcess(std::vector<int> cores, int output, QObject* parent)
        : QProcess(parent), cores_(std::move(cores)), parent_(::getpid()), output_(output),
          umask_(PrivateData::startedUmask())
    {
    }

protected:
    // Between fork and exec: system calls only.
    void setupChildProcess() override
    {
        if (output_ >= 0) {
            ::dup2(output_, STDOUT_FILENO);
            ::dup2(output_, STDERR_FILENO);
        }
        // Nestrel writes beside the model, in its user's folder, as the queue was asked to: not as the queue keeps its
        // own data.
        ::umask(umask_);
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
    int output_; ///< where Nestrel writes what it says, opened by the queue
    mode_t umask_;
};

QString stem(const QString& modelFile)
{
    const QFileInfo info(modelFile);
    return info.path() + "/" + info.completeBaseName();
}

/// A folder of this account's own, that only it may enter, for the hand-shake's socket: made afresh under the runtime
/// folder (the temporary folder without one) with a name no one can take first. Empty when it cannot be made.
QString makeSocketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base = runtime.isEmpty() || !QFileInfo(runtime).isDir() ? QDir::tempPath() : runtime;
    QByteArray pattern = (base + "/orvix-queue-XXXXXX").toLocal8Bit();
    if (!::mkdtemp(pattern.data()))
        return {};
    struct stat info {};
    // mkdtemp makes it 0700 and ours; checked all the same, since everything rests on it.
    if (::lstat(pattern.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077)) {
        ::rmdir(pattern.constData());
        return {};
    }
    return QString::fromLocal8Bit(pattern);
}

/// A file beside the model, made anew for this run: what was there by that name is removed first, and a name that
/// someone made again meanwhile (a link to another file, say) is not followed. -1 when it cannot be made.
int createAnew(const QString& path)
{
    const QByteArray name = path.toLocal8Bit();
    ::unlink(name.constData());
    return ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0666 & ~PrivateData::startedUmask());
}

/// Whether `path` is a plain file that this account made (Nestrel, run by the queue, writes it): a link, or a file of
/// another account put there by the name, is not read.
/// How long a queue that stops waits for a running Nestrel to save and pack what it solved: within systemd's 90 s.
constexpr int stopWaitMs = 60000;

bool isOwnPlainFile(int descriptor)
{
    struct stat info {};
    return descriptor >= 0 && ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

} // namespace

NestrelJob::NestrelJob(QObject* parent) : QueueJob(parent) {}

NestrelJob::~NestrelJob()
{
    if (isProcessRunning()) {
        // The queue stops (SIGTERM, or its last job goes): Nestrel is told to stop as when the queue dies, and keeps
        // what it solved, packed into the archive, which frees the archive's lock. Only one that does not end in
        // time is killed, leaving the archive as it was added.
        process_->disconnect(this);
        const auto group = -static_cast<pid_t>(process_->processId());
        ::kill(group, SIGTERM);
        if (!process_->waitForFinished(stopWaitMs)) {
            ::kill(group, SIGKILL);
            process_->waitForFinished(5000);
        }
    }
    cleanUp();
}

const QString& NestrelJob::nestrelProgram()
{
    static const QString program = QCoreApplication::applicationDirPath() + "/Nestrel";
    return program;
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
    // Made, never opened through a link: a name that is there already asks Nestrel to stop as well.
    const int cancel = ::open((stem(modelFile) + ".cancel").toLocal8Bit().constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (cancel < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(cancel, "cancel\n", 7);
    ::close(cancel);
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
    killed_ = false;
    endedStopped_.reset();
    // Stale files of an earlier run would be taken for this one's.
    QFile::remove(exitCodeFileOf(modelFile_));
    QFile::remove(stem(modelFile_) + ".cancel");
    QFile::remove(progressFileOf(modelFile_));
    progress_.emplace(progressFileOf(modelFile_).toStdString());

    socketFolder_ = makeSocketFolder();
    if (socketFolder_.isEmpty())
        throw std::runtime_error("Cannot make a private folder for the hand-shake with Nestrel under " +
                                 QDir::tempPath().toStdString());
    socketPath_ = socketFolder_ + "/nestrel";
    handShake_ = new QLocalServer(this);
    handShake_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!handShake_->listen(socketPath_)) {
        const std::string path = socketPath_.toStdString();
        cleanUp();
        throw std::runtime_error("Cannot listen for Nestrel on " + path);
    }
    connect(handShake_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = handShake_->nextPendingConnection())
            serveHandShake(socket);
    });

    const int output = createRunLog();
    if (output < 0) {
        cleanUp();
        throw std::runtime_error("Cannot write " + runLogFile().toStdString());
    }
    process_ = new GroupProcess(cores_, output, this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(getServerNameVariable(), getServerName());
    environment.insert(getJobVariable(), getJobId());
    process_->setProcessEnvironment(environment);
    process_->setWorkingDirectory(QFileInfo(modelFile_).path());
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardOutputFile(QProcess::nullDevice()); // then the log, in the child
    connect(process_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &NestrelJob::onFinished);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            cleanUp();
            fail("Nestrel could not be started (" + nestrelProgram() + "): " + process_->errorString());
        }
    });
    progressTimer_ = new QTimer(this);
    connect(progressTimer_, &QTimer::timeout, this, &NestrelJob::readProgress);
    progressTimer_->start(250);

    const QString& program = nestrelProgram();
    const std::string encoded = HandShake::encodeServerText(socketPath_.toStdString());
    // The model is the second value of -cfdSolve itself; the rest comes over the socket.
    process_->start(program, {"-cfdSolve", QString::fromStdString(encoded), modelFile_});
    ::close(output);
    if (process_->waitForStarted(5000))
        changeState(JobState::Running);
}

int NestrelJob::createRunLog() const
{
    return createAnew(runLogFile());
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
    // Read through the descriptor that was checked: a link at the name (O_NOFOLLOW fails on it), or a file of another
    // account put there, is not followed, nor one swapped in after the check.
    const int file = ::open(progressFileOf(modelFile_).toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0 && errno == ENOENT)
        return; // Nestrel has not made it yet
    if (!isOwnPlainFile(file)) {
        if (file >= 0)
            ::close(file);
        progress_.reset();
        showMessage(Tools::Progress::LogLevel::Warning,
                    "The progress file of the solve is not Nestrel's, and is not read: " + progressFileOf(modelFile_));
        return;
    }
    std::vector<Tools::Progress::ProgressInfo> records;
    try {
        records = progress_->readNew(file);
    } catch (const std::exception& failure) {
        ::close(file);
        progress_.reset(); // a damaged file is followed no further
        showMessage(Tools::Progress::LogLevel::Warning,
                    "The progress of the solve cannot be read: " + QString::fromUtf8(failure.what()));
        return;
    }
    ::close(file);
    for (const Tools::Progress::ProgressInfo& record : records)
        if (const auto* exit = record.as<Tools::Progress::ExitCode>())
            endedStopped_ = exit->getData().second;
    if (!records.empty())
        writeProgress(records);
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
    killed_ = true;
    // Said in the job, whose user may have asked for the Stop first: a Nestrel whose solver had ended heeds none.
    showMessage(Tools::Progress::LogLevel::Warning,
                "Nestrel is ended at once (SIGKILL), as the job's Kill or Remove asks: the next solve of the model goes "
                "on from what the run had saved.");
    ::kill(-static_cast<pid_t>(process_->processId()), SIGKILL);
}

std::optional<int> NestrelJob::exitCodeOf(const QString& modelFile)
{
    std::optional<int> found;
    if (const int code = ::open(exitCodeFileOf(modelFile).toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        code >= 0) {
        QFile codeFile;
        bool read = false;
        if (isOwnPlainFile(code) && codeFile.open(code, QIODevice::ReadOnly)) {
            // Written whole in one write, its line end last: a file cut short says nothing.
            const QByteArray text = codeFile.read(64);
            const int value = text.trimmed().toInt(&read);
            if (read && text.endsWith('\n'))
                found = value;
        }
        codeFile.close();
        ::close(code);
    }
    return found;
}

bool NestrelJob::takeEndedRun()
{
    QString model;
    try {
        model = getNestrelModelFileName();
    } catch (const std::exception&) {
        return false;
    }
    // Nestrel writes its exit code once the run is over: its model given back, its archive packed and unlocked. A
    // run that the service started removed the file of any run before, so one that is there now is this run's.
    const std::optional<int> code = exitCodeOf(model);
    if (!code || QFileInfo::exists(model + '~'))
        return false;
    // Only a run that ended of itself: one that a stop ended, the service's own as it went (a kill of the service
    // stops its Nestrel too), was cut off by the service's end, and fails as such.
    std::optional<bool> stopped;
    try {
        CFDProgress::ProgressFileReader reader(progressFileOf(model).toStdString());
        if (const int file = ::open(progressFileOf(model).toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            isOwnPlainFile(file)) {
            for (const Tools::Progress::ProgressInfo& record : reader.readNew(file))
                if (const auto* exit = record.as<Tools::Progress::ExitCode>())
                    stopped = exit->getData().second;
            ::close(file);
        } else if (file >= 0) {
            ::close(file);
        }
    } catch (const std::exception&) {
        stopped.reset();
    }
    if (stopped.value_or(true))
        return false;
    if (HPCServices::isNestrelZipFile(model.toStdString())) {
        try {
            HPCServices::ExportedNestrelZipFile(model.toStdString()).check();
        } catch (const std::exception& damaged) {
            fail("Nestrel ended while the queue service was stopped, and its archive cannot be read: " +
                 QString::fromUtf8(damaged.what()));
            return true;
        }
    }
    modelFile_ = model;
    setExitCode(*code);
    if (const QString notBack = bringBackResults(); !notBack.isEmpty()) {
        fail(notBack);
        return true;
    }
    showMessage(Tools::Progress::LogLevel::Informational,
                "Nestrel ended while the queue service was stopped, with exit code " + QString::number(*code) +
                    ": the job takes its outcome.");
    finish(*code);
    return true;
}

void NestrelJob::onFinished(int exitCode, QProcess::ExitStatus status)
{
    readProgress();
    const std::optional<int> written = exitCodeOf(modelFile_);
    const bool fromFile = written.has_value();
    if (written)
        exitCode = *written;
    cleanUp();
    setExitCode(status == QProcess::NormalExit || fromFile ? exitCode : 128 + SIGKILL);
    const QString notBack = bringBackResults();
    // A Stop that came once the solver had ended was not heeded (Nestrel says so in the job): the run saved and
    // packed what it solved and ended of itself, its record of its end no stop, and the job is what that made it.
    // Called Cancelled, it would be solved again for nothing.
    const bool endedOfItself = !killed_ && fromFile && endedStopped_ == false;
    if (cancelled_ && endedOfItself && notBack.isEmpty())
        showMessage(Tools::Progress::LogLevel::Informational,
                    "The Stop came after the solve had ended: Nestrel saved and packed what it solved, and the job "
                    "takes the outcome of its run.");
    if (cancelled_ && !endedOfItself) {
        if (!notBack.isEmpty())
            showMessage(Tools::Progress::LogLevel::Error, notBack);
        changeState(JobState::Cancelled);
        return;
    }
    if (!notBack.isEmpty()) {
        fail(notBack);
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
    if (!socketFolder_.isEmpty()) {
        ::rmdir(socketFolder_.toLocal8Bit().constData());
        socketFolder_.clear();
    }
}

} // namespace HPCServices
