#include "Gateway/ExpressionBuilder.h"

#include "Foundation/Qt/RegexStrings.h"

namespace ExpressionBuilder {

const EmptyVariableCollection& EmptyVariableCollection::instance()
{
    static const EmptyVariableCollection empty;
    return empty;
}

std::string RegularExpressionOperator::operator()(const std::string& pattern, const std::string& subject) const
{
    return regexCapture(pattern, subject);
}

bool RegularExpressionMatchOperator::operator()(const std::string& pattern, const std::string& subject) const
{
    return regexMatches(pattern, subject);
}

std::string RegularExpressionModifyOperator::operator()(const std::string& pattern, const std::string& replacement,
                                                        const std::string& subject) const
{
    return regexReplace(pattern, replacement, subject);
}

std::string RegularExpressionSplitOperator::operator()(const std::string& pattern, const std::string& subject,
                                                       int n) const
{
    return regexSplitField(pattern, subject, n);
}

std::string SplitOperator::operator()(const std::string& separator, const std::string& subject, int n) const
{
    return literalSplitField(separator, subject, n);
}

} // namespace ExpressionBuilder
