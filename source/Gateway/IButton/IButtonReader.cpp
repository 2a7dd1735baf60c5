#include "Gateway/IButton/IButtonReader.h"

#include "Gateway/IButton/LoggerWalk.h"

#include <QDateTime>

#include <fmt/format.h>

#include <iostream>

namespace IButton {

std::string IButtonReader::lookup(const std::map<std::string, std::string>& map, const std::string& serial)
{
    const auto found = map.find(serial);
    return found == map.end() ? std::string{} : found->second;
}

int IButtonReader::getSampleRate(const std::string& serial) const
{
    const auto found = sampleRates_.find(serial);
    return found == sampleRates_.end() ? 0 : found->second;
}

std::string IButtonReader::curveText(std::int64_t start, std::int64_t interval, const std::vector<double>& values,
                                     const char* suffix)
{
    std::string text;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k)
            text += ',';
        const double hours = double(start + std::int64_t(k) * interval) / 3600.0;
        text += fmt::format("{:f},{:f}", hours, values[k]);
    }
    return text + suffix;
}

bool IButtonReader::readIButtonLoggers()
{
    serials_.clear();
    const std::size_t before = serials_.size();
    walkLoggers(
        bus_, errorText_, [this](int port, const RomId& rom) { readThermochron(port, rom); },
        [this](int port, const RomId& rom) { readHygrochron(port, rom); });
    return serials_.size() > before;
}

namespace {

std::string dayText(const CalendarTime& time)
{
    return fmt::format("{}/{}/{}", time.day, time.month, time.year);
}

} // namespace

void IButtonReader::readThermochron(int port, const RomId& rom)
{
    DS1921State state{};
    state.status.rom = rom;
    const std::string serial = serialText(rom);
    if (!bus_.downloadDS1921(port, rom, state, std::cout)) {
        errorText_ += "\nError downloading device: " + serial;
        return;
    }
    serials_.push_back(serial);
    const DS1921Log& log = state.log;
    const std::vector<double> values(log.temperatures.begin(), log.temperatures.end());
    temperatureCurves_[serial] = curveText(log.firstSample, log.interval, values, " <m,C>");
    startDates_[serial] = dayText(secondsToDate(log.firstSample));
    endDates_[serial] = dayText(secondsToDate(log.firstSample + log.interval * std::int64_t(values.size())));

    std::int64_t start = state.status.missionStart;
    if (start == 0) {
        // Not started yet: it starts after the delay, at the next whole minute.
        start = state.status.computerTime + std::int64_t(state.status.startDelay) * 60;
        if (start % 60 != 0)
            start += 60 - ((start % 60) + 60) % 60;
    }
    const CalendarTime begins = secondsToDate(start);
    startDateTimes_[serial] = fmt::format("{} {:02d}:{:02d}", dayText(begins), begins.hour, begins.minute);
    sampleRates_[serial] = state.status.sampleRate;
}

void IButtonReader::readHygrochron(int port, const RomId& rom)
{
    const std::string serial = serialText(rom);
    DS1923Config config;
    if (!bus_.readDS1923Config(port, rom, config)) {
        // Said, not skipped in silence: a logger that is on the adapter but missing from the read would look lost.
        errorText_ += "\nError reading the configuration of device: " + serial;
        return;
    }
    DS1923Config uncalibrated = config;
    uncalibrated.useHumidityCalibration = false;
    DS1923Log log{};
    if (!bus_.readDS1923Log(port, rom, uncalibrated, log)) {
        errorText_ += "\nError downloading device: " + serial;
        return;
    }
    serials_.push_back(serial);
    const QDateTime local(QDate(log.year, log.month, log.day), QTime(log.hour, log.minute, log.second), Qt::LocalTime);
    const std::int64_t start = local.isValid() ? local.toSecsSinceEpoch() : 0;
    if (!log.temperatures.empty())
        temperatureCurves_[serial] = curveText(start, log.interval, log.temperatures, " <m,C>");
    if (!log.humidities.empty())
        humidityCurves_[serial] = curveText(start, log.interval, log.humidities, " <m,%>");
    const auto local_ = [](std::int64_t seconds, const char* format) {
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).toString(format).toStdString();
    };
    startDates_[serial] = local_(start, "d/M/yyyy");
    endDates_[serial] = local_(start + std::int64_t(log.totalSamples) * log.interval, "d/M/yyyy");
    startDateTimes_[serial] = local_(start, "d/M/yyyy hh:mm");
    sampleRates_[serial] = log.interval / 60;
}

} // namespace IButton
