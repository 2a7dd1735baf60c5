#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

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

/// Runs an action once, from within the next show of the watched widget: a list that arrives while a view loads
/// another comes this way, as the loading view's progress is shown.
class OnNextShow : public QObject {
public:
    OnNextShow(QObject* watched, std::function<void()> act) : act_(std::move(act))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show && act_)
            std::exchange(act_, {})();
        return false;
    }
    bool done() const { return !act_; }

private:
    std::function<void()> act_;
};
