#include "widgets/kzstyle.h"

#include <QStyleFactory>

KZStyle::KZStyle(const QString &baseStyle)
    : QProxyStyle(QStyleFactory::create(baseStyle))
{
}

KZStyle::~KZStyle() = default;
