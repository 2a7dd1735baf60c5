#pragma once

#include "Foundation/Progress/ToolProgressBase.h"

#include <QProgressDialog>

#include <atomic>
#include <string>

namespace DavoroDED {

/// A progress dialog that is also a progress receiver: messages become its text, step counts its bar, and Cancel its
/// answer to `isCancelled`. Reports may come from any thread; the dialog changes on its own.
class ProgressDialog : public QProgressDialog, public Tools::ToolProgressBase {
    Q_OBJECT

public:
    explicit ProgressDialog(QWidget* parent = nullptr, const QString& title = {});

    bool isCancelled() const override { return cancelled_; }
    bool hadFatalError() const override { return fatal_; }
    std::string getFatalErrorMessage() const override;
    void setModelChanged() override {}
    void closeProgress() override;
    void reset() override;
    bool isVisible() override { return QWidget::isVisible(); }
    /// Stays hidden from a close until the next reset.
    void setVisible(bool visible) override;
    void setCanCancel(bool canCancel) override;

protected:
    void do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& records) override;

private:
    void apply(const Tools::Progress::ProgressInfo& record);

    std::atomic<bool> cancelled_ = false;
    std::atomic<bool> fatal_ = false;
    bool closed_ = false; ///< closed until the next reset: late records do not show it again
    QString fatalText_;
};

} // namespace DavoroDED
