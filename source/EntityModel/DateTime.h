#pragma once

#include <ctime>
#include <string>

/// Local dates, the year first, and 24-hour times: "2024/03/31" and "14:05:09".
namespace EntityModel::DateTime {

std::string dateFromTimeStr(std::time_t time, char separator = '/');
std::string timeFromTimeStr(std::time_t time, bool withSeconds = true, char separator = ':');
std::string dateNowStr(char separator = '/');
std::string timeNowStr(bool withSeconds = true, char separator = ':');
/// The date, a blank and the time.
std::string dateTimeNowStr(bool withSeconds = true, char dateSeparator = '/', char timeSeparator = ':');

} // namespace EntityModel::DateTime
