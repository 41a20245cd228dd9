#pragma once
// A CAN port for the I/O object backed by simulated modules in the same
// process: written frames reach the modules at once, their answers wait in
// a receive queue until the I/O object reads them. Time moves only on Tick.

#include "moduleio/CanPort.h"
#include "sim/SimulatedModule.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class FakeCanBus : public ICanPort {
  public:
    sim::SimulatedModule& AddModule(const sim::ModuleIdentity& identity,
                                    const sim::FaultOptions& faults = {}) {
        modules.push_back(std::make_unique<sim::SimulatedModule>(
            identity, faults, [this](const sim::CanFrame& frame) { ToProgram(frame); }));
        return *modules.back();
    }

    uint32_t Read(TCANMsg& msg, uint8_t& hNet, TCANTimestamp&) override {
        ++reads;
        if (rx.empty())
            return 0x0020; // receive queue empty
        msg = rx.front();
        rx.pop_front();
        hNet = NetHandle();
        return 0;
    }

    uint32_t Write(TCANMsg& msg, TCANTimestamp&) override {
        written.push_back(msg);
        sim::CanFrame frame;
        frame.id = msg.dwID;
        frame.length = msg.bDLC;
        std::copy(msg.Data.Data8, msg.Data.Data8 + 8, frame.data.begin());
        for (auto& module : modules)
            module->Receive(frame);
        return 0;
    }

    uint8_t ClientHandle() const override { return 3; }
    uint8_t NetHandle() const override { return 5; }

    void Tick(int ms) {
        for (auto& module : modules)
            module->Step(ms);
    }

    std::vector<std::unique_ptr<sim::SimulatedModule>> modules;
    std::deque<TCANMsg> rx;
    std::vector<TCANMsg> written;
    int reads = 0;
    // Answers for which this returns true are lost on the way to the program.
    std::function<bool(const sim::CanFrame&)> loseAnswer;

  private:
    void ToProgram(const sim::CanFrame& frame) {
        if (loseAnswer && loseAnswer(frame))
            return;
        TCANMsg msg;
        msg.dwID = frame.id;
        msg.bMsgType = frame.extended ? 2 : 0;
        msg.bDLC = frame.length;
        std::copy(frame.data.begin(), frame.data.end(), msg.Data.Data8);
        rx.push_back(msg);
    }
};
