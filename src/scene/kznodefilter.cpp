/*
 * Holds the out-of-line constructor and destructor of the filter object.
 */
#include "scene/kznodefilter.h"

KZNodeFilter::KZNodeFilter(QObject *parent)
    : QObject(parent)
{
}

KZNodeFilter::~KZNodeFilter() = default;
