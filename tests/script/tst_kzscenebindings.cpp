/*
 * Runs short script programs through KZScript against a fixture document and compares the text of
 * their completion value, then looks at the meshes, materials and undo stack from C++. A fresh
 * document with two equal meshes and a cleared stack is built before each test function and data
 * row, so a stack count is the number of steps the test itself made. Programs go through
 * evaluate(), directly when the test needs the engine afterwards and through run() when the text
 * is enough. The tests of many additions build the fixture twice or step through history, and
 * compare snapshots of the whole document as lists of lines.
 */
#include "kztest.h"

#include "kzscenefixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztexturenode.h"
#include "script/bindings/kzscenebindings.h"
#include "script/kzscript.h"

#include <QImage>
#include <QScriptEngine>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidgetItem>
#include <QUndoStack>

#include <memory>

// SYS and the scene classes against a headless document. Mesh "A" is a unit quad (0 1 2 3) with a
// triangle (1 4 2) beside it; mesh "B" is a copy. Each row is a program and the text of its
// completion value; the scene is checked where the row says.
class tst_KZSceneBindings : public QObject
{
    Q_OBJECT

    std::unique_ptr<kzscene::Document> m_doc;
    // Both point into m_doc and dangle once it is reset; init() and restart() set them again.
    // Scripts reach the same meshes as SYS.meshAt(0) and SYS.meshAt(1), in the order they were
    // added.
    KZMeshNode *m_a = nullptr;
    KZMeshNode *m_b = nullptr;
    // Receives what the programs print. With a box set, print() also returns its text, which the
    // rows that use print() as their result rely on.
    QTextEdit m_box;

    QUndoStack *stack() const { return m_doc->stack(); }

    // Builds one mesh of five vertices and two faces. The counts 5 and 2 in the tests below are
    // this mesh untouched.
    KZMeshNode *fixtureMesh(const QString &name)
    {
        KZMeshNode *mesh = m_doc->addMesh(name);
        // Vertices 1 and 2 are corners of both faces, and the edge between them is shared.
        // Vertices 0 and 3 belong to the quad alone and 4 to the triangle alone. No edge joins 0
        // and 2, the quad's diagonal, which the row on missing edges needs.
        const zvm::Vector3 positions[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
        for (const zvm::Vector3 &p : positions)
            mesh->appendVertex(p);
        const qint32 quad[] = {0, 1, 2, 3};
        const qint32 triangle[] = {1, 4, 2};
        mesh->appendFace(4, quad);
        mesh->appendFace(3, triangle);
        // The mesh is marked wholly dirty and updated with those same flags here, before a program
        // can read it.
        mesh->setDirty(KZMeshNode::DirtyAll);
        mesh->update(mesh->dirty());
        return mesh;
    }

    // The caller owns the engine, so the returned value and the engine's exception state can still
    // be examined after the run.
    QScriptValue evaluate(QScriptEngine &engine, const QString &program)
    {
        KZScript script;
        // The box has to be set after the runner is constructed, because a new KZScript forgets
        // the box set before it.
        KZScript::setOutput(&m_box);
        const QScriptValue result = script.evaluate(&engine, program);
        // The box is taken away again, so that the static output does not keep pointing at a
        // member of this object after the run.
        KZScript::setOutput(nullptr);
        return result;
    }
    // Gives each program an engine of its own, so script variables do not pass from one run to the
    // next; only the document does. The value becomes text before the engine is destroyed, since a
    // QScriptValue cannot be used after its engine.
    QString run(const QString &program)
    {
        QScriptEngine engine;
        return evaluate(engine, program).toString();
    }

    // A deleted vertex leaves a null slot in the list, so the list's size is not the number of
    // vertices. After deleting one of five there are still five slots, and this gives 4.
    static int liveVertices(const KZMeshNode *mesh)
    {
        int n = 0;
        for (const KZVertex *v : mesh->vertices())
            n += v ? 1 : 0;
        return n;
    }
    // Faces keep their slots in the same way: after deletePolygon(1) a script's polygonCount()
    // still says 2, while this gives 1.
    static int liveFaces(const KZMeshNode *mesh)
    {
        int n = 0;
        for (const KZFace *f : mesh->faces())
            n += f ? 1 : 0;
        return n;
    }

    // Columns must exist before the first row is added. elements_data() calls this first and then
    // adds two columns of its own.
    static void table()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("expected");
    }
    // Fits tables of exactly these two columns, because a QTest row has to fill every column of
    // its table.
    static void row(const char *name, const char *program, const char *expected)
    {
        QTest::newRow(name) << QString::fromUtf8(program) << QString::fromUtf8(expected);
    }


    // The document as the node tree, the lists and the panels show it: the tree's outline, its
    // current node and selected rows, the mesh list with each node's flags, the materials and
    // textures. Lists out of step with the tree show as such.
    QStringList document() const
    {
        QStringList lines = m_doc->outline();
        const QString outOfStep = m_doc->listsOutOfStep();
        if (!outOfStep.isEmpty())
            lines << QStringLiteral("out of step: ") + outOfStep;
        KZTreeWidget *tree = m_doc->tree();
        // A tree without a current item is written as "-", so having none is itself compared.
        KZContainerNode *current = tree->currentItem() ? containerFromItem(tree->currentItem()) : nullptr;
        lines << QStringLiteral("current ") + (current ? current->name() : QStringLiteral("-"));
        QStringList selected;
        for (QTreeWidgetItem *item : tree->selectedItems()) {
            KZContainerNode *node = containerFromItem(item);
            // A selected row that leads to no node still leaves a mark, so it cannot drop out of
            // the comparison unnoticed.
            selected << (node ? node->name() : QStringLiteral("?"));
        }
        lines << QStringLiteral("selected rows ") + selected.join(QLatin1Char(' '));
        for (KZMeshNode *mesh : m_doc->project()->meshes()) {
            // Undoing an addition leaves the mesh in the project's list, marked deleted. Without
            // this check a snapshot taken after undo would have more lines than the one taken
            // before the run.
            if (!mesh->isDeleted())
                lines << QStringLiteral("mesh %1 selected %2 vertices %3").arg(mesh->name()).arg(mesh->isSelected()).arg(liveVertices(mesh));
        }
        // Materials are listed without such a check, so an undone addBasicShader() has to be off
        // the project's list for two snapshots to agree.
        for (int i = 0; i < m_doc->project()->shaderCount(); ++i)
            lines << QStringLiteral("shader ") + m_doc->project()->shader(i)->name();
        lines << QStringLiteral("textures %1").arg(m_doc->project()->textureCount());
        return lines;
    }

    // What a script sees of the meshes: each one's name and selected flag in list order, the
    // current mesh, the material count.
    static QString listing()
    {
        // Ends in an expression, so the joined text is the completion value, whether the program
        // runs alone or is appended to other statements. A mesh that is no longer valid is listed
        // as 'gone' instead of throwing on name().
        return QStringLiteral(
            "var r = []; for (var i = 0; i < SYS.meshCount(); ++i) { var m = SYS.meshAt(i);"
            " r.push(m.valid() ? m.name() + ':' + m.selected() : 'gone'); }"
            " var c = SYS.currentMesh(); r.push('current ' + (c.valid() ? c.name() : '-'), SYS.shaderCount()); r.join()");
    }

    // The additions of the rows of manyAdditionsEndAsSingleRunsDo: "m" a mesh, "s" a material.
    static QString additions(const QString &kinds)
    {
        QString program;
        // Each addition ends in a semicolon, so more code can be appended directly: "ms" gives
        // "SYS.addMesh();SYS.addBasicShader();". A letter other than m counts as a material.
        for (QChar kind : kinds)
            program += kind == QLatin1Char('m') ? QStringLiteral("SYS.addMesh();") : QStringLiteral("SYS.addBasicShader();");
        return program;
    }

    // The fixture anew, in the main window when asked (its node tree gives the nodes the selection
    // of their rows): mesh "A" current and the rows of "A" and "B" selected when asked.
    void restart(bool selectBoth, bool inWindow = false)
    {
        // The old document is destroyed before the new one is built. Assigning straight to m_doc
        // would construct the second while the first still exists.
        cleanup();
        m_doc = std::make_unique<kzscene::Document>(inWindow ? kzscene::Host::Window : kzscene::Headless);
        m_a = fixtureMesh(QStringLiteral("A"));
        m_b = fixtureMesh(QStringLiteral("B"));
        // Drops whatever building the fixture put on the stack, so that a count of 1 afterwards
        // means one step from the run under test.
        stack()->clear();
        if (selectBoth) {
            m_doc->solution()->setCurrentNode(m_a);
            m_b->item()->setSelected(true);
        }
    }

private slots:
    // QtTest calls this before each test function and each data row, so a row never sees the
    // changes of another. A test that needs the main window or a selection calls restart() on top
    // of it.
    void init()
    {
        m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
        m_a = fixtureMesh(QStringLiteral("A"));
        m_b = fixtureMesh(QStringLiteral("B"));
        stack()->clear();
    }
    // QtTest calls this after each test or row, and restart() calls it in the middle of one.
    // Resetting an already empty pointer does nothing, so the repeated call does no harm.
    void cleanup()
    {
        m_doc.reset();
    }

    void sys_data()
    {
        table();
        // Programs that should throw return the exception's text from the catch block and 'no' if
        // the call went through. The text is matched letter for letter, so a changed message in
        // the bindings needs the same change here.
        row("meshAt without argument", "try { SYS.meshAt(); 'no' } catch (e) { String(e) }", "TypeError: invalig argument");
        row("meshAt -1", "try { SYS.meshAt(-1); 'no' } catch (e) { String(e) }", "RangeError: out of range");
        // Positions run from 0 to the count less one. With two meshes this asks for position 2,
        // the first one past the end.
        row("meshAt the count", "try { SYS.meshAt(SYS.meshCount()); 'no' } catch (e) { String(e) }",
            "RangeError: out of range");
        // The fraction is cut off, not rounded: rounding 1.9 would give 2, which is out of range
        // with two meshes. The second comparison shows that the two names differ, so the first
        // cannot hold by accident.
        row("meshAt 1.9 is position 1", "SYS.meshAt(1.9).name() == SYS.meshAt(1).name() && SYS.meshAt(1).name() != SYS.meshAt(0).name()", "true");
        row("mesh type and print", "var m = SYS.meshAt(0); [m.type, print(m)].join()", "jsMesh,jsMesh");
        row("functions not in SYS", "[typeof SYS.deleteNode, typeof SYS.addShader].join()", "undefined,undefined");
        // A Mesh constructed by a script stands for no mesh. It can be asked whether it is valid,
        // but a member that needs the mesh throws.
        row("empty Mesh", "var m = new Mesh(); var r = [m.valid(), m.invalid()]; try { m.name() } catch (e) { r.push(String(e)) } r.join()",
            "false,true,TypeError: Error");
        // Borrows a Mesh function for a Vertex through call(): the function has to check what kind
        // of object it is called on.
        row("Mesh member on a Vertex", "try { Mesh.prototype.name.call(SYS.meshAt(0).vertexAt(0)); 'no' } catch (e) { String(e) }",
            "TypeError: Error");
        // The material count is compared as a difference, so the row does not depend on how many
        // materials a fresh document holds.
        row("basic shader defaults",
            "var n = SYS.shaderCount(); var s = SYS.addBasicShader(); var d = s.diffuse();"
            "[SYS.shaderCount() - n, s.shaderType(), d.r, d.g, d.b, d.a, s.shininess(), s.option(), s.outlineWidth(),"
            " s.diffuseTexture().valid(), s.type].join()",
            "1,Basic,160,160,160,255,50,14,1,false,jsShader");
        // diffuse() hands out a separate value: setting c.r to 0 changes c alone, and the second
        // diffuse() still reads 160.
        row("diffuse is a copy", "var s = SYS.addBasicShader(); var c = s.diffuse(); c.r = 0; s.diffuse().r", "160");
        // A file that cannot be loaded does not make addTexture() throw. The texture exists and
        // keeps the name it was given, and only loaded() tells of the failure.
        row("missing texture file",
            "var t = SYS.addTexture('/nonexistent/missing.png'); [t.valid(), t.loaded(), t.filename(), t.textureType()].join()",
            "true,false,/nonexistent/missing.png,File");
        row("shader slot past the list", "try { SYS.shaderAt(SYS.shaderCount()); 'no' } catch (e) { String(e) }",
            "RangeError: out of range");
    }
    void sys()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QCOMPARE(run(program), expected);
    }

    void deletedMeshIsCountedAndInvalid()
    {
        // A deleted mesh keeps its place in the list, so the positions of later meshes do not
        // shift: the count stays 2, position 0 turns invalid and "B" is still at 1.
        m_doc->project()->deleteNode(m_a);
        QVERIFY(m_a->isDeleted());
        QCOMPARE(run(QStringLiteral("[SYS.meshCount(), SYS.meshAt(0).valid(), SYS.meshAt(1).valid()].join()")),
                 QStringLiteral("2,false,true"));
    }

    // currentMesh() yields an empty Mesh, not an error, when the current node is something other
    // than a plain mesh or when there is none.
    void currentMeshIsAPlainMesh_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("valid");
        QTest::newRow("mesh") << 0 << true;
        QTest::newRow("modifier") << 1 << false;
        QTest::newRow("primitive") << 2 << false;
        QTest::newRow("none") << 3 << false;
    }
    void currentMeshIsAPlainMesh()
    {
        QFETCH(int, kind);
        QFETCH(bool, valid);
        // Stays null for kind 3, which makes setCurrentNode() clear the current node.
        KZNode *node = nullptr;
        if (kind == 0) {
            node = m_a;
        } else if (kind == 1) {
            node = new kzscene::TestModifier;
            m_doc->project()->addNode(node);
        } else if (kind == 2) {
            node = new kzscene::TestPrimitive;
            m_doc->project()->addNode(node);
        }
        m_doc->solution()->setCurrentNode(node);
        QCOMPARE(run(QStringLiteral("SYS.currentMesh().valid()")), valid ? QStringLiteral("true") : QStringLiteral("false"));
    }

    void twoAddedMeshesAreOneStep()
    {
        const int before = m_doc->project()->meshes().size();
        QCOMPARE(run(QStringLiteral("var a = SYS.addMesh(), b = SYS.addMesh(); [a.valid(), b.valid(), a.name() != b.name()].join()")),
                 QStringLiteral("true,true,true"));
        QCOMPARE(stack()->count(), 1);
        // New meshes are appended to the list, so those past the old size are the ones the script
        // added.
        QList<KZMeshNode *> added = m_doc->project()->meshes().mid(before);
        QCOMPARE(added.size(), 2);
        stack()->undo();
        // Undo marks the meshes deleted without freeing them, so the pointers collected beforehand
        // can still be read.
        for (KZMeshNode *mesh : added)
            QVERIFY(mesh->isDeleted());
    }

    void elements_data()
    {
        table();
        // The two extra columns are the live elements of mesh "A" after the program. They show
        // that a refused call changed nothing: such rows stay at 5 and 2.
        QTest::addColumn<int>("vertices");
        QTest::addColumn<int>("polygons");
        auto add = [](const char *name, const char *program, const char *expected, int vertices, int polygons) {
            QTest::newRow(name) << QString::fromUtf8(program) << QString::fromUtf8(expected) << vertices << polygons;
        };
        // A new polygon takes the slot after the last one: with two polygons present it gets index
        // 2, one less than the new count of 3.
        add("polygon of 3 corners",
            "var p = m.addPolygon([0, 1, 4]); [p.valid(), p.index() == m.polygonCount() - 1, p.count(), p.type].join()",
            "true,true,3,jsPolygon", 5, 3);
        // This row and the next six mark the limits of addPolygon(): a list of two to four
        // corners, all different, each the index of an existing vertex. A list that breaks one of
        // these throws a RangeError and adds no polygon.
        add("polygon of 2 corners", "m.addPolygon([0, 4]).count()", "2", 5, 3);
        add("1 corner", "try { m.addPolygon([0]); 'no' } catch (e) { String(e) }", "RangeError: out of range", 5, 2);
        add("5 corners", "try { m.addPolygon([0, 1, 2, 3, 4]); 'no' } catch (e) { String(e) }", "RangeError: out of range", 5, 2);
        add("repeated corner", "try { m.addPolygon([0, 1, 1]); 'no' } catch (e) { String(e) }", "RangeError: out of range", 5, 2);
        // The five vertices have indices 0 to 4, so 5 is the first that does not exist.
        add("corner past the vertices", "try { m.addPolygon([0, 1, 5]); 'no' } catch (e) { String(e) }",
            "RangeError: out of range", 5, 2);
        add("negative corner", "try { m.addPolygon([0, -1, 2]); 'no' } catch (e) { String(e) }", "RangeError: out of range", 5, 2);
        // An argument that is no list at all is treated differently from a bad list: nothing is
        // thrown, and the result is an empty Polygon. addVertex() does the same below when given
        // an array in place of a Vector3.
        add("not a list", "m.addPolygon(5).valid()", "false", 5, 2);
        add("vertex from a Vector3",
            "var v = m.addVertex(new Vector3(1, 2, 3)); var p = v.position();"
            "[v.valid(), v.index() == m.vertexCount() - 1, p.x, p.y, p.z, p instanceof Vector3].join()",
            "true,true,1,2,3,true", 6, 2);
        add("vertex from an array", "m.addVertex([1, 2, 3]).valid()", "false", 5, 2);
        // The deletion empties slot 1 without closing the gap. polygonCount() therefore stays 2
        // while one live polygon remains, and both the value held in p and a newly fetched one are
        // invalid.
        add("deletePolygon of a value",
            "var p = m.polygonAt(1); m.deletePolygon(p); [p.valid(), m.polygonCount(), m.polygonAt(1).valid()].join()",
            "false,2,false", 5, 1);
        // A negative number or a string is refused as the wrong kind of argument, with a
        // TypeError. A number past the last slot, as two rows below, is a RangeError.
        add("deletePolygon -1", "try { m.deletePolygon(-1); 'no' } catch (e) { String(e) }", "TypeError: Error", 5, 2);
        add("deletePolygon of a string", "try { m.deletePolygon('0'); 'no' } catch (e) { String(e) }", "TypeError: Error", 5, 2);
        add("deletePolygon past the slots", "try { m.deletePolygon(2); 'no' } catch (e) { String(e) }",
            "RangeError: out of range", 5, 2);
        add("deleteVertex past the slots", "try { m.deleteVertex(5); 'no' } catch (e) { String(e) }",
            "RangeError: out of range", 5, 2);
        // Vertex 1 is a corner of the quad and of the triangle, so deleting it takes both with it
        // and leaves 4 vertices and no polygon.
        add("deleteVertex removes its polygons", "m.deleteVertex(1); [m.polygonAt(0).valid(), m.polygonAt(1).valid()].join()",
            "false,false", 4, 0);
        add("vertexAt without argument", "try { m.vertexAt(); 'no' } catch (e) { String(e) }", "RangeError: out of range", 5, 2);
        // Both orders of the end vertices find the same edge, and its own indices come out as 0
        // and 1 either way.
        add("edge in either order",
            "var a = m.edge(0, 1), b = m.edge(1, 0); [a.valid(), a.firstIndex(), a.secondIndex(), b.firstIndex(), b.secondIndex()].join()",
            "true,0,1,0,1", 5, 2);
        // Asking for an edge that is not there gives an invalid Edge, not an exception. This
        // covers a missing second argument, a vertex that does not exist, and two existing
        // vertices that no edge joins.
        add("missing edges", "[m.edge(0).valid(), m.edge(0, 99).valid(), m.edge(0, 2).valid(), new Edge().valid(), new Edge().type].join()",
            "false,false,false,false,jsEdge", 5, 2);
        // The edge of a polygon added in this run must be found at once, without waiting for the
        // run to end.
        add("edge of a new polygon", "m.addPolygon([0, 4]); m.edge(4, 0).valid()", "true", 5, 3);
        add("local scale",
            "var t = m.setLocalScale(new Vector3(2, 2, 2)); var s = m.localScale(); [t instanceof Vector3, t.x, s.x, s.y, s.z].join()",
            "true,0,2,2,2", 5, 2);
        // The components make a unit quaternion, as 0.36 + 0.64 = 1, so the value would come back
        // equal even if it were normalised on the way.
        add("local rotation", "var q = new Quaternion(0, 0.6, 0, 0.8); m.setLocalRotate(q); m.localRotate().equals(q)", "true", 5, 2);
        // An argument that is not a Quaternion leaves the rotation as it was, so w is still 1.
        add("rotation from a Vector3", "m.setLocalRotate(new Vector3(1, 1, 1)); m.localRotate().w", "1", 5, 2);
        add("local translation", "m.setLocalTransform(new Vector3(1, 2, 3)).z", "3", 5, 2);
        // Weights are held between 0 and 5 for vertices and edges alike: 7 becomes 5, -1 becomes
        // 0, 2.5 is kept and 9 becomes 5.
        add("weights clamped",
            "var v = m.vertexAt(0); v.setWeight(7); var a = v.weight(); v.setWeight(-1); var e = m.edge(0, 1); e.setWeight(2.5);"
            "var f = e.weight(); e.setWeight(9); [a, v.weight(), f, e.weight()].join()",
            "5,0,2.5,5", 5, 2);
        // Vertex 1 lies on both polygons, so its list names polygon 0 and polygon 1.
        add("refArray of a vertex on two polygons", "m.vertexAt(1).refArray().map(function (p) { return p.index(); }).join()",
            "0,1", 5, 2);
        add("corners", "var p = m.polygonAt(1); [p.vertexIndex(0), p.vertexIndex(1), p.vertexIndex(2)].join()", "1,4,2", 5, 2);
        // The limit is the polygon's own number of corners: 3 is a corner of the quad but not of
        // the triangle, which ends at 2.
        add("corner 3 of a triangle", "try { m.polygonAt(1).vertexIndex(3); 'no' } catch (e) { String(e) }",
            "RangeError: out of range", 5, 2);
        add("corner -1", "try { m.polygonAt(1).vertex(-1); 'no' } catch (e) { String(e) }", "RangeError: out of range", 5, 2);
        // The arrays have one entry per corner in the order of the corners, so the quad's UV array
        // has length 4.
        add("corner arrays",
            "var p = m.polygonAt(0); [p.vertex(2).index() == p.vertexIndex(2), p.vertexIndexArray().join(' '),"
            " p.vertexArray()[3].index(), p.UVArray().length, p.UVArray()[0] instanceof Vector2].join()",
            "true,0 1 2 3,3,4,true", 5, 2);
        // setShader() returns whether it changed anything. The first call gives true; the same
        // material again, an empty Shader and a plain number each give false.
        add("setShader true then false",
            "var s = SYS.addBasicShader(); var p = m.polygonAt(0);"
            "[p.shader().valid(), p.setShader(s), p.setShader(s), p.shader().name() == s.name(), p.setShader(new Shader()),"
            " p.setShader(5)].join()",
            "false,true,false,true,false,false", 5, 2);
        add("empty Vertex", "try { new Vertex().index(); 'no' } catch (e) { String(e) }", "TypeError: Error", 5, 2);
        add("selection of elements",
            "var v = m.vertexAt(0); v.setSelected(true); var p = m.polygonAt(0); p.setSelected(true); var e = m.edge(0, 1);"
            "e.setSelected(true); [v.selected(), p.selected(), e.selected()].join()",
            "true,true,true", 5, 2);
    }
    void elements()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QFETCH(int, vertices);
        QFETCH(int, polygons);
        // The prelude makes m stand for mesh "A" in the rows' programs, which is why the counts
        // below are taken from m_a.
        QCOMPARE(run(QStringLiteral("var m = SYS.meshAt(0);\n") + program), expected);
        QCOMPARE(liveVertices(m_a), vertices);
        QCOMPARE(liveFaces(m_a), polygons);
        // No undo macro may stay open, and that includes the rows in which a call threw.
        QCOMPARE(m_doc->solution()->macroDepth(), 0);
    }

    // In the main window, whose node tree makes a new node's row the one selected: a run that adds
    // nodes in a row leaves the document, and shows the script, what as many runs of one addition
    // each do, as one step; the node tree's current item changes a few times, not
    // once per node.
    void manyAdditionsEndAsSingleRunsDo_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<bool>("selectBoth");
        QTest::newRow("meshes") << QString(40, QLatin1Char('m')) << false;
        QTest::newRow("meshes after a selection") << QString(40, QLatin1Char('m')) << true;
        QTest::newRow("meshes and materials") << QStringLiteral("mmsmsmmmssmmmmmmmmmmmmmmmm") << true;
    }
    void manyAdditionsEndAsSingleRunsDo()
    {
        QFETCH(QString, kinds);
        // The additions are made twice from the same starting state: first in a run each, as the
        // reference, then all in one run.
        QFETCH(bool, selectBoth);
        restart(selectBoth, true);
        for (QChar kind : kinds)
            run(additions(QString(kind)));
        // Taken before the listing runs, so the snapshot shows the document exactly as the last
        // single addition left it.
        const QStringList single = document();
        const QString singleListing = run(listing());

        restart(selectBoth, true);
        int currentChanges = 0;
        // The receiver of the connection. It is declared after the count and so destroyed before
        // it, which cuts the connection; the tree lives until cleanup(), and a later signal would
        // otherwise write to a variable that is gone.
        QObject counter;
        connect(m_doc->tree(), &QTreeWidget::currentItemChanged, &counter, [&currentChanges] { ++currentChanges; });
        // The listing is part of the same program, so it reads the meshes while the run is still
        // going, and must already see what the separate runs ended with.
        const QString listed = run(additions(kinds) + listing());
        // The bound stays the same for 40 additions, so a change of current item for each new node
        // would fail it at once.
        QVERIFY2(currentChanges <= 4, qPrintable(QString::number(currentChanges)));
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(listed, singleListing);
        QCOMPARE(document(), single);
    }

    // Undo takes a run of many additions back as one step, to the document exactly as it was;
    // redo brings back exactly what the run left.
    void undoAndRedoOfManyAdditions_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("selectBoth");
        QTest::addColumn<bool>("inWindow");
        QTest::newRow("meshes") << "for (var i = 0; i < 30; ++i) SYS.addMesh();" << true << false;
        QTest::newRow("window: meshes") << "for (var i = 0; i < 30; ++i) SYS.addMesh();" << true << true;
        // The edits fall where i % 7 is 3, that is at i = 3, 10, 17 and 24. Each breaks the row of
        // plain additions with a rename, a new vertex and a new material.
        QTest::newRow("edits between")
            << "for (var i = 0; i < 30; ++i) { var m = SYS.addMesh(); if (i % 7 == 3) { m.setName('n' + i);"
               " m.addVertex(new Vector3(i, 0, 0)); SYS.addBasicShader(); } }"
            << false << false;
        // Here the run's first change is a rename, so the additions start with a change already
        // recorded.
        QTest::newRow("after an edit") << "SYS.meshAt(0).setName('first'); for (var i = 0; i < 20; ++i) SYS.addMesh();" << true
                                       << false;
    }
    void undoAndRedoOfManyAdditions()
    {
        QFETCH(QString, program);
        QFETCH(bool, selectBoth);
        QFETCH(bool, inWindow);
        restart(selectBoth, inWindow);
        const QStringList before = document();
        QScriptEngine engine;
        evaluate(engine, program);
        // A program that threw early would still undo cleanly and could pass the comparisons
        // below, so the error has to be ruled out first.
        QVERIFY(!engine.hasUncaughtException());
        const QStringList after = document();
        QCOMPARE(stack()->count(), 1);
        stack()->undo();
        QCOMPARE(document(), before);
        stack()->redo();
        QCOMPARE(document(), after);
        // The second undo shows that redo left the step in a state from which it can be taken back
        // again.
        stack()->undo();
        QCOMPARE(document(), before);
    }

    // A script that adds and reads by turns sees every new node at once: the steps run in one run
    // give what each gives in a run of its own (where the addition is the run's first change), in
    // the main window.
    void readsBetweenAdditionsSeeEachNode_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("current and list")
            << QStringList{"SYS.addMesh().name()", "SYS.currentMesh().valid()", "SYS.meshCount()",
                           "SYS.meshAt(SYS.meshCount() - 1).name()", "SYS.addMesh().selected()",
                           "SYS.meshAt(SYS.meshCount() - 2).selected()", "SYS.meshAt(0).selected()",
                           "SYS.currentMesh().valid()"};
        // The names given to new meshes have to come out the same whether the rename happened in
        // an earlier run or earlier in this one.
        QTest::newRow("names after a rename")
            << QStringList{"SYS.addMesh().name()", "SYS.meshAt(SYS.meshCount() - 1).setName('x').name()",
                           "SYS.addMesh().name()", "SYS.addMesh().name()", "SYS.meshCount()"};
        QTest::newRow("materials")
            << QStringList{"SYS.addMesh().name()", "SYS.addBasicShader().name()", "SYS.shaderCount()",
                           "SYS.addBasicShader().name()", "SYS.shaderAt(SYS.shaderCount() - 1).name()",
                           "SYS.currentMesh().valid()", "SYS.addMesh().selected()"};
    }
    void readsBetweenAdditionsSeeEachNode()
    {
        QFETCH(QStringList, steps);
        restart(false, true);
        QStringList single;
        // String() is applied here and in the combined program, so numbers and booleans turn into
        // text the same way on both sides.
        for (const QString &step : qAsConst(steps))
            single << run(QStringLiteral("String(") + step + QLatin1Char(')'));
        const QStringList singleDocument = document();

        restart(false, true);
        // The combined program collects the text of each step and joins them with '|', and the
        // result is split at the same sign. A step whose own text held a '|' would be split into
        // two entries.
        QString program = QStringLiteral("var r = [];");
        for (const QString &step : qAsConst(steps))
            program += QStringLiteral("r.push(String(") + step + QStringLiteral("));");
        program += QStringLiteral("r.join('|')");
        QCOMPARE(run(program).split(QLatin1Char('|')), single);
        QCOMPARE(document(), singleDocument);
    }

    void undoOfARunRestoresTheMesh_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("deleteVertex") << "SYS.meshAt(0).deleteVertex(SYS.meshAt(0).vertexAt(1));";
        QTest::newRow("setPosition") << "SYS.meshAt(0).vertexAt(1).setPosition(new Vector3(5, 5, 5));";
        // The new vertex gets index 5, so the polygon is 5, 4, 2. Undo has to take back both
        // additions, though one depends on the other.
        QTest::newRow("addPolygon") << "var m = SYS.meshAt(0); m.addPolygon([m.addVertex(new Vector3(3, 0, 0)).index(), 4, 2]);";
    }
    void undoOfARunRestoresTheMesh()
    {
        QFETCH(QString, program);
        const QVector<zvm::Vector3> before = {m_a->vertexPosition(0), m_a->vertexPosition(1), m_a->vertexPosition(4)};
        QScriptEngine engine;
        evaluate(engine, program);
        QVERIFY(!engine.hasUncaughtException());
        QCOMPARE(stack()->count(), 1);
        stack()->undo();
        QCOMPARE(liveVertices(m_a), 5);
        QCOMPARE(liveFaces(m_a), 2);
        QCOMPARE(m_a->vertexPosition(1), before.at(1));
        // Has room for the four corners of a quad. Face 1 is a triangle, so only the first three
        // entries are filled and read.
        qint32 corners[4];
        m_a->faceVertexIndices(1, corners);
        QCOMPARE(QVector<qint32>({corners[0], corners[1], corners[2]}), QVector<qint32>({1, 4, 2}));
    }

    // Selecting from a script sets the mesh's flag and its row in the tree together, and records
    // no undo step.
    void setSelectedSelectsTheRowWithoutHistory()
    {
        QVERIFY(m_a->item());
        QCOMPARE(run(QStringLiteral("var m = SYS.meshAt(0); m.setSelected(true); m.selected()")), QStringLiteral("true"));
        QVERIFY(m_a->isSelected());
        QVERIFY(m_a->item()->isSelected());
        QCOMPARE(stack()->count(), 0);
    }

    // A value kept past the deletion of its element, by another value, throws at every use and
    // changes nothing else.
    void staleVertexThrows()
    {
        QScriptEngine engine;
        // v and the argument of deleteVertex() are two separate values for one vertex. The
        // deletion goes through the second, and v has to notice it.
        const QString result = evaluate(engine, QStringLiteral(
            "var m = SYS.meshAt(0); var v = m.vertexAt(0); m.deleteVertex(m.vertexAt(0)); var r = [];"
            "try { v.position(); r.push('read') } catch (e) { r.push(String(e)) }"
            "try { v.setPosition(new Vector3(1, 1, 1)); r.push('moved') } catch (e) { r.push(String(e)) }"
            "try { m.deleteVertex(v); r.push('deleted') } catch (e) { r.push(String(e)) }"
            "r.push(v.valid()); r.join('|')")).toString();
        QCOMPARE(result, QStringLiteral("TypeError: Error|TypeError: Error|TypeError: Error|false"));
        QCOMPARE(stack()->count(), 1);
        // The vertex deletion and the quad's: nothing after.
        QCOMPARE(stack()->command(0)->childCount(), 2);
        // Vertex 0 is a corner of the quad only, so the triangle survives: 4 vertices and 1 face.
        QCOMPARE(liveVertices(m_a), 4);
        QCOMPARE(liveFaces(m_a), 1);
    }

    void foreignVertexThrows_data()
    {
        QTest::addColumn<QString>("program");
        // Both meshes have an element with index 0. A check by index alone would accept the value
        // and delete from "B", so the mesh the element belongs to has to count too.
        QTest::newRow("vertex") << "SYS.meshAt(1).deleteVertex(SYS.meshAt(0).vertexAt(0))";
        QTest::newRow("polygon") << "SYS.meshAt(1).deletePolygon(SYS.meshAt(0).polygonAt(0))";
    }
    void foreignVertexThrows()
    {
        QFETCH(QString, program);
        QCOMPARE(run(QStringLiteral("try { ") + program + QStringLiteral("; 'no' } catch (e) { String(e) }")),
                 QStringLiteral("TypeError: Error"));
        QCOMPARE(liveVertices(m_b), 5);
        QCOMPARE(liveFaces(m_b), 2);
        QCOMPARE(liveVertices(m_a), 5);
        // A refused call must not leave even an empty step on the stack.
        QCOMPARE(stack()->count(), 0);
    }

    // Edge 1-4 belongs to the triangle alone and goes with it. The program asks for another edge
    // after the deletion, so the edges are looked up anew before the old value is used. The catch
    // variable is called x because e already holds the edge.
    void edgeKeptAcrossARebuildThrows()
    {
        QCOMPARE(run(QStringLiteral(
                     "var m = SYS.meshAt(0); var e = m.edge(1, 4); var before = e.valid(); m.deletePolygon(1);"
                     "m.edge(0, 1); try { e.weight(); 'read' } catch (x) { before + ' ' + String(x) + ' ' + e.valid() }")),
                 QStringLiteral("true TypeError: Error false"));
    }

    void colours_data()
    {
        table();
        row("alpha defaults to 255", "new Color(255, 0, 0).a", "255");
        row("four components", "new Color(1, 2, 3, 4).b", "3");
        row("print", "print(new Color(10, 20, 30))", "jsColor(10 20 30 255)");
        row("assignment", "var c = new Color(0, 0, 0); c.r = 200; c.a = 100; [c.r, c.a].join()", "200,100");
        // An object made by F inherits the accessors of Color but was never set up by the Color
        // constructor, so reading r has no colour to work on and throws.
        row("accessor on another receiver",
            "function F() {} F.prototype = Color.prototype; try { new F().r; 'no' } catch (e) { String(e) }",
            "TypeError: Error");
    }
    void colours()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QCOMPARE(run(program), expected);
    }

    // Bad arguments do not make the constructor throw. The script gets a Color that holds an
    // invalid QColor, and the last row expects the same from diffuse() on a material that is not a
    // basic one.
    void invalidColours_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("no argument") << "new Color()";
        QTest::newRow("two arguments") << "new Color(1, 2)";
        QTest::newRow("out of range") << "new Color(256, 0, 0)";
        QTest::newRow("a shader of another kind") << "SYS.shaderAt(SYS.shaderCount() - 1).diffuse()";
    }
    void invalidColours()
    {
        QFETCH(QString, program);
        // Added for all rows, though only the last one reads it. New materials go to the end of
        // the list, so the script finds it at shaderCount() - 1.
        auto *tile = new KZShaderItem(N_PBRSHADER);
        m_doc->project()->addNode(tile->node());
        QScriptEngine engine;
        const QScriptValue value = evaluate(engine, program);
        const jsColor *colour = kzscriptvalue::recordOf<jsColor>(value);
        // Two separate demands: the value has to be a jsColor at all, and the colour inside it has
        // to be invalid.
        QVERIFY(colour);
        QVERIFY(!colour->color.isValid());
    }

    void physicallyBasedShaderFallbacks()
    {
        auto *tile = new KZShaderItem(N_PBRSHADER);
        m_doc->project()->addNode(tile->node());
        // Properties this kind of material does not have answer with a fixed value and no
        // exception: -1 for numbers, false for the outline and an empty texture.
        QCOMPARE(run(QStringLiteral("var s = SYS.shaderAt(SYS.shaderCount() - 1);"
                                    "[s.shininess(), s.outline(), s.shaderType(), s.option(), s.diffuseTexture().valid()].join()")),
                 QStringLiteral("-1,false,PBR,-1,false"));
    }

    void setNameRenamesShaderAndTileAndUndoRestores()
    {
        // The addition and the rename are separate runs and so separate steps. The single undo
        // below takes back the rename and leaves the material in place.
        run(QStringLiteral("SYS.addBasicShader()"));
        KZShaderNode *shader = m_doc->project()->shader(m_doc->project()->shaderCount() - 1);
        QVERIFY(shader);
        const QString old = shader->name();
        QCOMPARE(run(QStringLiteral("SYS.shaderAt(SYS.shaderCount() - 1).setName('Skin').name()")), QStringLiteral("Skin"));
        QCOMPARE(shader->name(), QStringLiteral("Skin"));
        // The name is held by the node and by its tile, and both renaming and undo have to keep
        // the two alike.
        QCOMPARE(shader->shaderItem()->name(), QStringLiteral("Skin"));
        stack()->undo();
        QCOMPARE(shader->name(), old);
        QCOMPARE(shader->shaderItem()->name(), old);
    }

    void setFilenameReportsTheLoad()
    {
        QTemporaryDir dir;
        // The image is made on the spot in a temporary directory, which is removed with its
        // contents when the function ends, so the test needs no file from outside.
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString good = dir.filePath(QStringLiteral("red.png"));
        QVERIFY(image.save(good));
        QCOMPARE(run(QStringLiteral("var t = SYS.addTexture('%1'); [t.loaded(), t.setFilename('%2'), t.filename()].join()")
                         .arg(dir.filePath(QStringLiteral("missing.png")), good)),
                 QStringLiteral("false,true,") + good);
        // The return value is the outcome of this load alone: the texture had a good image from
        // the run before, and a missing file still gives false.
        QCOMPARE(run(QStringLiteral("SYS.textureAt(SYS.textureCount() - 1).setFilename('%1')")
                         .arg(dir.filePath(QStringLiteral("missing.png")))),
                 QStringLiteral("false"));
        // An embedded texture refuses a file name even when, as here, the file exists and can be
        // loaded.
        m_doc->project()->addEmbeddedTexture(image);
        QCOMPARE(run(QStringLiteral("var t = SYS.textureAt(SYS.textureCount() - 1);"
                                    "[t.textureType(), t.setFilename('%1'), t.filename()].join()").arg(good)),
                 QStringLiteral("Embedded,false,"));
    }
};

KZ_TEST(tst_KZSceneBindings)
#include "tst_kzscenebindings.moc"
