/*
 * Runs calvo-cli with the test's own environment and waits up to the timeout, killing it past
 * that; a timeout or abnormal end leaves exitCode at -1, and lines() splits stdout without empty
 * lines.
 */
#pragma once
// Runs calvo-cli and collects its output.

#include <QProcess>
#include <QString>
#include <QStringList>

struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
    QStringList lines() const { return out.split('\n', Qt::SkipEmptyParts); }
};

inline CliResult RunCli(const QStringList& args, int timeoutMs = 30000) {
    QProcess process;
    process.start(CALVO_CLI, args);
    CliResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        result.err = "calvo-cli did not finish in time";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}
