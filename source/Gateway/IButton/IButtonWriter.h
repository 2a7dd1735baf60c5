#pragma once

#include "Gateway/IButton/OneWire.h"

#include <QDateTime>

#include <string>

namespace IButton {

/// The settings of new logging missions, applied to every connected logger; or the clearing of every logger. The three
/// switches matter to the DS1923 only: a DS1921 logs temperature at its fixed resolution.
class IButtonWriter {
public:
    /// The longest start delay that a DS1921 holds, in minutes (about 45.5 days).
    static constexpr std::int64_t longestStartDelay = 65535;

    explicit IButtonWriter(OneWireBus& bus = oneWireBus());
    virtual ~IButtonWriter() = default;

    void setStartTimeAndSampleRate(const QDateTime& start, int minutes)
    {
        startTime_ = start;
        sampleRate_ = minutes;
    }
    void setStartTime(const QDateTime& start) { startTime_ = start; }
    void setSampleRate(int minutes) { sampleRate_ = minutes; }
    void setRecordTemperature(bool on) { recordTemperature_ = on; }
    void setRecordHumidity(bool on) { recordHumidity_ = on; }
    void setHighResolution(bool on) { highResolution_ = on; }
    const QDateTime& getStartTime() const { return startTime_; }
    int getSampleRate() const { return sampleRate_; }
    bool getRecordTemperature() const { return recordTemperature_; }
    bool getRecordHumidity() const { return recordHumidity_; }
    bool getHighResolution() const { return highResolution_; }
    std::string getErrorText() const { return errorText_; }

    /// True when at least one mission was started. A start further ahead than a DS1921 can wait is refused before any
    /// logger is touched.
    bool startMissions();
    /// True when at least one logger's memory was cleared.
    bool clearLoggers();

    /// Whole minutes from now to the start; 0 for a start in the past.
    std::int64_t startDelayMinutes() const;
    DS1923MissionSettings hygrochronSettings() const;
    static std::vector<ScriptStep> clearScript();

private:
    OneWireBus& bus_;
    std::string errorText_;
    QDateTime startTime_;
    int sampleRate_ = 2;
    bool recordTemperature_ = true;
    bool recordHumidity_ = false;
    bool highResolution_ = false;
};

} // namespace IButton
