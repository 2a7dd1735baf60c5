#include "EntityGUI/BackstageButton.h"

#include "EntityGUI/IconFactory.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace DavoroDED {

BackstageButton::BackstageButton(QWidget* parent, const std::string& iconName, const QString& title,
                                 const QString& description)
    : QPushButton(parent), picture_(new QLabel(this)), title_(new QLabel(title, this)),
      description_(new QLabel(description, this))
{
    setObjectName("BackstageButton");
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setToolTip(description);

    const QIcon icon = IconFactory::getIconSet(iconName, true);
    picture_->setPixmap(icon.pixmap(48, 48));
    picture_->setFixedSize(48, 48);
    QFont bold = title_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    title_->setFont(bold);
    description_->setWordWrap(true);

    // The labels only show; the button takes every click.
    for (QLabel* label : {picture_, title_, description_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* texts = new QVBoxLayout;
    texts->addWidget(title_);
    texts->addWidget(description_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(12);
    row->addWidget(picture_, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
}

QString BackstageButton::title() const
{
    return title_->text();
}

QString BackstageButton::description() const
{
    return description_->text();
}

QSize BackstageButton::sizeHint() const
{
    return layout()->sizeHint().expandedTo(QSize(300, 64));
}

} // namespace DavoroDED
