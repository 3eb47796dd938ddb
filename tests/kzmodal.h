#pragma once

// Answers modal dialogs in tests: the handler runs on the next modal dialog once it is open.
// Header-only.

#include <QApplication>
#include <QMenu>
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

// Runs the handler on the next popup menu once it is open; after the attempts (10 ms apart) with no
// menu open, it gives up and the handler never runs.
inline void onNextPopup(std::function<void(QMenu *)> handler, int attempts = 100)
{
    QTimer::singleShot(10, [handler, attempts] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            handler(menu);
        else if (attempts > 0)
            onNextPopup(handler, attempts - 1);
    });
}

} // namespace kztest
