#pragma once

#include <QFile>
#include <QString>

#include <cstdio>

// An n x n quad grid with UVs as OBJ text (positions and UVs with six decimals, one quad per
// cell), the input of the OBJ benchmarks: about 108 MB for n = 1000.
inline bool benchWriteObjGrid(const QString &path, int n)
{
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    const int row = n + 1;
    std::fprintf(file, "o Grid\n");
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            std::fprintf(file, "v %f %f %f\n", double(i) * 0.013, double(j) * 0.017, 0.0);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            std::fprintf(file, "vt %f %f\n", double(i) / n, double(j) / n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int a = i + j * row + 1;
            const int b = a + 1;
            const int c = b + row;
            const int d = a + row;
            std::fprintf(file, "f %d/%d %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, d, d);
        }
    }
    return std::fclose(file) == 0;
}
