#pragma once

#include "Gateway/FileDerivedData.h"
#include "Gateway/FileRows.h"

#include <QAbstractTableModel>

namespace Gateway {

/// A data file with its derived columns, as a table: rows below the header, file columns then derived ones. The user
/// role gives a derived cell's text, or "Error : <why>" when its definition does not validate; the user role of a
/// horizontal header is the derived column's index, -1 for a file column.
class FileItemModel final : public QAbstractTableModel {
public:
    FileItemModel(const QString& path, DataFormat format, const QString& rowPath,
                  std::vector<DerivedDataDefinition>& definitions);
    ~FileItemModel() override;

    /// Reads the whole file again. On an error the model keeps what it showed, and the error goes to the caller.
    void loadFile(const QString& path, DataFormat format, const QString& rowPath,
                  std::vector<DerivedDataDefinition>& definitions);
    /// Replaces the derived columns only.
    void refreshDerivedColumns(std::vector<DerivedDataDefinition>& definitions);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::unique_ptr<FileDerivedData> derivedData_;
};

} // namespace Gateway
