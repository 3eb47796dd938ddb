#include "ui/kzcustomtoolbar.h"

KZCustomToolbar::KZCustomToolbar(QWidget *parent)
    : QToolBar(parent)
{
}

KZCustomToolbar::~KZCustomToolbar() = default;
