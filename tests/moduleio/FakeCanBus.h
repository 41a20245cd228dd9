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
        if (otherNode)
            for (const sim::CanFrame& answer : otherNode(frame))
                ToProgram(answer);
        if (loseRequest && loseRequest(frame))
            return 0;
        for (auto& module : modules)
            module->Receive(frame);
        return 0;
    }

    // Power cycle: the module comes back idle with what it had committed.
    sim::SimulatedModule& RestartModule(size_t index, const sim::FaultOptions& faults = {}) {
        std::unique_ptr<sim::SimulatedModule>& module = modules.at(index);
        auto fresh = std::make_unique<sim::SimulatedModule>(
            module->Identity(), faults, [this](const sim::CanFrame& frame) { ToProgram(frame); });
        if (module->HasConfiguration())
            fresh->RestoreConfiguration(module->CommittedRecords());
        retired.push_back(std::move(module));
        module = std::move(fresh);
        return *module;
    }

    // An answer from another node, as if the module had sent it.
    void Inject(const sim::CanFrame& frame) { ToProgram(frame); }

    uint8_t ClientHandle() const override { return 3; }
    uint8_t NetHandle() const override { return 5; }

    void Tick(int ms) {
        for (auto& module : modules)
            module->Step(ms);
    }

    std::vector<std::unique_ptr<sim::SimulatedModule>> modules;
    std::vector<std::unique_ptr<sim::SimulatedModule>> retired; // before a restart
    std::deque<TCANMsg> rx;
    std::vector<TCANMsg> written;
    int reads = 0;
    // Answers for which this returns true are lost on the way to the program.
    std::function<bool(const sim::CanFrame&)> loseAnswer;
    // Requests for which this returns true never reach the modules.
    std::function<bool(const sim::CanFrame&)> loseRequest;
    // Another node on the bus: sees every request before the modules and
    // every answer, and may answer first.
    std::function<std::vector<sim::CanFrame>(const sim::CanFrame&)> otherNode;

  private:
    void ToProgram(const sim::CanFrame& frame) {
        if (loseAnswer && loseAnswer(frame))
            return;
        if (otherNode)
            otherNode(frame);
        TCANMsg msg;
        msg.dwID = frame.id;
        msg.bMsgType = frame.extended ? 2 : 0;
        msg.bDLC = frame.length;
        std::copy(frame.data.begin(), frame.data.end(), msg.Data.Data8);
        rx.push_back(msg);
    }
};
