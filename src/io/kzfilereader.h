#pragma once

#include <QCoreApplication>
#include <QString>

// Reads a native model file (*.kzm) into the open document. It reports its own failures.
class KZFileReader
{
    Q_DECLARE_TR_FUNCTIONS(KZFileReader)
public:
    // Section masks: an open reads every section; an import only the scene's nodes and materials.
    enum : quint32 { OpenMask = 65535, ImportMask = 1008 };

    KZFileReader();

    // Whether this build reads the native format at all; the file actions are disabled until then.
    static bool isAvailable();

    void setSectionMask(quint32 mask) { m_sectionMask = mask; }
    quint32 sectionMask() const { return m_sectionMask; }
    // Scale applied to what is read (imports).
    void setScale(float scale) { m_scale = scale; }
    float scale() const { return m_scale; }

    // True when the file was read into the document. The whole file is checked before anything
    // changes: a failure leaves the document as it was.
    bool read(const QString &path);
    QString errorString() const { return m_errorString; }

private:
    QString m_errorString;
    quint32 m_sectionMask = OpenMask;
    float m_scale = 1.0f;
};
