#pragma once

// Answers modal dialogs in tests: the handler runs on the next modal dialog once it is open.
// Header-only.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kztest {

inline void onNextModal(std::function<void(QWidget *)> handler)
{
    QTimer::singleShot(0, [handler] {
        if (QWidget *modal = QApplication::activeModalWidget())
            handler(modal);
        else
            onNextModal(handler);
    });
}

} // namespace kztest
