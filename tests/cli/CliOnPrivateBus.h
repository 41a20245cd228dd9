/*
 * Gives each test a temporary folder and a free virtual-bus port in SetUp, which must pass before
 * anything else since every run uses m_port. StartSim starts the simulator held in sim on that
 * port, and calvo-cli runs as a child whose environment points the driver runtime folder, the
 * registry root and the virtual CAN port at the same folder and port, so both processes meet on
 * one private bus. Cli waits and gathers exit code and output into a CliRun, while StartCli
 * returns the still-running process.
 */
#pragma once
// calvo-cli and calvo-module-sim in their own processes on a private virtual
// bus, with a private driver runtime folder and key store.

#include "../support/SimProcess.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class CliOnPrivateBus : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_port = testsupport::FreeVirtualBusPort();
        ASSERT_NE(m_port, 0);
        QDir(m_dir.path()).mkpath("registry");
    }

    void StartSim(const QStringList& options) {
        ASSERT_TRUE(sim.Start(testsupport::VirtualChannel(m_port), options))
            << qPrintable(sim.Output()) << qPrintable(sim.Errors());
    }

    // Starts calvo-cli without waiting for it.
    std::unique_ptr<QProcess> StartCli(const QStringList& args) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELDA2_RUNTIME_DIR", m_dir.filePath("run"));
        env.insert("KELDA2_REGISTRY_ROOT", m_dir.filePath("registry"));
        env.insert("KELDA2_VIRTUALCAN_PORT", QString::number(m_port));
        process->setProcessEnvironment(env);
        process->start(CALVO_CLI, args);
        return process;
    }

    CliRun Cli(const QStringList& args, int timeoutMs = 60000) {
        const std::unique_ptr<QProcess> process = StartCli(args);
        CliRun run;
        if (!process->waitForFinished(timeoutMs)) {
            process->kill();
            process->waitForFinished(1000);
            run.err = "calvo-cli did not finish in time";
            return run;
        }
        // A crash or kill yields -1 rather than Qt's exit code.
        run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        run.out = QString::fromUtf8(process->readAllStandardOutput());
        run.err = QString::fromUtf8(process->readAllStandardError());
        return run;
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    testsupport::SimProcess sim{CALVO_MODULE_SIM};

  private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
};
