// The interactive rows of the million-face benchmark.

#include "million/millionrows.h"

namespace million {

void interactiveRows(const Context &)
{
}

} // namespace million
