// The selection rows of the million-face benchmark.

#include "million/millionrows.h"

namespace million {

void selectionRows(const Context &)
{
}

} // namespace million
