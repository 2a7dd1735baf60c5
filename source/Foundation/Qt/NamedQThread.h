#pragma once

#include <QThread>

namespace Utilities {

/// A `QThread` that gives its operating-system thread its object name, so that debuggers and `top` show what runs.
/// Subclasses put their work in `namedRun`; an exception that leaves it ends the thread normally.
class NamedQThread : public QThread {
public:
    explicit NamedQThread(QObject* parent = nullptr) : QThread(parent) {}

protected:
    void run() final;
    /// The thread's work: by default `QThread::run`, an event loop.
    virtual void namedRun() { QThread::run(); }
};

} // namespace Utilities
