#pragma once

#include <QDrag>

// The drag object of every drag that starts inside the program. The document counts as dragging
// from startEx until the drag object is destroyed (auto-save waits meanwhile), not merely until
// the drop.
class KZDrag : public QDrag
{
    Q_OBJECT
public:
    explicit KZDrag(QObject *source);
    ~KZDrag() override;

    // Marks the document as dragging and runs the drag; blocks until the drop or cancel.
    Qt::DropAction startEx(Qt::DropActions supportedActions);
};
