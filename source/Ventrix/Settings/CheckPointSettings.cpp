#include "Ventrix/Settings/CheckPointSettings.h"

#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

namespace {

constexpr const char* countError = "Failed To Read Number Of Checkpoints";
constexpr const char* intervalError = "Failed To Read Checkpoint Iteration Interval";

/// An interval that is not set has no line. A negative one reads as not set.
template <class T>
void describeInterval(const SettingsText& text, std::string_view key, std::string_view error,
                      std::optional<T>& interval)
{
    T value = interval.value_or(-1);
    if (!text.reading()) {
        if (interval)
            text.value(key, error, value);
    } else if (text.optionalValue(key, error, value) && value >= 0) {
        interval = value;
    } else {
        interval.reset();
    }
}

void readOlderForm(const SettingsText& text, CheckPointSettings& settings)
{
    text.value("Count:", countError, settings.numberOfCheckPoints);
    int interval = 0;
    if (!text.optionalValue("Interval:", intervalError, interval))
        text.record().readWholeLine();
    if (interval > 0)
        settings.iterationInterval = interval;
}

/// Their values are not used.
void skipOldestForm(const SettingsText& text)
{
    std::string ignored;
    text.text("Check Point Count", ignored);
    text.text("Check Point Interval", ignored);
}

} // namespace

void CheckPointSettings::describe(const SettingsText& text)
{
    if (text.reading())
        numberOfCheckPoints = 0;
    if (!text.heading("Check Points")) {
        iterationInterval.reset();
        return skipOldestForm(text);
    }
    if (text.reading() && text.comesNext("Count: "))
        return readOlderForm(text, *this);

    if (!text.optionalValue("Number Of Check Points:", countError, numberOfCheckPoints))
        text.record().readWholeLine();
    if (numberOfCheckPoints < 1)
        return;
    if (text.reading())
        compress = !text.comesNext("Compress: ") || text.record().readWholeLine().find("No") == std::string::npos;
    else
        text.value("Compress:", {}, yesNo(compress));
    describeInterval(text, "Iteration Interval:", intervalError, iterationInterval);
    describeInterval(text, "Time Interval:", "Failed To Read Checkpoint Time Interval", elapsedTimeInterval);
}

} // namespace Ventrix
