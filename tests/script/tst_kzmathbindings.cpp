/*
 * Runs short script programs in a new engine each and compares the text of the last value with an
 * expected string. Two tables feed identical test bodies: one covers conversion, construction,
 * storage, copying and printing, the other the arithmetic of vectors, quaternions and matrices.
 * Exact strings are used where the float result is predictable, while programs that combine
 * rounded values reduce them to true or false against a tolerance. The last test leaves scripts
 * aside and calls the C++ normalizing helper directly.
 */
#include "kztest.h"

#include "script/bindings/kzmathbindings.h"
#include "script/kzscript.h"

#include <QScriptEngine>
#include <QTextEdit>

#include <cmath>
#include <limits>

// The math value classes as scripts see them: each row is a program and the text of its
// completion value (numbers in ECMAScript's shortest form, so float storage shows).
class tst_KZMathBindings : public QObject
{
    Q_OBJECT

    static QString run(const QString &program)
    {
        // A new engine for each program, so variables and changed prototypes cannot leak from one
        // row into the next.
        QScriptEngine engine;
        QTextEdit box;
        KZScript script;
        // The output target is static and points to a local widget, so it must be cleared before
        // box is destroyed or later output would go through a dangling pointer.
        KZScript::setOutput(&box);
        const QScriptValue result = script.evaluate(&engine, program);
        KZScript::setOutput(nullptr);
        // Converted to text while the engine is still alive, since a QScriptValue for an object
        // depends on it.
        return result.toString();
    }

    // Declares the columns for both tables. It must run before the first row call, as QtTest needs
    // the columns before it accepts data.
    static void table()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("expected");
    }
    static void row(const char *name, const char *program, const char *expected)
    {
        QTest::newRow(name) << QString::fromUtf8(program) << QString::fromUtf8(expected);
    }

private slots:
    // Where a program assigns several components, the last expression joins them with commas, so
    // one string checks them all.
    void values_data()
    {
        table();
        // Pi / 2 rounds to the float 1.5707963705062866, slightly too large, and the conversion to
        // degrees then happens in double. That gives 90.00000250447816, where pure double
        // arithmetic would give 90.
        row("DEG reduces its argument to float", "DEG(Math.PI / 2)", "90.00000250447816");
        row("DEG of 1", "DEG(1)", "57.29577951308232");
        row("RAD of 180", "RAD(180)", "3.141592653589793");
        row("RAD of 90", "RAD(90)", "1.5707963267948966");
        // A string is not converted to a number: '90' counts as 0, the same as a missing argument.
        row("DEG of a string", "DEG('90')", "0");
        row("RAD without argument", "RAD()", "0");
        // 0.1 is stored as the nearest float and read back as a double, which makes the rounding
        // visible.
        row("float storage", "new Vector3(0.1, 0, 0).x", "0.10000000149011612");
        // add turns a into (2,3,4) and returns a separate object, so setting b.x to 9 leaves a.x
        // at 2.
        row("add changes the receiver and returns a copy",
            "var a = new Vector3(1, 2, 3); var b = a.add(new Vector3(1, 1, 1)); b.x = 9;"
            "[a.x, a.y, a.z, b.x, b.y, b.z].join()",
            "2,3,4,9,3,4");
        // add(1) makes a.x 2 and returns a copy. mul(2) then works on that copy, so c.x is 4 while
        // a.x stays 2.
        row("only the copy of a chain is doubled",
            "var a = new Vector3(1, 1, 1); var c = a.add(1).mul(2); [a.x, c.x].join()", "2,4");
        row("another class leaves the receiver", "var a = new Vector3(1, 2, 3); var r = a.add(new Vector2(1, 1));"
            "[a.x, a.y, a.z, r.x, r instanceof Vector3].join()", "1,2,3,1,true");
        // Two arguments are not taken as a partial vector: an argument count that does not fit
        // gives the default value. Vector2 accepts a single number and uses it for both
        // components.
        row("Vector3 with two arguments", "var v = new Vector3(1, 2); [v.x, v.y, v.z].join()", "0,0,0");
        row("Vector2 with three arguments", "var v = new Vector2(1, 2, 3); [v.x, v.y].join()", "0,0");
        row("Vector2 with one argument", "var v = new Vector2(5); [v.x, v.y].join()", "5,5");
        // The default quaternion is the identity, so w is 1 and not 0.
        row("Quaternion with three arguments", "var q = new Quaternion(1, 2, 3); [q.x, q.y, q.z, q.w].join()",
            "0,0,0,1");
        row("Quaternion order x y z w", "var q = new Quaternion(1, 2, 3, 4); [q.x, q.y, q.z, q.w].join()", "1,2,3,4");
        row("Matrix4 with three arguments", "new Matrix4(1, 2, 3).equals(new Matrix4())", "true");
        // Arguments fill the matrix row by row: element _rc is argument 4 * (r - 1) + c, so _21 is
        // the 5th and _44 the 16th.
        row("Matrix4 row order",
            "var m = new Matrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16); [m._12, m._21, m._44].join()",
            "2,5,16");
        // The prototypes are themselves usable values holding the defaults, so reading a component
        // from them does not throw.
        row("prototype defaults",
            "[Vector3.prototype.x, Quaternion.prototype.w, Matrix4.prototype._11, Vector2.prototype.type].join()",
            "0,1,1,Vector2");
        row("constructor without new", "Vector3(1, 2, 3).equals(new Vector3(1, 2, 3)) && Vector3(1, 2, 3) instanceof Vector3",
            "true");
        // The components start at 1 so that a stored 0 can be told from an ignored assignment.
        // Neither '3' nor true is converted to a number.
        row("a string stored in a component", "var v = new Vector3(1, 1, 1); v.x = '3'; v.y = true; [v.x, v.y].join()",
            "0,0");
        // u and v are other names for x and y: u reads 7, and writing 1 to v changes y.
        row("u and v of Vector2", "var t = new Vector2(7, 8); var a = t.u; t.v = 1; [a, t.y].join()", "7,1");
        // The value of a print call is the printed text, with six decimals for each component.
        row("print Vector2", "print(new Vector2(1, 2))", "Vector2(1.000000 2.000000)");
        row("print Vector3", "print(new Vector3(1, 2, 3))", "Vector3(1.000000 2.000000 3.000000)");
        row("print Quaternion", "print(new Quaternion(1, 2, 3, 4))", "Quaternion(1.000000 2.000000 3.000000 4.000000)");
        row("print Matrix4", "print(new Matrix4())",
            "Matrix4(\n1.000000 0.000000 0.000000 0.000000\n0.000000 1.000000 0.000000 0.000000\n"
            "0.000000 0.000000 1.000000 0.000000\n0.000000 0.000000 0.000000 1.000000)");
        // A method called on an object of another class must throw a TypeError. If it did not, the
        // program would yield 'no' and the row would fail.
        row("call with another receiver", "try { Vector3.prototype.add.call(new Vector2(1, 1), 1); 'no' } catch (e) { String(e) }",
            "TypeError: Error");
        row("apply with a plain object", "try { Matrix4.prototype.invert.apply({}); 'no' } catch (e) { String(e) }",
            "TypeError: Error");
        // Inheriting from Quaternion.prototype does not make an object a quaternion, so even
        // reading w has to throw.
        row("object inheriting a prototype",
            "function F() {} F.prototype = Quaternion.prototype; try { new F().w; 'no' } catch (e) { String(e) }", "TypeError: Error");
    }
    void values()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QCOMPARE(run(program), expected);
    }

    // Most of these methods change the receiver in place, so the programs call them and then read
    // the components back.
    void results_data()
    {
        table();
        row("Vector2 normalize", "var v = new Vector2(3, 4); v.normalize(); [v.x, v.y].join()",
            "0.6000000238418579,0.800000011920929");
        // The length is 0 here. The vector must stay zero instead of turning into NaN.
        row("zero vector normalize", "var v = new Vector3(); v.normalize(); [v.x, v.y, v.z].join()", "0,0,0");
        // Divides component by component, and a zero divisor gives 0 rather than infinity: 2/2 is
        // 1, 2/0 becomes 0, 2/4 is 0.5.
        row("div by a vector with a zero", "var v = new Vector3(2, 2, 2); v.div(new Vector3(2, 0, 4)); [v.x, v.y, v.z].join()",
            "1,0,0.5");
        row("div by zero", "var v = new Vector3(2, 2, 2); v.div(0); [v.x, v.y, v.z].join()", "0,0,0");
        // Angles are in radians and have float precision, hence digits that differ from Math.PI /
        // 2 after the seventh decimal.
        row("right angle", "new Vector3(1, 0, 0).angle(new Vector3(0, 1, 0))", "1.5707963705062866");
        row("opposite angle", "new Vector3(1, 0, 0).angle(new Vector3(-1, 0, 0))", "3.1415927410125732");
        row("angle to zero", "new Vector3(1, 0, 0).angle(new Vector3())", "0");
        row("Vector3 cross", "var v = new Vector3(1, 0, 0); v.cross(new Vector3(0, 1, 0)); [v.x, v.y, v.z].join()",
            "0,0,1");
        row("Vector2 cross", "var v = new Vector2(1, 2); v.cross(new Vector2(3, 4)); [v.x, v.y].join()", "-5,-5");
        // norm returns a new object equal to v: the components match, but it is not the same
        // reference, and v keeps its length of 5.
        row("length and norm", "var v = new Vector2(3, 4); var n = v.norm(); [v.length(), n.equals(v), n === v].join()",
            "5,true,false");
        row("mul by the identity quaternion",
            "var v = new Vector3(1, 2, 3); v.mul(new Quaternion()); [v.x, v.y, v.z].join()", "1,2,3");
        row("mul by a translation",
            "var m = new Matrix4(); m.setTrans(new Vector3(1, 2, 3)); var v = new Vector3(1, 1, 1); v.mul(m);"
            "[v.x, v.y, v.z].join()",
            "2,3,4");
        row("Vector2 mul by a matrix", "var v = new Vector2(1, 2); v.mul(new Matrix4()); [v.x, v.y].join()", "1,2");
        // A quaternion holds half the angle, so a quarter turn gives the cosine and sine of pi / 4
        // in w and z.
        row("setRotateZ of a quarter turn",
            "var q = new Quaternion(); q.setRotateZ(Math.PI / 2); [q.w, q.z, q.x, q.y].join()",
            "0.7071067690849304,0.7071067690849304,0,0");
        row("vector turned by a quarter turn",
            "var q = new Quaternion(); q.setRotateZ(Math.PI / 2); var v = new Vector3(1, 0, 0); v.mul(q);"
            "[Math.abs(v.x) < 1e-6, Math.abs(v.y - 1) < 1e-6, v.z].join()",
            "true,true,0");
        // The argument is the receiver itself, so mul must not read components it has already
        // overwritten. Two turns of 0.5 add up to one of 1 radian.
        row("quaternion squared",
            "var q = new Quaternion(); q.setRotateX(0.5); q.mul(q); var r = new Quaternion(); r.setRotateX(1);"
            "[Math.abs(q.w - r.w) < 1e-6, Math.abs(q.x - r.x) < 1e-6].join()",
            "true,true");
        // Just x, y and z change sign. There is no division by the squared length, which is 30
        // here, so the result is a true inverse for unit quaternions only.
        row("invert of a quaternion", "var q = new Quaternion(1, 2, 3, 4); q.invert(); [q.x, q.y, q.z, q.w].join()",
            "-1,-2,-3,4");
        row("zero quaternion normalize", "var q = new Quaternion(0, 0, 0, 0); q.normalize(); [q.x, q.y, q.z, q.w].join()",
            "0,0,0,1");
        row("quaternion normalize",
            "var q = new Quaternion(0, 0, 3, 4); q.normalize(); [Math.abs(q.z - 0.6) < 1e-6, Math.abs(q.w - 0.8) < 1e-6].join()",
            "true,true");
        // A zero scale has no inverse, so the matrix must stay as it was. The clone is taken
        // before invert to have something to compare with.
        row("singular invert", "var m = new Matrix4(); m.setScale(0); var c = m.clone(); m.invert(); m.equals(c)", "true");
        row("invert", "var m = new Matrix4(); m.setScale(2); m.invert(); [m._11, m._22, m._33, m._44].join()",
            "0.5,0.5,0.5,1");
        // The positive sine sits in _23 and the negative one in _32, which fits vectors multiplied
        // from the left as rows.
        row("setRotateX elements",
            "var m = new Matrix4(); m.setRotateX(0.5); [Math.abs(m._23 - Math.sin(0.5)) < 1e-7, m._32 === -m._23, m._41, m._14].join()",
            "true,true,0,0");
        // m.mul(s) applies m first and s second: the origin moves to (1,0,0) and is then scaled to
        // (2,0,0). The other order would give (1,0,0).
        row("translate then scale",
            "var m = new Matrix4(); m.setTrans(new Vector3(1, 0, 0)); var s = new Matrix4(); s.setScale(2); m.mul(s);"
            "var v = new Vector3(); v.mul(m); [v.x, v.y, v.z].join()",
            "2,0,0");
        row("setScale without argument", "var m = new Matrix4(); m.setScale(); [m._11, m._44].join()", "0,1");
        // Opposite vectors leave the rotation axis undefined, and the result is the identity. The
        // quaternion starts as (1,1,1,1) to show that it is really overwritten, as in the parallel
        // and zero cases below.
        row("setVectorToVector opposite",
            "var q = new Quaternion(1, 1, 1, 1); q.setVectorToVector(new Vector3(1, 0, 0), new Vector3(-1, 0, 0));"
            "[q.x, q.y, q.z, q.w].join()",
            "0,0,0,1");
        row("setVectorToVector parallel",
            "var q = new Quaternion(1, 1, 1, 1); q.setVectorToVector(new Vector3(1, 0, 0), new Vector3(2, 0, 0));"
            "[q.x, q.y, q.z, q.w].join()",
            "0,0,0,1");
        row("setVectorToVector zero",
            "var q = new Quaternion(1, 1, 1, 1); q.setVectorToVector(new Vector3(), new Vector3(0, 1, 0));"
            "[q.x, q.y, q.z, q.w].join()",
            "0,0,0,1");
        row("setVectorToVector quarter turn",
            "var q = new Quaternion(); q.setVectorToVector(new Vector3(1, 0, 0), new Vector3(0, 1, 0));"
            "var v = new Vector3(1, 0, 0); v.mul(q); [Math.abs(v.x) < 1e-6, Math.abs(v.y - 1) < 1e-6].join()",
            "true,true");
        // The three members the binding repairs.
        row("setRotate with a zero axis",
            "var q = new Quaternion(1, 1, 1, 1); q.setRotate(new Vector3(), 1); [q.x, q.y, q.z, q.w].join()", "0,0,0,1");
        // Both quaternions describe the same rotation with opposite signs, and a plain average at
        // 0.5 would be zero. p has to keep its value.
        row("slerp to the opposite leaves p",
            "var p = new Quaternion(0, 0, 0, 1); p.slerp(new Quaternion(0, 0, 0, -1), 0.5); [p.x, p.y, p.z, p.w].join()",
            "0,0,0,1");
        // Halfway between no turn and a turn of 1 radian about z must equal a turn of 0.5.
        row("slerp halfway",
            "var p = new Quaternion(); var q = new Quaternion(); q.setRotateZ(1); p.slerp(q, 0.5);"
            "var h = new Quaternion(); h.setRotateZ(0.5); [Math.abs(p.w - h.w) < 1e-6, Math.abs(p.z - h.z) < 1e-6].join()",
            "true,true");
        // The matrix passed in is filled with 1 to 16 so that leftovers would show, such as 16 in
        // _44 where 1 is expected. The rotation is checked by turning the same vector with q and
        // with m.
        row("toMatrix4 is the rotation of q",
            "var q = new Quaternion(); q.setRotateZ(Math.PI / 2); var m = q.toMatrix4(new Matrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));"
            "var a = new Vector3(1, 0, 0); a.mul(q); var b = new Vector3(1, 0, 0); b.mul(m);"
            "[Math.abs(a.x - b.x) < 1e-6, Math.abs(a.y - b.y) < 1e-6, m._44].join()",
            "true,true,1");
        // The opposite direction, checked the same way: the quaternion passed in holds other
        // values that must not affect the result.
        row("toQuaternion is the rotation of m",
            "var m = new Matrix4(); m.setRotateZ(0.5); var q = m.toQuaternion(new Quaternion(1, 2, 3, 4));"
            "var a = new Vector3(1, 0, 0); a.mul(q); var b = new Vector3(1, 0, 0); b.mul(m);"
            "[Math.abs(a.x - b.x) < 1e-6, Math.abs(a.y - b.y) < 1e-6].join()",
            "true,true");
    }
    void results()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QCOMPARE(run(program), expected);
    }

    // Within a few ulps, never bit for bit: the reciprocal estimate differs between processors.
    void quaternionNormalizeIsCloseToAnExactReciprocal()
    {
        // The C++ constructor takes w first, unlike the script one, which takes x, y, z, w. That
        // is why got lists w before x to line up with 1, 2, 3, 4.
        const zvm::Quaternion q = kzmathscript::normalized(zvm::Quaternion(1.0f, 2.0f, 3.0f, 4.0f));
        // The squared length is 1 + 4 + 9 + 16 = 30.
        const float len = std::sqrt(30.0f);
        const float expected[] = {1.0f / len, 2.0f / len, 3.0f / len, 4.0f / len};
        const float got[] = {q.w, q.x, q.y, q.z};
        // The tolerance scales with each component: for 1 / sqrt(30), about 0.18, it is roughly
        // 9e-8. On failure the message names the index of the component.
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::fabs(got[i] - expected[i]) <= 4.0f * std::numeric_limits<float>::epsilon() * expected[i],
                     qPrintable(QString::number(i)));
    }
};

KZ_TEST(tst_KZMathBindings)
#include "tst_kzmathbindings.moc"
