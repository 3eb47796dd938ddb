/*
 * Defaults both special members where KZLeastSquares is complete, as unique_ptr's deletion needs.
 */
#include "uv/kzuvisland.h"

#include "uv/kzleastsquares.h"

KZUVIsland::KZUVIsland() = default;
KZUVIsland::~KZUVIsland() = default;
