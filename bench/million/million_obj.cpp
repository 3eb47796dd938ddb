// The obj rows of the million-face benchmark.

#include "million/millionrows.h"

namespace million {

void objRows(const Context &)
{
}

} // namespace million
