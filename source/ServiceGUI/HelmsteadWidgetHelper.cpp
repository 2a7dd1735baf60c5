#include "ServiceGUI/HelmsteadWidgetHelper.h"

#include "EntityGUI/IconFactory.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace ServiceGUI {

HelmsteadSectionTitle::HelmsteadSectionTitle(QWidget* parent, const QString& text)
    : QWidget(parent), label_(new QLabel(this))
{
    setObjectName("HelmsteadSectionTitle");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_, 1);
    setText(text);
}

void HelmsteadSectionTitle::setText(const QString& text)
{
    label_->setText("<h3>" + text.toHtmlEscaped() + "</h3>");
    text_ = text;
}

QString HelmsteadSectionTitle::text() const
{
    return text_;
}

QToolButton* HelmsteadSectionTitle::addBackButton()
{
    if (!back_) {
        back_ = new QToolButton(this);
        back_->setObjectName("back");
        back_->setArrowType(Qt::LeftArrow);
        back_->setToolTip(tr("Back"));
        static_cast<QHBoxLayout*>(layout())->insertWidget(0, back_);
        connect(back_, &QToolButton::clicked, this, &HelmsteadSectionTitle::backClicked);
    }
    return back_;
}

QToolButton* HelmsteadWidgetHelper::createButton(QWidget* parent, const QString& text, const std::string& iconName)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setObjectName(text);
    button->setAutoRaise(true);
    if (!iconName.empty()) {
        button->setIcon(DavoroDED::IconFactory::getIconSet(iconName, true));
        button->setIconSize(QSize(24, 24));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    return button;
}

QToolButton* HelmsteadWidgetHelper::createSmallButton(QWidget* parent, const QString& text, const std::string& iconName)
{
    QToolButton* button = createButton(parent, text, iconName);
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(iconName.empty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    return button;
}

QToolButton* HelmsteadWidgetHelper::createMenuButton(QWidget* parent, const QString& text, const std::string& iconName,
                                                     QMenu* menu, bool instantPopup)
{
    QToolButton* button = createButton(parent, text, iconName);
    if (menu)
        button->setMenu(menu);
    if (instantPopup)
        button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

HelmsteadSectionTitle* HelmsteadWidgetHelper::createSectionTitleWidget(QWidget* parent, const QString& text)
{
    return new HelmsteadSectionTitle(parent, text);
}

} // namespace ServiceGUI
