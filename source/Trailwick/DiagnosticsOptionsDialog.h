#pragma once

#include "Trailwick/ReportOptions.h"

#include <QDialog>

class QCheckBox;

namespace Trailwick {

/// "Report Options": what a saved full report includes. The network scan is offered only in a development run; the
/// only-current-version flag never passes through here.
class DiagnosticsOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit DiagnosticsOptionsDialog(QWidget* parent = nullptr);

    void setOptions(const ReportOptions& options);
    /// The four flags of the boxes into `options`; the scan's only when its box is shown.
    void options(ReportOptions& options) const;

    QCheckBox* serverReportsBox() const { return serverReports_; }
    QCheckBox* scanNetworkBox() const { return scanNetwork_; }
    QCheckBox* eventLogsBox() const { return eventLogs_; }
    QCheckBox* folderListingBox() const { return folderListing_; }

private:
    QCheckBox* serverReports_ = nullptr;
    QCheckBox* scanNetwork_ = nullptr;
    QCheckBox* eventLogs_ = nullptr;
    QCheckBox* folderListing_ = nullptr;
};

} // namespace Trailwick
