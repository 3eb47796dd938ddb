#pragma once

#include <QMetaType>
#include <QScriptEngine>
#include <QScriptValue>
#include <QVariant>

// Declares a value type and its pointer type to the meta-type system under names of our own (the
// script class names, "Vector3" and "Vector3*"), so that print finds a class's text form by the
// variant's type name and the engine's pointer conversion finds the value type by that name.
#define KZ_DECLARE_SCRIPT_METATYPE(TYPE, NAME)                                                     \
    QT_BEGIN_NAMESPACE                                                                             \
    template <> struct QMetaTypeId<TYPE>                                                           \
    {                                                                                              \
        enum { Defined = 1 };                                                                      \
        static int qt_metatype_id()                                                                \
        {                                                                                          \
            static QBasicAtomicInt id = Q_BASIC_ATOMIC_INITIALIZER(0);                             \
            if (const int i = id.loadAcquire())                                                    \
                return i;                                                                          \
            const int newId = qRegisterMetaType<TYPE>(NAME, reinterpret_cast<TYPE *>(quintptr(-1))); \
            id.storeRelease(newId);                                                                \
            return newId;                                                                          \
        }                                                                                          \
    };                                                                                             \
    template <> struct QMetaTypeId<TYPE *>                                                         \
    {                                                                                              \
        enum { Defined = 1 };                                                                      \
        static int qt_metatype_id()                                                                \
        {                                                                                          \
            static QBasicAtomicInt id = Q_BASIC_ATOMIC_INITIALIZER(0);                             \
            if (const int i = id.loadAcquire())                                                    \
                return i;                                                                          \
            const int newId = qRegisterMetaType<TYPE *>(NAME "*", reinterpret_cast<TYPE **>(quintptr(-1))); \
            id.storeRelease(newId);                                                                \
            return newId;                                                                          \
        }                                                                                          \
    };                                                                                             \
    QT_END_NAMESPACE

namespace kzscriptvalue {

// The record held by a script value of type T, reached in place; null unless the value itself
// (not merely its prototype chain) is a variant object of exactly that type.
template <class T> T *recordOf(const QScriptValue &value)
{
    if (!value.isVariant() || value.toVariant().userType() != qMetaTypeId<T>())
        return nullptr;
    return qscriptvalue_cast<T *>(value);
}

} // namespace kzscriptvalue
