#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <string>
#include <utility>

/// One application for the whole test program, on the offscreen platform unless a display is asked for. It is
/// given the program's name, which it takes as its own name and keeps its settings under.
class QtEnvironment : public testing::Environment {
public:
    explicit QtEnvironment(std::string name) : name_(std::move(name)) {}
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        argv_[0] = name_.data();
        application_ = new QApplication(argc_, argv_);
    }
    void TearDown() override { delete application_; }

private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    QApplication* application_ = nullptr;
};
