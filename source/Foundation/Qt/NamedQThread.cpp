#include "Foundation/Qt/NamedQThread.h"

#include <pthread.h>

namespace Utilities {

void NamedQThread::run()
{
    if (QThread::currentThread() == this)
        // The system keeps 15 bytes of a name.
        pthread_setname_np(pthread_self(), objectName().toUtf8().left(15).constData());
    try {
        namedRun();
    } catch (...) {
        // The thread ends normally all the same.
    }
}

} // namespace Utilities
