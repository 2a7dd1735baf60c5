#include "EntityGUI/ProgressDialog.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QThread>

namespace DavoroDED {

using namespace Tools::Progress;

ProgressDialog::ProgressDialog(QWidget* parent, const QString& title) : QProgressDialog(parent)
{
    setObjectName("ProgressDialog");
    setWindowTitle(title.isEmpty() ? QCoreApplication::applicationName() : title);
    setMinimumDuration(0);
    setAutoReset(false);
    setAutoClose(false);
    setRange(0, 0);
    connect(this, &QProgressDialog::canceled, this, [this] { cancelled_ = true; });
}

std::string ProgressDialog::getFatalErrorMessage() const
{
    return fatalText_.toStdString();
}

void ProgressDialog::closeProgress()
{
    // The base's timer of the minimum duration would show the box again after this close, and records still on their
    // way would too: until the next reset it stays hidden, and keeps the value that it reached.
    QMetaObject::invokeMethod(
        this,
        [this] {
            closed_ = true;
            hide();
        },
        Qt::AutoConnection);
}

void ProgressDialog::setVisible(bool visible)
{
    if (visible && closed_)
        return;
    QProgressDialog::setVisible(visible);
}

void ProgressDialog::reset()
{
    cancelled_ = false;
    fatal_ = false;
    QMetaObject::invokeMethod(
        this,
        [this] {
            closed_ = false;
            fatalText_.clear();
            QProgressDialog::reset();
            setRange(0, 0);
        },
        Qt::AutoConnection);
}

void ProgressDialog::setCanCancel(bool canCancel)
{
    QMetaObject::invokeMethod(
        this, [this, canCancel] { setCancelButtonText(canCancel ? tr("Cancel") : QString()); }, Qt::AutoConnection);
}

void ProgressDialog::do_handleProgress(const std::vector<ProgressInfo>& records)
{
    if (QThread::currentThread() == thread()) {
        for (const ProgressInfo& record : records)
            apply(record);
        return;
    }
    for (const ProgressInfo& record : records)
        if (record.kind() == Kind::Error)
            fatal_ = true; // asked from the reporting thread before the dialog has seen it
    QMetaObject::invokeMethod(
        this,
        [this, records] {
            for (const ProgressInfo& record : records)
                apply(record);
        },
        Qt::QueuedConnection);
}

void ProgressDialog::apply(const ProgressInfo& record)
{
    if (closed_)
        return;
    const auto text = [&] {
        const auto* log = record.as<ProgressLogAbstract>();
        return log ? QString::fromStdString(log->getData()) : QString();
    };
    const auto number = [&] {
        const auto* data = dynamic_cast<const ProgressData<int>*>(record.getProgress().get());
        return data ? data->getData() : 0;
    };
    switch (record.kind()) {
    case Kind::Message:
    case Kind::Informational:
        setLabelText(text());
        show();
        break;
    case Kind::Error:
        fatal_ = true;
        fatalText_ = text();
        setLabelText(fatalText_);
        break;
    case Kind::TotalProgressSteps:
        setRange(0, std::max(number(), 0));
        setValue(0);
        break;
    case Kind::AddToTotalProgressSteps: setMaximum(maximum() + std::max(number(), 0)); break;
    case Kind::ProgressStep: setValue(std::clamp(number(), minimum(), maximum())); break;
    case Kind::IncrementProgressSteps: setValue(std::clamp(value() + number(), minimum(), maximum())); break;
    case Kind::Finished:
        if (maximum() > 0)
            setValue(maximum());
        break;
    default: break;
    }
}

} // namespace DavoroDED
