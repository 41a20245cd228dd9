#pragma once
// An in-memory CAN bus for in-process tests: a requesting MURIX node at
// address 0 and simulated modules, with frames delivered in order from a
// queue (never re-entering a node) and time advanced by hand.

#include "protocol/MURIXB32.h"
#include "sim/SimulatedModule.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace simtest {

class SimTestBus {
  public:
    SimTestBus() {
        t_bus = this;
        MURIX_Init(&requester, 0, 0x7E7, &SimTestBus::RequesterTransmit, 0, 0, 0, 0);
    }
    ~SimTestBus() { t_bus = nullptr; }

    sim::SimulatedModule& AddModule(const sim::ModuleIdentity& identity,
                                    const sim::FaultOptions& faults = {}) {
        const size_t index = modules.size();
        modules.push_back(std::make_unique<sim::SimulatedModule>(
            identity, faults, [this, index](const sim::CanFrame& frame) {
                queue.push_back({frame, static_cast<int>(index)});
            }));
        return *modules.back();
    }

    // Delivers every queued frame; bounded so a babbling node can't hang a test.
    void Deliver() {
        for (int guard = 0; guard < 100000 && !queue.empty(); ++guard) {
            const Queued item = queue.front();
            queue.pop_front();
            log.push_back(item.frame);
            if (item.sender != kRequester && item.frame.id == 0x7E7) {
                uint8_t data[8];
                std::copy(item.frame.data.begin(), item.frame.data.end(), data);
                MURIX_RcvMessage(&requester, 0, item.frame.id, item.frame.length, data);
                if (MURIX_DETECTAnswer(&requester, &lastAnswer) != MURIX_NO_DETECT_ANSWER)
                    ++detectAnswers;
                MURIX_Server(&requester);
            }
            for (size_t i = 0; i < modules.size(); ++i)
                if (static_cast<int>(i) != item.sender)
                    modules[i]->Receive(item.frame);
        }
    }

    void Advance(int ms) {
        for (int left = ms; left > 0; left -= 255)
            MURIX_StepTimer(&requester, static_cast<uint8_t>(std::min(left, 255)));
        MURIX_Server(&requester);
        for (auto& module : modules)
            module->Step(ms);
        Deliver();
    }

    // Writes one record to the target and runs the exchange to its end;
    // returns the final write status. Time advances 1 ms per idle round.
    // "Clear" and "End configuration" carry transferTag, as the program's do.
    uint8_t Write(uint16_t target, const uint8_t* data, uint16_t size, int maxMs = 10000) {
        requester.bWriteStatus = 0;
        uint8_t record[MURIX_MAX_RECORD] = {};
        std::copy(data, data + std::min<uint16_t>(size, MURIX_MAX_RECORD), record);
        size = MURIX_TagShortCommand(record, size, transferTag);
        if (!MURIX_Write(&requester, 0x0101, target, record, size))
            return 0xFF;
        MURIX_Server(&requester);
        Deliver();
        for (int ms = 0; ms < maxMs && MURIX_WriteStatus(&requester) == MURIX_WRITE_BUSY; ++ms) {
            MURIX_Server(&requester);
            Deliver();
            if (MURIX_WriteStatus(&requester) == MURIX_WRITE_BUSY)
                Advance(1);
        }
        return MURIX_WriteStatus(&requester);
    }

    MURIX_CONTROL requester{};
    uint32_t transferTag = 0x5A5A0001;
    std::vector<std::unique_ptr<sim::SimulatedModule>> modules;
    std::vector<sim::CanFrame> log;
    MURIX_DETECT_ANSWER lastAnswer{};
    int detectAnswers = 0;

  private:
    static constexpr int kRequester = -1;
    struct Queued {
        sim::CanFrame frame;
        int sender;
    };

    static uint32_t RequesterTransmit(const MURIX_FRAME* frame) {
        sim::CanFrame out;
        out.id = frame->dwId;
        out.length = frame->bLen;
        std::copy(frame->pData, frame->pData + std::min<uint8_t>(frame->bLen, 8), out.data.begin());
        t_bus->queue.push_back({out, kRequester});
        return 0;
    }

    static inline thread_local SimTestBus* t_bus = nullptr;
    std::deque<Queued> queue;
};

} // namespace simtest
