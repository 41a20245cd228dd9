#pragma once
// Starts calvo-module-sim in its own process on a private virtual CAN bus
// (its own TCP port on 127.0.0.1), so tests can run side by side.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>
#include <QCoreApplication>

namespace testsupport {

// A free TCP port below the kernel's ephemeral range.
inline quint16 FreeVirtualBusPort() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 port = static_cast<quint16>(20000 + QRandomGenerator::global()->bounded(12000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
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
