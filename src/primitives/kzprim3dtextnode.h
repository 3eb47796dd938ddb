#pragma once

#include "primitives/kzprimitivenode.h"

#include <QFont>
#include <QList>
#include <QPolygonF>
#include <QString>

// A line of text turned into a solid: the glyph outlines of the font are flattened into
// polygons, the filled area (odd winding rule, so holes in letters stay open) is triangulated into
// a flat cap at z = 0 facing -z, a second cap sits at the extrusion depth, and every outline edge
// gets a side quad. A line is 50 units high whatever the font's pixel size, which only sets how
// finely curves are flattened; u runs from 0 to 1 over the text's width. The alignment takes Qt's
// horizontal flags: left (1) starts the text at x = 0, right (2) ends it there, centre (4) centres
// it; any other value aligns left.
class KZPrim3DTextNode : public KZPrimitiveNode
{
    Q_OBJECT
public:
    KZPrim3DTextNode();
    ~KZPrim3DTextNode() override;

    void regenerate() override;
    std::unique_ptr<KZPrimitiveNode> clone() const override;

    // Rebuilds the result mesh from these values without storing them. A non-finite depth is
    // rejected (the previous mesh stays); a text without outlines gives an empty mesh.
    void buildMesh(const QString &text, const QFont &font, float depth, int alignment);
    // The same from outline polygons in the text path's frame (y down, baseline at y = 0) and the
    // line height that maps to 50 units (0: no normalisation). Outlines of more than
    // MostOutlinePoints points, or with a run of more than MostRunOutlines overlapping outlines,
    // are refused (the mesh stays empty) and the refusal reported, as is running out of memory
    // while building.
    void buildMeshFromOutlines(const QList<QPolygonF> &outlines, qreal lineHeight, float depth, int alignment);
    // The closed outline polygons of the text in the font, as the build flattens them.
    static QList<QPolygonF> textOutlines(const QString &text, const QFont &font);
    // The line height that maps to 50 units: the font's height, taken without the rounding to
    // whole pixels its metrics have at small sizes, so that the pixel size changes only how finely
    // curves are flattened.
    static qreal lineHeight(const QFont &font);

    // The most outline points a text is built from. A hundred characters at the largest Segment
    // (999) have about 8,300, so the limit takes some 1,200 characters at that fineness (twice as
    // many at Segment 200), built in under a second; past it the tessellation's time grows much
    // faster than the points (twice the points, six times the time).
    static constexpr qint64 MostOutlinePoints = 100000;
    // The most outlines one run of overlapping outlines may have. Runs (a word's glyphs, whose x
    // ranges overlap) are tessellated apart, each in a time that grows much faster than its
    // outlines; a word of 100 italic letters has about 150, and glyphs stacked on one another by
    // the hundred nothing but cost.
    static constexpr int MostRunOutlines = 512;
    // Why the last build made nothing (refused or out of memory); empty after a build.
    QString buildProblem() const { return m_problem; }

    QString text() const { return m_text; }
    float depth() const { return m_depth; }
    int alignment() const { return m_alignment; }
    QFont font() const { return m_font; }
    // Stores the values and rebuilds; false (nothing changed) for a non-finite depth.
    bool setParameters(const QString &text, const QFont &font, float depth, int alignment);

private:
    // The solid from outlines that passed the limit.
    void buildSolid(const QList<QPolygonF> &outlines, qreal lineHeight, float depth, int alignment);
    void reportProblem(const QString &text);

    QString m_problem;  // of the last build
    QString m_shown;    // the problem reported last, until a build succeeds
    QString m_text;
    float m_depth = 5.0f;
    qint32 m_alignment = 1;
    QFont m_font;
};
