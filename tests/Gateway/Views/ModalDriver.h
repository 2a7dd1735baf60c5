#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

/// Acts on the next modal window of type T once it is shown, from the event loop that runs it. One that is not shown
/// within 10 s is given up, so that it cannot act on a later test's window.
template <class T>
void whenModal(std::function<void(T*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, tries] {
        if (++*tries > 500) {
            ADD_FAILURE() << "no modal window of the awaited kind was shown";
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(window);
        }
    });
    timer->start();
}
