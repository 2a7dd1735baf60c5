#pragma once

#include "Foundation/Progress/ToolProgressBase.h"

namespace Support {

/// A receiver of progress that shows nothing and is never cancelled. A test overrides what it watches.
class SilentProgress : public Tools::ToolProgressBase {
public:
    bool isCancelled() const override { return false; }
    bool hadFatalError() const override { return false; }
    void setModelChanged() override {}
    void closeProgress() override {}
    void reset() override {}

private:
    void do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>&) override {}
};

} // namespace Support
