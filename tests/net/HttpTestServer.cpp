#include "HttpTestServer.h"

#include "net/ClientNetwork.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace nettest {

struct HttpTestServer::Impl {
    event_base* base = nullptr;
    evhttp* http = nullptr;
    event* stop = nullptr;
    std::thread thread;
    std::mutex lock;
    std::map<std::string, std::string> files;
    std::set<std::string> unanswered;
    std::vector<std::string> requests;

    // An endless answer: the next piece goes once the last one is out. When the client hangs up,
    // evhttp lets go of the request and leaves it to be ended here, which frees it. The server
    // keeps the records until it goes.
    struct Endless {
        Impl* impl;
        evhttp_request* request;
        std::string piece;
        size_t sent = 0;
        bool ended = false;
    };
    std::vector<std::unique_ptr<Endless>> endless;
    size_t endlessBytes = 0;
    bool stopping = false;
    static constexpr size_t kEndlessBound = size_t(1) << 30;

    static void End(Endless* e) {
        if (e->ended)
            return;
        e->ended = true;
        evhttp_send_reply_end(e->request);
    }
    static void OnClosed(evhttp_connection*, void* arg) {
        Endless* e = static_cast<Endless*>(arg);
        if (!e->impl->stopping)
            End(e);
    }
    static void SendMore(evhttp_connection*, void* arg) {
        Endless* e = static_cast<Endless*>(arg);
        if (e->sent >= kEndlessBound) {
            End(e);
            return;
        }
        evbuffer* chunk = evbuffer_new();
        evbuffer_add(chunk, e->piece.data(), e->piece.size());
        e->sent += e->piece.size();
        {
            std::lock_guard<std::mutex> guard(e->impl->lock);
            e->impl->endlessBytes += e->piece.size();
        }
        evhttp_send_reply_chunk_with_cb(e->request, chunk, SendMore, e);
        evbuffer_free(chunk);
    }

    // A dripping answer: its length announced, then one byte of the file each kDripPeriod.
    struct Drip {
        Impl* impl;
        evhttp_request* request;
        std::string body;
        size_t sent = 0;
        event* timer = nullptr;
        bool ended = false;
    };
    std::vector<std::unique_ptr<Drip>> drips;
    static constexpr timeval kDripPeriod{0, 300000};

    static void EndDrip(Drip* d) {
        if (d->ended)
            return;
        d->ended = true;
        event_del(d->timer);
        evhttp_send_reply_end(d->request);
    }
    static void OnDripClosed(evhttp_connection*, void* arg) {
        Drip* d = static_cast<Drip*>(arg);
        if (!d->impl->stopping)
            EndDrip(d);
    }
    static void DripOne(evutil_socket_t, short, void* arg) {
        Drip* d = static_cast<Drip*>(arg);
        if (d->ended)
            return;
        if (d->sent >= d->body.size()) {
            EndDrip(d);
            return;
        }
        evbuffer* chunk = evbuffer_new();
        evbuffer_add(chunk, d->body.data() + d->sent++, 1);
        evhttp_send_reply_chunk(d->request, chunk);
        evbuffer_free(chunk);
    }

    // A request left unanswered (an unanswered name, or a stall or silence written past evhttp).
    // evhttp reads nothing more while its request is out, so it would notice the client hang up only
    // when a write fails, and these write nothing: the socket is watched for the close here, and the
    // connection ended with its request then. When a failed write comes first, evhttp takes the
    // request off its connection, frees the connection and leaves the request to the answer that
    // never comes: freed here then. When the server goes first, evhttp_free frees both.
    struct Held {
        Impl* impl;
        evhttp_request* request;
        event* watch = nullptr;
        bool open = true;
    };
    std::vector<std::unique_ptr<Held>> held;
    size_t heldOpen = 0;

    void Hold(evhttp_request* request) {
        auto h = std::make_unique<Held>(Held{this, request});
        evhttp_connection* connection = evhttp_request_get_connection(request);
        evhttp_connection_set_closecb(connection, OnHeldClosed, h.get());
        h->watch = event_new(base, bufferevent_getfd(evhttp_connection_get_bufferevent(connection)), EV_READ, OnHungUp,
                             h.get());
        event_add(h->watch, nullptr);
        std::lock_guard<std::mutex> guard(lock);
        held.push_back(std::move(h));
        ++heldOpen;
    }
    static void Release(Held* h) {
        h->open = false;
        event_free(h->watch);
        h->watch = nullptr;
        std::lock_guard<std::mutex> guard(h->impl->lock);
        --h->impl->heldOpen;
    }
    static void OnHungUp(evutil_socket_t fd, short, void* arg) {
        Held* h = static_cast<Held*>(arg);
        if (!h->open)
            return;
        // Readable: the end of the stream (a close, or a reset when the client left bytes unread), or
        // bytes the client sent on, which leave it there (and unwatched: they stay unread).
        char byte = 0;
        const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
            if (got < 0)
                event_add(h->watch, nullptr);
            return;
        }
        evhttp_connection* connection = evhttp_request_get_connection(h->request);
        Release(h);
        evhttp_connection_free(connection);  // and the request still on it
    }
    static void OnHeldClosed(evhttp_connection*, void* arg) {
        Held* h = static_cast<Held*>(arg);
        if (h->impl->stopping || !h->open)
            return;
        // Still on its connection, it goes with it.
        if (!evhttp_request_get_connection(h->request))
            evhttp_request_free(h->request);
        Release(h);
    }

    static void OnStop(evutil_socket_t, short, void* arg) {
        Impl* impl = static_cast<Impl*>(arg);
        event_base_loopbreak(impl->base);
    }

    static void Handle(evhttp_request* request, void* arg) {
        Impl* impl = static_cast<Impl*>(arg);
        const bool head = evhttp_request_get_command(request) == EVHTTP_REQ_HEAD;
        const std::string uri = evhttp_request_get_uri(request);
        std::string path = uri.substr(0, uri.find('?'));
        std::string body;
        bool found = false;
        bool answered = true;
        std::string kind;
        {
            std::lock_guard<std::mutex> guard(impl->lock);
            impl->requests.push_back(std::string(head ? "HEAD " : "GET ") + uri);
            const size_t slash = path.find('/', 1);
            if (slash != std::string::npos) {
                kind = path.substr(1, slash - 1);
                answered = impl->unanswered.count(path.substr(slash + 1)) == 0;
                auto it = impl->files.find(path.substr(slash + 1));
                if (it != impl->files.end()) {
                    body = it->second;
                    found = true;
                }
            }
        }
        if (!answered) {
            impl->Hold(request);
            return;
        }
        evkeyvalq* out = evhttp_request_get_output_headers(request);
        evbuffer* reply = evbuffer_new();
        const bool endless = kind == "endless" || kind == "overrun";
        if (!found || (kind != "files" && kind != "chunked" && kind != "norange" && kind != "headonly" &&
                       kind != "stall" && kind != "silent" && kind != "drip" && !endless)) {
            evhttp_send_reply(request, 404, "Not Found", nullptr);
        } else if (kind == "drip" && !head) {
            // With its length set the answer is not chunked: the bytes go as they are.
            evhttp_add_header(out, "Content-Length", std::to_string(body.size()).c_str());
            auto d = std::make_unique<Drip>(Drip{impl, request, body});
            Drip* raw = d.get();
            raw->timer = event_new(impl->base, -1, EV_PERSIST, DripOne, raw);
            {
                std::lock_guard<std::mutex> guard(impl->lock);
                impl->drips.push_back(std::move(d));
            }
            evhttp_connection_set_closecb(evhttp_request_get_connection(request), OnDripClosed, raw);
            evhttp_send_reply_start(request, 200, "OK");
            event_add(raw->timer, &kDripPeriod);
        } else if (endless && head) {
            if (kind == "overrun")
                evhttp_add_header(out, "Content-Length", std::to_string(body.size()).c_str());
            evhttp_send_reply(request, 200, "OK", nullptr);
        } else if (endless) {
            // Pieces of at least 16 KiB, whole copies of the file.
            std::string piece = body.empty() ? std::string(1, '\0') : body;
            while (piece.size() < 16384)
                piece += piece;
            auto e = std::make_unique<Endless>(Endless{impl, request, piece});
            Endless* raw = e.get();
            {
                std::lock_guard<std::mutex> guard(impl->lock);
                impl->endless.push_back(std::move(e));
            }
            evhttp_connection_set_closecb(evhttp_request_get_connection(request), OnClosed, raw);
            evhttp_send_reply_start(request, 200, "OK");
            SendMore(nullptr, raw);
        } else if (kind == "headonly" && !head) {
            evhttp_send_reply(request, 500, "Server Error", nullptr);
        } else if (kind == "chunked" && !head) {
            evhttp_send_reply_start(request, 200, "OK");
            evbuffer_add(reply, body.data(), body.size());
            evhttp_send_reply_chunk(request, reply);
            evhttp_send_reply_end(request);
        } else if ((kind == "stall" || kind == "silent") && !head) {
            // Written past evhttp, which keeps the request open and unanswered.
            impl->Hold(request);
            const std::string headers =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
            bufferevent* connection = evhttp_connection_get_bufferevent(evhttp_request_get_connection(request));
            bufferevent_write(connection, headers.data(), headers.size());
            if (kind == "stall")
                bufferevent_write(connection, body.data(), body.size() / 2);
            bufferevent_enable(connection, EV_WRITE);
        } else {
            const char* range = evhttp_find_header(evhttp_request_get_input_headers(request), "Range");
            size_t from = 0;
            if (range && kind == "files" && std::strncmp(range, "bytes=", 6) == 0)
                from = std::strtoul(range + 6, nullptr, 10);
            if (from > body.size()) {
                evhttp_send_reply(request, 416, "Range Not Satisfiable", nullptr);
            } else if (from > 0) {
                const std::string content = "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
                                            "/" + std::to_string(body.size());
                evhttp_add_header(out, "Content-Range", content.c_str());
                evbuffer_add(reply, body.data() + from, body.size() - from);
                evhttp_send_reply(request, 206, "Partial Content", reply);
            } else {
                // evhttp drops a HEAD reply's body, and its length with it: announce it here.
                if (head && !evhttp_find_header(out, "Content-Length"))
                    evhttp_add_header(out, "Content-Length", std::to_string(body.size()).c_str());
                evbuffer_add(reply, body.data(), body.size());
                evhttp_send_reply(request, 200, "OK", reply);
            }
        }
        evbuffer_free(reply);
    }
};

HttpTestServer::HttpTestServer() : m_impl(std::make_unique<Impl>()) {
    net::UseEventThreads();
    Impl* impl = m_impl.get();
    impl->base = event_base_new();
    impl->http = evhttp_new(impl->base);
    evhttp_set_allowed_methods(impl->http, EVHTTP_REQ_GET | EVHTTP_REQ_HEAD);
    evhttp_set_gencb(impl->http, Impl::Handle, impl);
    evhttp_bound_socket* socket = evhttp_bind_socket_with_handle(impl->http, "127.0.0.1", 0);
    impl->stop = event_new(impl->base, -1, 0, Impl::OnStop, impl);
    if (!socket || !impl->stop)
        return;
    sockaddr_storage bound;
    socklen_t size = sizeof(bound);
    getsockname(evhttp_bound_socket_get_fd(socket), reinterpret_cast<sockaddr*>(&bound), &size);
    m_port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    impl->thread = std::thread([impl] { event_base_dispatch(impl->base); });
}

HttpTestServer::~HttpTestServer() {
    Impl* impl = m_impl.get();
    if (impl->thread.joinable()) {
        event_active(impl->stop, EV_TIMEOUT, 0);
        impl->thread.join();
    }
    impl->stopping = true;
    for (const auto& h : impl->held)
        if (h->watch)
            event_free(h->watch);
    for (const auto& d : impl->drips)
        event_free(d->timer);
    evhttp_free(impl->http);  // also drops the stalled requests' connections
    if (impl->stop)
        event_free(impl->stop);
    event_base_free(impl->base);
}

std::string HttpTestServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void HttpTestServer::SetFile(const std::string& name, const std::string& bytes) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->files[name] = bytes;
}

size_t HttpTestServer::EndlessBytesSent() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->endlessBytes;
}

size_t HttpTestServer::HeldRequests() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->heldOpen;
}

void HttpTestServer::SetUnanswered(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->unanswered.insert(name);
}

std::vector<std::string> HttpTestServer::Requests() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->requests;
}

}  // namespace nettest
