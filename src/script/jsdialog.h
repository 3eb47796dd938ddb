#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScriptValue>

class QScriptEngine;

// The four widget classes scripts construct to talk to the user (their class names are the script
// names). Scripts reach their Qt properties, signals and public slots through Qt Script's QObject
// binding. run() shows one without blocking; exec() is modal and goes through the dialog service,
// so tests answer it without a nested event loop.

class jsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit jsDialog(QWidget *parent = nullptr);
    int exec() override;

public slots:
    void run();

private:
    bool m_inExec = false;
};

class jsPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit jsPushButton(QWidget *parent = nullptr);
};

class jsMessageBox : public QMessageBox
{
    Q_OBJECT
public:
    explicit jsMessageBox(QWidget *parent = nullptr);
    int exec() override;

public slots:
    void run();

private:
    bool m_inExec = false;
};

class jsFileDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit jsFileDialog(QWidget *parent = nullptr);
    int exec() override;

public slots:
    void run();

private:
    bool m_inExec = false;
};

// Puts the constructors "jsDialog", "jsPushButton", "jsMessageBox" and "jsFileDialog" on the global
// object. Each takes an optional parent widget (another of these objects); any other argument gives
// none. Called with or without new, it makes a new object; the engine owns one without a parent.
void installDialogClasses(QScriptEngine *engine, QScriptValue global);
