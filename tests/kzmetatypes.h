#pragma once

// The vector types the test tables carry in their columns, declared once for every suite.

#include "math/zvm.h"

#include <QMetaType>
#include <QVector>

Q_DECLARE_METATYPE(zvm::Vector2)
Q_DECLARE_METATYPE(zvm::Vector3)
Q_DECLARE_METATYPE(zvm::Quaternion)
Q_DECLARE_METATYPE(QVector<zvm::Vector3>)
