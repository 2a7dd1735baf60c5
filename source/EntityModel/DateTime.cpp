#include "EntityModel/DateTime.h"

#include <fmt/chrono.h>

namespace EntityModel::DateTime {

std::string dateFromTimeStr(std::time_t time, char separator)
{
    return fmt::format("{0:%Y}{1}{0:%m}{1}{0:%d}", fmt::localtime(time), separator);
}

std::string timeFromTimeStr(std::time_t time, bool withSeconds, char separator)
{
    const std::string text = fmt::format("{0:%H}{1}{0:%M}{1}{0:%S}", fmt::localtime(time), separator);
    return withSeconds ? text : text.substr(0, text.rfind(separator));
}

std::string dateNowStr(char separator)
{
    return dateFromTimeStr(std::time(nullptr), separator);
}

std::string timeNowStr(bool withSeconds, char separator)
{
    return timeFromTimeStr(std::time(nullptr), withSeconds, separator);
}

std::string dateTimeNowStr(bool withSeconds, char dateSeparator, char timeSeparator)
{
    const std::time_t now = std::time(nullptr);
    return dateFromTimeStr(now, dateSeparator) + ' ' + timeFromTimeStr(now, withSeconds, timeSeparator);
}

} // namespace EntityModel::DateTime
