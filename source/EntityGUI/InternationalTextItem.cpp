#include "EntityGUI/InternationalTextItem.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTranslator>

namespace DavoroDED {

namespace {

QString& language()
{
    static QString current = "English";
    return current;
}

} // namespace

bool InternationalTextItem::setupI18N(QCoreApplication* application, const QString& wanted)
{
    if (!application)
        return false;
    if (wanted.isEmpty() || wanted.compare("English", Qt::CaseInsensitive) == 0) {
        language() = "English";
        return true;
    }
    // A language name from the preferences names a file, never a path.
    if (wanted.contains('/') || wanted.contains('\\') || wanted.startsWith('.'))
        return false;
    const QString folder = QCoreApplication::applicationDirPath() + "/config/translations/";
    for (const QString& file :
         {folder + QCoreApplication::applicationName() + '_' + wanted + ".qm", folder + wanted + ".qm"}) {
        if (!QFileInfo(file).isFile())
            continue;
        auto* translator = new QTranslator(application);
        if (translator->load(file)) {
            QCoreApplication::installTranslator(translator);
            language() = wanted;
            return true;
        }
        delete translator;
    }
    return false;
}

QString InternationalTextItem::currentLanguage()
{
    return language();
}

} // namespace DavoroDED
