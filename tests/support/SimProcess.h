#pragma once
// Starts calvo-module-sim in its own process on a private virtual CAN bus
// (its own TCP port on 127.0.0.1), so tests can run side by side.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

namespace testsupport {

// A free TCP port below the kernel's ephemeral range. The probe is closed
// before a program binds the port, so a lock file held until this test
// program ends keeps test programs run side by side from picking it too. A
// bus may move up to 3 ports on: ports are handed out in blocks of 4.
inline quint16 FreeVirtualBusPort() {
    static std::vector<std::unique_ptr<QLockFile>> held;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 port =
            static_cast<quint16>(20000 + 4 * QRandomGenerator::global()->bounded(3000));
        auto lock = std::make_unique<QLockFile>(
            QDir::temp().filePath(QString("calvo-test-port-%1.lock").arg(port)));
        lock->setStaleLockTime(0); // held as long as this program runs
        if (!lock->tryLock(0))
            continue;
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port)) {
            held.push_back(std::move(lock));
            return port;
        }
    }
    return 0;
}

inline QString VirtualChannel(quint16 port, const QString& channel = "can0") {
    return QString("tcp://127.0.0.1:%1/%2").arg(port).arg(channel);
}

class SimProcess {
  public:
    explicit SimProcess(QString program) : m_program(std::move(program)) {}
    ~SimProcess() { Stop(); }

    // Starts the simulator with the given extra options and waits (bounded)
    // until it reports that it is on the bus.
    bool Start(const QString& channel, const QStringList& options, int timeoutMs = 10000) {
        m_statePath = m_dir.filePath("state.json");
        QStringList args = {"--channel", channel, "--state", m_statePath};
        args += options;
        m_process.setProgram(m_program);
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(timeoutMs))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(50);
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
            if (m_output.contains("ready on the"))
                return true;
        }
        return false;
    }

    void Stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    QString Output() {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    QString Errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

    // The committed configuration of a module from the state file; empty
    // when it has none.
    QJsonObject Configuration(int moduleNo) const {
        QFile file(m_statePath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
        for (const auto& entry : state["modules"].toArray()) {
            const QJsonObject module = entry.toObject();
            if (module["moduleNo"].toInt() == moduleNo)
                return module["configuration"].toObject();
        }
        return {};
    }

    QProcess& Process() { return m_process; }

  private:
    QString m_program;
    QTemporaryDir m_dir;
    QString m_statePath;
    QProcess m_process;
    QString m_output;
};

} // namespace testsupport
