#include "EntityModel/ValueText.h"

#include "EntityModel/Xml.h"
#include "Foundation/Cipher/StoredString.h"
#include "Foundation/Text/Numbers.h"
#include "Foundation/Text/Strings.h"

#include <QByteArray>
#include <QDate>
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace EntityModel {

namespace {

using Utilities::equalsIgnoringCase;
using Utilities::trim;

constexpr std::string_view cipherPrefix = "enciphered:";
constexpr std::pair<Flag, std::string_view> flagNames[] = {
    {Hidden, "hidden"}, {ReadOnly, "readOnly"}, {Derived, "derived"}, {Needed, "needed"}};

template <class... Args>
[[noreturn]] void refuse(fmt::format_string<Args...> reason, Args&&... args)
{
    throw std::invalid_argument(fmt::format(reason, std::forward<Args>(args)...));
}

double takeNumber(std::string_view& text)
{
    double number = 0;
    if (Utilities::takeNumber(text, number) != Utilities::ParseStatus::Ok)
        refuse("\"{}\" is not a number", text);
    return number;
}

Setting parseNumber(const Definition& definition, std::string_view text)
{
    const double number = takeNumber(text);
    text = trim(text);
    if (text.starts_with(','))
        refuse("a number has no comma; write its decimals after a point");
    const Unit& unit = text.empty() ? *definition.unit : unitLike(*definition.unit, text);
    return {unit.toSI(number), &unit};
}

std::int64_t parseInteger(std::string_view text)
{
    if (const auto whole = Utilities::parseNumber<std::int64_t>(text))
        return *whole;
    const auto number = Utilities::parseNumber<double>(text);
    if (!number || *number != std::round(*number) || std::abs(*number) > 9e18)
        refuse("\"{}\" is not a whole number", text);
    return static_cast<std::int64_t>(*number);
}

bool parseYesNo(std::string_view text)
{
    const std::string word = Utilities::toLower(text);
    if (word == "yes" || word == "true" || word == "1")
        return true;
    if (word == "no" || word == "false" || word == "0")
        return false;
    refuse("\"{}\" is neither Yes nor No", text);
}

TypeRef parseChoice(const Definition& definition, std::string_view text)
{
    const TypeRef given(text);
    if (!definition.allows(given))
        for (const TypeRef option : definition.options)
            if (equalsIgnoringCase(option.getName(), given.getName()))
                return option;
    return given;
}

std::string parseDate(std::string_view text)
{
    std::string date(text);
    std::ranges::replace(date, '/', '-');
    if (!date.empty() && (date.size() != 10 || !QDate::fromString(date.c_str(), Qt::ISODate).isValid()))
        refuse("\"{}\" is not a date such as 2024-03-31", text);
    return date;
}

std::string parseColour(std::string_view text)
{
    const std::string colour = Utilities::toLower(text);
    if (!colour.empty() &&
        (colour.size() != 7 || colour[0] != '#' || colour.find_first_not_of("0123456789abcdef", 1) != colour.npos))
        refuse("\"{}\" is not a colour such as #1f77b4", text);
    return colour;
}

/// One unit stands for both. Blanks and semicolons may take the place of the commas between numbers.
Setting parseCurve(const Definition& definition, std::string_view text)
{
    const Unit* xUnit = definition.xUnit;
    const Unit* yUnit = definition.unit;
    if (const std::size_t open = text.find('<'); open != text.npos) {
        const auto symbols = FileSystem::split(text.substr(open + 1, text.size() - open - 2), ',');
        if (!text.ends_with('>') || symbols.empty() || symbols.size() > 2)
            refuse("a curve ends with its units, as in <m3/s,Pa>");
        xUnit = &unitLike(*xUnit, trim(symbols.front()));
        yUnit = &unitLike(*yUnit, trim(symbols.back()));
        text = trim(text.substr(0, open));
    }

    std::vector<double> numbers;
    while (!text.empty()) {
        numbers.push_back(takeNumber(text));
        if (!text.empty() && !Utilities::isSpace(text[0]) && text[0] != ',' && text[0] != ';')
            refuse("\"{}\" is not part of a curve", text);
        text = trim(text);
        if (text.starts_with(',') || text.starts_with(';'))
            text.remove_prefix(1);
    }
    if (numbers.size() % 2 != 0)
        refuse("a curve is pairs of numbers, but there are {}", numbers.size());

    Curve curve;
    for (std::size_t i = 0; i < numbers.size(); i += 2)
        curve.push_back({xUnit->toSI(numbers[i]), yUnit->toSI(numbers[i + 1])});
    return {std::move(curve), yUnit, xUnit};
}

std::string encipher(std::string_view text)
{
    if (text.empty() || text.starts_with(cipherPrefix))
        return std::string(text);
    const std::string armoured = encryptStoredString(std::string(text), CipherType::Twofish);
    return std::string(cipherPrefix) + QByteArray::fromStdString(armoured).toBase64().toStdString();
}

std::string joinWords(std::string_view text)
{
    std::string words;
    for (std::string_view word; !(word = Utilities::takeWord(text)).empty();)
        words.append(words.empty() ? "" : " ").append(word);
    return words;
}

/// The shortest reading in `unit` that converts back to exactly `value`, if there is one.
std::optional<std::string> exactReading(double value, const Unit& unit)
{
    if (unit.isSI())
        return Utilities::toText(value);
    for (const int digits : {12, 15, 17}) {
        std::string text = fmt::format("{:.{}g}", unit.fromSI(value), digits);
        if (const auto reading = Utilities::parseNumber<double>(text); reading && unit.toSI(*reading) == value)
            return text;
    }
    return std::nullopt;
}

std::string formatNumber(double value, const Unit& unit)
{
    const auto reading = exactReading(value, unit);
    if (!reading)
        return formatNumber(value, siUnitOf(unit));
    return unit.symbol.empty() ? *reading : fmt::format("{} {}", *reading, unit.symbol);
}

std::string formatCurve(const Curve& curve, const Unit& xUnit, const Unit& yUnit)
{
    std::string text;
    for (const CurvePoint& point : curve) {
        const auto x = exactReading(point.x, xUnit);
        const auto y = exactReading(point.y, yUnit);
        if (!x || !y)
            return formatCurve(curve, siUnitOf(xUnit), siUnitOf(yUnit));
        text += fmt::format("{}{},{}", text.empty() ? "" : ",", *x, *y);
    }
    return text.empty() ? text : fmt::format("{} <{},{}>", text, xUnit.symbol, yUnit.symbol);
}

void checkRange(const Definition& definition, double value)
{
    if (!std::isfinite(value))
        refuse("{} is not a finite number", value);
    const auto shown = [&](double number) { return formatNumber(number, *definition.unit); };
    if (definition.excludesMinimum && value <= definition.minimum)
        refuse("{} is not above {}", shown(value), shown(definition.minimum));
    if (value < definition.minimum)
        refuse("{} is below the least value, {}", shown(value), shown(definition.minimum));
    if (value > definition.maximum)
        refuse("{} is above the greatest value, {}", shown(value), shown(definition.maximum));
}

} // namespace

Setting parseValue(const Definition& definition, std::string_view whole)
{
    const std::string_view text = trim(whole);
    switch (definition.kind) {
    case Kind::Text: return {std::string(whole)};
    case Kind::Password: return {encipher(whole)};
    case Kind::FileName: return {std::string(text)};
    case Kind::YesNo: return {parseYesNo(text)};
    case Kind::Integer: return text.empty() ? Setting{} : Setting{parseInteger(text)};
    case Kind::Counted: return {parseInteger(text)};
    case Kind::Number: return text.empty() ? Setting{} : parseNumber(definition, text);
    case Kind::Choice: return {parseChoice(definition, text)};
    case Kind::Date: return {parseDate(text)};
    case Kind::Colour: return {parseColour(text)};
    case Kind::Curve: return parseCurve(definition, text);
    case Kind::Reference:
    case Kind::References: return {joinWords(text)};
    default: refuse("it has no value of its own");
    }
}

Value emptyValue(const Definition& definition)
{
    switch (definition.kind) {
    case Kind::YesNo: return false;
    case Kind::Counted: return std::int64_t{0};
    case Kind::Choice: return definition.options.at(0);
    case Kind::Curve: return Curve();
    case Kind::Text:
    case Kind::Password:
    case Kind::FileName:
    case Kind::Date:
    case Kind::Colour:
    case Kind::Reference:
    case Kind::References: return std::string();
    default: return {};
    }
}

void checkValue(const Definition& definition, const Value& value)
{
    const bool isNumeric = definition.kind == Kind::Number || definition.kind == Kind::Integer;
    if (isNumeric && std::holds_alternative<std::monostate>(value)) {
        if (definition.defaultValue != value)
            refuse("it needs a value");
        return;
    }
    const Value like = definition.kind == Kind::Number    ? Value(0.0)
                       : definition.kind == Kind::Integer ? Value(std::int64_t{0})
                                                          : emptyValue(definition);
    if (like.index() != value.index())
        refuse("that is no value for a \"{}\" attribute", kindName(definition.kind));

    if (const auto* number = std::get_if<double>(&value))
        checkRange(definition, *number);
    else if (const auto* whole = std::get_if<std::int64_t>(&value))
        checkRange(definition, static_cast<double>(*whole));
    else if (const auto* choice = std::get_if<TypeRef>(&value); choice && !definition.allows(*choice))
        refuse("\"{}\" is not one of {}", choice->getName(), formatOptions(definition));
    else if (const auto* text = std::get_if<std::string>(&value); text && !isXmlText(*text))
        refuse("the text has a control character, or is not UTF-8");
    else if (const auto* curve = std::get_if<Curve>(&value))
        for (const CurvePoint& point : *curve)
            checkRange(definition, std::isfinite(point.x) ? point.y : point.x);
}

std::string formatValue(const Definition& definition, const Setting& setting)
{
    const Unit& unit = setting.unit ? *setting.unit : *definition.unit;
    if (const auto* number = std::get_if<double>(&setting.value))
        return formatNumber(*number, unit);
    if (const auto* text = std::get_if<std::string>(&setting.value))
        return *text;
    if (const auto* whole = std::get_if<std::int64_t>(&setting.value))
        return std::to_string(*whole);
    if (const auto* yes = std::get_if<bool>(&setting.value))
        return *yes ? "Yes" : "No";
    if (const auto* choice = std::get_if<TypeRef>(&setting.value))
        return choice->getName();
    if (const auto* curve = std::get_if<Curve>(&setting.value))
        return formatCurve(*curve, setting.xUnit ? *setting.xUnit : *definition.xUnit, unit);
    return {};
}

std::string decipherPassword(const std::string& stored)
{
    if (stored.empty())
        return {};
    const QByteArray armoured = QByteArray::fromBase64(QByteArray::fromStdString(stored.substr(cipherPrefix.size())));
    std::string password = decryptStoredString(armoured.toStdString(), CipherType::Twofish);
    if (password.empty())
        refuse("it was enciphered with another key; enter it again");
    return password;
}

std::string formatOptions(const Definition& definition)
{
    std::string text;
    for (const TypeRef option : definition.options)
        text.append(text.empty() ? "" : ", ").append(option.getName());
    return text;
}

Flags parseFlags(std::string_view text)
{
    Flags flags = 0;
    for (std::string_view word; !(word = Utilities::takeWord(text)).empty();) {
        const auto found = std::ranges::find(flagNames, word, [](const auto& entry) { return entry.second; });
        if (found == std::end(flagNames))
            refuse("\"{}\" is not one of the flags {}", word, formatFlags(Hidden | ReadOnly | Derived | Needed));
        flags |= found->first;
    }
    return flags;
}

std::string formatFlags(Flags flags)
{
    std::string text;
    for (const auto& [flag, name] : flagNames)
        if (flags & flag)
            text.append(text.empty() ? "" : " ").append(name);
    return text;
}

} // namespace EntityModel
