// The in-process bus: devices live in this process, each input device
// delivering on its own thread, output going through the output worker to
// the creator's sink.

#include "Backend.h"
#include "InputCore.h"
#include "OfferedPorts.h"
#include "VirtualBus.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace Platform::MIDI::Virtual {

using Detail::CInputCore;
using Detail::PortInfo;

namespace {

// Of the systems a device can be listed on, those that tell whoever has it
// open when it goes; the others say nothing.
bool TellsWhenGone(const std::string& system) { return system != "alsa" && system != "winmm"; }

// What a message sent to a device that went comes to.
Result SentToGone(const std::string& system)
{
    if (system == "alsa")
        return kNoError;  // the sequencer delivers into a subscription that is no more
    if (system == "winmm")
        return kNoDriver;
    return kGone;
}

// What an open handle and the device's owner share: either may go first.
struct CInPort {
    uint64_t id = 0;
    std::string name;
    std::string system = "virtual";
    std::mutex lock;  // held while feeding, so detaching waits for a feed in progress
    CInputCore* core = nullptr;
    bool alive = true;
};

struct COutPort {
    uint64_t id = 0;
    std::string name;
    std::string system = "virtual";
    std::mutex lock;  // held while the sink runs
    Sink sink;
    bool alive = true;
    bool open = false;
    Result refuseNext = kNoError;
    std::function<void()> gone;  // the open handle's, told when the device goes
};

struct CBus {
    std::mutex lock;
    uint64_t nextId = 1;
    std::vector<std::shared_ptr<CInPort>> inputs;  // in creation order
    std::vector<std::shared_ptr<COutPort>> outputs;

    template <class T>
    static void Remove(std::vector<std::shared_ptr<T>>& ports, const std::shared_ptr<T>& port)
    {
        ports.erase(std::remove(ports.begin(), ports.end(), port), ports.end());
    }
    // Lists a device after those already there.
    template <class T>
    void List(std::vector<std::shared_ptr<T>>& ports, const std::shared_ptr<T>& port)
    {
        {
            std::lock_guard guard(lock);
            port->id = nextId++;
            ports.push_back(port);
        }
        Announce(*port);
    }
    template <class T>
    void Unlist(std::vector<std::shared_ptr<T>>& ports, const std::shared_ptr<T>& port)
    {
        {
            std::lock_guard guard(lock);
            Remove(ports, port);
        }
        Announce(*port);
    }
    // winmm tells a program of its devices only through a window's
    // WM_DEVICECHANGE (NoteDevicesChanged); the others tell the watchers.
    template <class T>
    static void Announce(const T& port)
    {
        if (port.system != "winmm")
            Detail::DevicesChanged();
    }
    template <class T>
    static std::shared_ptr<T> Find(const std::vector<std::shared_ptr<T>>& ports, uint64_t id)
    {
        for (const auto& port : ports)
            if (port->id == id)
                return port;
        return nullptr;
    }
};

CBus& Bus()
{
    static auto* bus = new CBus;  // outlives every static owner of a device
    return *bus;
}

class CSourceImpl final : public CSource {
public:
    // An unlisted device is not seen until List.
    explicit CSourceImpl(const std::string& name, bool listed = true, const std::string& system = "virtual")
        : m_port(std::make_shared<CInPort>())
    {
        m_port->name = name;
        m_port->system = system;
        m_thread = std::thread([this] { Run(); });
        if (listed)
            List();
    }

    void List() { Bus().List(Bus().inputs, m_port); }

    ~CSourceImpl() override
    {
        Bus().Unlist(Bus().inputs, m_port);
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        std::lock_guard lock(m_port->lock);
        m_port->alive = false;
        if (m_port->core && TellsWhenGone(m_port->system))
            m_port->core->Disconnect();
    }

    void Inject(const uint8_t* bytes, size_t length) override
    {
        if (!length)
            return;
        {
            std::lock_guard lock(m_lock);
            m_chunks.emplace_back(bytes, bytes + length);
        }
        m_wake.notify_all();
    }

    void Drain() override
    {
        std::unique_lock lock(m_lock);
        m_drained.wait(lock, [this] { return m_chunks.empty() && !m_busy; });
    }

private:
    void Run()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_chunks.empty(); });
            if (m_stop)
                return;
            std::vector<uint8_t> chunk = std::move(m_chunks.front());
            m_chunks.pop_front();
            m_busy = true;
            lock.unlock();
            {
                std::lock_guard feed(m_port->lock);
                if (m_port->core)
                    m_port->core->Feed(chunk.data(), chunk.size());
            }
            lock.lock();
            m_busy = false;
            m_drained.notify_all();
        }
    }

    std::shared_ptr<CInPort> m_port;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<std::vector<uint8_t>> m_chunks;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

class COutputImpl final : public COutput {
public:
    COutputImpl(const std::string& name, Sink sink, bool listed = true, const std::string& system = "virtual")
        : m_port(std::make_shared<COutPort>())
    {
        m_port->name = name;
        m_port->system = system;
        m_port->sink = std::move(sink);
        if (listed)
            List();
    }

    void List() { Bus().List(Bus().outputs, m_port); }

    void RefuseNext(Result result) override
    {
        std::lock_guard lock(m_port->lock);
        m_port->refuseNext = result;
    }

    ~COutputImpl() override
    {
        Bus().Unlist(Bus().outputs, m_port);
        std::lock_guard lock(m_port->lock);  // waits for a sink call in progress
        m_port->alive = false;
        m_port->sink = nullptr;
        if (m_port->gone && TellsWhenGone(m_port->system))
            std::exchange(m_port->gone, nullptr)();
    }

private:
    std::shared_ptr<COutPort> m_port;
};

class CEcho final : public COutput {
public:
    explicit CEcho(const std::string& name) : m_in(std::make_unique<CSourceImpl>(name))
    {
        CSource* in = m_in.get();
        m_out = std::make_unique<COutputImpl>(
            name, [in](const uint8_t* bytes, size_t length) { in->Inject(bytes, length); });
    }

    ~CEcho() override
    {
        m_out.reset();  // no more sink calls into the input
        m_in.reset();
    }

    void RefuseNext(Result result) override { m_out->RefuseNext(result); }

private:
    std::unique_ptr<CSourceImpl> m_in;
    std::unique_ptr<COutputImpl> m_out;
};

// The bus devices come into the lists only once the ports exist, so a
// failed publish leaves no trace.
class CPublishedImpl final : public CPublished {
public:
    explicit CPublishedImpl(const std::string& name) : m_in(std::make_unique<CSourceImpl>(name, false)) {}

    ~CPublishedImpl() override
    {
        m_out.reset();    // no more sends into the ports
        m_ports.reset();  // no more input from them
        m_in.reset();
    }

    bool Open(const std::string& name)
    {
        CSource* in = m_in.get();
        m_ports = Detail::OfferSystemPorts(
            name, [in](const uint8_t* bytes, size_t length) { in->Inject(bytes, length); });
        if (!m_ports)
            return false;
        Detail::IOfferedPorts* ports = m_ports.get();
        m_out = std::make_unique<COutputImpl>(
            name, [ports](const uint8_t* bytes, size_t length) { ports->Send(bytes, length); }, false);
        m_in->List();
        m_out->List();
        return true;
    }

    std::string Api() const override { return m_ports->Api(); }

private:
    std::unique_ptr<CSourceImpl> m_in;
    std::unique_ptr<Detail::IOfferedPorts> m_ports;
    std::unique_ptr<COutputImpl> m_out;
};

class CInLink final : public Detail::IInputLink {
public:
    explicit CInLink(std::shared_ptr<CInPort> port) : m_port(std::move(port)) {}
    ~CInLink() override
    {
        std::lock_guard lock(m_port->lock);
        m_port->core = nullptr;
    }

private:
    std::shared_ptr<CInPort> m_port;
};

class COutLink final : public Detail::IOutputLink {
public:
    explicit COutLink(std::shared_ptr<COutPort> port) : m_port(std::move(port)) {}
    ~COutLink() override
    {
        std::lock_guard lock(m_port->lock);
        m_port->open = false;
        m_port->gone = nullptr;
    }

    void WatchGone(std::function<void()> gone) override
    {
        std::lock_guard lock(m_port->lock);
        if (m_port->alive)
            m_port->gone = std::move(gone);
        else if (TellsWhenGone(m_port->system))
            gone();  // gone before it was watched
    }

    Result Close() override
    {
        std::lock_guard lock(m_port->lock);
        m_port->gone = nullptr;
        return kNoError;
    }

    Result Send(const uint8_t* bytes, size_t length) override
    {
        std::lock_guard lock(m_port->lock);
        if (!m_port->alive || !m_port->sink)
            return SentToGone(m_port->system);
        if (const Result refused = std::exchange(m_port->refuseNext, kNoError); refused != kNoError)
            return refused;
        m_port->sink(bytes, length);
        return kNoError;
    }

private:
    std::shared_ptr<COutPort> m_port;
};

class CVirtualBackend final : public Detail::IBackend {
public:
    void ListInputs(std::vector<PortInfo>& ports) override
    {
        CBus& bus = Bus();
        std::lock_guard lock(bus.lock);
        for (const auto& port : bus.inputs)
            ports.push_back({this, port->name, port->system, {}, port->id});
    }

    void ListOutputs(std::vector<PortInfo>& ports) override
    {
        CBus& bus = Bus();
        std::lock_guard lock(bus.lock);
        for (const auto& port : bus.outputs)
            ports.push_back({this, port->name, port->system, {}, port->id});
    }

    Result OpenInput(const PortInfo& info, CInputCore& core,
                     std::unique_ptr<Detail::IInputLink>& link) override
    {
        return Claim(Bus().inputs, info.id, [&](const std::shared_ptr<CInPort>& port) {
            if (port->core)
                return kAllocated;
            port->core = &core;
            link = std::make_unique<CInLink>(port);
            return kNoError;
        });
    }

    Result OpenOutput(const PortInfo& info, std::unique_ptr<Detail::IOutputLink>& link) override
    {
        return Claim(Bus().outputs, info.id, [&](const std::shared_ptr<COutPort>& port) {
            if (port->open)
                return kAllocated;
            port->open = true;
            link = std::make_unique<COutLink>(port);
            return kNoError;
        });
    }

private:
    // Hands device `id`, if it still lives, to `open` under the device's
    // lock; `open` refuses one that is in use or takes it.
    template <class T, class Open>
    static Result Claim(const std::vector<std::shared_ptr<T>>& ports, uint64_t id, Open open)
    {
        std::shared_ptr<T> port;
        {
            std::lock_guard lock(Bus().lock);
            port = CBus::Find(ports, id);
        }
        if (!port)
            return Result{kBadDeviceId};
        std::lock_guard lock(port->lock);
        if (!port->alive)
            return Result{kBadDeviceId};
        return open(port);
    }
};

}  // namespace

void COutput::RefuseNextSaying(const std::string& words) { RefuseNext(Detail::KeepSystemWords(words)); }

std::unique_ptr<CSource> CreateInput(const std::string& name, const std::string& system)
{
    return std::make_unique<CSourceImpl>(name, true, system);
}

std::unique_ptr<COutput> CreateOutput(const std::string& name, Sink sink, const std::string& system)
{
    return std::make_unique<COutputImpl>(name, std::move(sink), true, system);
}

std::unique_ptr<CPublished> Publish(const std::string& name)
{
    auto published = std::make_unique<CPublishedImpl>(name);
    if (!published->Open(name))
        return nullptr;
    return published;
}

std::unique_ptr<COutput> CreateEcho(const std::string& name) { return std::make_unique<CEcho>(name); }

}  // namespace Platform::MIDI::Virtual

namespace Platform::MIDI::Detail {

IBackend& VirtualBackend()
{
    static auto* backend = new Virtual::CVirtualBackend;
    return *backend;
}

}  // namespace Platform::MIDI::Detail
