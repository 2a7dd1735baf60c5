#include "Gateway/Views/IButtonDialogs.h"

#include "EntityGUI/GUIPreference.h"
#include "EntityGUI/WhatsThis.h"
#include "EntityModel/ApplicationData.h"
#include "Gateway/IButton/IButtonReader.h"
#include "Gateway/IButton/IButtonWriter.h"
#include "Gateway/IButton/SerialMap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace IButton {

namespace {

/// The summary's size until the user gives it one: room for the table of loggers.
constexpr QSize summaryFirstSize(640, 320);

/// A choice that takes the wheel only once the user has chosen it (clicked or tabbed into it): the wheel turned over
/// it on the way elsewhere changes nothing, and goes on to the dialog.
class WheelOnlyWhenChosen : public QObject {
public:
    explicit WheelOnlyWhenChosen(QWidget* box) : QObject(box)
    {
        box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus())
            return false;
        event->ignore();
        return true;
    }
};

} // namespace

IButtonMissionDialog::IButtonMissionDialog(QWidget* parent, IButtonWriter* writer)
    : QDialog(parent), writer_(writer), start_(new QDateTimeEdit(this)), sampleRate_(new QLineEdit(this)),
      record_(new QComboBox(this)), highResolution_(new QCheckBox(tr("High Resolution"), this))
{
    setSizeGripEnabled(true);
    setObjectName("Reset IButton Dialog");
    setWindowTitle(tr("Reset iButton® Dialog"));
    start_->setObjectName("Start Date & Time");
    start_->setDisplayFormat("dd/MM/yyyy hh:mm");
    start_->setCalendarPopup(true);
    start_->setMinimumDateTime(QDateTime::currentDateTime());
    start_->setDateTime(writer->getStartTime());
    sampleRate_->setObjectName("Sample Rate");
    sampleRate_->setValidator(new QIntValidator(0, 60, sampleRate_));
    sampleRate_->setText(QString::number(writer->getSampleRate()));
    record_->setObjectName("Record");
    record_->addItems({tr("Temperature and Humidity"), tr("Temperature Only"), tr("Humidity Only")});
    const bool both = writer->getRecordTemperature() && writer->getRecordHumidity();
    const bool humidityOnly = !writer->getRecordTemperature() && writer->getRecordHumidity();
    record_->setCurrentIndex(both ? 0 : humidityOnly ? 2 : 1);
    highResolution_->setObjectName("High Resolution");
    highResolution_->setChecked(writer->getHighResolution());
    new WheelOnlyWhenChosen(start_);
    new WheelOnlyWhenChosen(record_);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // A label's "&" marks its shortcut key: doubled, it is shown as itself.
    form->addRow(tr("Start Date && Time"), start_);
    form->addRow(tr("Sample Rate (m)"), sampleRate_);
    form->addRow(new QLabel(tr("Additional Settings for DS1923"), this));
    form->addRow(tr("Record"), record_);
    form->addRow(tr("High Resolution"), highResolution_);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* reset = new QPushButton(tr("Reset Data"), this);
    reset->setObjectName("Reset Data");
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("Cancel");
    // Reset Data clears the loggers' samples: only a click (or Space on it) presses it, never Enter in a box, and
    // Enter closes nothing, so that what was typed is kept.
    reset->setAutoDefault(false);
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(reset);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(reset, &QPushButton::clicked, this, &IButtonMissionDialog::slot_reset);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    DavoroDED::WhatsThis::setupF1Help(this, {}, RuntimeEnvironment::inDevStudio());
    DavoroDED::GUIPreference::restoreWindowGeometry(this, sizeHint());
}

IButtonMissionDialog::~IButtonMissionDialog()
{
    DavoroDED::GUIPreference::storeWindowGeometry(this);
}

void IButtonMissionDialog::slot_reset()
{
    bool number = false;
    const int rate = sampleRate_->text().toInt(&number, 10);
    writer_->setSampleRate(number ? rate : 0);
    writer_->setStartTime(start_->dateTime());
    const int index = record_->currentIndex();
    writer_->setRecordTemperature(index == 0 || index == 1);
    writer_->setRecordHumidity(index == 0 || index == 2);
    writer_->setHighResolution(highResolution_->isChecked());
    accept();
}

IButtonMissionSummaryDialog::IButtonMissionSummaryDialog(QWidget* parent, IButtonReader* reader)
    : QDialog(parent), reader_(reader), table_(new QTableWidget(this))
{
    setSizeGripEnabled(true);
    setObjectName("IButton Mission Summary Dialog");
    setWindowTitle(tr("iButton® Mission Summary"));
    table_->setObjectName("Server Table");
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setColumnCount(4);
    table_->setHorizontalHeaderLabels(
        {tr("Serial Number"), tr("Mapped Name"), tr("Start Date & Time"), tr("Sample Rate (m)")});
    const std::vector<std::string> serials = reader->getSerials();
    table_->setRowCount(int(serials.size()));
    const SerialMap names = readSerialMap();
    for (int row = 0; row < int(serials.size()); ++row) {
        const std::string& serial = serials[std::size_t(row)];
        const auto name = names.find(serial);
        const QStringList cells{
            QString::fromStdString(serial), name == names.end() ? QString() : QString::fromStdString(name->second),
            QString::fromStdString(reader->getStartDateTime(serial)), QString::number(reader->getSampleRate(serial))};
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            table_->setItem(row, column, item);
        }
    }
    table_->resizeColumnsToContents();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName("Close");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    DavoroDED::WhatsThis::setupF1Help(this, {}, RuntimeEnvironment::inDevStudio());
    DavoroDED::GUIPreference::restoreWindowGeometry(this, summaryFirstSize);
}

IButtonMissionSummaryDialog::~IButtonMissionSummaryDialog()
{
    DavoroDED::GUIPreference::storeWindowGeometry(this);
}

} // namespace IButton
