// The subdivision rows of the million-face benchmark.

#include "million/millionrows.h"

namespace million {

void subdivisionRows(const Context &)
{
}

} // namespace million
