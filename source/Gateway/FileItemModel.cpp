#include "Gateway/FileItemModel.h"

#include <QCoreApplication>

#include <algorithm>

namespace Gateway {

FileItemModel::FileItemModel(const QString& path, DataFormat format, const QString& rowPath,
                             std::vector<DerivedDataDefinition>& definitions)
{
    loadFile(path, format, rowPath, definitions);
}

FileItemModel::~FileItemModel() = default;

void FileItemModel::loadFile(const QString& path, DataFormat format, const QString& rowPath,
                             std::vector<DerivedDataDefinition>& definitions)
{
    beginResetModel();
    try {
        auto table = std::make_unique<FileDerivedData>(readDataFileRows(path, format, rowPath));
        table->setDerivedData(definitions);
        derivedData_ = std::move(table);
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

void FileItemModel::refreshDerivedColumns(std::vector<DerivedDataDefinition>& definitions)
{
    if (!derivedData_)
        return;
    const int files = static_cast<int>(derivedData_->getFileColumnCount());
    const int before = static_cast<int>(derivedData_->getDerivedColumnCount());
    const int after = static_cast<int>(definitions.size());
    if (before < after)
        beginInsertColumns({}, files + before, files + after - 1);
    else if (after < before)
        beginRemoveColumns({}, files + after, files + before - 1);
    derivedData_->setDerivedData(definitions);
    if (before < after)
        endInsertColumns();
    else if (after < before)
        endRemoveColumns();

    // The columns that were there before and are still there show new values. Only those are announced: after a
    // removal the columns past the new count no longer exist, and a change reported for them names cells that a view
    // cannot find; inserted columns were announced by their insertion.
    const int last = files + std::min(before, after) - 1;
    if (last >= files) {
        emit headerDataChanged(Qt::Horizontal, files, last);
        emit dataChanged(index(0, files), index(std::max(rowCount() - 1, 0), last),
                         {Qt::DisplayRole, Qt::SizeHintRole, Qt::UserRole});
    }
}

int FileItemModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !derivedData_ || derivedData_->getRowCount() == 0)
        return 0;
    return static_cast<int>(derivedData_->getRowCount() - 1);
}

int FileItemModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !derivedData_)
        return 0;
    return static_cast<int>(derivedData_->getFileColumnCount() + derivedData_->getDerivedColumnCount());
}

QVariant FileItemModel::data(const QModelIndex& index, int role) const
{
    if (!derivedData_ || !index.isValid())
        return {};
    const auto row = static_cast<std::uint64_t>(index.row()) + 1;
    const auto column = static_cast<std::uint64_t>(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return QString::fromStdString(derivedData_->getValue(row, column));
    case Qt::UserRole: {
        std::string error;
        if (derivedData_->validateElement(row, column, error))
            return QString::fromStdString(derivedData_->getValue(row, column));
        return QCoreApplication::translate("Gateway::FileItemModel", "Error : %1").arg(QString::fromStdString(error));
    }
    default: return {};
    }
}

QVariant FileItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !derivedData_ || section < 0)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return QString::fromStdString(derivedData_->getValue(0, static_cast<std::uint64_t>(section)));
    case Qt::UserRole: {
        const int files = static_cast<int>(derivedData_->getFileColumnCount());
        return section < files ? -1 : section - files;
    }
    default: return QAbstractTableModel::headerData(section, orientation, role);
    }
}

} // namespace Gateway
