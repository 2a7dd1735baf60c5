#include "EntityGUI/WhatsThis.h"

#include "EntityGUI/HelpSystem.h"

#include <QDebug>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

namespace DavoroDED {

namespace {

constexpr const char* topicProperty = "f1HelpTopic";

} // namespace

void WhatsThis::setupF1Help(QWidget* widget, const QString& topic, bool inDevStudio)
{
    if (!widget || widget->property(topicProperty).isValid())
        return;
    widget->setProperty(topicProperty, topic);
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), widget);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, widget, [widget, inDevStudio] {
        const QString context = topicOf(widget);
        if (inDevStudio)
            qInfo().noquote() << "F1 help asked for" << context;
        HelpSystem::showHelpPageForContext(context);
    });
}

QString WhatsThis::topicOf(const QWidget* widget)
{
    if (!widget)
        return {};
    const QVariant topic = widget->property(topicProperty);
    if (!topic.isValid())
        return {};
    return topic.toString().isEmpty() ? widget->objectName() : topic.toString();
}

} // namespace DavoroDED
