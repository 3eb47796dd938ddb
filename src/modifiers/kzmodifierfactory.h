#pragma once

#include <QStringList>

class KZModifierNode;

// The modifier kinds by the names the node panel's modifier menu offers ("SubdivisionNode", ...).
// Each modifier kind adds its constructor to the table in kzmodifierfactory.cpp.
namespace kzmodifier {

// The nine names, in menu order.
QStringList menuNames();
// Whether the kind of that name is built (its entry can be offered).
bool isBuilt(const QString &name);
// A new modifier of that kind (the caller takes it over); null for an unknown name.
KZModifierNode *create(const QString &name);

} // namespace kzmodifier
