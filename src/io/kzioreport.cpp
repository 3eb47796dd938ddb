#include "io/kzioreport.h"

#include "app/kzutility.h"
#include "scene/kzsolution.h"

#include <QByteArray>

namespace kzio {

void appendAnsiText(QByteArray &out, const QString &text)
{
    out.append(toAnsiStdString(text).c_str());
}

bool reportFailure(QString &errorString, const QString &message)
{
    errorString = message;
    if (KZSolution *solution = KZSolution::instance())
        solution->message(message, 1);
    return false;
}

} // namespace kzio
