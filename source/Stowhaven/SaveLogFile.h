#pragma once

#include <QDateTime>
#include <QString>

#include <array>

namespace DavoroDED {

/// The stamps of a model's save log, by their numbers in the file's users.
enum class SaveLogField { LocalSave = 0, Upload = 1, Download = 2 };

/// A model's save log: "saveLog.ini" in its cache folder, with the last local save, upload and download and whether
/// the model is being solved in a queue. It is read when made and written, aside and renamed, when destroyed, so
/// another object for the same folder, in this process or another, reads back what this one stamped.
class SaveLogFile {
public:
    explicit SaveLogFile(const QString& folder);
    ~SaveLogFile();
    SaveLogFile(const SaveLogFile&) = delete;
    SaveLogFile& operator=(const SaveLogFile&) = delete;

    /// Reads the file again; a missing or unreadable one gives no stamps.
    void loadFile();
    /// False when the file cannot be written, as when its folder does not exist.
    bool writeToFile();
    void updateFieldWithCurrentDate(SaveLogField field);
    void updateFieldWithCurrentDate(int field) { updateFieldWithCurrentDate(static_cast<SaveLogField>(field)); }
    /// Invalid when the field holds no stamp.
    QDateTime getDateTimefromField(SaveLogField field) const;
    QDateTime getDateTimefromField(int field) const { return getDateTimefromField(static_cast<SaveLogField>(field)); }
    void setSolvingInQueue(bool solving);
    bool isSolvingInQueue() const { return solvingInQueue_; }

private:
    QString path_;
    std::array<QDateTime, 3> stamps_;
    bool solvingInQueue_ = false;
    bool changed_ = false;
};

} // namespace DavoroDED
