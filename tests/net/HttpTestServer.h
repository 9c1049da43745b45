#pragma once
// An HTTP server of our own on 127.0.0.1 (libevent's evhttp on its own thread) for the downloader:
//   /files/NAME        the file's bytes with a Content-Length; HEAD answers 200 with the length;
//                      "Range: bytes=N-" answers 206 with the rest
//   /chunked/NAME      the file's bytes without a Content-Length (chunked)
//   /norange/NAME      ignores Range and always answers 200 with the whole file
//   /headonly/NAME     HEAD 200, GET 500
//   /stall/NAME        announces the file's length, sends its first half and then nothing more
//   /silent/NAME       HEAD as /files/; GET sends its headers (with the length) and then nothing
//   /drip/NAME         HEAD as /files/; GET sends its headers (with the length), then one byte of
//                      the file every 0.3 s
//   /endless/NAME      HEAD 200 without a length; GET sends the file's bytes over and over
//                      (chunked) until the client hangs up (at most 1 GiB)
//   /overrun/NAME      HEAD announces the file's length; GET answers as /endless/ does
//   anything else      404
// A name made unanswered (SetUnanswered) gets no answer at all, whatever its kind: the request
// stays open until the client hangs up. Every request is recorded as "METHOD URI".
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();

    bool ok() const { return m_port != 0; }
    // "http://127.0.0.1:PORT"
    std::string Url() const;
    void SetFile(const std::string& name, const std::string& bytes);
    void SetUnanswered(const std::string& name);
    std::vector<std::string> Requests();
    // Bytes the endless answers have sent so far.
    size_t EndlessBytesSent();
    // Requests left unanswered (stall, silent, an unanswered name) whose client has not hung up
    // yet: once it has, the server frees what evhttp leaves of the request.
    size_t HeldRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

}  // namespace nettest
