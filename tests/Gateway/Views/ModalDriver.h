#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

/// Acts on the next modal window of type T once it is shown, from the event loop that runs it.
template <class T>
void whenModal(std::function<void(T*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(window);
        }
    });
    timer->start();
}
