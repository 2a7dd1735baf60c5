#include "Ventrix/Settings/SettingsText.h"

#include "Foundation/Streams/Lines.h"

#include <algorithm>

namespace Ventrix {
namespace {

std::string indent(std::size_t blanks, std::string_view text)
{
    return std::string(blanks, ' ').append(text);
}

} // namespace

bool SettingsText::heading(std::string_view text) const
{
    return (!reading() || CustomStreams::peekLine(record_.in()) == indent(2, text)) && record_.title(text);
}

bool SettingsText::text(std::string_view headingText, std::string& value) const
{
    if (!heading(headingText))
        return false;
    if (!reading())
        return record_.heading(value);
    const std::string line = record_.readWholeLine();
    value = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    return true;
}

bool SettingsText::yesNo(std::string_view headingText, bool& value) const
{
    const bool found = heading(headingText);
    if (found)
        choice(Ventrix::yesNo(value));
    return found;
}

bool SettingsText::onOff(std::string_view headingText, bool& value) const
{
    const bool found = heading(headingText);
    if (found)
        choice(Ventrix::onOff(value), true);
    return found;
}

void SettingsText::choice(WordFlag flag, bool unlessOpposite) const
{
    if (!reading())
        record_.heading(flag.value ? flag.whenTrue : flag.whenFalse);
    else if (unlessOpposite)
        flag.value = record_.readWholeLine() != indent(4, flag.whenFalse);
    else
        flag.value = record_.readWholeLine() == indent(4, flag.whenTrue);
}

bool SettingsText::comesNext(std::string_view prefix) const
{
    return !reading() || CustomStreams::peekLine(record_.in()).starts_with(indent(4, prefix));
}

void SettingsText::skipObsolete(std::string_view prefix) const
{
    if (reading() && comesNext(prefix))
        record_.readWholeLine();
}

bool SettingsText::flag(std::string_view key, bool& value, std::string_view prefix) const
{
    const bool found = comesNext(prefix.empty() ? key : prefix);
    if (found)
        requiredFlag(key, value);
    return found;
}

bool SettingsText::flagAnywhereInLine(std::string_view key, bool& value) const
{
    const bool found = !reading() || CustomStreams::peekLine(record_.in()).find(key) != std::string::npos;
    if (found)
        requiredFlag(key, value);
    return found;
}

void SettingsText::requiredFlag(std::string_view key, bool& value) const
{
    choice({value, std::string(key) + "= Yes", std::string(key) + "= No"});
}

void SettingsText::linearSolverName(std::string& name, std::string_view prefix, std::string_view fallback) const
{
    if (comesNext(prefix) && !record_.lenient("Linear Solver=", name))
        name = fallback;
}

} // namespace Ventrix
