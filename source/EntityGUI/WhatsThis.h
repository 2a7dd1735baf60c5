#pragma once

#include <QString>

class QWidget;

namespace DavoroDED {

/// F1 help for a window or menu: F1 pressed anywhere inside it opens the help page of its topic.
class WhatsThis {
public:
    /// With no topic the widget's object name is the topic. `inDevStudio`: the development setting, where each
    /// request also writes its topic to the log, so that a missing page is easy to name.
    static void setupF1Help(QWidget* widget, const QString& topic = {}, bool inDevStudio = false);
    /// The topic F1 opens for the widget; empty for one that has no F1 help.
    static QString topicOf(const QWidget* widget);
};

} // namespace DavoroDED
