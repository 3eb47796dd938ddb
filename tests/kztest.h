#pragma once

#include <QObject>
#include <QtTest>

// Test classes register themselves so that one executable per subsystem can run them all:
//
//   class tst_KZFoo : public QObject { Q_OBJECT ... };
//   KZ_TEST(tst_KZFoo)
//   #include "tst_kzfoo.moc"
//
// Running the executable with a class name as its first argument runs only that class;
// the remaining arguments go to QTest as usual (test function names, -v2, ...).
namespace kztest {
using Factory = QObject *(*)();
bool registerTest(const char *name, Factory factory);
}

#define KZ_TEST(Class)                                                                     \
    static const bool kz_test_registered_##Class =                                         \
        kztest::registerTest(#Class, []() -> QObject * { return new Class; });
