#pragma once

#include <QDateTime>

#include <string>

namespace CommandProcessor {

/// A CSV file that gains a row for each command that returns, run after run. One that cannot be written is done
/// without.
class PerformanceRecord {
public:
    /// Writes the heading when the file is new.
    explicit PerformanceRecord(std::string filePath);

    void startEntry() { start_ = QDateTime::currentDateTime(); }
    void finishEntry(const std::string& commandName, bool passed) const;

private:
    void append(const std::string& line) const;

    std::string filePath_;
    QDateTime start_;
};

} // namespace CommandProcessor
