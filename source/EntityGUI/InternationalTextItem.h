#pragma once

#include <QString>

class QCoreApplication;

namespace DavoroDED {

/// The language of the user's texts. Translations are the ".qm" files of config/translations beside the program,
/// one a language and program: "<program>_<language>.qm", else "<language>.qm".
class InternationalTextItem {
public:
    /// English needs nothing. False, leaving English, when no translation of that language is installed.
    static bool setupI18N(QCoreApplication* application, const QString& language);
    static QString currentLanguage();
};

} // namespace DavoroDED
