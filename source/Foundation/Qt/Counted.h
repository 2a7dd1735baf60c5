#pragma once

#include <QString>

/// A count with its noun as a sentence says it: "1 group", "2 groups", "0 cabinets". For the nouns whose plural adds
/// an "s".
inline QString counted(long long number, const QString& noun)
{
    return QString("%1 %2%3").arg(number).arg(noun, number == 1 ? QString() : QStringLiteral("s"));
}
