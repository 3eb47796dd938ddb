#pragma once

#include <QObject>

// The node tree's filter, held by the solution; the node tree and its dock read and write it.
class KZNodeFilter : public QObject
{
    Q_OBJECT
public:
    explicit KZNodeFilter(QObject *parent = nullptr);
    ~KZNodeFilter() override;

    // The node panel hides modifier nodes while it is set.
    bool hideModifiers = false;

signals:
    void filterChanged();
};
