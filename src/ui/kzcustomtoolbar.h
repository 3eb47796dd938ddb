#pragma once

#include <QToolBar>

// One of the four custom panels of the main window ("customPanel1" to "customPanel4"), tool bars
// that the user fills with registered commands. Editing the panel, its floating frame and the
// panel file come with the panel's own work; until then it is a plain tool bar.
class KZCustomToolbar : public QToolBar
{
    Q_OBJECT
public:
    explicit KZCustomToolbar(QWidget *parent = nullptr);
    ~KZCustomToolbar() override;
};
