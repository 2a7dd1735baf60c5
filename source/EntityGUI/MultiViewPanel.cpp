#include "EntityGUI/MultiViewPanel.h"

#include "EntityGUI/FileDialogPreferences.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityGUI/PropertySheetView.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace DavoroDED {

MultiViewPanel::MultiViewPanel(QWidget* parent) : QWidget(parent), splitter_(new QSplitter(Qt::Vertical, this))
{
    setObjectName("MultiViewPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Views that are together taller than the panel keep their heights, and the panel scrolls, where they squeezed
    // one another or made the window taller than the screen.
    auto* scroll = scroll_ = new QScrollArea(this);
    scroll->setObjectName("MultiViewScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(splitter_);
    layout->addWidget(scroll);
    splitter_->setChildrenCollapsible(false);
}

MultiViewPanel::~MultiViewPanel()
{
    while (!views_.empty())
        takeView(views_.back());
}

MultiViewPanel::Slot* MultiViewPanel::slotOf(const View* view)
{
    const auto found =
        std::find_if(slots_.begin(), slots_.end(), [view](const Slot& slot) { return slot.view == view; });
    return found == slots_.end() ? nullptr : &*found;
}

bool MultiViewPanel::hasView(const View* view) const
{
    return std::find(views_.begin(), views_.end(), view) != views_.end();
}

void MultiViewPanel::addView(View* view, bool first, bool show)
{
    if (!view || hasView(view))
        return;
    auto* frame = new QWidget;
    frame->setObjectName(QString::fromStdString(view->getName()));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* title = new QLabel(frame);
    title->setObjectName("ViewTitle");
    title->setStyleSheet("font-weight: bold");
    auto* heading = new QHBoxLayout;
    heading->addWidget(title, 1);
    // A view that holds a table of what it shows offers it as a file, from its title row.
    if (view->hasTabularData()) {
        auto* exportButton = new QToolButton(frame);
        exportButton->setObjectName("ExportTable");
        exportButton->setText(tr("Export Table..."));
        connect(exportButton, &QToolButton::clicked, this, [this, view] { exportTable(*view); });
        heading->addWidget(exportButton);
    }
    layout->addLayout(heading);
    QWidget* widget = view->widget();
    QWidget* former = widget->parentWidget();
    layout->addWidget(widget, 1);
    widget->setVisible(true);
    if (first) {
        splitter_->insertWidget(0, frame);
        views_.insert(views_.begin(), view);
    } else {
        splitter_->addWidget(frame);
        views_.push_back(view);
    }
    slots_.push_back({view, frame, title, former});
    title->setText(titleOf(view));
    frame->setVisible(show);
    // As wide as its widest view at the least: it scrolls up and down, never sideways.
    scroll_->setMinimumWidth(splitter_->minimumSizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width());
}

View* MultiViewPanel::addViewOf(const EntityModel::Entities& entities)
{
    // The sheet is the panel's child, so it goes with the panel; the view around it goes with `owned_`.
    View* view = owned_.emplace_back(std::make_unique<PropertySheetView>(new PropertySheet(this))).get();
    view->showMultipleEntities(entities);
    addView(view, false, true);
    return view;
}

void MultiViewPanel::takeView(View* view)
{
    Slot* slot = slotOf(view);
    if (!slot)
        return;
    QWidget* widget = view->widget();
    widget->hide();
    widget->setParent(slot->formerParent);
    delete slot->frame;
    slots_.erase(slots_.begin() + (slot - slots_.data()));
    views_.erase(std::find(views_.begin(), views_.end(), view));
}

void MultiViewPanel::showView(View* view)
{
    if (Slot* slot = slotOf(view)) {
        slot->frame->show();
        view->widget()->show();
    }
}

QString MultiViewPanel::titleOf(const View* view) const
{
    return QString::fromStdString(view->getName());
}

void MultiViewPanel::exportTable(View& view)
{
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Export Table"), FileDialogPreferences::getDefaultPath("ExportTable"),
                                     tr("CSV Files (*.csv)"), nullptr, FileDialogPreferences::getFileDialogOptions());
    if (path.isEmpty())
        return;
    try {
        view.exportTabularData(path.toStdString());
        FileDialogPreferences::setDefaultPath("ExportTable", QFileInfo(path).absolutePath());
    } catch (const std::exception& error) {
        QMessageBox::warning(this, tr("Export failed"), QString::fromUtf8(error.what()), QMessageBox::Ok);
    }
}

void MultiViewPanel::updateViewTitles()
{
    for (Slot& slot : slots_)
        slot.title->setText(titleOf(slot.view));
}

} // namespace DavoroDED
