#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavo::test {

// Points HOME at a fresh folder for the length of a test, so the library never touches the
// real ~/Movies. It is set in the constructor, before the members of a derived fixture (a
// CaptureJournal at its default folder) are made.
class TemporaryHome : public ::testing::Test {
protected:
    TemporaryHome() : m_savedHome(qgetenv("HOME"))
    {
        EXPECT_TRUE(m_home.isValid());
        qputenv("HOME", m_home.isValid() ? QFile::encodeName(m_home.path()) : QByteArray("/nonexistent"));
    }

    ~TemporaryHome() override { qputenv("HOME", m_savedHome); }

    QString home() const { return m_home.path(); }

private:
    QByteArray m_savedHome;
    QTemporaryDir m_home;
};

} // namespace kavo::test
