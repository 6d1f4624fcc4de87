#pragma once

// The players' port seen from below HTTP, and tsukikage-server as a program
// of its own: raw connections from chosen loopback addresses that send
// exactly the bytes given (or never read), this process's descriptor limit,
// and the server started as a child process with its messages in a file.
// Header-only: TSUKIKAGE_BINARY_DIR is the test program's own.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

namespace tsukikage::test {

// A TCP connection from a chosen loopback address that sends bytes as
// written: what curl would never send, or a client that never reads.
class RawConnection {
public:
    RawConnection(int port, const std::string& source = "127.0.0.1")
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        // A server whose queue is full would keep connect() waiting for
        // minutes: give up after a few seconds.
        const timeval patience { 5, 0 };
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &local.sin_addr);
        sockaddr_in remote {};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
            Close();
    }
    ~RawConnection() { Close(); }
    RawConnection(RawConnection&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    RawConnection& operator=(RawConnection&&) = delete;
    RawConnection(const RawConnection&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool Send(const std::string& bytes)
    {
        return ok()
            && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Bytes the server sent that wait to be read.
    int Pending() const
    {
        int count = 0;
        return ok() && ioctl(fd_, FIONREAD, &count) == 0 ? count : 0;
    }
    // What arrives until the server closes the connection (closed) or the
    // time is up.
    std::string ReadUntilClosed(std::chrono::milliseconds limit, bool& closed)
    {
        std::string bytes;
        closed = false;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (ok()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd wait { fd_, POLLIN, 0 };
            if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[65536];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                closed = true;
                break;
            }
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }
    // One whole answer (header and Content-Length bytes of body).
    std::string ReadAnswer(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::string bytes;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (ok() && std::chrono::steady_clock::now() < until) {
            const size_t end = bytes.find("\r\n\r\n");
            if (end != std::string::npos) {
                const size_t length = bytes.find("Content-Length: ");
                const size_t want
                    = length == std::string::npos || length > end ? 0 : std::stoul(bytes.substr(length + 16));
                if (bytes.size() >= end + 4 + want)
                    return bytes;
            }
            pollfd wait { fd_, POLLIN, 0 };
            if (::poll(&wait, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

inline std::string Poll(const std::string& path)
{
    return "GET /karuta/" + path + " HTTP/1.1\r\nHost: t\r\n\r\n";
}

// Raises this process's own descriptor limit (within its hard limit) for
// the many connections a test opens; false when that is not enough.
inline bool AllowDescriptors(rlim_t wanted)
{
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return false;
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < wanted)
        return false;
    files.rlim_cur = std::max(files.rlim_cur, wanted);
    return setrlimit(RLIMIT_NOFILE, &files) == 0;
}

// tsukikage-server as a program of its own, optionally under a descriptor
// limit set in the child before it starts, its messages in a file.
class ServerProcess {
public:
    ServerProcess(const QString& folder, QStringList arguments, rlim_t descriptors = 0)
        : outPath_(folder + QStringLiteral("/server.out"))
        , errPath_(folder + QStringLiteral("/server.err"))
    {
        arguments
            = QStringList { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--admin-port"),
                  QStringLiteral("0"), QStringLiteral("--root"), QStringLiteral("/karuta/"),
                  QStringLiteral("--database"), folder + QStringLiteral("/members.sqlite") }
            + arguments;
        process_.setProgram(QStringLiteral(TSUKIKAGE_BINARY_DIR "/tsukikage-server"));
        process_.setArguments(arguments);
        process_.setStandardOutputFile(outPath_);
        process_.setStandardErrorFile(errPath_);
        if (descriptors) {
            // Soft and hard: the server raises its soft limit to the hard one.
            process_.setChildProcessModifier([descriptors] {
                const rlimit files { descriptors, descriptors };
                setrlimit(RLIMIT_NOFILE, &files);
            });
        }
        process_.start();
        if (!process_.waitForStarted(10000))
            return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (
            port_ == 0 && process_.state() == QProcess::Running && std::chrono::steady_clock::now() < until) {
            QFile out(outPath_);
            if (out.open(QIODevice::ReadOnly)) {
                const QString text = QString::fromUtf8(out.readAll());
                const auto root = text.indexOf(QStringLiteral("server root http://127.0.0.1:"));
                const auto admin = text.indexOf(QStringLiteral("admin port 127.0.0.1:"));
                if (root >= 0 && admin >= 0 && text.endsWith(QLatin1Char('\n'))) {
                    port_ = text.mid(root + 29).section(QLatin1Char('/'), 0, 0).toInt();
                    adminPort_ = text.mid(admin + 21).section(QLatin1Char('\n'), 0, 0).toInt();
                }
            }
            if (port_ == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~ServerProcess() { Finish(); }

    // Stops the server (SIGTERM, as systemd does); whether it ended well,
    // without a sanitizer's report.
    bool Finish()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(15000)) {
                process_.kill();
                process_.waitForFinished(5000);
                return false;
            }
        }
        const QString log = Log();
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0
            && !log.contains(QStringLiteral("Sanitizer")) && !log.contains(QStringLiteral("runtime error"));
    }

    bool ok() const { return port_ > 0; }
    bool running() const { return process_.state() == QProcess::Running; }
    int port() const { return port_; }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + "/karuta/" + path;
    }
    QStringList LogLines(const QString& containing) const
    {
        QFile err(errPath_);
        if (!err.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(err.readAll()).split(QLatin1Char('\n')).filter(containing);
    }
    QString Log() const
    {
        QFile err(errPath_);
        return err.open(QIODevice::ReadOnly) ? QString::fromUtf8(err.readAll()) : QString();
    }
    // Resident memory in KiB, from /proc.
    long RssKiB() const
    {
        std::ifstream status("/proc/" + std::to_string(process_.processId()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        }
        return -1;
    }

private:
    QString outPath_;
    QString errPath_;
    QProcess process_;
    int port_ = 0;
    int adminPort_ = 0;
};

} // namespace tsukikage::test
