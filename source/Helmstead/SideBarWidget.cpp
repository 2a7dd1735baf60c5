#include "Helmstead/SideBarWidget.h"

#include "EntityGUI/CustomStyle.h"
#include "EntityGUI/IconFactory.h"

#include <QCommonStyle>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

SideBarWidget::SideBarWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName("SideBarWidget");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
}

void SideBarWidget::addPage(const std::string& iconName, const QString& label, QWidget* page)
{
    auto* button = new QToolButton(this);
    button->setObjectName("HmSideBarButton");
    button->setIcon(DavoroDED::IconFactory::getIconSet(iconName, true));
    button->setIconSize(QSize(24, 24));
    button->setText(label);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setAutoExclusive(true);
    const QCommonStyle plain;
    button->setFixedWidth(static_cast<int>(static_cast<float>(plain.pixelMetric(QStyle::PM_LargeIconSize)) * 0.03125f *
                                           128.0f));
    connect(button, &QToolButton::toggled, this, &SideBarWidget::slot_changedSideBarSelection);
    layout()->addWidget(button);
    pages_.insert(button, page);
    buttons_.insert(label, button);
    order_.removeAll(label);
    order_.append(label);
    if (pages_.size() == 1)
        button->setChecked(true);
    if (page)
        page->setVisible(button->isChecked());
}

void SideBarWidget::slot_changedSideBarSelection()
{
    for (auto it = pages_.cbegin(); it != pages_.cend(); ++it)
        if (it.value())
            it.value()->setVisible(it.key()->isChecked());
}

void SideBarWidget::selectPage(QWidget* page)
{
    if (!page)
        return;
    for (auto it = pages_.cbegin(); it != pages_.cend(); ++it)
        if (it.value() == page)
            it.key()->setChecked(true);
}

QString SideBarWidget::labelOfServiceType(const QString& serviceType)
{
    if (serviceType == "Suite Settings")
        return tr("Settings");
    if (serviceType == "Integrated" || serviceType == "Dev Queue" || serviceType == "Queue")
        return tr("Solving");
    if (serviceType == "GatewayServer")
        return tr("Integrate");
    if (serviceType == "ModelStoreServer")
        return tr("Model Store");
    if (serviceType == "SchedulerServer")
        return tr("Scheduler");
    if (serviceType == "LibraryService")
        return tr("Library");
    return {};
}

void SideBarWidget::selectServiceSection(const QString& serviceType)
{
    if (QAbstractButton* button = buttons_.value(labelOfServiceType(serviceType), nullptr))
        button->setChecked(true);
}

QStringList SideBarWidget::labels() const
{
    return order_;
}

void SideBarWidget::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    option.rect = rect();
    QPainter painter(this);
    style()->drawPrimitive(DavoroDED::CustomStyle::PE_SideBarPanel, &option, &painter, this);
}
