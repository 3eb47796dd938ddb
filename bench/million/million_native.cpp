// The native rows of the million-face benchmark.

#include "million/millionrows.h"

namespace million {

void nativeRows(const Context &)
{
}

} // namespace million
