#include "Foundation/Qt/RegexStrings.h"

#include <QRegularExpression>
#include <QStringList>

#include <unordered_map>

namespace {

/// Compiled once for each pattern and thread: the derived columns of a file apply a few patterns to every row.
QRegularExpression compile(const std::string& pattern)
{
    constexpr std::size_t kept = 256;
    thread_local std::unordered_map<std::string, QRegularExpression> compiled;
    if (const auto found = compiled.find(pattern); found != compiled.end())
        return found->second;
    if (compiled.size() >= kept)
        compiled.clear();
    return compiled.emplace(pattern, QRegularExpression(QString::fromStdString(pattern))).first->second;
}

QRegularExpressionMatch firstMatch(const std::string& pattern, const std::string& text)
{
    const auto expression = compile(pattern);
    return expression.isValid() ? expression.match(QString::fromStdString(text)) : QRegularExpressionMatch();
}

} // namespace

bool regexMatches(const std::string& pattern, const std::string& text)
{
    return firstMatch(pattern, text).hasMatch();
}

std::string regexCapture(const std::string& pattern, const std::string& text)
{
    return firstMatch(pattern, text).captured().toStdString();
}

std::string regexSplitField(const std::string& pattern, const std::string& text, int index)
{
    const auto expression = compile(pattern);
    if (!expression.isValid())
        return {};
    return QString::fromStdString(text).split(expression).value(index).toStdString();
}

std::string literalSplitField(const std::string& separator, const std::string& text, int index)
{
    return regexSplitField(QRegularExpression::escape(QString::fromStdString(separator)).toStdString(), text, index);
}

std::string regexReplace(const std::string& pattern, const std::string& replacement, const std::string& text)
{
    return QString::fromStdString(text).replace(compile(pattern), QString::fromStdString(replacement)).toStdString();
}
