#pragma once

#include <QTextCodec>

#include <clocale>

/// Call it after the application object is made, which takes the user's locale. Our numbers have a decimal point and
/// our paths are UTF-8, whatever that says.
inline void resetLocale()
{
    std::setlocale(LC_NUMERIC, "C");
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}
