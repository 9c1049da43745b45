// The connection against a framing peer of our own on 127.0.0.1: both directions, split and
// joined frames, closes from either side with exactly one notice, broken frames, reconnects that
// start the keys over, time-outs, and a connect/exchange/close stress run.
#include "net/ClientNetwork.h"
#include "LoopbackPeer.h"
#include "net/PackageParse.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using nettest::LoopbackPeer;

class RecordingNetwork : public ClientNetwork {
public:
    explicit RecordingNetwork(BasePackageParse* parser = nullptr) : ClientNetwork(parser) {}

    std::vector<std::string> events;
    // Why each close came, as CloseReason says it in OnClose.
    std::vector<std::string> reasons;
    std::function<void(const std::string&)> onEvent;

protected:
    void OnConnect() override { Record("connect"); }
    void OnClose() override {
        reasons.push_back(CloseReason());
        Record("close");
    }
    void OnReceive(const BYTE* data, unsigned length) override {
        Record("recv:" + std::string(reinterpret_cast<const char*>(data), length));
    }

private:
    void Record(const std::string& event) {
        events.push_back(event);
        if (onEvent)
            onEvent(event);
    }
};

// Runs Logic until the network has recorded `count` events (or a generous limit passes).
bool PumpUntil(RecordingNetwork& network, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (network.events.size() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        network.Logic();
        if (network.events.size() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool Send(ClientNetwork& network, const std::string& body) {
    return network.Send(reinterpret_cast<const BYTE*>(body.data()), static_cast<unsigned>(body.size()));
}

class ClientNetworkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer.ok()); }

    // Connects and waits until both sides have seen the connection (the client's handshake can
    // finish before the peer's loop has accepted it).
    void ConnectAndWait() {
        const size_t before = network.events.size();
        const int accepted = peer.Connections();
        ASSERT_TRUE(network.Connect("127.0.0.1", peer.port()));
        ASSERT_TRUE(peer.WaitForConnections(accepted + 1));
        ASSERT_TRUE(PumpUntil(network, before + 1));
        ASSERT_EQ(network.events.back(), "connect");
        ASSERT_TRUE(network.IsConnected());
    }

    LoopbackPeer peer;
    RecordingNetwork network;
};

TEST_F(ClientNetworkTest, ExchangesFramesBothWays) {
    EXPECT_FALSE(Send(network, "too early"));  // no connection yet
    ConnectAndWait();
    ASSERT_TRUE(Send(network, "hello server"));
    ASSERT_TRUE(Send(network, "AB"));
    ASSERT_TRUE(peer.WaitForBodies(2));
    EXPECT_EQ(peer.Bodies(), (std::vector<std::string>{"hello server", "AB"}));

    // Two frames in one write, then one frame split over three writes, queued once it is whole.
    const std::string one = peer.Frame("one");
    ASSERT_TRUE(peer.SendRaw(one + peer.Frame("two")));
    const std::string split = peer.Frame("split frame body");
    ASSERT_TRUE(peer.SendRaw(split.substr(0, 1)));
    ASSERT_TRUE(peer.SendRaw(split.substr(1, 6)));
    ASSERT_TRUE(peer.SendRaw(split.substr(7)));
    ASSERT_TRUE(PumpUntil(network, 4));
    EXPECT_EQ(network.events, (std::vector<std::string>{"connect", "recv:one", "recv:two", "recv:split frame body"}));

    // A body starting with 0xFE is never a message.
    ASSERT_TRUE(peer.Send(std::string("\xFE\x05payload", 9)));
    ASSERT_TRUE(peer.Send("after"));
    ASSERT_TRUE(PumpUntil(network, 5));
    EXPECT_EQ(network.events.back(), "recv:after");
}

// Sends go straight to the socket while nothing waits before them; a burst larger than the
// socket takes leaves its rest to the loop, and every later frame queues behind it. Either way
// the peer decodes every frame, whole and in order (the send key rolls frame by frame).
TEST_F(ClientNetworkTest, BurstsLargerThanTheSocketArriveWholeAndInOrder) {
    ConnectAndWait();
    std::vector<std::string> sent;
    for (int i = 0; i < 64; ++i) {
        std::string body(i % 2 ? 60000 : 5, static_cast<char>('a' + i % 26));
        body[0] = static_cast<char>('A' + i % 26);
        body += std::to_string(i);
        ASSERT_TRUE(Send(network, body));
        sent.push_back(body);
    }
    ASSERT_TRUE(peer.WaitForBodies(sent.size()));
    EXPECT_TRUE(peer.Bodies() == sent);
    // And a request after the burst has drained goes out directly again.
    ASSERT_TRUE(Send(network, "after the burst"));
    ASSERT_TRUE(peer.WaitForBodies(sent.size() + 1));
    EXPECT_EQ(peer.Bodies().back(), "after the burst");
}

TEST_F(ClientNetworkTest, ServerCloseRaisesOneCloseAfterQueuedMessages) {
    ConnectAndWait();
    ASSERT_TRUE(peer.Send("last words"));
    // Let both arrive before Logic runs: the message comes first, then one close.
    peer.CloseClient();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (network.GetQueuedBlockCount() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(PumpUntil(network, 3));
    EXPECT_EQ(network.events, (std::vector<std::string>{"connect", "recv:last words", "close"}));
    EXPECT_EQ(network.reasons, (std::vector<std::string>{"the server closed the connection"}));
    EXPECT_FALSE(network.IsConnected());
    EXPECT_FALSE(Send(network, "gone"));
    for (int i = 0; i < 20; ++i)
        network.Logic();
    EXPECT_EQ(network.events.size(), 3u);
}

// A server that resets the connection is told apart from one that closes it: the close says so.
TEST_F(ClientNetworkTest, AServerResetIsReportedAsAReset) {
    ConnectAndWait();
    peer.ResetClient();
    ASSERT_TRUE(PumpUntil(network, 2));
    EXPECT_EQ(network.events, (std::vector<std::string>{"connect", "close"}));
    EXPECT_EQ(network.reasons, (std::vector<std::string>{"the server reset the connection"}));
    EXPECT_FALSE(network.IsConnected());
}

// A server sending faster than the frames handle its messages is cut off once the queue holds its
// bound; what was queued is still delivered, a bounded number of messages per Logic, then the close.
TEST_F(ClientNetworkTest, AFloodingServerIsCutOffWithoutLosingWhatWasQueued) {
    ConnectAndWait();
    const std::string body(60000, 'f');
    const size_t fit = ClientNetwork::kMaxQueuedBytes / (body.size() + ClientNetwork::kBlockOverhead);
    std::string flood;
    for (size_t i = 0; i < fit + 16; ++i)
        flood += peer.Frame(body);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(peer.SendRaw(flood));
    ASSERT_TRUE(peer.WaitForClientClosed());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("recv flood: more than 67108864 bytes wait to be handled, connection closed"), std::string::npos)
        << out;
    // Every message that fitted, and the close (queued just after the peer sees it).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (network.GetQueuedBlockCount() < fit + 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(network.GetQueuedBlockCount(), fit + 1);

    network.events.clear();
    network.Logic();
    EXPECT_EQ(network.events.size(), ClientNetwork::kMaxBlocksPerLogic);
    network.Logic();
    ASSERT_EQ(network.events.size(), fit + 1);
    EXPECT_EQ(network.events.back(), "close");
    EXPECT_EQ(network.reasons, (std::vector<std::string>{"the server sent more than the client could take in"}));
    EXPECT_EQ(network.events[fit - 1], "recv:" + body);
    EXPECT_FALSE(network.IsConnected());
}

TEST_F(ClientNetworkTest, BrokenFrameClosesOnce) {
    for (const std::string& broken : {std::string("\x00\x00", 2), std::string("\x01\x00x", 3)}) {
        network.events.clear();
        ConnectAndWait();
        ASSERT_TRUE(peer.Send("good"));
        const std::string never = peer.Frame("never");
        ASSERT_TRUE(peer.SendRaw(broken + never));
        ASSERT_TRUE(PumpUntil(network, 3));
        for (int i = 0; i < 20; ++i)
            network.Logic();
        EXPECT_EQ(network.events, (std::vector<std::string>{"connect", "recv:good", "close"}));
        EXPECT_EQ(network.reasons.back(), "the server sent a broken frame");
        EXPECT_TRUE(peer.WaitForClientClosed());
    }
}

// A parser that reports a frame reaching past the bytes it was given (a body past the receive
// block) is not trusted: the connection closes once.
class OverreachingParser : public BasePackageParse {
public:
    unsigned GetHeaderSize(unsigned) override { return 2; }
    BYTE* Parse(BYTE* data, unsigned available, unsigned* frameSize, unsigned* bodyLength, int* error) override {
        *frameSize = available + 100;
        *bodyLength = available + 98;
        *error = 0;
        return data + 2;
    }
};

TEST_F(ClientNetworkTest, FrameReachingPastTheReceivedBytesClosesOnce) {
    RecordingNetwork lying(new OverreachingParser());  // owned by the connection
    const int accepted = peer.Connections();
    ASSERT_TRUE(lying.Connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(peer.WaitForConnections(accepted + 1));
    ASSERT_TRUE(PumpUntil(lying, 1));
    ASSERT_TRUE(peer.SendRaw("xyz"));
    ASSERT_TRUE(PumpUntil(lying, 2));
    for (int i = 0; i < 20; ++i)
        lying.Logic();
    EXPECT_EQ(lying.events, (std::vector<std::string>{"connect", "close"}));
    EXPECT_TRUE(peer.WaitForClientClosed());
}

// Send builds frames in one buffer kept from send to send, as large as the receive block; a parser
// that asks for more room than that gets a buffer of its own for the frame, and the kept buffer
// serves the next frames as before. This one asks for far more room than its frames take.
class RoomyParser : public EncryptPackageParse {
public:
    unsigned GetHeaderSize(unsigned bodyLength) override { return bodyLength ? 0x20000 : kHeaderSize; }
};

TEST_F(ClientNetworkTest, FramesNeedingMoreRoomThanTheKeptBufferAreSentWhole) {
    RecordingNetwork roomy(new RoomyParser());  // owned by the connection
    const int accepted = peer.Connections();
    ASSERT_TRUE(roomy.Connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(peer.WaitForConnections(accepted + 1));
    ASSERT_TRUE(PumpUntil(roomy, 1));
    std::string large(60000, 'L');
    large[0] = 'B';
    const std::vector<std::string> sent{"small first", large, "small after", "ok"};
    for (const std::string& body : sent)
        ASSERT_TRUE(Send(roomy, body));
    ASSERT_TRUE(peer.WaitForBodies(sent.size()));
    EXPECT_TRUE(peer.Bodies() == sent);
}

TEST_F(ClientNetworkTest, QuietCloseRaisesNothingAndReconnectStartsTheKeysOver) {
    ConnectAndWait();
    ASSERT_TRUE(Send(network, "roll the key"));
    ASSERT_TRUE(peer.WaitForBodies(1));
    ASSERT_TRUE(peer.Send("roll theirs"));
    ASSERT_TRUE(PumpUntil(network, 2));
    auto* parser = static_cast<EncryptPackageParse*>(network.GetParser());
    EXPECT_NE(parser->GetSendKey(), EncryptPackageParse::kInitialKey);
    EXPECT_NE(parser->GetRecvKey(), EncryptPackageParse::kInitialKey);

    network.Close(1);
    EXPECT_EQ(parser->GetSendKey(), EncryptPackageParse::kInitialKey);
    EXPECT_EQ(parser->GetRecvKey(), EncryptPackageParse::kInitialKey);
    EXPECT_FALSE(Send(network, "closed"));
    ASSERT_TRUE(peer.WaitForClientClosed());
    for (int i = 0; i < 20; ++i)
        network.Logic();
    EXPECT_EQ(network.events.size(), 2u);  // no close notice

    // The peer starts a fresh parser per connection: both sides begin from the initial key.
    ConnectAndWait();
    ASSERT_TRUE(Send(network, "AB"));
    ASSERT_TRUE(peer.WaitForBodies(2));
    EXPECT_EQ(peer.Bodies()[1], "AB");
    ASSERT_TRUE(peer.Send("fresh"));
    ASSERT_TRUE(PumpUntil(network, 4));
    EXPECT_EQ(network.events.back(), "recv:fresh");
}

TEST_F(ClientNetworkTest, FailedConnectAndTimeoutArriveAsOneClose) {
    // Connecting to a port nobody listens on (the peer's, after it has gone).
    int deadPort = 0;
    {
        LoopbackPeer gone;
        deadPort = gone.port();
    }
    ASSERT_TRUE(network.Connect("127.0.0.1", deadPort));
    ASSERT_TRUE(PumpUntil(network, 1));
    EXPECT_EQ(network.events, (std::vector<std::string>{"close"}));
    EXPECT_EQ(network.reasons, (std::vector<std::string>{"refused (nothing listens on that port)"}));

    // No data for the read time-out: one close.
    network.events.clear();
    network.reasons.clear();
    network.SetTimeouts(1, 1);
    ConnectAndWait();
    ASSERT_TRUE(PumpUntil(network, 2));
    EXPECT_EQ(network.events, (std::vector<std::string>{"connect", "close"}));
    EXPECT_EQ(network.reasons, (std::vector<std::string>{"nothing came from the server for 1 s"}));

    EXPECT_FALSE(network.Connect("127.0.0.1", 0));
    EXPECT_FALSE(network.Connect("127.0.0.1", 70000));
    EXPECT_FALSE(network.Connect(nullptr, 80));
}

// A server that never answers the connect (a listener whose queue of connections is full drops
// the client's handshake, as a host behind a silent firewall does) ends in one close that says
// it timed out, after the write time-out.
TEST_F(ClientNetworkTest, AConnectNobodyAnswersClosesAsTimedOut) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // The queue's one place taken, and never accepted.
    const int filler = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    network.SetTimeouts(0, 1);
    ASSERT_TRUE(network.Connect("127.0.0.1", ntohs(address.sin_port)));
    ASSERT_TRUE(PumpUntil(network, 1));
    EXPECT_EQ(network.events, (std::vector<std::string>{"close"}));
    EXPECT_EQ(network.reasons, (std::vector<std::string>{"no answer within 1 s (timed out)"}));
    close(filler);
    close(listener);
}

// While Logic runs every frame it reads the socket itself and the loop thread does not; the read
// time-out must still count those bytes. A server that talks more often than the time-out stays
// connected for several time-outs; once it falls silent the connection closes once.
TEST_F(ClientNetworkTest, BytesReadInLogicKeepTheReadTimeOutAway) {
    network.SetTimeouts(1, 1);
    ConnectAndWait();
    const auto talkUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(2600);
    size_t expected = 1;
    while (std::chrono::steady_clock::now() < talkUntil) {
        ASSERT_TRUE(peer.Send("tick"));
        ASSERT_TRUE(PumpUntil(network, ++expected));
        ASSERT_EQ(network.events.back(), "recv:tick");
        // Frames at about 60 a second until the next tick is due; no close meanwhile.
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < next) {
            network.Logic();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        ASSERT_EQ(network.events.size(), expected);
    }
    ASSERT_TRUE(PumpUntil(network, expected + 1));
    EXPECT_EQ(network.events.back(), "close");
    EXPECT_TRUE(peer.WaitForClientClosed());
}

TEST_F(ClientNetworkTest, HandlersMayReconnectAndSendFromInsideLogic) {
    ConnectAndWait();
    network.onEvent = [this](const std::string& event) {
        if (event == "recv:ping") {
            EXPECT_TRUE(Send(network, "pong"));
        }
        if (event == "recv:reconnect") {
            EXPECT_TRUE(network.Connect("127.0.0.1", peer.port()));
        }
    };
    ASSERT_TRUE(peer.Send("ping"));
    ASSERT_TRUE(PumpUntil(network, 2));  // the handler answers inside Logic
    ASSERT_TRUE(peer.WaitForBodies(1));
    EXPECT_EQ(peer.Bodies()[0], "pong");
    ASSERT_TRUE(peer.Send("reconnect"));
    ASSERT_TRUE(PumpUntil(network, 4));
    EXPECT_EQ(network.events.back(), "connect");
    EXPECT_TRUE(peer.WaitForConnections(2));
}

// Connect, exchange, close from either side, reconnect, many times; under the sanitizers this
// catches callbacks on freed memory and unjoined threads.
TEST_F(ClientNetworkTest, StressConnectExchangeCloseReconnect) {
    peer.SetEcho("echo:");
    for (int round = 0; round < 60; ++round) {
        network.events.clear();
        ASSERT_TRUE(network.Connect("127.0.0.1", peer.port())) << round;
        ASSERT_TRUE(Send(network, LoopbackPeer::JsonBody("r" + std::to_string(round))));  // buffered while connecting
        ASSERT_TRUE(PumpUntil(network, 2)) << round;
        EXPECT_EQ(network.events[0], "connect");
        EXPECT_EQ(network.events[1], "recv:" + LoopbackPeer::JsonBody("echo:r" + std::to_string(round)));
        switch (round % 3) {
        case 0:  // the client closes quietly
            network.Close(1);
            break;
        case 1:  // the server closes while the client keeps sending
            peer.CloseClient();
            for (int i = 0; i < 50; ++i)
                Send(network, "into the close");
            ASSERT_TRUE(PumpUntil(network, 3)) << round;
            EXPECT_EQ(network.events[2], "close");
            break;
        default:  // the client closes while the peer is still sending; what arrived stays queued
            peer.Send("late");
            network.Close(1);
            network.Logic();
            break;
        }
    }
    network.Close(1);
}

}  // namespace
