#pragma once

class QString;

namespace kzio {

// A reader's or writer's failure: stores the message as its error text and shows it at level 1.
// Returns false, for `return reportFailure(...)`.
bool reportFailure(QString &errorString, const QString &message);

} // namespace kzio
