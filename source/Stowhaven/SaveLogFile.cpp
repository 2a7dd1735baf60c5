#include "Stowhaven/SaveLogFile.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace DavoroDED {

namespace {

constexpr const char* keys[] = {"LastLocalSave", "LastUpload", "LastDownload"};

} // namespace

SaveLogFile::SaveLogFile(const QString& folder) : path_(folder + "/saveLog.ini")
{
    loadFile();
}

SaveLogFile::~SaveLogFile()
{
    if (changed_)
        writeToFile();
}

void SaveLogFile::loadFile()
{
    stamps_ = {};
    solvingInQueue_ = false;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        for (std::size_t i = 0; i < stamps_.size(); ++i)
            if (key == keys[i])
                stamps_[i] = QDateTime::fromString(value, Qt::ISODateWithMs);
        if (key == "SolvingInQueue")
            solvingInQueue_ = value == "true";
    }
}

bool SaveLogFile::writeToFile()
{
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "[SaveLog]\n";
    for (std::size_t i = 0; i < stamps_.size(); ++i)
        if (stamps_[i].isValid())
            out << keys[i] << '=' << stamps_[i].toString(Qt::ISODateWithMs) << '\n';
    out << "SolvingInQueue=" << (solvingInQueue_ ? "true" : "false") << '\n';
    out.flush();
    if (!file.commit())
        return false;
    changed_ = false;
    return true;
}

void SaveLogFile::updateFieldWithCurrentDate(SaveLogField field)
{
    stamps_[static_cast<std::size_t>(field)] = QDateTime::currentDateTime();
    changed_ = true;
}

QDateTime SaveLogFile::getDateTimefromField(SaveLogField field) const
{
    const auto index = static_cast<std::size_t>(field);
    return index < stamps_.size() ? stamps_[index] : QDateTime();
}

void SaveLogFile::setSolvingInQueue(bool solving)
{
    solvingInQueue_ = solving;
    changed_ = true;
}

} // namespace DavoroDED
