#pragma once

#include "Foundation/Progress/Progress.h"

namespace Tools {
class ToolProgress;
}

namespace CFDSolveJob {

/// An object of a job that reports to a receiver. Without one its messages are dropped.
// One class, in place of a core, an extension and a base that only names them: no object reports through one layer
// alone. Each sender calls the receiver's own operation for its kind, which stamps the record with its time, where a
// record built here and handed to a visitor would only be taken apart again to find that same operation.
class ProgressBaseObject {
public:
    virtual ~ProgressBaseObject() = default;
    virtual Tools::ToolProgress* toolProgress() const = 0;

    void sendError(const std::string& text) const;
    void sendWarning(const std::string& text) const;
    /// What the job is doing.
    void sendStatus(const std::string& text) const;
    void sendStatusAt(Tools::Progress::TimePoint time, const std::string& text) const;
    /// A detail of it.
    void sendMessage(const std::string& text) const;
    void sendDebug(const std::string& text, Tools::Progress::DebugLevel level) const;

    /// Whether an error has gone out through this object.
    bool errorReported() const { return errorReported_; }
    bool isCancelled() const;

private:
    mutable bool errorReported_ = false;
};

} // namespace CFDSolveJob
