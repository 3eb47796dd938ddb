#include "io/kzobjparser.h"

#include "app/kzparallel.h"

#include <tiny_obj_loader.h>

#include <QThread>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

// The scanning helpers follow tinyobjloader's, which read one line as a C string: here a line
// ends at '\r', '\n' or a zero byte, whichever comes first, and no helper reads past it.
namespace kzobjparse {

inline bool isEnd(char c)
{
    return c == '\0' || c == '\r' || c == '\n';
}

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

inline bool isDigit(char c)
{
    return static_cast<unsigned>(c - '0') < 10u;
}

inline const char *skipSpaces(const char *p)
{
    while (isSpace(*p))
        ++p;
    return p;
}

// To the next space, tab or line end.
inline const char *skipWord(const char *p)
{
    while (!isSpace(*p) && !isEnd(*p))
        ++p;
    return p;
}

// To the next '/', space, tab or line end.
inline const char *skipIndex(const char *p)
{
    while (*p != '/' && !isSpace(*p) && !isEnd(*p))
        ++p;
    return p;
}

inline const char *lineEnd(const char *p)
{
    while (!isEnd(*p))
        ++p;
    return p;
}

// A corner index as atoi reads it: leading white space, a sign, decimal digits. A value beyond
// int's range is held at INT_MAX or INT_MIN, past the last element or before the first, so that
// the corner counts as out of range instead of wrapping onto an index that exists.
int toIndex(const char *p)
{
    while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    qint64 value = 0;
    bool overflow = false;
    while (isDigit(*p)) {
        if (!overflow) {
            value = value * 10 + (*p - '0');
            overflow = value > qint64(INT_MAX);
        }
        ++p;
    }
    if (overflow)
        return negative ? INT_MIN : INT_MAX;
    return int(negative ? -value : value);
}

// tinyobjloader's number reader, step for step, so that every value rounds alike.
bool tryParseDouble(const char *s, const char *s_end, double *result)
{
    if (s >= s_end)
        return false;
    double mantissa = 0.0;
    int exponent = 0;
    char sign = '+';
    char exp_sign = '+';
    const char *curr = s;
    int read = 0;
    bool end_not_reached = false;
    bool leading_decimal_dots = false;

    if (*curr == '+' || *curr == '-') {
        sign = *curr;
        curr++;
        if ((curr != s_end) && (*curr == '.'))
            leading_decimal_dots = true;
    } else if (isDigit(*curr)) {
    } else if (*curr == '.') {
        leading_decimal_dots = true;
    } else {
        return false;
    }

    end_not_reached = (curr != s_end);
    if (!leading_decimal_dots) {
        while (end_not_reached && isDigit(*curr)) {
            mantissa *= 10;
            mantissa += static_cast<int>(*curr - 0x30);
            curr++;
            read++;
            end_not_reached = (curr != s_end);
        }
        if (read == 0)
            return false;
    }
    if (!end_not_reached)
        goto assemble;

    if (*curr == '.') {
        curr++;
        read = 1;
        end_not_reached = (curr != s_end);
        while (end_not_reached && isDigit(*curr)) {
            static const double pow_lut[] = {
                1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001,
            };
            const int lut_entries = sizeof pow_lut / sizeof pow_lut[0];
            mantissa += static_cast<int>(*curr - 0x30) * (read < lut_entries ? pow_lut[read] : std::pow(10.0, -read));
            read++;
            curr++;
            end_not_reached = (curr != s_end);
        }
    } else if (*curr == 'e' || *curr == 'E') {
    } else {
        goto assemble;
    }

    if (!end_not_reached)
        goto assemble;

    if (*curr == 'e' || *curr == 'E') {
        curr++;
        end_not_reached = (curr != s_end);
        if (end_not_reached && (*curr == '+' || *curr == '-')) {
            exp_sign = *curr;
            curr++;
        } else if (isDigit(*curr)) {
        } else {
            return false;
        }
        read = 0;
        end_not_reached = (curr != s_end);
        while (end_not_reached && isDigit(*curr)) {
            if (exponent > (2147483647 / 10))
                return false;
            exponent *= 10;
            exponent += static_cast<int>(*curr - 0x30);
            curr++;
            read++;
            end_not_reached = (curr != s_end);
        }
        exponent *= (exp_sign == '+' ? 1 : -1);
        if (read == 0)
            return false;
    }

assemble:
    *result = (sign == '+' ? 1 : -1) * (exponent ? std::ldexp(mantissa * std::pow(5.0, exponent), exponent) : mantissa);
    return true;
}

float parseReal(const char *&token, double defaultValue)
{
    token = skipSpaces(token);
    const char *end = skipWord(token);
    double value = defaultValue;
    tryParseDouble(token, end, &value);
    token = end;
    return static_cast<float>(value);
}

std::string parseString(const char *&token)
{
    token = skipSpaces(token);
    const char *end = skipWord(token);
    std::string s(token, end);
    token = end;
    return s;
}

// One corner "i", "i/j", "i//k" or "i/j/k" as read: 0 for a part not given. False when a given
// part reads as zero (tinyobjloader's parse failure).
struct RawCorner
{
    int v = 0;
    int vt = 0;
    int vn = 0;
};

bool parseCorner(const char *&token, RawCorner &corner)
{
    // One index of the corner; zero names nothing and fails the corner.
    auto index = [&token](int &out) {
        out = toIndex(token);
        if (out == 0)
            return false;
        token = skipIndex(token);
        return true;
    };
    corner = RawCorner();
    if (!index(corner.v))
        return false;
    if (*token != '/')
        return true;
    ++token;
    if (*token == '/') {
        ++token;
        return index(corner.vn);
    }
    if (!index(corner.vt))
        return false;
    if (*token != '/')
        return true;
    ++token;
    return index(corner.vn);
}

// The commands replayed in order after the parallel pass.
struct Event
{
    enum Kind { UseMaterial, MaterialLibrary, Group, EmptyGroup, Object, Line, Point, Failure };
    Kind kind = UseMaterial;
    qint64 face = 0;   // faces of the piece before the command
    qint64 line = 0;   // the command's line number within the piece (1-based)
    bool flag = false; // Line, Point: it names at least one corner
    std::string text;  // a name; for Failure the command letter(s)
};

// What one piece of the text holds.
struct Piece
{
    const char *begin = nullptr;
    const char *end = nullptr;
    KZObjArray<float> positions;
    KZObjArray<float> texcoords;
    qint64 normalCount = 0;
    KZObjArray<qint32> faceCounts;
    KZObjArray<qint32> cornerPositions;
    KZObjArray<qint32> cornerTexcoords;
    // Corners whose index was relative: resolved against the piece's own counts, the counts of
    // the pieces before are added afterwards.
    std::vector<qint64> relativePositions;
    std::vector<qint64> relativeTexcoords;
    qint64 lineCount = 0;
    qint64 faceTotal = 0;  // faceCounts.size(), kept after the arrays are merged
    // The largest indices named, as tinyobjloader checks them at the end: absolute ones, and
    // relative ones before the pieces before are counted.
    qint64 greatestPosition = -1;
    qint64 greatestTexcoord = -1;
    qint64 greatestNormal = -1;
    qint64 greatestRelativePosition = LLONG_MIN;
    qint64 greatestRelativeTexcoord = LLONG_MIN;
    qint64 greatestRelativeNormal = LLONG_MIN;
    std::vector<Event> events;
};

void addEvent(Piece &piece, Event::Kind kind, qint64 line, std::string text = std::string(), bool flag = false)
{
    Event event;
    event.kind = kind;
    event.face = qint64(piece.faceCounts.size());
    event.line = line;
    event.flag = flag;
    event.text = std::move(text);
    piece.events.push_back(std::move(event));
}

// Reads the corners of an "l" or "p" line: false when one fails; count receives how many.
bool parseCornerList(const char *token, int &count)
{
    count = 0;
    while (!isEnd(*token)) {
        RawCorner corner;
        if (!parseCorner(token, corner))
            return false;
        ++count;
        token = skipSpaces(token);
    }
    return true;
}

void parseLine(Piece &piece, const char *token, qint64 line)
{
    token = skipSpaces(token);
    const char c0 = token[0];
    if (isEnd(c0) || c0 == '#')
        return;
    if (c0 == 'v' && isSpace(token[1])) {
        token += 2;
        const float x = parseReal(token, 0.0);
        const float y = parseReal(token, 0.0);
        const float z = parseReal(token, 0.0);
        piece.positions.push_back(x);
        piece.positions.push_back(y);
        piece.positions.push_back(z);
        return;
    }
    if (c0 == 'v' && token[1] == 'n' && isSpace(token[2])) {
        ++piece.normalCount;
        return;
    }
    if (c0 == 'v' && token[1] == 't' && isSpace(token[2])) {
        token += 3;
        const float u = parseReal(token, 0.0);
        const float v = parseReal(token, 0.0);
        piece.texcoords.push_back(u);
        piece.texcoords.push_back(v);
        return;
    }
    if (c0 == 'v' && token[1] == 'w' && isSpace(token[2])) {
        token += 3;
        token = skipWord(skipSpaces(token));  // the vertex id
        while (!isEnd(*token)) {
            const float joint = parseReal(token, -1.0);
            parseReal(token, 0.0);
            if (joint < 0.0f) {
                addEvent(piece, Event::Failure, line, "vw");
                return;
            }
            token = skipSpaces(token);
        }
        return;
    }
    if ((c0 == 'l' || c0 == 'p') && isSpace(token[1])) {
        int count = 0;
        if (!parseCornerList(token + 2, count)) {
            addEvent(piece, Event::Failure, line, std::string(1, c0));
            return;
        }
        addEvent(piece, c0 == 'l' ? Event::Line : Event::Point, line, std::string(), count > 0);
        return;
    }
    if (c0 == 'f' && isSpace(token[1])) {
        token = skipSpaces(token + 2);
        const qint64 positionCount = qint64(piece.positions.size() / 3);
        const qint64 texcoordCount = qint64(piece.texcoords.size() / 2);
        const size_t firstCorner = piece.cornerPositions.size();
        qint32 count = 0;
        while (!isEnd(*token)) {
            RawCorner corner;
            if (!parseCorner(token, corner)) {
                piece.cornerPositions.resize(firstCorner);
                piece.cornerTexcoords.resize(firstCorner);
                addEvent(piece, Event::Failure, line, "f");
                return;
            }
            const qint64 at = qint64(piece.cornerPositions.size());
            qint64 v = 0;
            if (corner.v > 0) {
                v = corner.v - 1;
                piece.greatestPosition = std::max(piece.greatestPosition, v);
            } else {
                v = positionCount + corner.v;
                piece.relativePositions.push_back(at);
                piece.greatestRelativePosition = std::max(piece.greatestRelativePosition, v);
            }
            qint64 vt = -1;
            if (corner.vt > 0) {
                vt = corner.vt - 1;
            } else if (corner.vt < 0) {
                vt = texcoordCount + corner.vt;
                piece.relativeTexcoords.push_back(at);
                piece.greatestRelativeTexcoord = std::max(piece.greatestRelativeTexcoord, vt);
            }
            if (corner.vt >= 0)
                piece.greatestTexcoord = std::max(piece.greatestTexcoord, vt);
            if (corner.vn > 0 || corner.vn == 0)
                piece.greatestNormal = std::max(piece.greatestNormal, qint64(corner.vn) - 1);
            else
                piece.greatestRelativeNormal = std::max(piece.greatestRelativeNormal, piece.normalCount + corner.vn);
            piece.cornerPositions.push_back(qint32(v));
            piece.cornerTexcoords.push_back(qint32(vt));
            ++count;
            token = skipSpaces(token);
        }
        piece.faceCounts.push_back(count);
        return;
    }
    if (std::strncmp(token, "usemtl", 6) == 0) {
        token += 6;
        addEvent(piece, Event::UseMaterial, line, parseString(token));
        return;
    }
    if (std::strncmp(token, "mtllib", 6) == 0 && isSpace(token[6])) {
        token += 7;
        addEvent(piece, Event::MaterialLibrary, line, std::string(token, lineEnd(token)));
        return;
    }
    if (c0 == 'g' && isSpace(token[1])) {
        std::vector<std::string> names;
        while (!isEnd(*token)) {
            names.push_back(parseString(token));
            token = skipSpaces(token);
        }
        if (names.size() < 2) {
            addEvent(piece, Event::EmptyGroup, line);
            return;
        }
        std::string name = names[1];
        for (size_t i = 2; i < names.size(); ++i)
            name += " " + names[i];
        addEvent(piece, Event::Group, line, std::move(name));
        return;
    }
    if (c0 == 'o' && isSpace(token[1])) {
        token += 2;
        addEvent(piece, Event::Object, line, std::string(token, lineEnd(token)));
        return;
    }
    // "s", "t" and anything else change nothing the import reads.
}

// Lines end at "\n", "\r\n" or a lone "\r", as tinyobjloader reads them; a last line may lack one.
void parsePiece(Piece &piece)
{
    const char *p = piece.begin;
    const char *end = piece.end;
    qint64 line = 0;
    // Room for what a piece of plain lines can hold (only the pages written are faulted in).
    const size_t bytes = size_t(end - p);
    piece.positions.reserve(bytes / 8 * 3);
    piece.texcoords.reserve(bytes / 8 * 2);
    piece.faceCounts.reserve(bytes / 8);
    piece.cornerPositions.reserve(bytes / 4);
    piece.cornerTexcoords.reserve(bytes / 4);
    while (p < end) {
        ++line;
        const char *newline = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *stop = newline ? newline : end;
        const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(stop - p)));
        parseLine(piece, p, line);
        if (!piece.events.empty() && piece.events.back().kind == Event::Failure) {
            piece.lineCount = line;
            piece.faceTotal = qint64(piece.faceCounts.size());
            return;
        }
        if (cr) {
            p = cr + 1;
            if (p < end && *p == '\n')
                ++p;
        } else {
            p = stop + 1;
        }
    }
    piece.lineCount = line;
    piece.faceTotal = qint64(piece.faceCounts.size());
}

// tinyobjloader's SplitString: names split at spaces, a backslash escapes the next character.
std::vector<std::string> splitNames(const std::string &s)
{
    std::vector<std::string> names;
    std::string name;
    bool escaping = false;
    for (char ch : s) {
        if (escaping) {
            escaping = false;
        } else if (ch == '\\') {
            escaping = true;
            continue;
        } else if (ch == ' ') {
            if (!name.empty())
                names.push_back(name);
            name.clear();
            continue;
        }
        name += ch;
    }
    names.push_back(name);
    return names;
}

template <typename T>
void concatenate(KZObjArray<T> &out, std::vector<Piece> &pieces, KZObjArray<T> Piece::*member)
{
    if (pieces.size() == 1) {
        out.swap(pieces.front().*member);
        return;
    }
    std::vector<size_t> offsets(pieces.size() + 1, 0);
    for (size_t i = 0; i < pieces.size(); ++i)
        offsets[i + 1] = offsets[i] + (pieces[i].*member).size();
    out.resize(offsets.back());
    KZParallel::forEach(int(pieces.size()), [&](int i) {
        KZObjArray<T> &part = pieces[size_t(i)].*member;
        std::copy(part.begin(), part.end(), out.begin() + std::ptrdiff_t(offsets[size_t(i)]));
        KZObjArray<T>().swap(part);
    });
}

// Cuts the text into pieces that end after a '\n' (the last at the text's end): about size /
// pieceSize of them, at most four per thread.
std::vector<Piece> cutPieces(const char *text, qint64 size, qint64 pieceSize)
{
    const int threads = qMax(1, KZParallel::maxThreads());
    const qint64 wanted = qBound<qint64>(1, size / qMax<qint64>(1, pieceSize), qint64(threads) * 4);
    std::vector<Piece> pieces;
    const char *begin = text;
    const char *end = text + size;
    for (qint64 k = 1; k <= wanted && begin < end; ++k) {
        const char *cut = k == wanted ? end : text + size * k / wanted;
        if (cut < begin)
            continue;
        if (cut < end) {
            const char *newline = static_cast<const char *>(std::memchr(cut, '\n', size_t(end - cut)));
            cut = newline ? newline + 1 : end;
        }
        if (cut <= begin)
            continue;
        Piece piece;
        piece.begin = begin;
        piece.end = cut;
        pieces.push_back(std::move(piece));
        begin = cut;
    }
    return pieces;
}

// The replay of the pieces' commands in file order: the running counts, the groups, objects and
// materials, into the result's shapes, warnings and errors. The result's face counts must be
// merged first.
class Replay
{
public:
    Replay(KZObjParseResult &out, tinyobj::MaterialReader *materialReader, size_t pieceCount)
        : m_out(out), m_materialReader(materialReader), m_pieceCornerBase(pieceCount),
          m_piecePositionBase(pieceCount), m_pieceTexcoordBase(pieceCount)
    {
    }

    // Replays piece i (the pieces in order): false when it holds a failed line.
    bool replayPiece(size_t i, const Piece &piece);
    // After the last piece: the index bounds' warnings and the last shape.
    void finish();

    // Where piece i starts in the merged arrays.
    qint64 cornerBase(size_t i) const { return m_pieceCornerBase[i]; }
    qint64 positionBase(size_t i) const { return m_piecePositionBase[i]; }
    qint64 texcoordBase(size_t i) const { return m_pieceTexcoordBase[i]; }

private:
    // One command at face, corner and line of the whole file: false for a failed line.
    bool replayEvent(const Event &event, qint64 face, qint64 corner, qint64 line);
    void useMaterial(const std::string &name, qint64 face, qint64 corner);
    void readMaterialLibraries(const std::string &names);
    void failure(const std::string &command, qint64 line);
    // Faces [m_groupBegin, face) join the shape with the current material: false when the group
    // holds nothing.
    bool exportGroup(qint64 face, qint64 corner);
    void clearGroup(qint64 face, qint64 corner);
    void resetShape();

    KZObjParseResult &m_out;
    tinyobj::MaterialReader *m_materialReader;
    std::map<std::string, int> m_materialMap;
    std::set<std::string> m_libraries;
    int m_material = -1;
    std::string m_name;
    KZObjParseResult::Shape m_shape;
    bool m_shapeHasFaces = false;
    bool m_shapeHasLines = false;
    bool m_shapeHasPoints = false;
    qint64 m_groupBegin = 0;  // first face of the open group
    qint64 m_groupCornerBegin = 0;
    int m_groupLines = 0;     // line and point commands of the open group
    int m_groupPoints = 0;
    bool m_groupLinesHaveCorners = false;
    bool m_groupPointsHaveCorners = false;

    qint64 m_faceBase = 0;
    qint64 m_cornerBase = 0;
    qint64 m_lineBase = 0;
    qint64 m_positionBase = 0;
    qint64 m_texcoordBase = 0;
    qint64 m_normalBase = 0;
    qint64 m_greatestPosition = -1;
    qint64 m_greatestTexcoord = -1;
    qint64 m_greatestNormal = -1;
    std::vector<qint64> m_pieceCornerBase;
    std::vector<qint64> m_piecePositionBase;
    std::vector<qint64> m_pieceTexcoordBase;
};

bool Replay::exportGroup(qint64 face, qint64 corner)
{
    if (face == m_groupBegin && m_groupLines == 0 && m_groupPoints == 0)
        return false;
    m_shape.name = m_name;
    qint64 c = m_groupCornerBegin;
    KZObjParseResult::Run run;
    bool open = false;
    for (qint64 f = m_groupBegin; f < face; ++f) {
        const qint32 n = m_out.faceCounts[size_t(f)];
        if (n < 3) {
            m_out.warning += "Degenerated face found\n.";
            if (open) {
                m_shape.runs.push_back(run);
                open = false;
            }
        } else if (!open) {
            run.faceBegin = f;
            run.cornerBegin = c;
            run.material = m_material;
            open = true;
            m_shapeHasFaces = true;
        }
        if (open)
            run.faceEnd = f + 1;
        c += n;
    }
    if (open)
        m_shape.runs.push_back(run);
    Q_ASSERT(c == corner);
    (void)corner;
    if (m_groupLinesHaveCorners)
        m_shapeHasLines = true;
    if (m_groupPointsHaveCorners)
        m_shapeHasPoints = true;
    return true;
}

void Replay::clearGroup(qint64 face, qint64 corner)
{
    m_groupBegin = face;
    m_groupCornerBegin = corner;
    m_groupLines = 0;
    m_groupPoints = 0;
    m_groupLinesHaveCorners = false;
    m_groupPointsHaveCorners = false;
}

void Replay::resetShape()
{
    m_shape = KZObjParseResult::Shape();
    m_shapeHasFaces = m_shapeHasLines = m_shapeHasPoints = false;
}

void Replay::useMaterial(const std::string &name, qint64 face, qint64 corner)
{
    int id = -1;
    const auto it = m_materialMap.find(name);
    if (it != m_materialMap.end())
        id = it->second;
    else
        m_out.warning += "material [ '" + name + "' ] not found in .mtl\n";
    if (id != m_material) {
        exportGroup(face, corner);
        // Only the faces are handed on: lines and points stay in the group.
        m_groupBegin = face;
        m_groupCornerBegin = corner;
        m_material = id;
    }
}

void Replay::readMaterialLibraries(const std::string &names)
{
    if (!m_materialReader)
        return;
    bool found = false;
    for (const std::string &file : splitNames(names)) {
        if (m_libraries.count(file) > 0) {
            found = true;
            continue;
        }
        std::string warning;
        std::string error;
        const bool ok = (*m_materialReader)(file, &m_out.materials, &m_materialMap, &warning, &error);
        m_out.warning += warning;
        m_out.error += error;
        if (ok) {
            found = true;
            m_libraries.insert(file);
            break;
        }
    }
    if (!found)
        m_out.warning += "Failed to load material file(s). Use default material.\n";
}

void Replay::failure(const std::string &command, qint64 line)
{
    if (command == "vw") {
        m_out.error += "Failed parse `vw' line. joint_id is negative. line " + std::to_string(line) + ".)\n";
    } else if (command == "f") {
        m_out.error += "Failed parse `f' line(e.g. zero value for face index. line " + std::to_string(line) + ".)\n";
    } else {
        m_out.error += "Failed parse `" + command + "' line(e.g. zero value for vertex index. line "
                       + std::to_string(line) + ".)\n";
    }
}

bool Replay::replayEvent(const Event &event, qint64 face, qint64 corner, qint64 line)
{
    switch (event.kind) {
    case Event::UseMaterial:
        useMaterial(event.text, face, corner);
        break;
    case Event::MaterialLibrary:
        readMaterialLibraries(event.text);
        break;
    case Event::Group:
    case Event::EmptyGroup:
        exportGroup(face, corner);
        if (m_shapeHasFaces)
            m_out.shapes.push_back(std::move(m_shape));
        resetShape();
        clearGroup(face, corner);
        if (event.kind == Event::EmptyGroup) {
            m_out.warning += "Empty group name. line: " + std::to_string(line) + "\n";
            m_name.clear();
        } else {
            m_name = event.text;
        }
        break;
    case Event::Object:
        exportGroup(face, corner);
        if (m_shapeHasFaces || m_shapeHasLines || m_shapeHasPoints)
            m_out.shapes.push_back(std::move(m_shape));
        clearGroup(face, corner);
        resetShape();
        m_name = event.text;
        break;
    case Event::Line:
        ++m_groupLines;
        m_groupLinesHaveCorners = m_groupLinesHaveCorners || event.flag;
        break;
    case Event::Point:
        ++m_groupPoints;
        m_groupPointsHaveCorners = m_groupPointsHaveCorners || event.flag;
        break;
    case Event::Failure:
        failure(event.text, line);
        return false;
    }
    return true;
}

bool Replay::replayPiece(size_t i, const Piece &piece)
{
    m_pieceCornerBase[i] = m_cornerBase;
    m_piecePositionBase[i] = m_positionBase;
    m_pieceTexcoordBase[i] = m_texcoordBase;
    // Corners before each event: the piece's face counts summed as the events come.
    const qint32 *faceCounts = m_out.faceCounts.data() + m_faceBase;
    qint64 localFace = 0;
    qint64 localCorner = 0;
    for (const Event &event : piece.events) {
        while (localFace < event.face)
            localCorner += faceCounts[localFace++];
        if (!replayEvent(event, m_faceBase + localFace, m_cornerBase + localCorner, m_lineBase + event.line))
            return false;
    }
    while (localFace < piece.faceTotal)
        localCorner += faceCounts[localFace++];
    if (piece.greatestRelativePosition != LLONG_MIN)
        m_greatestPosition = std::max(m_greatestPosition, m_positionBase + piece.greatestRelativePosition);
    if (piece.greatestRelativeTexcoord != LLONG_MIN)
        m_greatestTexcoord = std::max(m_greatestTexcoord, m_texcoordBase + piece.greatestRelativeTexcoord);
    if (piece.greatestRelativeNormal != LLONG_MIN)
        m_greatestNormal = std::max(m_greatestNormal, m_normalBase + piece.greatestRelativeNormal);
    m_greatestPosition = std::max(m_greatestPosition, piece.greatestPosition);
    m_greatestTexcoord = std::max(m_greatestTexcoord, piece.greatestTexcoord);
    m_greatestNormal = std::max(m_greatestNormal, piece.greatestNormal);
    m_faceBase += piece.faceTotal;
    m_cornerBase += localCorner;
    m_lineBase += piece.lineCount;
    m_positionBase += qint64(piece.positions.size() / 3);
    m_texcoordBase += qint64(piece.texcoords.size() / 2);
    m_normalBase += piece.normalCount;
    return true;
}

void Replay::finish()
{
    if (m_greatestPosition >= m_positionBase)
        m_out.warning += "Vertex indices out of bounds (line " + std::to_string(m_lineBase) + ".)\n\n";
    if (m_greatestNormal >= m_normalBase)
        m_out.warning += "Vertex normal indices out of bounds (line " + std::to_string(m_lineBase) + ".)\n\n";
    if (m_greatestTexcoord >= m_texcoordBase)
        m_out.warning += "Vertex texcoord indices out of bounds (line " + std::to_string(m_lineBase) + ".)\n\n";
    const bool exported = exportGroup(m_faceBase, m_cornerBase);
    if (exported || m_shapeHasFaces)
        m_out.shapes.push_back(std::move(m_shape));
}

} // namespace kzobjparse

bool kzobjparser::parse(const char *text, qint64 size, tinyobj::MaterialReader *materialReader, KZObjParseResult &out,
                        qint64 pieceSize)
{
    using namespace kzobjparse;
    out = KZObjParseResult();
    std::vector<Piece> pieces = cutPieces(text, size, pieceSize);
    KZParallel::forEach(int(pieces.size()), [&](int i) { parsePiece(pieces[size_t(i)]); });

    // Replay in order: the running counts, the groups, objects and materials.
    concatenate(out.faceCounts, pieces, &Piece::faceCounts);
    Replay replay(out, materialReader, pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i)
        if (!replay.replayPiece(i, pieces[i]))
            return false;
    replay.finish();

    // The flat arrays, relative indices resolved against the counts before each piece.
    concatenate(out.positions, pieces, &Piece::positions);
    concatenate(out.texcoords, pieces, &Piece::texcoords);
    concatenate(out.cornerPositions, pieces, &Piece::cornerPositions);
    concatenate(out.cornerTexcoords, pieces, &Piece::cornerTexcoords);
    KZParallel::forEach(int(pieces.size()), [&](int i) {
        const Piece &piece = pieces[size_t(i)];
        const qint64 cornerBase = replay.cornerBase(size_t(i));
        for (qint64 at : piece.relativePositions)
            out.cornerPositions[size_t(cornerBase + at)] += qint32(replay.positionBase(size_t(i)));
        for (qint64 at : piece.relativeTexcoords)
            out.cornerTexcoords[size_t(cornerBase + at)] += qint32(replay.texcoordBase(size_t(i)));
    });
    return true;
}
