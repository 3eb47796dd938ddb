#include "io/kzioreport.h"

#include "scene/kzsolution.h"

namespace kzio {

bool reportFailure(QString &errorString, const QString &message)
{
    errorString = message;
    if (KZSolution *solution = KZSolution::instance())
        solution->message(message, 1);
    return false;
}

} // namespace kzio
