#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QTableWidget;

namespace IButton {

class IButtonReader;
class IButtonWriter;

/// Edits the settings of new missions; "Reset Data" stores them in the writer and accepts.
class IButtonMissionDialog : public QDialog {
    Q_OBJECT

public:
    IButtonMissionDialog(QWidget* parent, IButtonWriter* writer);
    ~IButtonMissionDialog() override;

    QDateTimeEdit* startEditor() const { return start_; }
    QLineEdit* sampleRateEditor() const { return sampleRate_; }
    QComboBox* recordBox() const { return record_; }
    QCheckBox* highResolutionBox() const { return highResolution_; }

public slots:
    void slot_reset();

private:
    IButtonWriter* writer_;
    QDateTimeEdit* start_;
    QLineEdit* sampleRate_;
    QComboBox* record_;
    QCheckBox* highResolution_;
};

/// The loggers of a read: serial, mapped name, start and sample rate, one row each in the reader's order.
class IButtonMissionSummaryDialog : public QDialog {
    Q_OBJECT

public:
    IButtonMissionSummaryDialog(QWidget* parent, IButtonReader* reader);
    ~IButtonMissionSummaryDialog() override;
    QTableWidget* table() const { return table_; }

private:
    IButtonReader* reader_;
    QTableWidget* table_;
};

} // namespace IButton
