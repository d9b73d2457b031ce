// A tiny HTTP server on 127.0.0.1 for tests: one canned reply, every request head recorded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{
// Serves one prepared HTTP reply to clients that connect over loopback, so client code can be
// tested against slow, silent or misreported answers. The constructor binds, listens and starts a
// worker thread, which takes connections one at a time: it reads the request head, records it,
// sends the reply and closes the connection. The test thread reads the recorded heads under a
// mutex, while an atomic stop flag ends the worker's loops. The reply is fixed before the worker
// starts.
struct CannedReply
{
    std::string status = "200 OK";
    std::vector<std::string> headers;
    std::string body;
    bool sendContentLength = true;
    // A value of 0 or more is sent as given, even if it disagrees with the body: 10 with a 4-byte
    // body announces six bytes that never come.
    long long contentLength = -1; // -1: the body's real length
    int chunkBytes = 0;           // above 0: the body goes out in chunks of this size
    int chunkDelayMs = 0;
    bool holdWithoutAnswer = false; // read the request, never answer
};

class LocalHttpServer
{
public:
    explicit LocalHttpServer (CannedReply r) : reply (std::move (r))
    {
        listenFd = ::socket (AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt (listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so parallel tests do not collide; getsockname
        // then tells which one it chose.
        addr.sin_port = 0;

        if (::bind (listenFd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) == 0 && ::listen (listenFd, 8) == 0)
        {
            socklen_t len = sizeof (addr);
            ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&addr), &len);
            boundPort = ntohs (addr.sin_port);
            // Started last, because the worker uses the listening socket. If bind or listen fails
            // there is no thread and port() stays 0.
            worker = std::thread ([this] { serve(); });
        }
    }

    ~LocalHttpServer()
    {
        // The worker must be joined before the socket it polls is closed. Its waits are short
        // slices that recheck this flag, so the join does not hang on an idle or held connection.
        stopping = true;

        if (worker.joinable())
            worker.join();

        ::close (listenFd);
    }

    int port() const { return boundPort; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string (boundPort); }

    std::vector<std::string> requests() const
    {
        std::lock_guard<std::mutex> g (lock);
        return heads;
    }

    int requestCount() const
    {
        std::lock_guard<std::mutex> g (lock);
        return static_cast<int> (heads.size());
    }

    // Waits, at most maxMs, until a request has arrived.
    bool waitForRequest (int maxMs) const
    {
        // Checks every 10 ms and once more after the last sleep, so a maxMs of 0 still gives a
        // plain check.
        for (int waited = 0; waited < maxMs; waited += 10)
        {
            if (requestCount() > 0)
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return requestCount() > 0;
    }

    // A loopback port that nothing listens on.
    static int closedPort()
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr));
        socklen_t len = sizeof (addr);
        ::getsockname (fd, reinterpret_cast<sockaddr*> (&addr), &len);
        ::close (fd);
        return ntohs (addr.sin_port);
    }

private:
    static constexpr int pollMs = 20;
    static constexpr size_t maxHeadBytes = 16384;

    void serve()
    {
        while (! stopping)
        {
            // Polling with a time limit, not blocking in accept, lets the loop see the stop flag.
            pollfd p{ listenFd, POLLIN, 0 };

            if (::poll (&p, 1, pollMs) <= 0)
                continue;

            const int client = ::accept (listenFd, nullptr, nullptr);

            if (client < 0)
                continue;

            handle (client);
            ::shutdown (client, SHUT_RDWR);
            ::close (client);
        }
    }

    // Collects bytes until the blank line that ends the head. Returns false, so that the request
    // is neither recorded nor answered, on a closed connection, a stop, the size limit or about 5
    // s of idle waiting. Body bytes that arrive in the same read stay in head.
    bool readHead (int fd, std::string& head)
    {
        char buffer[1024];

        for (int waited = 0; ! stopping && waited < 5000 && head.size() < maxHeadBytes;)
        {
            pollfd p{ fd, POLLIN, 0 };

            if (::poll (&p, 1, pollMs) <= 0)
            {
                // Only idle polls count towards the limit: 250 of them at 20 ms each make 5000.
                waited += pollMs;
                continue;
            }

            const auto got = ::recv (fd, buffer, sizeof (buffer), 0);

            if (got <= 0)
                return false;

            head.append (buffer, static_cast<size_t> (got));

            // Searches all that has been gathered, since the blank line may be split between two
            // reads.
            if (head.find ("\r\n\r\n") != std::string::npos)
                return true;
        }

        return false;
    }

    bool sendAll (int fd, const char* data, size_t size)
    {
        while (size > 0 && ! stopping)
        {
            pollfd p{ fd, POLLOUT, 0 };

            if (::poll (&p, 1, pollMs) <= 0)
                continue;

            // MSG_NOSIGNAL turns a peer that has gone into an error return; otherwise SIGPIPE
            // could end the test process. A send may take only part of the data, hence the loop.
            const auto sent = ::send (fd, data, size, MSG_NOSIGNAL);

            if (sent <= 0)
                return false;

            data += sent;
            size -= static_cast<size_t> (sent);
        }

        return size == 0;
    }

    void handle (int fd)
    {
        std::string head;

        if (! readHead (fd, head))
            return;

        {
            // Recorded before any answer, so a test can see the request even while the reply is
            // held back.
            std::lock_guard<std::mutex> g (lock);
            heads.push_back (head);
        }

        if (reply.holdWithoutAnswer)
        {
            char buffer[256];

            while (! stopping)
            {
                pollfd p{ fd, POLLIN, 0 };

                // Incoming bytes are read and dropped; a result of 0 or less means the client has
                // gone, which ends the hold early.
                if (::poll (&p, 1, pollMs) > 0 && ::recv (fd, buffer, sizeof (buffer), 0) <= 0)
                    return;
            }

            return;
        }

        std::string out = "HTTP/1.1 " + reply.status + "\r\nConnection: close\r\n";

        for (const auto& h : reply.headers)
            out += h + "\r\n";

        if (reply.sendContentLength)
            out += "Content-Length: " +
                   std::to_string (reply.contentLength >= 0 ? reply.contentLength
                                                            : static_cast<long long> (reply.body.size())) +
                   "\r\n";

        out += "\r\n";

        if (! sendAll (fd, out.data(), out.size()))
            return;

        if (reply.chunkBytes <= 0)
        {
            sendAll (fd, reply.body.data(), reply.body.size());
            return;
        }

        // These are plain slices of the body, not HTTP chunked encoding. With 10 bytes and
        // chunkBytes 4, the sends are 4, 4 and 2 bytes.
        for (size_t pos = 0; pos < reply.body.size() && ! stopping; pos += static_cast<size_t> (reply.chunkBytes))
        {
            const auto n = std::min (static_cast<size_t> (reply.chunkBytes), reply.body.size() - pos);

            if (! sendAll (fd, reply.body.data() + pos, n))
                return;

            // Sleeps in 10 ms steps to notice a stop, so a delay of 25 becomes three steps. It
            // also follows the last slice, delaying the close.
            for (int slept = 0; slept < reply.chunkDelayMs && ! stopping; slept += 10)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    CannedReply reply;
    int listenFd = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{ false };
    mutable std::mutex lock;
    std::vector<std::string> heads;
    std::thread worker;
};
} // namespace testsupport
