#pragma once

#include <QByteArray>
#include <QTemporaryFile>

// Sends the process's standard output to a file for as long as it lives, so a
// test can read the diagnostic lines that were written meanwhile.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Everything written so far.
    QByteArray text();

private:
    QTemporaryFile m_file;
    int m_savedFd = -1;
};
