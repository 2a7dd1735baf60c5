#include "Foundation/Qt/RegexStrings.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QRegularExpression compile(const std::string& pattern)
{
    return QRegularExpression(QString::fromStdString(pattern));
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
