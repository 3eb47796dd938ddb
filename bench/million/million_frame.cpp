// The frame rows of the million-face benchmark.

#include "million/millionrows.h"

namespace million {

void frameRows(const Context &)
{
}

} // namespace million
