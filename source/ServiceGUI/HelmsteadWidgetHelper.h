#pragma once

#include <QString>
#include <QWidget>

#include <string>

class QLabel;
class QMenu;
class QToolButton;

namespace ServiceGUI {

/// The title of a section of a page, with an optional button that leads back.
class HelmsteadSectionTitle : public QWidget {
    Q_OBJECT

public:
    explicit HelmsteadSectionTitle(QWidget* parent = nullptr, const QString& text = {});
    void setText(const QString& text);
    QString text() const;
    /// Adds the back button once and returns it.
    QToolButton* addBackButton();

signals:
    void backClicked();

private:
    QLabel* label_;
    QString text_;
    QToolButton* back_ = nullptr;
};

/// The tool buttons of the pages, in the suite's style.
class HelmsteadWidgetHelper {
public:
    static QToolButton* createButton(QWidget* parent, const QString& text, const std::string& iconName = {});
    static QToolButton* createSmallButton(QWidget* parent, const QString& text, const std::string& iconName = {});
    static QToolButton* createMenuButton(QWidget* parent, const QString& text, const std::string& iconName = {},
                                         QMenu* menu = nullptr, bool instantPopup = false);
    static HelmsteadSectionTitle* createSectionTitleWidget(QWidget* parent, const QString& text);
};

} // namespace ServiceGUI
