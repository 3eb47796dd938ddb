#include "tools/kpeabstractbrush.h"

KPeAbstractBrush::~KPeAbstractBrush() = default;
