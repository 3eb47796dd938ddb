#pragma once

// Moved to tests/kzgltestutil.h; kept so that tests written against the old path still build.
#include "kzgltestutil.h"
