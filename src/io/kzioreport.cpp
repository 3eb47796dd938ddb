#include "io/kzioreport.h"

#include "app/kzutility.h"
#include "scene/kzsolution.h"

#include <QByteArray>
#include <QStringList>
#include <QtDebug>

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

void reportLeftOut(const QStringList &notes, int level)
{
    if (notes.isEmpty())
        return;
    for (const QString &note : notes)
        qWarning().noquote() << note;
    if (KZSolution *solution = KZSolution::instance())
        solution->message(notes.join(QLatin1Char(' ')), level);
}

} // namespace kzio
