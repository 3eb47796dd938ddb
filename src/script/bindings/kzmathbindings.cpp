/*
 * Gives scripts the classes Vector2, Vector3, Quaternion and Matrix4 and the functions DEG and
 * RAD. installMathClasses builds a prototype and a constructor for each class from static tables
 * of members and components. A script call then reaches a native function, which fetches the
 * record behind the receiver with recordOf, reads or changes it in place and returns a copy. A
 * receiver of the wrong class raises a type error, while an unsuitable argument mostly leaves the
 * receiver alone or counts as zero. Separate functions turn a value of each class into text for
 * KZScript.
 */
#include "script/bindings/kzmathbindings.h"

#include "script/kzscript.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QString>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define KZ_MATHSCRIPT_RCP 1
#endif

using kzscriptvalue::recordOf;

namespace kzmathscript {

zvm::Quaternion normalized(const zvm::Quaternion &q)
{
    const float len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (len == 0.0f)
        return zvm::Quaternion();
#ifdef KZ_MATHSCRIPT_RCP
    // The processor's reciprocal is only approximate, so one Newton step refines it. With len = 2
    // and an estimate e = 0.4999, r = 0.9998 - 2 * 0.24990001 = 0.49999998. The other branch
    // divides directly, so the last digits can differ between platforms.
    const float e = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(len)));
    const float r = 2.0f * e - len * e * e;
#else
    const float r = 1.0f / len;
#endif
    return {q.w * r, q.x * r, q.y * r, q.z * r};
}

// Builds the rotation that turns a towards b, using the normalized cross product as axis and the
// angle from the dot product. For a = (1, 0, 0) and b = (0, 1, 0), the axis is (0, 0, 1), the
// cosine 0 and the half angle 0.7854, which gives w = z = 0.7071 and x = y = 0. The inputs need
// not have unit length.
zvm::Quaternion vectorToVector(const zvm::Vector3 &a, const zvm::Vector3 &b)
{
    const zvm::Vector3 c = a.cross(b);
    const float s = c.length();
    // A zero vector, or two vectors pointing the same way, leaves no usable axis; dividing by s
    // below would then fail.
    if (s < zvm::kEpsilon)
        return zvm::Quaternion();
    const float d = std::sqrt(a.lengthSquared() * b.lengthSquared());
    if (d == 0.0f)
        return zvm::Quaternion();
    const float cosine = a.dot(b) / d;
    float angle;
    // Rounding can carry the cosine slightly past 1 or -1, where acos gives NaN, so both ends are
    // handled before it is called.
    if (cosine >= 1.0f)
        return zvm::Quaternion();
    if (cosine <= -1.0f)
        angle = 3.1415927f;
    else
        angle = std::acos(cosine);
    if (angle < zvm::kEpsilon)
        return zvm::Quaternion();
    zvm::Vector3 n = c * (1.0f / s);
    n.normalize();
    const float h = angle / 2.0f;
    const float sh = std::sin(h);
    zvm::Quaternion p(std::cos(h), n.x * sh, n.y * sh, n.z * sh);
    const float len = p.length();
    if (len > 0.0f)
        p = p * (1.0f / len);
    return p;
}

// Weights p and q by sines of the angle between them, which keeps a blend of unit quaternions at
// unit length. With a dot product of 0.5 and t = 0.5, theta is 1.0472, s is 0.8660 and both
// weights are 0.5774. The inputs are expected to have unit length, and t is not clamped.
zvm::Quaternion slerp(const zvm::Quaternion &p, const zvm::Quaternion &q, float t)
{
    // Without the clamp, rounding could push the product outside the domain of acos.
    const float d = qBound(-1.0f, p.dot(q), 1.0f);
    const float theta = std::acos(d);
    if (std::fabs(theta) < 0.01f)
        return p;
    const float s = std::sqrt(1.0f - d * d);
    // The sine also vanishes when theta nears pi, so this second test is needed besides the one on
    // theta to avoid dividing by almost zero.
    if (s < 0.01f)
        return p;
    const float a = std::sin((1.0f - t) * theta) / s;
    const float b = std::sin(t * theta) / s;
    return {p.w * a + q.w * b, p.x * a + q.x * b, p.y * a + q.y * b, p.z * a + q.z * b};
}

} // namespace kzmathscript

namespace kzmathbind {

// Raises the script exception and returns the error value. Callers must return it at once, since
// they have no record to work on.
QScriptValue typeError(QScriptContext *context)
{
    return context->throwError(QScriptContext::TypeError, QStringLiteral("Error"));
}

// A primitive number as a float; anything else (strings, booleans, Number objects, nothing) is 0.
float number(const QScriptValue &value)
{
    return value.isNumber() ? float(value.toNumber()) : 0.0f;
}

// Wraps a copy in a new script object, which gets the default prototype that setUpClass registered
// for its type. Results therefore do not alias the receiver: in v.add(1).mul(2), add changes v,
// but mul changes only the copy that add returned.
template <class T> QScriptValue copyOf(QScriptEngine *engine, const T &value)
{
    return engine->toScriptValue(value);
}

// Every type other than Vector2 counts as three components, so use this only with the two vector
// classes.
template <class V> constexpr int dimension() { return std::is_same<V, zvm::Vector2>::value ? 2 : 3; }
// Relies on the components being consecutive floats that start at x. The index must stay below
// dimension<V>(), as nothing checks it.
template <class V> float &component(V &v, int i) { return (&v.x)[i]; }

// --- Vector2 and Vector3 ---------------------------------------------------------------------

// add, sub and mul share the number and same-class forms.
template <class V, int Op> QScriptValue vectorArithmetic(QScriptContext *context, QScriptEngine *engine)
{
    V *t = recordOf<V>(context->thisObject());
    if (!t)
        return typeError(context);
    // A missing argument reads as undefined, which matches none of the forms below, so the
    // receiver stays unchanged.
    const QScriptValue a = context->argument(0);
    auto apply = [](float &x, float y) {
        if (Op == 0)
            x += y;
        else if (Op == 1)
            x -= y;
        else
            x *= y;
    };
    // A number applies to each component: (1, 2) with add(3) becomes (4, 5). A vector of the same
    // class is applied component by component, so mul with a vector is no dot product.
    if (a.isNumber()) {
        const float s = float(a.toNumber());
        for (int i = 0; i < dimension<V>(); ++i)
            apply(component(*t, i), s);
    } else if (V *o = recordOf<V>(a)) {
        // The snapshot keeps the operand fixed while the receiver is written, even when a script
        // passes the receiver itself.
        const V other = *o;
        for (int i = 0; i < dimension<V>(); ++i)
            apply(component(*t, i), component(const_cast<V &>(other), i));
    } else if constexpr (std::is_same<V, zvm::Vector3>::value) {
        // The enclosing constexpr test keeps the quaternion and matrix forms from being compiled
        // for Vector2. For Vector3 they apply to mul alone; add and sub ignore such arguments.
        if (Op == 2) {
            if (const zvm::Quaternion *q = recordOf<zvm::Quaternion>(a))
                t->mul(*q);
            else if (const zvm::Matrix4 *m = recordOf<zvm::Matrix4>(a))
                t->mul(*m);
        }
    }
    return copyOf(engine, *t);
}

// Divides the receiver in place by a number or, component by component, by a vector of the same
// class. Zero divisors never produce infinities: a zero number resets the whole vector, and a zero
// component sets just that component to 0, so (6, 5) divided by (2, 0) gives (3, 0).
template <class V> QScriptValue vectorDiv(QScriptContext *context, QScriptEngine *engine)
{
    V *t = recordOf<V>(context->thisObject());
    if (!t)
        return typeError(context);
    const QScriptValue a = context->argument(0);
    if (a.isNumber()) {
        const float s = float(a.toNumber());
        if (s == 0.0f) {
            *t = V();
        } else {
            const float r = 1.0f / s;
            for (int i = 0; i < dimension<V>(); ++i)
                component(*t, i) *= r;
        }
    } else if (V *o = recordOf<V>(a)) {
        const V other = *o;
        for (int i = 0; i < dimension<V>(); ++i) {
            const float d = component(const_cast<V &>(other), i);
            component(*t, i) = d == 0.0f ? 0.0f : component(*t, i) / d;
        }
    }
    return copyOf(engine, *t);
}

template <class V> float sumOfSquares(const V &v)
{
    float s = 0.0f;
    for (int i = 0; i < dimension<V>(); ++i)
        s += component(const_cast<V &>(v), i) * component(const_cast<V &>(v), i);
    return s;
}

template <class V> float dotOf(const V &a, const V &b)
{
    float s = 0.0f;
    for (int i = 0; i < dimension<V>(); ++i)
        s += component(const_cast<V &>(a), i) * component(const_cast<V &>(b), i);
    return s;
}

// Queries: 0 dot, 1 length, 2 distance, 3 angle.
template <class V, int Query> QScriptValue vectorQuery(QScriptContext *context, QScriptEngine *)
{
    V *t = recordOf<V>(context->thisObject());
    if (!t)
        return typeError(context);
    // Length needs no argument, so it is answered before the argument is checked.
    if (Query == 1)
        return double(std::sqrt(sumOfSquares(*t)));
    const V *a = recordOf<V>(context->argument(0));
    // A missing argument or one of another class gives 0 for dot, distance and angle alike, so a
    // distance of 0 does not prove that two equal vectors were compared.
    if (!a)
        return 0.0;
    if (Query == 0)
        return double(dotOf(*t, *a));
    if (Query == 2) {
        float s = 0.0f;
        for (int i = 0; i < dimension<V>(); ++i) {
            const float d = component(*t, i) - component(const_cast<V &>(*a), i);
            s += d * d;
        }
        return double(std::sqrt(s));
    }
    // One root over the product of both squared lengths gives the product of the lengths. For (1,
    // 0) and (1, 1), d is 1.4142 and c is 0.7071, so the angle is 0.7854 radians. A zero vector
    // has no direction and reports 0.
    const float d = std::sqrt(sumOfSquares(*t) * sumOfSquares(*a));
    if (d == 0.0f)
        return 0.0;
    // As in vectorToVector, rounding may take the quotient beyond the domain of acos, hence the
    // two tests that follow.
    const float c = dotOf(*t, *a) / d;
    if (c >= 1.0f)
        return 0.0;
    if (c <= -1.0f)
        return double(3.1415927f);
    return double(std::acos(c));
}

template <class V> QScriptValue vectorCross(QScriptContext *context, QScriptEngine *engine)
{
    V *t = recordOf<V>(context->thisObject());
    if (!t)
        return typeError(context);
    if (const V *a = recordOf<V>(context->argument(0))) {
        if constexpr (std::is_same<V, zvm::Vector3>::value) {
            *t = t->cross(*a);
        } else {
            const float c = a->x * t->x - a->y * t->y;
            t->x = c;
            t->y = c;
        }
    }
    return copyOf(engine, *t);
}

template <class V> QScriptValue vectorEquals(QScriptContext *context, QScriptEngine *)
{
    V *t = recordOf<V>(context->thisObject());
    if (!t)
        return typeError(context);
    const V *a = recordOf<V>(context->argument(0));
    if (!a)
        return false;
    for (int i = 0; i < dimension<V>(); ++i) {
        // Compares exactly, without a tolerance. Written as a negated equality, so a NaN component
        // makes the vectors unequal, even a vector compared with itself.
        if (!(component(*t, i) == component(const_cast<V &>(*a), i)))
            return false;
    }
    return true;
}

template <class V> QScriptValue vectorNormalize(QScriptContext *context, QScriptEngine *engine)
{
    V *t = recordOf<V>(context->thisObject());
    if (!t)
        return typeError(context);
    const float len = std::sqrt(sumOfSquares(*t));
    // (3, 4) has length 5 and becomes (0.6, 0.8). A zero length, and also a NaN length, fails this
    // test and resets the receiver instead of dividing.
    if (len > 0.0f) {
        const float r = 1.0f / len;
        for (int i = 0; i < dimension<V>(); ++i)
            component(*t, i) *= r;
    } else {
        *t = V();
    }
    return copyOf(engine, *t);
}

// clone and norm: a copy, the receiver unchanged.
template <class T> QScriptValue valueClone(QScriptContext *context, QScriptEngine *engine)
{
    const T *t = recordOf<T>(context->thisObject());
    if (!t)
        return typeError(context);
    return copyOf(engine, *t);
}

// One argument fills every component, so Vector3(2) is (2, 2, 2); a full set is taken in order.
// Any other count gives the default vector without an error. The function returns its own object,
// so calling it with or without new has the same result.
template <class V> QScriptValue vectorConstruct(QScriptContext *context, QScriptEngine *engine)
{
    V v;
    const int n = context->argumentCount();
    if (n == 1) {
        for (int i = 0; i < dimension<V>(); ++i)
            component(v, i) = number(context->argument(0));
    } else if (n == dimension<V>()) {
        for (int i = 0; i < dimension<V>(); ++i)
            component(v, i) = number(context->argument(i));
    }
    return copyOf(engine, v);
}

// Component accessors: the function's data is the float's position in the record.
template <class T> QScriptValue accessor(QScriptContext *context, QScriptEngine *)
{
    T *t = recordOf<T>(context->thisObject());
    if (!t)
        return typeError(context);
    // setUpClass stored this offset on the function object, which lets one native function serve
    // every component. It is not range checked, so the component tables must stay within the
    // record.
    const int i = context->callee().data().toInt32();
    float *f = reinterpret_cast<float *>(t) + i;
    // The engine calls a setter with the new value and a getter with no arguments, so the argument
    // count tells them apart. Assigning something that is not a primitive number stores 0.
    if (context->argumentCount() > 0)
        *f = number(context->argument(0));
    return double(*f);
}

struct Member
{
    const char *name;
    QScriptEngine::FunctionSignature function;
};

struct Component
{
    const char *name;
    int offset;  // in floats from the record's start
};

// Builds the prototype of one class and returns its constructor function. T must consist of plain
// floats, because the accessors address it as a float array. The tables need to outlive only this
// call, since names and offsets are copied into script properties.
template <class T>
QScriptValue setUpClass(QScriptEngine *engine, const char *typeName, const Member *members, int memberCount,
                        const Component *components, int componentCount, QScriptEngine::FunctionSignature construct)
{
    // The prototype is itself a value of the class.
    QScriptValue prototype = engine->toScriptValue(T());
    for (int i = 0; i < memberCount; ++i)
        prototype.setProperty(QLatin1String(members[i].name), engine->newFunction(members[i].function, 0));
    prototype.setProperty(QStringLiteral("type"), QString::fromLatin1(typeName));
    for (int i = 0; i < componentCount; ++i) {
        // Getter and setter are separate function objects, so the offset has to be set on each of
        // them.
        QScriptValue getter = engine->newFunction(&accessor<T>, 0);
        getter.setData(components[i].offset);
        QScriptValue setter = engine->newFunction(&accessor<T>, 0);
        setter.setData(components[i].offset);
        prototype.setProperty(QLatin1String(components[i].name), getter, QScriptValue::PropertyGetter);
        prototype.setProperty(QLatin1String(components[i].name), setter, QScriptValue::PropertySetter);
    }
    // Values and pointers have different meta types; registering both gives either kind the same
    // members. Objects made before this point do not pick up the prototype, so it must happen
    // before scripts create values.
    engine->setDefaultPrototype(qMetaTypeId<T>(), prototype);
    engine->setDefaultPrototype(qMetaTypeId<T *>(), prototype);
    return engine->newFunction(construct, prototype, 0);
}

template <class V> QScriptValue setUpVector(QScriptEngine *engine, const char *typeName)
{
    static const Member members[] = {
        {"add", &vectorArithmetic<V, 0>},
        {"angle", &vectorQuery<V, 3>},
        {"clone", &valueClone<V>},
        {"cross", &vectorCross<V>},
        {"distance", &vectorQuery<V, 2>},
        {"div", &vectorDiv<V>},
        {"dot", &vectorQuery<V, 0>},
        {"equals", &vectorEquals<V>},
        {"length", &vectorQuery<V, 1>},
        {"mul", &vectorArithmetic<V, 2>},
        {"norm", &valueClone<V>},
        {"normalize", &vectorNormalize<V>},
        {"sub", &vectorArithmetic<V, 1>},
    };
    // u and v are second names for the floats of x and y, so writing u changes x.
    static const Component vector2[] = {{"x", 0}, {"y", 1}, {"u", 0}, {"v", 1}};
    static const Component vector3[] = {{"x", 0}, {"y", 1}, {"z", 2}};
    const bool two = dimension<V>() == 2;
    // The counts must match the chosen table: four entries for Vector2 with its aliases, three for
    // Vector3.
    return setUpClass<V>(engine, typeName, members, int(std::size(members)), two ? vector2 : vector3,
                         two ? 4 : 3, &vectorConstruct<V>);
}

// --- Quaternion ------------------------------------------------------------------------------

using zvm::Matrix4;
using zvm::Quaternion;
using zvm::Vector3;

QScriptValue quaternionConstruct(QScriptContext *context, QScriptEngine *engine)
{
    Quaternion q;
    // Scripts pass x, y, z, w, whereas the record's own constructor takes w first. Any count other
    // than four leaves the default quaternion.
    if (context->argumentCount() == 4) {
        q.x = number(context->argument(0));
        q.y = number(context->argument(1));
        q.z = number(context->argument(2));
        q.w = number(context->argument(3));
    }
    return copyOf(engine, q);
}

QScriptValue quaternionDot(QScriptContext *context, QScriptEngine *)
{
    const Quaternion *p = recordOf<Quaternion>(context->thisObject());
    if (!p)
        return typeError(context);
    const Quaternion *q = recordOf<Quaternion>(context->argument(0));
    return q ? double(p->dot(*q)) : 0.0;
}

// Compares two records float by float, which requires T to hold nothing but floats, as Quaternion
// and Matrix4 are used here. Equality is exact, and NaN is unequal to itself. A quaternion and its
// negation describe the same rotation but still compare unequal.
template <class T> QScriptValue exactEquals(QScriptContext *context, QScriptEngine *)
{
    const T *p = recordOf<T>(context->thisObject());
    if (!p)
        return typeError(context);
    const T *q = recordOf<T>(context->argument(0));
    if (!q)
        return false;
    const float *a = reinterpret_cast<const float *>(p);
    const float *b = reinterpret_cast<const float *>(q);
    for (size_t i = 0; i < sizeof(T) / sizeof(float); ++i) {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

template <class T> QScriptValue valueInit(QScriptContext *context, QScriptEngine *engine)
{
    T *p = recordOf<T>(context->thisObject());
    if (!p)
        return typeError(context);
    *p = T();
    return copyOf(engine, *p);
}

// The mutating quaternion members, by number: 0 invert, 1 mul, 2 normalize, 3 setRotate,
// 4..6 setRotateX..Z, 7 setVectorToVector, 8 slerp.
template <int Op> QScriptValue quaternionEdit(QScriptContext *context, QScriptEngine *engine)
{
    Quaternion *p = recordOf<Quaternion>(context->thisObject());
    if (!p)
        return typeError(context);
    switch (Op) {
    // The conjugate equals the inverse only for unit length, so a script should normalize a
    // quaternion of another length first.
    case 0:
        *p = p->conjugate();
        break;
    case 1:
        // The receiver is the left operand. The order matters because quaternion multiplication
        // does not commute.
        if (const Quaternion *q = recordOf<Quaternion>(context->argument(0)))
            *p = *p * Quaternion(*q);
        break;
    case 2:
        *p = kzmathscript::normalized(*p);
        break;
    case 3:
        // A zero axis gives the identity.
        if (const Vector3 *axis = recordOf<Vector3>(context->argument(0)))
            p->setRotate(*axis, number(context->argument(1)));
        break;
    case 4:
    case 5:
    case 6:
        // Op picks the unit axis at compile time; setRotateY, with Op 5, passes (0, 1, 0).
        p->setRotate(Vector3(Op == 4 ? 1.0f : 0.0f, Op == 5 ? 1.0f : 0.0f, Op == 6 ? 1.0f : 0.0f),
                     number(context->argument(0)));
        break;
    case 7: {
        const Vector3 *a = recordOf<Vector3>(context->argument(0));
        const Vector3 *b = recordOf<Vector3>(context->argument(1));
        // Both arguments must be Vector3 values; otherwise the receiver keeps its rotation.
        if (a && b)
            *p = kzmathscript::vectorToVector(*a, *b);
        break;
    }
    case 8:
        // A missing second argument counts as t = 0, which yields the receiver again, apart from
        // rounding.
        if (const Quaternion *q = recordOf<Quaternion>(context->argument(0)))
            *p = kzmathscript::slerp(*p, *q, number(context->argument(1)));
        break;
    }
    return copyOf(engine, *p);
}

// The rotation matrix of the receiver; the argument is not read.
QScriptValue quaternionToMatrix4(QScriptContext *context, QScriptEngine *engine)
{
    const Quaternion *p = recordOf<Quaternion>(context->thisObject());
    if (!p)
        return typeError(context);
    Matrix4 m;
    m.setRotation(*p);
    return copyOf(engine, m);
}

QScriptValue setUpQuaternion(QScriptEngine *engine)
{
    static const Member members[] = {
        {"clone", &valueClone<Quaternion>},
        {"dot", &quaternionDot},
        {"equals", &exactEquals<Quaternion>},
        {"init", &valueInit<Quaternion>},
        {"invert", &quaternionEdit<0>},
        {"mul", &quaternionEdit<1>},
        {"normalize", &quaternionEdit<2>},
        {"setRotate", &quaternionEdit<3>},
        {"setRotateX", &quaternionEdit<4>},
        {"setRotateY", &quaternionEdit<5>},
        {"setRotateZ", &quaternionEdit<6>},
        {"setVectorToVector", &quaternionEdit<7>},
        {"slerp", &quaternionEdit<8>},
        {"toMatrix4", &quaternionToMatrix4},
    };
    // The record stores w first.
    static const Component components[] = {{"x", 1}, {"y", 2}, {"z", 3}, {"w", 0}};
    return setUpClass<Quaternion>(engine, "Quaternion", members, int(std::size(members)), components, 4,
                                  &quaternionConstruct);
}

// --- Matrix4 ---------------------------------------------------------------------------------

QScriptValue matrixConstruct(QScriptContext *context, QScriptEngine *engine)
{
    Matrix4 m;
    // Sixteen arguments fill m[0] to m[15] in the order of the names _11, _12 up to _44. With any
    // other count they are all ignored and the default matrix is returned.
    if (context->argumentCount() == 16) {
        for (int i = 0; i < 16; ++i)
            m.m[i] = number(context->argument(i));
    }
    return copyOf(engine, m);
}

// The mutating matrix members, by number: 0 mul, 1 invert, 2..4 setRotateX..Z, 5 setScale,
// 6 setTrans.
template <int Op> QScriptValue matrixEdit(QScriptContext *context, QScriptEngine *engine)
{
    Matrix4 *p = recordOf<Matrix4>(context->thisObject());
    if (!p)
        return typeError(context);
    const QScriptValue a = context->argument(0);
    switch (Op) {
    case 0:
        // The receiver is the object mul is called on and the argument its parameter; swapping
        // them would change the result.
        if (const Matrix4 *m = recordOf<Matrix4>(a))
            *p = p->mul(*m);
        break;
    case 1:
        // A singular matrix stays as it is.
        (void)p->invert();
        break;
    case 2:
    case 3:
    case 4: {
        // The angle is in radians, and an argument that is not a primitive number counts as 0.
        // These members replace the receiver rather than adding to its rotation, so rotations are
        // combined through mul.
        const float angle = number(a);
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        Matrix4 r;
        std::fill(r.m, r.m + 16, 0.0f);
        r.m[15] = 1.0f;
        if (Op == 2) {
            r.m[0] = 1.0f; r.m[5] = c; r.m[6] = s; r.m[9] = -s; r.m[10] = c;
        } else if (Op == 3) {
            r.m[0] = c; r.m[2] = -s; r.m[5] = 1.0f; r.m[8] = s; r.m[10] = c;
        } else {
            // Row by row, the matrix holds the images of the axes. A quarter turn about z gives a
            // first row of (0, 1, 0, 0) and a second of (-1, 0, 0, 0), so a row vector along x
            // turns to y.
            r.m[0] = c; r.m[1] = s; r.m[4] = -s; r.m[5] = c; r.m[10] = 1.0f;
        }
        *p = r;
        break;
    }
    case 5: {
        // One factor serves all three axes. A Vector3 passed here is not a number and so scales by
        // 0.
        const float s = number(a);
        Matrix4 r;
        std::fill(r.m, r.m + 16, 0.0f);
        r.m[0] = r.m[5] = r.m[10] = s;
        r.m[15] = 1.0f;
        *p = r;
        break;
    }
    case 6:
        // Starts from a fresh matrix, so any rotation or scale in the receiver is dropped. An
        // argument that is not a Vector3 changes nothing.
        if (const Vector3 *v = recordOf<Vector3>(a)) {
            Matrix4 r;
            r.setTranslation(*v);
            *p = r;
        }
        break;
    }
    return copyOf(engine, *p);
}

// The rotation of the receiver's upper 3 x 3; the argument is not read.
QScriptValue matrixToQuaternion(QScriptContext *context, QScriptEngine *engine)
{
    const Matrix4 *p = recordOf<Matrix4>(context->thisObject());
    if (!p)
        return typeError(context);
    Quaternion q;
    q.setRotation(*p);
    return copyOf(engine, q);
}

QScriptValue setUpMatrix4(QScriptEngine *engine)
{
    static const Member members[] = {
        {"clone", &valueClone<Matrix4>},
        {"equals", &exactEquals<Matrix4>},
        {"mul", &matrixEdit<0>},
        {"init", &valueInit<Matrix4>},
        {"invert", &matrixEdit<1>},
        {"setRotateX", &matrixEdit<2>},
        {"setRotateY", &matrixEdit<3>},
        {"setRotateZ", &matrixEdit<4>},
        {"setScale", &matrixEdit<5>},
        {"setTrans", &matrixEdit<6>},
        {"toQuaternion", &matrixToQuaternion},
    };
    // The digits are row and column counted from 1, and the offset is (row - 1) * 4 + (column -
    // 1): _23 is 1 * 4 + 2 = 6.
    static const Component components[] = {
        {"_11", 0},  {"_12", 1},  {"_13", 2},  {"_14", 3},  {"_21", 4},  {"_22", 5},  {"_23", 6},  {"_24", 7},
        {"_31", 8},  {"_32", 9},  {"_33", 10}, {"_34", 11}, {"_41", 12}, {"_42", 13}, {"_43", 14}, {"_44", 15},
    };
    return setUpClass<Matrix4>(engine, "Matrix4", members, int(std::size(members)), components, 16,
                               &matrixConstruct);
}

// --- DEG and RAD -----------------------------------------------------------------------------

QScriptValue degrees(QScriptContext *context, QScriptEngine *)
{
    const QScriptValue x = context->argument(0);
    // The argument is narrowed to float before the multiplication in double, so digits beyond
    // float precision are lost. Anything but a primitive number gives 0.
    return x.isNumber() ? double(float(x.toNumber())) * 57.29577951308232 : 0.0;
}

QScriptValue radians(QScriptContext *context, QScriptEngine *)
{
    const QScriptValue x = context->argument(0);
    // The first product is taken in float and only then widened, so regrouping the factors could
    // change the last digits. For 180 it is about 1, which gives about 3.14159.
    return x.isNumber() ? double(float(x.toNumber()) * 0.0055555557f) * 3.141592653589793 : 0.0;
}

// Reads a variant as T, converting it when it holds another type. A failed conversion yields a
// default T, so the text functions below print default values instead of reporting an error.
template <class T> T variantAs(const QVariant &value)
{
    // convert changes the variant in place, so it works on a copy.
    QVariant v = value;
    if (v.userType() != qMetaTypeId<T>() && !v.convert(qMetaTypeId<T>()))
        return T();
    return v.value<T>();
}

} // namespace kzmathbind

QString vector2ToString(const QVariant &value)
{
    const zvm::Vector2 v = kzmathbind::variantAs<zvm::Vector2>(value);
    // %f prints six decimals, so (1, 2.5) becomes "Vector2(1.000000 2.500000)" and very small
    // components show as zero.
    return QString::asprintf("Vector2(%f %f)", double(v.x), double(v.y));
}

QString vector3ToString(const QVariant &value)
{
    const zvm::Vector3 v = kzmathbind::variantAs<zvm::Vector3>(value);
    return QString::asprintf("Vector3(%f %f %f)", double(v.x), double(v.y), double(v.z));
}

QString quaternionToString(const QVariant &value)
{
    const zvm::Quaternion q = kzmathbind::variantAs<zvm::Quaternion>(value);
    // Printed as x, y, z, w, the order the script constructor takes, not the order of the record.
    return QString::asprintf("Quaternion(%f %f %f %f)", double(q.x), double(q.y), double(q.z), double(q.w));
}

QString matrix4ToString(const QVariant &value)
{
    const zvm::Matrix4 m = kzmathbind::variantAs<zvm::Matrix4>(value);
    double d[16];
    for (int i = 0; i < 16; ++i)
        d[i] = double(m.m[i]);
    // Each text line holds four consecutive floats, so the first line shows _11 to _14.
    return QString::asprintf("Matrix4(\n%f %f %f %f\n%f %f %f %f\n%f %f %f %f\n%f %f %f %f)", d[0], d[1], d[2],
                             d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]);
}

// Must run for each engine before its scripts use these classes, because default prototypes belong
// to one engine. DEG and RAD always go on the global object, while the classes go on the target
// the caller picks.
void installMathClasses(QScriptEngine *engine, QScriptValue target)
{
    QScriptValue global = engine->globalObject();
    global.setProperty(QStringLiteral("DEG"), engine->newFunction(&kzmathbind::degrees, 1));
    global.setProperty(QStringLiteral("RAD"), engine->newFunction(&kzmathbind::radians, 1));
    target.setProperty(QStringLiteral("Vector2"), kzmathbind::setUpVector<zvm::Vector2>(engine, "Vector2"));
    target.setProperty(QStringLiteral("Vector3"), kzmathbind::setUpVector<zvm::Vector3>(engine, "Vector3"));
    target.setProperty(QStringLiteral("Quaternion"), kzmathbind::setUpQuaternion(engine));
    target.setProperty(QStringLiteral("Matrix4"), kzmathbind::setUpMatrix4(engine));
    // Registration takes no engine. Each name repeats the text that setUpClass stored as the
    // class's "type" property, so the two should be changed together.
    KZScript::registerConverter(QStringLiteral("Vector2"), &vector2ToString);
    KZScript::registerConverter(QStringLiteral("Vector3"), &vector3ToString);
    KZScript::registerConverter(QStringLiteral("Quaternion"), &quaternionToString);
    KZScript::registerConverter(QStringLiteral("Matrix4"), &matrix4ToString);
}
