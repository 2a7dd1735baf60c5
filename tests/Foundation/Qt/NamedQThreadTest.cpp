#include "Foundation/Qt/NamedQThread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>

namespace {

class NameReader : public Utilities::NamedQThread {
public:
    std::string name;

protected:
    void namedRun() override
    {
        char text[16] = {};
        pthread_getname_np(pthread_self(), text, sizeof text);
        name = text;
        throw std::runtime_error("ends the thread");
    }
};

TEST(NamedQThread, namesTheSystemThreadAndEndsOnAnException)
{
    NameReader thread;
    thread.setObjectName("IPMIMonitorThreadOfALongName");
    thread.start();
    ASSERT_TRUE(thread.wait(10000));
    EXPECT_EQ(thread.name, "IPMIMonitorThre");
    EXPECT_TRUE(thread.isFinished());
}

} // namespace
